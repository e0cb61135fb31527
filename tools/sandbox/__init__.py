"""Sandbox runner: starts one program binary inside throw-away Linux namespaces.

The programs under test flush and rewrite the firewall, take over their
controlling terminal, write under /data and may set the clock.  This package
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

The package: namespaces.py (the holder processes and their namespaces),
rootfs.py (the root file system the holder builds), control.py (the Sandbox
object: the program's run), __main__.py (the command line, also
tools/sandbox/sandbox.py).  See README.md beside them.
"""

from tools.sandbox.control import Sandbox, emulator_for, exit_status, parse_log
from tools.sandbox.namespaces import CLIENT_ADDR, CLIENT_IFNAME, VEHICLE_ADDR
from tools.sandbox.rootfs import PATH

__all__ = ["CLIENT_ADDR", "CLIENT_IFNAME", "PATH", "VEHICLE_ADDR", "Sandbox", "emulator_for",
           "exit_status", "parse_log"]
