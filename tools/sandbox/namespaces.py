"""The sandbox's namespaces: a holder process owns a new mount and network
namespace (loopback up, mount propagation private), or a network namespace
alone for the client, and keeps them alive until the test closes its standard
input; then it ends, by pid, whatever is left in them and exits, which frees the
namespaces and their tmpfs.  No process in them has CAP_SYS_TIME (nor may load
modules or reboot).  Commands join them through nsenter and setpriv, so each is
a direct child of the test with the pid of the command itself.  The client's
namespace is joined to the vehicle's by a veth pair whose vehicle end is ath0."""

import ctypes
import errno
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from tools import REPO_ROOT
from tools.sandbox import rootfs

VEHICLE_ADDR = "192.168.1.1"
CLIENT_ADDR = "192.168.1.2"
CLIENT_IFNAME = "cli0"

PR_CAPBSET_DROP = 24
# CAP_SYS_MODULE, CAP_SYS_BOOT, CAP_SYS_TIME, CAP_WAKE_ALARM: nothing in a
# test may load modules, reboot or touch the clocks of the machine.
DROPPED_CAPS = (16, 22, 25, 35)
SETPRIV_DROP = "-sys_module,-sys_boot,-sys_time,-wake_alarm"

_libc = ctypes.CDLL(None, use_errno=True)
NSENTER = shutil.which("nsenter") or "/usr/bin/nsenter"


def _check(rc, what):
    if rc != 0:
        err = ctypes.get_errno()
        raise OSError(err, "%s: %s" % (what, os.strerror(err)))


def _drop_caps():
    for cap in DROPPED_CAPS:
        # EINVAL: a capability this kernel does not know; nothing to drop.
        if _libc.prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 and ctypes.get_errno() != errno.EINVAL:
            _check(-1, "prctl(PR_CAPBSET_DROP, %d)" % cap)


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


def holder_main(cfg):
    """Runs under `unshare`; owns the namespaces until its stdin closes."""
    _drop_caps()
    rootfs.sh("ip", "link", "set", "lo", "up")
    if cfg["filesystem"]:
        new = tempfile.mkdtemp(prefix="sandbox-root-", dir=cfg["tmp_root"])
        try:
            rootfs.build_root(new, cfg)
            rootfs.pivot(new)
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


def start_holder(filesystem, binds=(), version=None, copies=(), tmp_root=None):
    """Starts a holder: new network namespace, and with `filesystem` a new mount
    namespace whose root is the sandbox's (showing `binds` too, with `version`
    as /update/version.txt, None for none, and `copies` [(host, sandbox path)]).
    Returns its Popen once its namespaces are ready."""
    cfg = {"filesystem": filesystem, "repo": REPO_ROOT, "binds": list(binds),
           "version": None if version is None else bytes(version).hex(),
           "copies": list(copies), "tmp_root": tmp_root}
    flags = ["--mount", "--net", "--propagation", "private"] if filesystem else ["--net"]
    holder = subprocess.Popen(
        ["setpriv", "--bounding-set", SETPRIV_DROP, "--", "unshare"] + flags
        + ["--", sys.executable, "-m", "tools.sandbox", "--holder", json.dumps(cfg)],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        start_new_session=True, env=dict(os.environ, PYTHONPATH=REPO_ROOT))
    line = b""
    if select.select([holder.stdout], [], [], 20)[0]:
        line = holder.stdout.readline()
    if line != b"ready\n":
        end_process(holder)
        err = holder.stderr.read().decode(errors="replace")
        raise RuntimeError("sandbox set-up failed: %r %s" % (line, err))
    holder.stderr.close()
    return holder


def enter_command(holder_pid, mount, cwd=None, ctty=False):
    """The words that start a command inside the holder's namespaces, as our
    direct child, and the working directory to give Popen.

    Each tool in the chain execs the next, so the Popen's pid is the
    command's: nsenter joins the namespaces (entering the mount namespace
    also moves root and working directory to its root), setpriv drops the
    capabilities, and with `ctty` setsid makes a new session whose
    controlling terminal is its standard input."""
    chain = [NSENTER, "--target", str(holder_pid), "--net"]
    popen_cwd = cwd
    if mount:
        chain.append("--mount")
        popen_cwd = None
        if cwd not in (None, "/"):
            chain += ["--", "env", "--chdir=" + cwd]
    chain += ["--", "setpriv", "--bounding-set", SETPRIV_DROP, "--"]
    if ctty:
        # Not a process-group leader (no new session yet), so setsid does
        # not fork and the pid stays the same.
        chain += ["setsid", "--ctty", "--"]
    return chain, popen_cwd


def link_ath0(run, client_run, client_pid):
    """Joins the client's namespace (holder `client_pid`) to the vehicle's:
    `run` and `client_run` run a command in each."""
    steps = [
        (run, ["ip", "link", "add", "ath0", "type", "veth", "peer", "name",
               CLIENT_IFNAME, "netns", str(client_pid)]),
        (run, ["ip", "addr", "add", VEHICLE_ADDR + "/24", "dev", "ath0"]),
        (client_run, ["ip", "addr", "add", CLIENT_ADDR + "/24", "dev", CLIENT_IFNAME]),
        # Client end first: the carrier of both ends comes up with the second.
        (client_run, ["ip", "link", "set", CLIENT_IFNAME, "up"]),
        (run, ["ip", "link", "set", "ath0", "up"]),
    ]
    for where, cmd in steps:
        r = where(cmd)
        if r.returncode != 0:
            raise RuntimeError("%s failed: %s" % (" ".join(cmd), r.stderr))
    # The carrier reaches the two ends a moment apart.
    deadline = time.monotonic() + 5
    while any("NO-CARRIER" in where(["ip", "link", "show", name]).stdout
              for where, name in ((run, "ath0"), (client_run, CLIENT_IFNAME))):
        if time.monotonic() > deadline:
            raise RuntimeError("no carrier on the ath0 link")
        time.sleep(0.02)


def end_process(p, grace=2):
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
