"""The sandbox's run control: the Sandbox object that sets up the namespaces and
root file system (namespaces.py, rootfs.py), starts the program on a terminal
of the sandbox's own devpts whose master side is the RC bridge, runs and spawns
other commands beside it, reads its files and event log, and ends everything it
started, by pid.  The package's docstring tells the whole of what a run sees.

    with Sandbox("build/pilot", ["-l", "7"], version=b"1.7.3\\n") as sb:
        sb.wait_log(r"^LOOP,1$")
        print(sb.run(["iptables", "-t", "nat", "-S"]).stdout)
"""

import collections
import errno
import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time

from tools.sandbox import namespaces, rootfs
from tools.sandbox.namespaces import end_process
from tools.sandbox.rootfs import DATE_CALLS, OUTPUT, PATH, SBX_DIR

# Pseudo-terminal ioctls (asm-generic numbers, as on x86 and ARM).
TIOCSPTLCK = 0x40045431
TIOCGPTPEER = 0x5441

# ELF e_machine -> (the uname machine names that run it natively, its emulator).
EMULATORS = {
    40: (("armv7l", "armv8l", "armv6l", "arm"), "qemu-arm-static"),
    183: (("aarch64",), "qemu-aarch64-static"),
    62: (("x86_64",), "qemu-x86_64-static"),
}


TtyAttrs = collections.namedtuple("TtyAttrs", "iflag oflag cflag lflag ispeed ospeed cc")

LOG_LINE = re.compile(rb"^( *)(\d+): (.*)$", re.S)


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
            if not rootfs.visible(self.binary, self.binds):
                self.exe = SBX_DIR + "/prog/" + os.path.basename(self.binary)
                copies.append((self.binary, self.exe))
            if self.emulator is None:
                self.emulator = emulator_for(self.binary)
            self.holder = namespaces.start_holder(True, self.binds, self.version, copies, self.tmp_root)
            if self.with_ath0:
                self.client_holder = namespaces.start_holder(False, self.binds, self.version, [], self.tmp_root)
                namespaces.link_ath0(self.run, self.client_run, self.client_holder.pid)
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
                end_process(p)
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
            end_process(p)
            raise
        return subprocess.CompletedProcess(cmd, p.returncode, out, err)

    def _spawn(self, holder, cmd, kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        p = self._popen(holder, cmd, **kw)
        self._children.append(p)
        return p

    def _popen(self, holder, cmd, ctty=None, env=None, cwd=None, **kw):
        """Starts cmd inside the holder's namespaces, as our direct child (see
        namespaces.enter_command); with `ctty`, in a new session whose
        controlling terminal is that terminal, its standard input.  (No preexec
        function: that is unsafe when the test has threads.)"""
        if holder is None:
            raise RuntimeError("sandbox is not set up")
        if env is None:
            env = {"PATH": PATH, "HOME": "/tmp", "LC_ALL": "C"}
        chain, popen_cwd = namespaces.enter_command(holder.pid, holder is self.holder, cwd, ctty is not None)
        if ctty is not None:
            kw["stdin"] = ctty
        else:
            kw["start_new_session"] = True
        return subprocess.Popen(chain + list(cmd), env=env, cwd=popen_cwd, **kw)
