#!/usr/bin/python3
"""Flight firmware for the benchmark: a fixed number of navdata datagrams, and latency.

The simulator of firmware.py with three changes: it sends exactly `--count`
datagrams (0: it never answers the navdata request) at `--rate` per second, it
keeps no per-datagram records, and it measures, for every navdata datagram it
sends, the time until the next AT datagram arrives.  On "quit" (standard input)
or SIGTERM it writes one JSON object to `--summary`:

    {"sent": N, "at": M, "latency_us": [...]}
"""

import argparse
import json
import signal
import sys
import time

from tools.sim.firmware import FlightFirmware, split_at_commands


class BenchFirmware(FlightFirmware):
    def __init__(self, count, **kw):
        super().__init__(**kw)
        self.count = count
        self.waiting = []        # send times of datagrams not yet followed by an AT datagram
        self.latency_us = []
        self.at_datagrams = 0

    def record(self, event, **fields):
        if event == "ready":  # the benchmark starts the program only then
            print("ready", flush=True)

    def on_navdata_request(self, data, source):
        if self.count > 0:
            super().on_navdata_request(data, source)

    def build_navdata(self):
        data = super().build_navdata()
        if self.sent + 1 >= self.count:
            self.paused = True  # this is the last one
        self.waiting.append(time.monotonic())
        return data

    def on_at_datagram(self, data, source):
        now = time.monotonic()
        self.at_datagrams += 1
        self.latency_us += [int((now - t) * 1e6) for t in self.waiting]
        self.waiting = []
        for command in split_at_commands(data):
            self.on_command(command[0], command[1:])


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rate", type=float, default=200.0)
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--gps", action="store_true")
    ap.add_argument("--summary", required=True)
    opts = ap.parse_args(argv)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    firmware = BenchFirmware(opts.count, rate=opts.rate, takeoff_delay=0.3)
    firmware.gps_sent = opts.gps
    try:
        firmware.run(commands_fd=sys.stdin.fileno())
    finally:
        firmware.close()
        with open(opts.summary, "w") as f:
            json.dump({"sent": firmware.sent, "at": firmware.at_datagrams,
                       "latency_us": firmware.latency_us}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
