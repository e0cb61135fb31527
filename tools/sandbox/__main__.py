"""The sandbox runner's command line:

    python3 -m tools.sandbox [--version TEXT | --no-version] [--seconds N] [--rc-line LINE]...
                             [--ath0] [--emulator CMD | --no-emulator] -- BINARY [ARGS]

(tools/sandbox/sandbox.py runs it from anywhere).  With --holder CONFIG it is
a holder process instead (tools.sandbox.namespaces starts those)."""

import argparse
import codecs
import json
import sys
import time

from tools.sandbox.control import Sandbox
from tools.sandbox.namespaces import end_process, holder_main


def _cli(argv):
    ap = argparse.ArgumentParser(
        prog="sandbox.py",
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
            end_process(sb.proc)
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
        holder_main(json.loads(sys.argv[2]))
    else:
        try:
            sys.exit(_cli(sys.argv[1:]))
        except (OSError, RuntimeError, TimeoutError) as e:
            sys.exit("sandbox.py: %s" % e)
