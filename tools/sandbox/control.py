#!/usr/bin/python3
"""Sandbox runner: starts one program binary inside throw-away Linux namespaces.

The programs under test flush and rewrite the firewall, take over their
controlling terminal, write under /data and may set the clock.  This module
gives each run a world of its own so that none of that reaches the machine:

- a holder process owns a new mount and network namespace (loopback up,
  mount propagation private) and keeps them alive after the program exits;
- its root is a fresh tmpfs: /usr, /etc, /opt, /var and the repository are
  bound read-only, /data (with /data/video), /update, /tmp and /run are
  empty tmpfs, /update/version.txt holds the bytes the test chose (or is
  absent), /proc and /sys are new instances, /dev is a minimal tree;
- `date` is a recording fake, first on PATH and bound over /usr/bin/date,
  and CAP_SYS_TIME is dropped from every process in the sandbox, so the
  clock cannot be set even by a path the fake does not cover;
- the program runs in a new session whose controlling terminal is the slave
  of a pseudo-terminal from the sandbox's own devpts (also its standard
  input); the test holds the master side as the RC bridge;
- optionally a second network namespace plays the client, joined to the
  vehicle by a veth pair whose vehicle end is `ath0`;
- a binary built for another processor (the vehicle's 32-bit ARM) is started
  through its user-mode emulator (qemu-arm-static), named on the command line,
  so nothing needs binfmt_misc registered on the machine.

Everything a test starts is a direct child of the test process, ended by pid
in stop(); whatever those children left behind in the sandbox's namespaces is
ended by pid too, and the holders then exit, which frees the namespaces and
their tmpfs.  Nothing is created on the host except a mount point directory
that lives for the few milliseconds of the holder's set-up, under the temporary
root the test chose (tmp_root=, else $SANDBOX_TMPDIR, else the system's).

Library use:
    with Sandbox("build/pilot", ["-l", "7"], version=b"1.7.3\\n") as sb:
        sb.wait_log(r"^LOOP,1$")
        print(sb.run(["iptables", "-t", "nat", "-S"]).stdout)

CLI:
    sandbox.py [--version TEXT | --no-version] [--seconds N] [--rc-line LINE]...
               [--ath0] [--emulator CMD | --no-emulator] -- BINARY [ARGS]
"""

import argparse
import codecs
import collections
import ctypes
import errno
import fcntl
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Inside the sandbox: the harness's own files live under this directory.
SBX_DIR = "/.sandbox"
SBX_BIN = SBX_DIR + "/bin"
DATE_CALLS = SBX_DIR + "/date.calls"
OUTPUT = SBX_DIR + "/output"
PATH = SBX_BIN + ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

# Host directories bound read-only into the sandbox at the same path.
HOST_DIRS = ("usr", "etc", "opt", "var")
# Top-level names of the sandbox root that are tmpfs of their own.
TMPFS_DIRS = ("tmp", "run", "data", "update")

VEHICLE_ADDR = "192.168.1.1"
CLIENT_ADDR = "192.168.1.2"
CLIENT_IFNAME = "cli0"

PR_CAPBSET_DROP = 24
# Pseudo-terminal ioctls (asm-generic numbers, as on x86 and ARM).
TIOCSPTLCK = 0x40045431
TIOCGPTPEER = 0x5441
# CAP_SYS_MODULE, CAP_SYS_BOOT, CAP_SYS_TIME, CAP_WAKE_ALARM: nothing in a
# test may load modules, reboot or touch the clocks of the machine.
DROPPED_CAPS = (16, 22, 25, 35)
SETPRIV_DROP = "-sys_module,-sys_boot,-sys_time,-wake_alarm"

# ELF e_machine -> (the uname machine names that run it natively, its emulator).
EMULATORS = {
    40: (("armv7l", "armv8l", "armv6l", "arm"), "qemu-arm-static"),
    183: (("aarch64",), "qemu-aarch64-static"),
    62: (("x86_64",), "qemu-x86_64-static"),
}

