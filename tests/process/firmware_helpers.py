"""Running the flight firmware simulator (tools/sim/firmware.py) inside a sandbox
and reading its records, for the process tests."""

import json
import os
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(os.path.dirname(HERE))
FIRMWARE = os.path.join(REPO_ROOT, "tools", "sim", "firmware.py")
PYTHON = "/usr/bin/python3"
RECORD = "/tmp/firmware.jsonl"


def start_firmware(sb, *args):
    """Spawns the simulator in the sandbox's namespaces; returns its Popen (stdin open)."""
    sim = sb.spawn([PYTHON, FIRMWARE, "--record", RECORD] + list(args), stdin=subprocess.PIPE)
    wait_record(sb, lambda r: r["event"] == "ready")
    return sim


def records(sb, event=None):
    """The simulator's records, without a last line it is still writing."""
    if not sb.exists(RECORD):
        return []
    lines = sb.file(RECORD).decode().split("\n")[:-1]
    found = [json.loads(line) for line in lines if line.strip()]
    return [r for r in found if event is None or r["event"] == event]


def wait_record(sb, match, timeout=5):
    """The first simulator record for which match(record) holds."""
    deadline = time.monotonic() + timeout
    while True:
        found = [r for r in records(sb) if match(r)]
        if found:
            return found[0]
        if time.monotonic() > deadline:
            raise TimeoutError("no matching simulator record; got %s" % records(sb)[-20:])
        time.sleep(0.02)


def command(sim, line):
    """One command line to the simulator (see tools/sim/firmware.py)."""
    sim.stdin.write(line.encode() + b"\n")
    sim.stdin.flush()


def talk(sb, line, until, timeout=5, every=0.2):
    """The RC bridge sends `line` (or line()) every `every` seconds until until()
    gives something, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        sb.write_line(line() if callable(line) else line)
        sb.read()  # keep the terminal drained
        got = until()
        if got:
            return got
        assert time.monotonic() < deadline, "bridge talked for %ss in vain; log: %s" % (
            timeout, sb.log_texts()[-20:])
        assert sb.poll() is None, "the program ended: %s" % sb.log_texts()[-20:]
        time.sleep(every)


def at_commands(sb, since=0.0):
    """(t, [name, arg...]) of every command the simulator got after `since`."""
    return [(r["t"], c) for r in records(sb, "at") if r["t"] > since for c in r["commands"]]
