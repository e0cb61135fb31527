"""Benchmarks pilot and tether under load, each run inside the sandbox.

Load: navdata at 200 Hz with the demo option, option 25 and the GPS option
(420 bytes), RC stick lines at 50 Hz, and a client behind ath0 that asked for
full navdata copies.  Figures:

- instructions per navdata cycle (callgrind): a run with N datagrams minus the
  same run without navdata, divided by N;
- instructions per RC line (callgrind): a run with L lines and no navdata minus
  one with neither, divided by L;
- heap allocations after start-up, counted by the LD_PRELOAD counter
  (bench/alloc_count.c) between the LOOP,1 record and the end of the load;
- private dirty memory (smaps_rollup) and VmHWM at the end of the load;
- median and 99th percentile latency from a navdata datagram leaving the
  simulator to the next AT datagram arriving there (wall clock: noisy on a busy
  machine, unlike the instruction counts);
- then the Google Benchmark microbenchmarks (build/bench_micro_*).

    tools/bench [--build DIR] [--program pilot|tether]... [--markdown] [--no-micro]
"""

import argparse
import json
import os
import platform
import signal
import statistics
import subprocess
import sys
import time

from tools import PYTHON, REPO_ROOT as ROOT, module_command
from tools.sandbox import Sandbox

FIRMWARE = module_command("tools.sim.bench_firmware")
NAVDATA_RATE = 200
RC_RATE = 50
LOAD_SECONDS = 5.0

TARGETS = {
    "pilot": {"navdata": 8000, "rc": 2500, "allocs": 0, "dirty_kb": 160},
    "tether": {"navdata": 6000, "rc": 2500, "allocs": 0, "dirty_kb": 160},
}

# The client behind ath0: asks for full navdata copies and reads them.
CLIENT = r"""
import socket, sys, time
at = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
at.sendto(b'AT*CONFIG=1,"general:navdata_demo","TRUE"\r', ("192.168.1.1", 5556))
nav = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
nav.settimeout(0.5)
nav.sendto(b"\x01\x00\x00\x00", ("192.168.1.1", 5554))
end = time.monotonic() + float(sys.argv[1])
while time.monotonic() < end:
    try:
        nav.recv(4096)
    except socket.timeout:
        pass
"""


def stick_line(i):
    """Mode 2 (so the vehicle takes off and flies) with sticks that keep changing."""
    return "RX,2,%d,%d,%d,%d" % ((i * 37) % 1000 - 500, (i * 53) % 800 - 400, (i * 11) % 300, (i * 7) % 200 - 100)