_libc = ctypes.CDLL(None, use_errno=True)
NSENTER = shutil.which("nsenter") or "/usr/bin/nsenter"

TtyAttrs = collections.namedtuple("TtyAttrs", "iflag oflag cflag lflag ispeed ospeed cc")

LOG_LINE = re.compile(rb"^( *)(\d+): (.*)$", re.S)

# The stand-in for date(1).  It records its arguments (each followed by 0x1f,
# each call ended by 0x1e) and answers like date would, but never sets the
# clock: for -s/--set it only parses the value (also in the YYYY.MM.DD-hh:mm:ss
# shape) and prints it.
FAKE_DATE = r"""#!/bin/sh
# Recording stand-in for date(1) inside the sandbox; it never sets the clock.
for a in "$@"; do printf '%s\037' "$a"; done >> /.sandbox/date.calls
printf '\036' >> /.sandbox/date.calls
real=/.sandbox/libexec/date
value= ; have_set= ; utc= ; want=
for a in "$@"; do
    if [ -n "$want" ]; then value=$a; want=; continue; fi
    case $a in
        --set=*) have_set=1; value=${a#--set=} ;;
        --set) have_set=1; want=1 ;;
        --utc|--universal) utc=-u ;;
        --*) ;;
        -*s*) have_set=1; value=${a#*s}; [ -n "$value" ] || want=1
              case ${a%%s*} in *u*) utc=-u ;; esac ;;
        -*u*) utc=-u ;;
    esac
done
if [ -z "$have_set" ]; then exec "$real" "$@"; fi
when=$value
case $value in
    [0-9][0-9][0-9][0-9].[0-9][0-9].[0-9][0-9]-*)
        when=$(echo "$value" | sed 's/^\(....\)\.\(..\)\.\(..\)-/\1-\2-\3 /') ;;
esac
if LC_ALL=C "$real" $utc -d "$when" 2>/dev/null; then exit 0; fi
echo "date: invalid date '$value'" >&2
exit 1
"""


def emulator_for(path):
    """The emulator command that runs the binary at `path` here: [] when it is
    no ELF file (a script) or is built for this machine's processor."""
    with open(path, "rb") as f:
        head = f.read(20)
    if len(head) < 20 or head[:4] != b"\x7fELF":
        return []
    machine = struct.unpack("<H" if head[5] == 1 else ">H", head[18:20])[0]
    native, emulator = EMULATORS.get(machine, ((), None))
    if os.uname().machine in native:
        return []
    if emulator is None:
        raise RuntimeError("%s: no emulator known for ELF machine %d" % (path, machine))
    found = shutil.which(emulator, path="/usr/bin:/usr/local/bin")
    if found is None:
        raise RuntimeError("%s needs %s (apt-get install qemu-user-static)" % (path, emulator))
    return [found]


def _check(rc, what):
    if rc != 0:
        err = ctypes.get_errno()
        raise OSError(err, "%s: %s" % (what, os.strerror(err)))


def _drop_caps():
    for cap in DROPPED_CAPS:
        # EINVAL: a capability this kernel does not know; nothing to drop.
        if _libc.prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 and ctypes.get_errno() != errno.EINVAL:
            _check(-1, "prctl(PR_CAPBSET_DROP, %d)" % cap)


def exit_status(returncode):
    """Exit status as the shell shows it in $?: 255 for -1, 128+N for signal N."""
    if returncode is None:
        return None
    return 128 - returncode if returncode < 0 else returncode


def parse_log(data):
    """Event log bytes -> [(ms, text)] for the complete lines "%7u: text\\n".

    A trailing line without its line feed is still being written and is left
    out; a complete line in any other shape raises ValueError."""
    records = []
    for line in data.split(b"\n")[:-1]:
        m = LOG_LINE.match(line)
        if not m or len(m.group(1)) + len(m.group(2)) != max(7, len(m.group(2))) \
                or (len(m.group(2)) > 1 and m.group(2).startswith(b"0")):
            raise ValueError("malformed event log line %r" % line)
        records.append((int(m.group(2)), m.group(3).decode("latin-1")))
    return records


