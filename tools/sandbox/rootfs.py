"""The sandbox's root file system, built by the holder in its new mount namespace:
a tmpfs root with the host's /usr, /etc, /opt, /var and the repository bound
read-only, empty tmpfs on /data, /update, /tmp and /run, new /proc and /sys, a
minimal /dev with a devpts of its own, and the recording `date` first on PATH
and bound over /usr/bin/date.  pivot() makes it the holder's root."""

import os
import shutil
import subprocess

from tools import REPO_ROOT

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

def sh(*argv):
    subprocess.run(argv, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE, timeout=10)


def _bind(src, dst, readonly=True):
    sh("mount", "--bind", src, dst)
    if readonly:
        sh("mount", "-o", "remount,bind,ro", dst)


def _make_at(root, path, like):
    """Creates the mount point for binding `like` at root+path."""
    target = root + path
    if os.path.isdir(like):
        os.makedirs(target, exist_ok=True)
    else:
        os.makedirs(os.path.dirname(target), exist_ok=True)
        open(target, "a").close()
    return target


def build_root(new, cfg):
    sh("mount", "-t", "tmpfs", "-o", "mode=755", "sandbox-root", new)
    for name in HOST_DIRS:
        if os.path.isdir("/" + name):
            _bind("/" + name, _make_at(new, "/" + name, "/" + name))
    for name in os.listdir("/"):
        if os.path.islink("/" + name):  # bin -> usr/bin and the like
            os.symlink(os.readlink("/" + name), os.path.join(new, name))
    for name in TMPFS_DIRS:
        os.mkdir(os.path.join(new, name))
        mode = "1777" if name == "tmp" else "755"
        sh("mount", "-t", "tmpfs", "-o", "mode=" + mode, "sandbox-" + name, os.path.join(new, name))
    os.mkdir(new + "/data/video")
    if cfg["version"] is not None:
        with open(new + "/update/version.txt", "wb") as f:
            f.write(bytes.fromhex(cfg["version"]))
    os.mkdir(new + "/proc")
    sh("mount", "-t", "proc", "proc", new + "/proc")
    os.mkdir(new + "/sys")
    sh("mount", "-t", "sysfs", "-o", "ro", "sysfs", new + "/sys")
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
    sh("mount", "-t", "tmpfs", "-o", "mode=755", "sandbox-dev", dev)
    for name in ("null", "zero", "full", "random", "urandom", "tty"):
        _bind("/dev/" + name, _make_at(new, "/dev/" + name, "/dev/" + name), readonly=False)
    # A devpts of its own: the sandbox sees its own terminal and none of the host's.
    os.mkdir(dev + "/pts")
    sh("mount", "-t", "devpts", "-o", "newinstance,ptmxmode=0666,mode=0620", "devpts", dev + "/pts")
    os.symlink("pts/ptmx", dev + "/ptmx")
    os.mkdir(dev + "/shm")
    sh("mount", "-t", "tmpfs", "-o", "mode=1777", "sandbox-shm", dev + "/shm")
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


def pivot(new):
    os.chdir(new)
    os.mkdir(".oldroot")
    sh("pivot_root", ".", ".oldroot")
    os.chdir("/")
    os.rmdir("/.oldroot" + new)  # the host's mount point directory
    sh("umount", "-l", "/.oldroot")
    os.rmdir("/.oldroot")


def visible(path, binds):
    """Whether the sandbox shows the host's `path` at the same path."""
    path = os.path.realpath(path)
    shown = [REPO_ROOT] + list(binds) + ["/" + d for d in HOST_DIRS]
    return any(path == s or path.startswith(s.rstrip("/") + "/") for s in shown)