def run_once(binary, navdata, lines, wrapper=(), env=None, seconds=LOAD_SECONDS, detail=False):
    """One sandboxed run; returns a dict of what it measured."""
    args = list(wrapper) + [binary, "-l", "1"]
    sb = Sandbox(args[0], args[1:], with_ath0=True, env=env)
    result = {}
    try:
        sb.setup()
        fw = sb.spawn(FIRMWARE + ["--gps", "--rate", str(NAVDATA_RATE), "--count", str(navdata),
                       "--summary", "/tmp/firmware.json"],
                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if fw.stdout.readline().strip() != "ready":
            raise RuntimeError("firmware simulator did not start")
        sb.start()
        sb.wait_log(r"^LOOP,1$", timeout=60)
        if env and "ALLOC_COUNT_FILE" in env:
            result["allocs_at_start"] = read_count(sb, env["ALLOC_COUNT_FILE"])
        sb.client_spawn([PYTHON, "-c", CLIENT, str(seconds + 2)])
        start = time.monotonic()
        for i in range(lines):
            due = start + i / RC_RATE
            time.sleep(max(0.0, due - time.monotonic()))
            sb.write_line(stick_line(i))
        time.sleep(max(0.0, start + seconds - time.monotonic()) + 1.0)
        status = open("/proc/%d/status" % sb.pid).read()
        rollup = open("/proc/%d/smaps_rollup" % sb.pid).read()
        result["hwm_kb"] = field_kb(status, "VmHWM:")
        result["dirty_kb"] = field_kb(rollup, "Private_Dirty:")
        if detail:
            result["detail"] = dirty_by_mapping(open("/proc/%d/smaps" % sb.pid).read())
        if env and "ALLOC_COUNT_FILE" in env:
            result["allocs_after_start"] = read_count(sb, env["ALLOC_COUNT_FILE"]) - result["allocs_at_start"]
        # The RC lines have stopped, so the failsafe runs: in the air a first stop
        # request lands and waits for the ground, a second one ends the run at once.
        sb.proc.send_signal(signal.SIGTERM)
        try:
            sb.proc.wait(1)
        except subprocess.TimeoutExpired:
            sb.proc.send_signal(signal.SIGTERM)
            sb.proc.wait(60)
        fw.stdin.write("quit\n")
        fw.stdin.flush()
        fw.wait(10)
        summary = json.loads(sb.file("/tmp/firmware.json"))
        result["sent"] = summary["sent"]
        result["latency_us"] = summary["latency_us"]
        if sb.exists("/tmp/callgrind.out"):
            result["instructions"] = callgrind_total(sb.file("/tmp/callgrind.out").decode())
    finally:
        sb.stop()
    return result


def dirty_by_mapping(smaps):
    """One line per mapping with private dirty pages: kB, permissions, what it maps."""
    rows, current = [], None
    for line in smaps.splitlines():
        parts = line.split()
        if parts and "-" in parts[0] and not parts[0].endswith(":"):
            current = [0, parts[1], parts[5] if len(parts) > 5 else "[anonymous]"]
            rows.append(current)
        elif parts and parts[0] == "Private_Dirty:":
            current[0] = int(parts[1])
    return "\n".join("  %5d  %s  %s" % tuple(r) for r in rows if r[0])


def read_count(sb, path):
    data = sb.file(path)
    return int.from_bytes(data[:8], "little")


def field_kb(text, name):
    for line in text.splitlines():
        if line.startswith(name):
            return int(line.split()[1])
    return None


def callgrind_total(text):
    for line in text.splitlines():
        if line.startswith("summary:") or line.startswith("totals:"):
            return int(line.split()[1])
    raise RuntimeError("no total in the callgrind output")


def callgrind(binary, navdata, lines):
    wrapper = ["/usr/bin/valgrind", "--tool=callgrind", "--callgrind-out-file=/tmp/callgrind.out"]
    return run_once(binary, navdata, lines, wrapper=wrapper)["instructions"]


def measure(build, program, detail):
    binary = os.path.join(build, program)
    # A binary just linked has dirty pages in the page cache, which smaps counts as
    # the process's private dirty memory until they are written back.
    os.sync()
    datagrams = int(NAVDATA_RATE * LOAD_SECONDS)
    lines = int(RC_RATE * LOAD_SECONDS)
    with_navdata = callgrind(binary, datagrams, lines)
    without_navdata = callgrind(binary, 0, lines)
    idle = callgrind(binary, 0, 0)
    native = run_once(binary, datagrams, lines, detail=detail)
    if detail:
        print("%s: private dirty memory by mapping (kB)" % program)
        print(native["detail"])
    counted = run_once(binary, datagrams, lines,
                       env={"LD_PRELOAD": os.path.join(build, "liballoc_count.so"),
                            "ALLOC_COUNT_FILE": "/tmp/allocs", "ALLOC_COUNT_PROGRAM": program})
    if counted["allocs_at_start"] == 0:
        raise RuntimeError("the allocation counter did not load into %s" % program)
    latency = sorted(native["latency_us"]) or [0]
    return {
        "program": program,
        "navdata": round((with_navdata - without_navdata) / datagrams),
        "rc": round((without_navdata - idle) / lines),
        "allocs": counted["allocs_after_start"],
        "allocs_at_start": counted["allocs_at_start"],
        "dirty_kb": native["dirty_kb"],
        "hwm_kb": native["hwm_kb"],
        "latency_median_us": int(statistics.median(latency)),
        "latency_p99_us": latency[min(len(latency) - 1, int(len(latency) * 0.99))],
        "datagrams": datagrams,
        "lines": lines,
    }


def machine():
    cpu = "?"
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    load = open("/proc/loadavg").read().split()[0]
    return "%s, %d cores, %s %s, load average %s" % (cpu, os.cpu_count(), platform.system(),
                                                     platform.release(), load)


ROWS = [
    ("instructions per navdata cycle", "navdata", "<= %d"),
    ("instructions per RC line", "rc", "<= %d"),
    ("heap allocations after start-up", "allocs", "= %d"),
    ("private dirty memory (kB)", "dirty_kb", "<= %d"),
    ("VmHWM (kB)", "hwm_kb", None),
    ("latency median (us, noisy)", "latency_median_us", None),
    ("latency 99th percentile (us, noisy)", "latency_p99_us", None),
]


def table(results, markdown):
    names = [r["program"] for r in results]
    head = ["figure"] + sum([[n, n + " target"] for n in names], [])
    body = []
    for label, key, target in ROWS:
        row = [label]
        for r in results:
            row.append(str(r[key]))
            t = TARGETS[r["program"]].get(key)
            row.append(target % t if target and t is not None else "")
        body.append(row)
    if markdown:
        out = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        out += ["| " + " | ".join(row) + " |" for row in body]
        return "\n".join(out)
    widths = [max(len(row[i]) for row in [head] + body) for i in range(len(head))]
    fmt = "  ".join("%%-%ds" % w for w in widths)
    return "\n".join(fmt % tuple(row) for row in [head] + body)


def micro(build):
    for program in ("pilot", "tether"):
        path = os.path.join(build, "bench_micro_" + program)
        if os.path.exists(path):
            print("\n%s microbenchmarks:" % program, flush=True)
            subprocess.run([path, "--benchmark_counters_tabular=true"], check=False)


def main(argv):
    ap = argparse.ArgumentParser(prog="bench", description="Benchmarks pilot and tether under load.")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--program", action="append", choices=["pilot", "tether"])
    ap.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    ap.add_argument("--json", help="also write the figures to this file")
    ap.add_argument("--no-micro", action="store_true", help="skip the microbenchmarks")
    ap.add_argument("--memory-detail", action="store_true", help="print private dirty memory by mapping")
    opts = ap.parse_args(argv)
    if os.geteuid() != 0:
        sys.exit("tools/bench runs the programs in the sandbox, which needs root")
    build = os.path.abspath(opts.build)
    results = [measure(build, p, opts.memory_detail) for p in opts.program or ["pilot", "tether"]]
    print("machine: %s" % machine())
    print("load: navdata %d Hz (%d datagrams of 420 bytes with the GPS option), RC lines %d Hz (%d), "
          "client with full copies" % (NAVDATA_RATE, results[0]["datagrams"], RC_RATE, results[0]["lines"]))
    print(table(results, opts.markdown), flush=True)
    if opts.json:
        with open(opts.json, "w") as f:
            json.dump({"machine": machine(), "results": results}, f, indent=1)
    if not opts.no_micro:
        micro(build)
    missed = [r["program"] for r in results for key, t in TARGETS[r["program"]].items()
              if (r[key] != t if key == "allocs" else r[key] > t)]
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