# ---------------------------------------------------------------- holder side

def _sh(*argv):
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=10)


def _bind(src, dst, readonly=True):
    _sh("mount", "--bind", src, dst)
    if readonly:
        _sh("mount", "-o", "remount,bind,ro", dst)


def _make_at(root, path, like):
    """Creates the mount point for binding `like` at root+path."""
    target = root + path
    if os.path.isdir(like):
        os.makedirs(target, exist_ok=True)
    else:
        os.makedirs(os.path.dirname(target), exist_ok=True)
        open(target, "a").close()
    return target


def _build_root(new, cfg):
    _sh("mount", "-t", "tmpfs", "-o", "mode=755", "sandbox-root", new)
    for name in HOST_DIRS:
        if os.path.isdir("/" + name):
            _bind("/" + name, _make_at(new, "/" + name, "/" + name))
    for name in os.listdir("/"):
        if os.path.islink("/" + name):  # bin -> usr/bin and the like
            os.symlink(os.readlink("/" + name), os.path.join(new, name))
    for name in TMPFS_DIRS:
        os.mkdir(os.path.join(new, name))
        mode = "1777" if name == "tmp" else "755"
        _sh("mount", "-t", "tmpfs", "-o", "mode=" + mode, "sandbox-" + name, os.path.join(new, name))
    os.mkdir(new + "/data/video")
    if cfg["version"] is not None:
        with open(new + "/update/version.txt", "wb") as f:
            f.write(bytes.fromhex(cfg["version"]))
    os.mkdir(new + "/proc")
    _sh("mount", "-t", "proc", "proc", new + "/proc")
    os.mkdir(new + "/sys")
    _sh("mount", "-t", "sysfs", "-o", "ro", "sysfs", new + "/sys")
    _build_dev(new)
    # Read-only views of the repository (wherever it was cloned, even under
    # /tmp) and of any extra paths the test asked for, at the same path.
    for path in [cfg["repo"]] + cfg["binds"]:
        _bind(path, _make_at(new, path, path))
    _install_fake_date(new)
    for src, dst in cfg["copies"]:
        os.makedirs(os.path.dirname(new + dst), exist_ok=True)
        shutil.copy2(src, new + dst)


def _build_dev(new):
    dev = new + "/dev"
    os.mkdir(dev)
    _sh("mount", "-t", "tmpfs", "-o", "mode=755", "sandbox-dev", dev)
    for name in ("null", "zero", "full", "random", "urandom", "tty"):
        _bind("/dev/" + name, _make_at(new, "/dev/" + name, "/dev/" + name), readonly=False)
    # A devpts of its own: the sandbox sees its own terminal and none of the host's.
    os.mkdir(dev + "/pts")
    _sh("mount", "-t", "devpts", "-o", "newinstance,ptmxmode=0666,mode=0620", "devpts", dev + "/pts")
    os.symlink("pts/ptmx", dev + "/ptmx")
    os.mkdir(dev + "/shm")
    _sh("mount", "-t", "tmpfs", "-o", "mode=1777", "sandbox-shm", dev + "/shm")
    for i, name in enumerate(("stdin", "stdout", "stderr")):
        os.symlink("/proc/self/fd/%d" % i, dev + "/" + name)
    os.symlink("/proc/self/fd", dev + "/fd")


def _install_fake_date(new):
    os.makedirs(new + SBX_BIN)
    os.makedirs(new + SBX_DIR + "/libexec")
    real = shutil.which("date", path="/usr/bin:/bin")
    shutil.copy2(real, new + SBX_DIR + "/libexec/date")
    fake = new + SBX_BIN + "/date"
    with open(fake, "w") as f:
        f.write(FAKE_DATE)
    os.chmod(fake, 0o755)
    open(new + DATE_CALLS, "w").close()
    for path in ("/usr/bin/date", "/bin/date"):
        target = new + path
        if os.path.exists(target) and not os.path.islink(os.path.dirname(target)):
            _bind(fake, target)


def _pivot(new):
    os.chdir(new)
    os.mkdir(".oldroot")
    _sh("pivot_root", ".", ".oldroot")
    os.chdir("/")
    os.rmdir("/.oldroot" + new)  # the host's mount point directory
    _sh("umount", "-l", "/.oldroot")
    os.rmdir("/.oldroot")


def _namespace_members(kinds=("mnt", "net")):
    """Pids of the other processes that share one of our namespaces."""
    mine = {k: os.readlink("/proc/self/ns/" + k) for k in kinds}
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            if any(os.readlink("/proc/%s/ns/%s" % (entry, k)) == v for k, v in mine.items()):
                pids.append(int(entry))
        except OSError:
            pass
    return pids


def _holder_main(cfg):
    """Runs under `unshare`; owns the namespaces until its stdin closes."""
    _drop_caps()
    _sh("ip", "link", "set", "lo", "up")
    if cfg["filesystem"]:
        new = tempfile.mkdtemp(prefix="sandbox-root-", dir=cfg["tmp_root"])
        try:
            _build_root(new, cfg)
            _pivot(new)
        except BaseException:
            subprocess.run(["umount", "-R", "-l", new], stderr=subprocess.DEVNULL)
            os.rmdir(new)
            raise
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    while os.read(0, 4096):  # the test closes our stdin (or dies): tear down
        pass
    kinds = ("mnt", "net") if cfg["filesystem"] else ("net",)
    for _ in range(50):
        pids = _namespace_members(kinds)
        if not pids:
            break
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.02)


# ------------------------------------------------------------------ test side

class Sandbox:
    """One program run in its own namespaces; see the module comment."""

    def __init__(self, binary, args=(), version=b"1.7.3\n", with_ath0=False,
                 env=None, binds=(), cwd="/", emulator=None, tmp_root=None):
        self.binary = os.path.abspath(binary)
        # None: chosen from the binary (emulator_for); [] runs it natively.
        self.emulator = None if emulator is None else list(emulator)
        self.tmp_root = os.path.abspath(tmp_root or os.environ.get("SANDBOX_TMPDIR")
                                        or tempfile.gettempdir())
        self.args = [str(a) for a in args]
        self.version = version
        self.with_ath0 = with_ath0
        self.env = dict(env or {})
        self.binds = [os.path.abspath(b) for b in binds]
        self.cwd = cwd
        self.proc = None          # the program
        self.holder = None
        self.client_holder = None
        self.master = None        # RC bridge side of the terminal
        self.slave = None
        self.initial_tty_attrs = None
        self.tty_bytes = b""      # everything the program wrote to the terminal
        self._tty_pos = 0         # read_until() consumed up to here
        self._children = []       # spawn()ed processes
        self._out = None

    # -- life cycle

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def setup(self):
        """Creates the namespaces and filesystem, without starting the program.

        Call it before start() to spawn a simulator that the program needs."""
        if self.holder is not None:
            return self
        if not os.path.isfile(self.binary):
            raise FileNotFoundError("program binary not found: %s" % self.binary)
        try:
            copies = []
            self.exe = self.binary
            if not self._visible(self.binary):
                self.exe = SBX_DIR + "/prog/" + os.path.basename(self.binary)
                copies.append((self.binary, self.exe))
            if self.emulator is None:
                self.emulator = emulator_for(self.binary)
            self.holder = self._start_holder(True, copies)
            if self.with_ath0:
                self.client_holder = self._start_holder(False, [])
                self._link_ath0()
        except BaseException:
            self.stop()
            raise
        return self

    def start(self):
        """Sets up (if needed) and starts the program on the terminal."""
        self.setup()
        if self.proc is not None:
            raise RuntimeError("program already started")
        try:
            # The terminal comes from the sandbox's own devpts.
            self.master = os.open(self.host_path("/dev/pts/ptmx"), os.O_RDWR | os.O_NOCTTY)
            fcntl.ioctl(self.master, TIOCSPTLCK, struct.pack("i", 0))
            self.slave = fcntl.ioctl(self.master, TIOCGPTPEER,
                                     os.O_RDWR | os.O_NOCTTY | os.O_CLOEXEC)
            self.initial_tty_attrs = self.tty_attrs()
            os.set_blocking(self.master, False)
            self._out = os.open(self.host_path(OUTPUT), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
            env = {"PATH": PATH, "HOME": "/tmp", "LC_ALL": "C", "TERM": "dumb"}
            env.update(self.env)
            self.proc = self._popen(self.holder, self.emulator + [self.exe] + self.args,
                                    ctty=self.slave,
                                    stdout=self._out,
                                    stderr=self._out, env=env, cwd=self.cwd)
        except BaseException:
            self.stop()
            raise
        return self

    @property
    def pid(self):
        return self.proc.pid if self.proc else None

    def poll(self):
        """Exit status if the program has ended, else None."""
        return exit_status(self.proc.poll())

    def wait(self, timeout=10):
        """Waits for the program to end; returns its status as the shell sees it."""
        try:
            return exit_status(self.proc.wait(timeout))
        except subprocess.TimeoutExpired:
            raise TimeoutError("program still running after %ss; log:\n%s"
                               % (timeout, self._log_for_message())) from None

    def stop(self):
        """Ends everything this sandbox started and frees it; safe to repeat."""
        for p in [self.proc] + self._children:
            if p is not None:
                _end(p)
        self._children = []
        for holder in (self.holder, self.client_holder):
            if holder is not None:
                holder.stdin.close()  # the holder ends what is left, then exits
                try:
                    holder.wait(10)
                except subprocess.TimeoutExpired:
                    holder.kill()
                    holder.wait(5)
                holder.stdout.close()
        self.holder = self.client_holder = None
        for name in ("master", "slave", "_out"):
            fd = getattr(self, name)
            if fd is not None:
                os.close(fd)
                setattr(self, name, None)

    # -- files inside the sandbox

    def host_path(self, path):
        """The host's name for `path` inside the sandbox (while it exists)."""
        if self.holder is None:
            raise RuntimeError("sandbox is not set up")
        return "/proc/%d/root%s" % (self.holder.pid, path)

    def file(self, path):
        with open(self.host_path(path), "rb") as f:
            return f.read()

    def exists(self, path):
        return os.path.lexists(self.host_path(path))

    def write_file(self, path, data, mode=0o644):
        target = self.host_path(path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        os.chmod(target, mode)

    def listdir(self, path):
        return sorted(os.listdir(self.host_path(path)))

    def output(self):
        """What the program wrote to its stdout and stderr."""
        return self.file(OUTPUT) if self.exists(OUTPUT) else b""

    # -- event log

    def log_path(self):
        """/data/video/P*.txt, when there is exactly one such file."""
        names = [n for n in self.listdir("/data/video") if re.match(r"^P-?\d+\.txt$", n)]
        if len(names) > 1:
            raise RuntimeError("several event logs, name one: %s" % names)
        return "/data/video/" + names[0] if names else None

    def log_lines(self, path=None):
        """[(ms, text)] of the complete records in the event log ([] if none)."""
        path = path or self.log_path()
        if path is None or not self.exists(path):
            return []
        return parse_log(self.file(path))

    def log_texts(self, path=None):
        return [text for _, text in self.log_lines(path)]

    def wait_log(self, regex, timeout=5, path=None):
        """Polls the event log until a record's text matches; returns (ms, text).

        Fails early when the program ends without writing the record."""
        pattern = re.compile(regex)
        deadline = time.monotonic() + timeout
        while True:
            ended = self.proc is not None and self.proc.poll() is not None
            for ms, text in self.log_lines(path):
                if pattern.search(text):
                    return ms, text
            if ended:
                raise AssertionError("program ended (status %s) without a record matching %r; "
                                     "log:\n%s" % (self.poll(), regex, self._log_for_message()))
            if time.monotonic() > deadline:
                raise TimeoutError("no record matching %r within %ss; log:\n%s"
                                   % (regex, timeout, self._log_for_message()))
            time.sleep(0.02)

    def _log_for_message(self):
        try:
            path = self.log_path()
            log = self.file(path).decode("latin-1") if path else "(no event log)"
            return log + "\noutput: %r" % self.output()
        except Exception as e:  # only for messages
            return "(log unreadable: %s)" % e

    # -- the terminal (RC bridge side)

    def read(self, timeout=0.0):
        """Reads whatever the program wrote to the terminal within `timeout`."""
        got = b""
        deadline = time.monotonic() + timeout
        while True:
            left = max(0.0, deadline - time.monotonic())
            if not select.select([self.master], [], [], left)[0]:
                break
            try:
                chunk = os.read(self.master, 4096)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError as e:  # EIO: no process holds the slave open any more
                if e.errno == errno.EIO:
                    break
                raise
            if not chunk:
                break
            got += chunk
            self.tty_bytes += chunk
            timeout = 0  # drain what is there, then return
            deadline = time.monotonic()
        return got

    def read_until(self, pattern, timeout=5):
        """Waits for terminal output matching `pattern` (bytes regex).

        Returns the output from the end of the previous match up to the end of
        this one; later calls look only after it."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            m = regex.search(self.tty_bytes, self._tty_pos)
            if m:
                chunk = self.tty_bytes[self._tty_pos:m.end()]
                self._tty_pos = m.end()
                return chunk
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no terminal output matching %r within %ss; unread: %r"
                                   % (pattern, timeout, self.tty_bytes[self._tty_pos:]))
            self.read(min(left, 0.1))

    def write(self, data):
        view = memoryview(data)
        deadline = time.monotonic() + 5
        while view:
            try:
                view = view[os.write(self.master, view):]
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise TimeoutError("terminal input not taken by the program")
                select.select([], [self.master], [], 0.1)

    def write_line(self, text):
        """Writes one line (a line feed is added) as the RC bridge would."""
        self.write((text.encode() if isinstance(text, str) else text) + b"\n")

    def tty_attrs(self):
        """The terminal's current settings (as the program set them)."""
        return TtyAttrs(*termios.tcgetattr(self.master))

    # -- other processes in the sandbox

    def date_calls(self):
        """The argument lists of every `date` run inside the sandbox."""
        data = self.file(DATE_CALLS)
        return [[a.decode("latin-1") for a in call.split(b"\x1f")[:-1]]
                for call in data.split(b"\x1e")[:-1]]

    def run(self, cmd, timeout=10, **kw):
        """Runs a command inside the vehicle's namespaces; CompletedProcess."""
        return self._run(self.holder, cmd, timeout, kw)

    def spawn(self, cmd, **kw):
        """Starts a process inside the vehicle's namespaces (a simulator, say).

        It is ended by stop(), by pid, like the program."""
        return self._spawn(self.holder, cmd, kw)

    def client_run(self, cmd, timeout=10, **kw):
        """Runs a command in the client's network namespace (behind ath0)."""
        return self._run(self._client(), cmd, timeout, kw)

    def client_spawn(self, cmd, **kw):
        return self._spawn(self._client(), cmd, kw)

    def _client(self):
        if self.client_holder is None:
            raise RuntimeError("sandbox made without with_ath0=True")
        return self.client_holder

    def _run(self, holder, cmd, timeout, kw):
        kw.setdefault("stdout", subprocess.PIPE)
        kw.setdefault("stderr", subprocess.PIPE)
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("text", True)
        p = self._popen(holder, cmd, **kw)
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            _end(p)
            raise
        return subprocess.CompletedProcess(cmd, p.returncode, out, err)

    def _spawn(self, holder, cmd, kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        p = self._popen(holder, cmd, **kw)
        self._children.append(p)
        return p

    def _popen(self, holder, cmd, ctty=None, env=None, cwd=None, **kw):
        """Starts cmd inside the holder's namespaces, as our direct child.

        Each tool in the chain execs the next, so the Popen's pid is the
        command's: nsenter joins the namespaces (entering the mount namespace
        also moves root and working directory to its root), setpriv drops the
        capabilities, and for the program setsid makes a new session whose
        controlling terminal is its standard input, the terminal's slave.
        (No preexec function: that is unsafe when the test has threads.)"""
        if holder is None:
            raise RuntimeError("sandbox is not set up")
        if env is None:
            env = {"PATH": PATH, "HOME": "/tmp", "LC_ALL": "C"}
        chain = [NSENTER, "--target", str(holder.pid), "--net"]
        popen_cwd = cwd
        if holder is self.holder:
            chain.append("--mount")
            popen_cwd = None
            if cwd not in (None, "/"):
                chain += ["--", "env", "--chdir=" + cwd]
        chain += ["--", "setpriv", "--bounding-set", SETPRIV_DROP, "--"]
        if ctty is not None:
            # Not a process-group leader (no new session yet), so setsid does
            # not fork and the pid stays the same.
            chain += ["setsid", "--ctty", "--"]
            kw["stdin"] = ctty
        else:
            kw["start_new_session"] = True
        return subprocess.Popen(chain + list(cmd), env=env, cwd=popen_cwd, **kw)

    # -- set-up helpers

    def _visible(self, path):
        path = os.path.realpath(path)
        shown = [REPO_ROOT] + self.binds + ["/" + d for d in HOST_DIRS]
        return any(path == s or path.startswith(s.rstrip("/") + "/") for s in shown)

    def _start_holder(self, filesystem, copies):
        cfg = {"filesystem": filesystem, "repo": REPO_ROOT, "binds": self.binds,
               "version": None if self.version is None else bytes(self.version).hex(),
               "copies": copies, "tmp_root": self.tmp_root}
        flags = ["--mount", "--net", "--propagation", "private"] if filesystem else ["--net"]
        holder = subprocess.Popen(
            ["setpriv", "--bounding-set", SETPRIV_DROP, "--", "unshare"] + flags + ["--", sys.executable, os.path.abspath(__file__),
                                   "--holder", json.dumps(cfg)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        line = b""
        if select.select([holder.stdout], [], [], 20)[0]:
            line = holder.stdout.readline()
        if line != b"ready\n":
            _end(holder)
            err = holder.stderr.read().decode(errors="replace")
            raise RuntimeError("sandbox set-up failed: %r %s" % (line, err))
        holder.stderr.close()
        return holder

    def _link_ath0(self):
        steps = [
            (self.run, ["ip", "link", "add", "ath0", "type", "veth", "peer", "name",
                        CLIENT_IFNAME, "netns", str(self.client_holder.pid)]),
            (self.run, ["ip", "addr", "add", VEHICLE_ADDR + "/24", "dev", "ath0"]),
            (self.client_run, ["ip", "addr", "add", CLIENT_ADDR + "/24", "dev", CLIENT_IFNAME]),
            # Client end first: the carrier of both ends comes up with the second.
            (self.client_run, ["ip", "link", "set", CLIENT_IFNAME, "up"]),
            (self.run, ["ip", "link", "set", "ath0", "up"]),
        ]
        for where, cmd in steps:
            r = where(cmd)
            if r.returncode != 0:
                raise RuntimeError("%s failed: %s" % (" ".join(cmd), r.stderr))
        # The carrier reaches the two ends a moment apart.
        deadline = time.monotonic() + 5
        while any("NO-CARRIER" in where(["ip", "link", "show", name]).stdout
                  for where, name in ((self.run, "ath0"), (self.client_run, CLIENT_IFNAME))):
            if time.monotonic() > deadline:
                raise RuntimeError("no carrier on the ath0 link")
            time.sleep(0.02)


def _end(p, grace=2):
    """SIGTERM, then SIGKILL, one process we started, by its pid."""
    if p.poll() is None:
        try:
            p.terminate()
            p.wait(grace)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait(5)
    for f in (p.stdin, p.stdout, p.stderr):
        if f is not None:
            f.close()


# ------------------------------------------------------------------------ CLI

def _cli(argv):
    ap = argparse.ArgumentParser(
        description="Run a program binary for a while inside the sandbox, "
                    "then print its event log and exit status.")
    ver = ap.add_mutually_exclusive_group()
    ver.add_argument("--version", default="1.7.3\\n", metavar="TEXT",
                     help=r"content of /update/version.txt, backslash escapes decoded "
                          r"(default: 1.7.3\n)")
    ver.add_argument("--no-version", action="store_true", help="no /update/version.txt at all")
    ap.add_argument("--seconds", type=float, default=5.0, help="how long to let it run (default 5)")
    ap.add_argument("--rc-line", action="append", default=[], metavar="LINE",
                    help="a line for the RC bridge to send (repeatable; sent 0.5 s after "
                         "start, 0.1 s apart)")
    ap.add_argument("--ath0", action="store_true", help="add the client namespace behind ath0")
    emu = ap.add_mutually_exclusive_group()
    emu.add_argument("--emulator", metavar="CMD",
                     help="start the program through this emulator (default: qemu-arm-static "
                          "for an ARM binary on another processor, else none)")
    emu.add_argument("--no-emulator", action="store_true", help="never use an emulator")
    ap.add_argument("command", nargs=argparse.REMAINDER, help="-- BINARY [ARGS]")
    opts = ap.parse_args(argv)
    cmd = opts.command[1:] if opts.command[:1] == ["--"] else opts.command
    if not cmd:
        ap.error("no program given")
    version = None if opts.no_version else codecs.escape_decode(opts.version.encode())[0]
    emulator = [] if opts.no_emulator else (opts.emulator.split() if opts.emulator else None)
    with Sandbox(cmd[0], cmd[1:], version=version, with_ath0=opts.ath0,
                 emulator=emulator) as sb:
        start = time.monotonic()
        sent = 0
        while time.monotonic() < start + opts.seconds and sb.poll() is None:
            if sent < len(opts.rc_line) and time.monotonic() >= start + 0.5 + 0.1 * sent:
                sb.write_line(opts.rc_line[sent])
                sent += 1
            sb.read(0.02)
        sb.read(0.1)
        stopped = sb.poll() is None
        if stopped:
            _end(sb.proc)
        for name in sb.listdir("/data/video"):
            print("--- /data/video/%s" % name)
            sys.stdout.write(sb.file("/data/video/" + name).decode("latin-1"))
        print("--- terminal output: %r" % sb.tty_bytes)
        print("--- program stdout/stderr:")
        sys.stdout.write(sb.output().decode("latin-1"))
        calls = sb.date_calls()
        if calls:
            print("--- date calls: %r" % calls)
        print("--- exit status: %s%s" % (sb.poll(), " (still running after %gs: stopped)"
                                          % opts.seconds if stopped else ""))
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--holder"]:
        _holder_main(json.loads(sys.argv[2]))
    else:
        try:
            sys.exit(_cli(sys.argv[1:]))
        except (OSError, RuntimeError, TimeoutError) as e:
            sys.exit("sandbox.py: %s" % e)
