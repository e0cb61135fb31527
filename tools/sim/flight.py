#!/usr/bin/python3
"""One simulated flight: the program in a sandbox, the simulated vehicle behind it,
the RC bridge and the client played from a scenario file, in real time.

    /usr/bin/python3 -m tools.sim.flight scenarios/3.txt [--out DIR] [--binary PATH]

Shows a one-line status while it flies (tools/sim/status_line.py: time, what
flies the vehicle, altitude, distance from the take-off point, the last important
events), then the figures of the flight and the flight report's summary, and
copies the event log, the vehicle's records and the report out of the sandbox
into DIR (default flights/<date>-<time>-<scenario>/ under the current folder);
the paths it prints are absolute.
The binary defaults to build/pilot or build/tether (as the scenario's program
line says), or PILOT_BIN / TETHER_BIN.

Library use (the process tests):

    result = Flight(load_scenario(path), binary).run()
    result.error, result.log_find(r"^DISC,LAND"), landing_distance(result)

Times in a FlightResult are seconds since the flight's start, which is the
moment the program asked the vehicle for navdata, just before its LOOP,1 record.
Positions are the vehicle's true ones, metres east and north of its start point.
"""

import argparse
import datetime
import json
import math
import os
import re
import signal
import subprocess
import sys
import time

from tools import REPO_ROOT, module_command, sandbox
from tools.report import report_log
from tools.sim import gcs_player, rc_player, status_line
from tools.sim import vehicle as vehicle_sim

VEHICLE = module_command("tools.sim.vehicle")
REPORT = module_command("tools.report")
VEHICLE_RECORD = "/tmp/vehicle.jsonl"
EVENT_TAGS = ("FMOD", "LINK", "DISC", "LIMT", "AIRB", "ESTP", "STGT", "PSQS", "IWPT", "HOME", "SPWR")
TICK = 0.005


class FileTail:
    """New complete lines of a file inside the sandbox, read incrementally."""

    def __init__(self, sb, path):
        self.sb = sb
        self.path = path
        self.f = None
        self.rest = b""

    def lines(self):
        if self.f is None:
            try:
                self.f = open(self.sb.host_path(self.path), "rb")
            except OSError:
                return []
        data = self.rest + self.f.read()
        parts = data.split(b"\n")
        self.rest = parts.pop()
        return parts

    def close(self):
        if self.f is not None:
            self.f.close()
            self.f = None


def default_binary(program):
    var = "PILOT_BIN" if program == "pilot" else "TETHER_BIN"
    return os.environ.get(var) or os.path.join(REPO_ROOT, "build", program)


class Flight:
    """Runs one scenario; it is also the context of the ScenarioPlayer."""

    def __init__(self, scenario, binary=None, log_number=0, status=None, status_period=0.5,
                 on_setup=None, on_mark=None):
        self.scenario = scenario
        self.binary = binary or default_binary(scenario["program"])
        self.log_number = log_number
        self.status = status
        self.status_period = status_period
        self.t0 = None
        self.marks = {}
        self.log = []              # (ms, text)
        self.records = []          # the vehicle's records, t as it wrote them
        self.pose = None
        self.phase = "landed"
        self.takeoff_at = (0.0, 0.0)
        self.step_log_index = 0
        self.bridge = None
        self.client = None
        self.gcs = None
        self.gcs_offset = 0.0  # flight time minus the ground station's own time
        self.sim = None
        self.signalled = False  # a signal step asked the program to stop: it may end
        # A test's own doings: on_setup(sandbox) before the program starts (a mount),
        # on_mark(name, sandbox) at each mark step (a fault at that moment).
        self.on_setup = on_setup
        self.on_mark = on_mark

    # -- the context of the ScenarioPlayer

    def now(self):
        return time.monotonic() - self.t0

    def mark(self, name):
        self.marks.setdefault(name, self.now())
        if self.on_mark is not None:
            self.on_mark(name, self.sb)

    def vehicle_command(self, line):
        self.sim.stdin.write(line.encode() + b"\n")
        self.sim.stdin.flush()

    def offset_position(self, east, north):
        lat, lon = self.start
        per_lat, per_lon = vehicle_sim.metres_per_degree(lat)
        return lat + north / per_lat, lon + east / per_lon

    def stop_signal(self, name):
        """SIGTERM or SIGINT to the program; its end is then no failure of the flight."""
        self.signalled = True
        # Marks "signal", then "signal2", "signal3"...
        count = len([m for m in self.marks if m.startswith("signal")])
        self.marks["signal%s" % (count + 1 if count else "")] = self.now()
        os.kill(self.sb.pid, getattr(signal, "SIG" + name))

    def step_finished(self):
        self.step_log_index = len(self.log)

    def condition(self, kind, args):
        pose = self.pose or {"alt": 0.0, "east": 0.0, "north": 0.0}
        if kind == "flying":
            return self.phase == "flying"
        if kind == "landed":
            return self.phase == "landed"
        if kind == "ended":
            return self.sb.poll() is not None
        if kind == "fix":
            frame = self.bridge.last_frame()
            return frame is not None and frame["fix"] >= int(args[0])
        if kind == "log":
            pattern = re.compile(" ".join(args))
            return any(pattern.search(text) for _, text in self.log[self.step_log_index:])
        if kind in ("altitude", "distance"):
            op, value = args[0], float(args[1])
            if kind == "altitude":
                x = pose["alt"]
            else:
                x = math.hypot(pose["east"] - self.takeoff_at[0], pose["north"] - self.takeoff_at[1])
            if op not in (">=", "<=", ">", "<"):
                raise ValueError("comparison %r" % op)
            return {">=": x >= value, "<=": x <= value, ">": x > value, "<": x < value}[op]
        raise ValueError("condition %r" % kind)

    # -- the run

    def vehicle_args(self):
        h = self.scenario.header
        args = ["--record", VEHICLE_RECORD, "--seed", str(h["seed"]), "--gps",
                "firmware" if h["gps"] == "firmware" else ("bridge" if h["gps"] == "bridge" else "none"),
                "--heading", str(h["heading"]), "--battery", str(h["battery"]),
                "--wind", str(h["wind"][0]), str(h["wind"][1])]
        if h["start"]:
            args += ["--start", str(h["start"][0]), str(h["start"][1])]
        args += ["--gust", str(h["gust"]), "--turbulence", str(h["turbulence"]),
                 "--gps-rate", str(h["gps-rate"]), "--gps-walk", str(h["gps-walk"]),
                 "--compass", str(h["compass"]), "--hover-drift", str(h["hover-drift"]),
                 "--drag", str(h["drag"][0]), str(h["drag"][1])]
        return args

    def run(self):
        h = self.scenario.header
        self.start = h["start"] or (vehicle_sim.START_LAT, vehicle_sim.START_LON)
        # A ground station ("gcs on") talks MAVLink from the client's side, with -m and
        # the test key on the vehicle.
        args = ["-l", str(self.log_number)] + (["-m"] if h["gcs"] else []) + list(h["options"])
        sb = sandbox.Sandbox(self.binary, args, version=(h["firmware"] + "\n").encode(),
                             with_ath0=h["client"] or h["gcs"])
        self.sb = sb
        error = None
        try:
            sb.setup()
            if self.on_setup is not None:
                self.on_setup(sb)
            self.sim = sb.spawn(VEHICLE + self.vehicle_args(), stdin=subprocess.PIPE)
            self.vehicle_tail = FileTail(sb, VEHICLE_RECORD)
            self.wait_vehicle_ready()
            if h["gcs"]:
                gcs_player.install_key(sb)
            sb.start()
            sb.wait_log(r"^LOOP,1$", timeout=10)
            self.log_tail = FileTail(sb, sb.log_path())
            self.read_vehicle()
            requests = [r for r in self.records if r["event"] == "navdata_request" and r.get("value") == 1]
            self.t0 = requests[0]["t"] if requests else time.monotonic()
            self.bridge = rc_player.BridgePlayer(sb, rate=h["rate"], gps_on_bridge=h["gps"] == "bridge",
                                                 nmea_rate=h["nmea-rate"], keepalive=h["keepalive"])
            self.client = rc_player.ClientPlayer(sb) if h["client"] else None
            if h["gcs"]:
                self.gcs = gcs_player.GroundStation(sb)
                self.gcs_offset = self.now() - self.gcs.snapshot()[-1]["t"]
            player = rc_player.ScenarioPlayer(self.scenario, self)
            error = self.fly(player)
            return self.finish(error)
        finally:
            if self.gcs is not None:
                self.gcs.stop()
            for tail in ("vehicle_tail", "log_tail"):
                if hasattr(self, tail):
                    getattr(self, tail).close()
            sb.stop()

    def wait_vehicle_ready(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            self.read_vehicle()
            if any(r["event"] == "ready" for r in self.records):
                return
            if self.sim.poll() is not None:
                raise RuntimeError("the vehicle simulator ended at start (status %s)" % self.sim.returncode)
            time.sleep(0.02)
        raise RuntimeError("the vehicle simulator did not get ready")

    def fly(self, player):
        limit = self.scenario["timeout"]
        next_status = 0.0
        while True:
            now = self.now()
            self.read_vehicle()
            self.read_log()
            index = player.index
            player.tick()
            if player.index != index:
                self.step_finished()
            self.bridge.tick(now)
            if self.status and now >= next_status:
                next_status = now + self.status_period
                self.status(self.status_line())
            if player.error:
                return player.error
            if player.done:
                return None
            if now > limit:
                return "%s: still flying after the time limit of %g s" % (self.scenario.path, limit)
            if self.sb.poll() is not None and not self.signalled:
                return "the program ended during the flight (status %s)" % self.sb.poll()
            if self.sim.poll() is not None:
                return "the vehicle simulator ended during the flight (status %s)" % self.sim.returncode
            time.sleep(TICK)

    def read_vehicle(self):
        for line in self.vehicle_tail.lines():
            if not line.strip():
                continue
            r = json.loads(line)
            self.records.append(r)
            if r["event"] == "pose":
                self.pose = r
            elif r["event"] == "phase":
                self.phase = r["phase"]
                if r["phase"] == "takeoff":
                    self.takeoff_at = (r["east"], r["north"])
            elif r["event"] == "gps" and self.bridge is not None:
                self.bridge.on_fix(r)

    def read_log(self):
        for line in self.log_tail.lines():
            self.log.extend(sandbox.parse_log(line + b"\n"))

    def status_line(self):
        """What the status line shows (tools/sim/status_line.py): the time, the true
        altitude, climb rate and distance, the vehicle's phase and the event log."""
        t = self.now()
        mode = next((text[5:] for _, text in reversed(self.log) if text.startswith("FMOD,")), "-")
        event = next((text for _, text in reversed(self.log) if text.split(",", 1)[0] in EVENT_TAGS), "")
        pose = self.pose or {"alt": 0.0, "east": 0.0, "north": 0.0, "t": 0.0}
        d = math.hypot(pose["east"] - self.takeoff_at[0], pose["north"] - self.takeoff_at[1])
        # The climb rate over the last second of poses.
        earlier = next((r for r in reversed(self.records) if r["event"] == "pose" and r["t"] <= pose["t"] - 1.0),
                       None)
        climb = (pose["alt"] - earlier["alt"]) / (pose["t"] - earlier["t"]) if earlier else 0.0
        return {"t": t, "mode": mode, "alt": pose["alt"], "climb": climb, "distance": d, "phase": self.phase,
                "event": event, "log": self.log}

    def finish(self, error):
        sb = self.sb
        # The last records reach their files, and the client sessions end (the bridge
        # goes on talking meanwhile, so that the link stays as the scenario left it).
        end = time.monotonic() + 0.5
        last = time.monotonic() + 15
        while time.monotonic() < end or (self.client is not None and self.client.running()
                                         and time.monotonic() < last):
            self.bridge.tick(self.now())
            time.sleep(TICK)
        if self.client is not None:
            self.client.collect(timeout=1)
        if sb.poll() is None:
            sb.proc.terminate()            # the program writes its EXIT record
            sb.wait(5)
        self.read_vehicle()
        self.read_log()
        path = sb.log_path()
        log_bytes = sb.file(path) if path else b""
        vehicle_bytes = sb.file(VEHICLE_RECORD) if sb.exists(VEHICLE_RECORD) else b""
        return FlightResult(self, error, log_bytes, vehicle_bytes, os.path.basename(path or "P.txt"))


class FlightResult:
    """What one flight left: the event log, the vehicle's records and the figures."""

    def __init__(self, flight, error, log_bytes, vehicle_bytes, log_name):
        self.scenario = flight.scenario
        self.error = error
        self.exit_status = flight.sb.poll()
        self.t0 = flight.t0
        self.marks = dict(flight.marks)
        self.log_bytes = log_bytes
        self.log_name = log_name
        self.vehicle_bytes = vehicle_bytes
        self.log = sandbox.parse_log(log_bytes)
        self.records = [json.loads(l) for l in vehicle_bytes.decode().splitlines() if l.strip()]
        for r in self.records:
            r["t"] -= self.t0
        loop = [ms for ms, text in self.log if text == "LOOP,1"]
        self.loop_ms = loop[0] if loop else 0
        self.bridge_lines = list(flight.bridge.sent)
        self.frames = [bytes.fromhex(f.decode()) for f in flight.bridge.frames]
        self.client_results = list(flight.client.results) if flight.client else []
        # The ground station's lines, their times moved to flight seconds.
        self.gcs_lines = [dict(l, t=l["t"] + flight.gcs_offset) for l in flight.gcs.snapshot()] if flight.gcs else []
        self.tty_bytes = flight.sb.tty_bytes
        self.start = flight.start

    # -- the event log

    def log_t(self, ms):
        """Flight seconds of an event-log time stamp."""
        return (ms - self.loop_ms) / 1000.0

    def log_find(self, regex, after=None):
        pattern = re.compile(regex)
        found = [(self.log_t(ms), text) for ms, text in self.log if pattern.search(text)]
        return [f for f in found if after is None or f[0] >= after]

    def first_log(self, regex, after=None):
        found = self.log_find(regex, after)
        return found[0] if found else None

    def texts(self):
        return [text for _, text in self.log]

    # -- the ground station

    def gcs_frames(self, name=None, since=None, until=None):
        """(t, frame) of the MAVLink frames the ground station received."""
        return [(l["t"], f) for l in self.gcs_lines if "frames" in l for f in l["frames"]
                if (name is None or f.get("name") == name) and (since is None or l["t"] >= since)
                and (until is None or l["t"] <= until)]

    # -- the vehicle

    def events(self, event):
        return [r for r in self.records if r["event"] == event]

    def poses(self, since=None, until=None):
        return [r for r in self.events("pose")
                if (since is None or r["t"] >= since) and (until is None or r["t"] <= until)]

    def pose_at(self, t):
        poses = self.events("pose")
        return min(poses, key=lambda r: abs(r["t"] - t)) if poses else None

    def phases(self, phase=None):
        return [r for r in self.events("phase") if phase is None or r["phase"] == phase]

    def at_commands(self, name=None, since=None, until=None):
        """[(t, [name, arg, ...])] of the AT commands the vehicle received."""
        return [(r["t"], c) for r in self.events("at") for c in r["commands"]
                if (name is None or c[0] == name) and (since is None or r["t"] >= since)
                and (until is None or r["t"] <= until)]


# ---------------------------------------------------------------- figures

def horizontal(a, b):
    return math.hypot(a["east"] - b["east"], a["north"] - b["north"])


def last_flight(result):
    """(take-off record, touchdown record or None) of the last flight."""
    takeoffs = result.phases("takeoff")
    if not takeoffs:
        return None, None
    takeoff = takeoffs[-1]
    downs = [r for r in result.phases("landed") if r["t"] > takeoff["t"] and r["why"] == "touchdown"]
    return takeoff, downs[0] if downs else None


def landing_distance(result):
    """Metres from the last take-off point to where the vehicle touched down."""
    takeoff, down = last_flight(result)
    if takeoff is None or down is None:
        return None
    return horizontal(takeoff, down)


def cross_track(poses, start, end):
    """Max and RMS distance of the poses from the line start -> end (metres), over the
    poses whose foot lies on the line."""
    dx, dy = end[0] - start[0], end[1] - start[1]
    length = math.hypot(dx, dy)
    if length < 1e-6:
        return None, None
    offsets = []
    for p in poses:
        px, py = p["east"] - start[0], p["north"] - start[1]
        along = (px * dx + py * dy) / length
        if 0.0 <= along <= length:
            offsets.append(abs(px * dy - py * dx) / length)
    if not offsets:
        return None, None
    return max(offsets), math.sqrt(sum(o * o for o in offsets) / len(offsets))


def return_figures(result):
    """The return flight after a disconnection: times and the line flown."""
    f = {}
    alarm = result.first_log(r"^DISC,ALRM")
    if alarm is None:
        return f
    f["alarm_t"] = alarm[0]
    takeoff, down = last_flight(result)
    target = result.first_log(r"^STGT,", after=alarm[0])
    arrive = result.first_log(r"^PSQS,4$", after=target[0]) if target else None
    decision = result.first_log(r"^DISC,LAND", after=alarm[0])
    if decision:
        f["land_t"] = decision[0]
        f["land_record"] = decision[1]
    if down is not None and down["t"] >= alarm[0]:
        f["touchdown_t"] = down["t"]
        if target:   # only a return flight has a time to return
            f["time_to_return_s"] = down["t"] - alarm[0]
    if takeoff is not None:
        start = result.pose_at(alarm[0])
        f["distance_at_alarm_m"] = horizontal(start, takeoff) if start else None
    if target and takeoff is not None:
        f["target_t"] = target[0]
        begin = result.pose_at(target[0])
        end_t = arrive[0] if arrive else (down["t"] if down else None)
        poses = result.poses(target[0], end_t)
        worst, rms = cross_track(poses, (begin["east"], begin["north"]), (takeoff["east"], takeoff["north"]))
        f["line_length_m"] = horizontal(begin, takeoff)
        f["cross_track_max_m"] = worst
        f["cross_track_rms_m"] = rms
        if arrive:
            f["arrive_t"] = arrive[0]
            f["line_time_s"] = arrive[0] - target[0]
    if down is not None and takeoff is not None:
        f["landing_distance_m"] = horizontal(takeoff, down)
    return f


def limit_figures(result):
    """The safety limits: how far beyond the fence the vehicle went at most, and the
    battery level at which its limit fired."""
    f = {}
    armed = result.first_log(r"^LIMT,ARM,FENC,")
    takeoff, _ = last_flight(result)
    if armed and takeoff is not None:
        radius = int(armed[1].split(",")[3])
        if radius:
            poses = [p for p in result.poses() if p["t"] >= takeoff["t"]]
            f["fence_radius_m"] = float(radius)
            f["fence_beyond_max_m"] = max((horizontal(p, takeoff) for p in poses), default=0.0) - radius
            f["fence_crossings"] = len(result.log_find(r"^LIMT,FENC,"))
    battery = result.first_log(r"^LIMT,BATT,")
    if battery:
        f["battery_at_limit"] = int(battery[1].split(",")[2])
    return f


def true_path_m(result):
    """Metres the simulated vehicle really moved over the ground, from its first
    take-off to its last touchdown (or the end of the flight)."""
    takeoffs = result.phases("takeoff")
    if not takeoffs:
        return 0.0
    downs = [r["t"] for r in result.phases("landed") if r["why"] == "touchdown"]
    poses = result.poses(takeoffs[0]["t"], downs[-1] if downs else None)
    return sum(horizontal(a, b) for a, b in zip(poses, poses[1:]))


def logged_figures(result):
    """The landing figure and the distance flown as the event log gives them,
    read by the flight report's own reader, so that the demo and the report
    print the same numbers."""
    log = report_log.read_log(result.log_bytes)
    landed = [f for f in log.flights if f.landing_t is not None]
    return {"landing_distance_m": landed[-1].landing_distance(log.mpd) if landed else None,
            "distance_flown_m": log.distance_flown() if log.positions() else None}


def flight_figures(result):
    """The figures printed after any flight: the simulator's true values, and the
    landing figure and the distance flown from the log, each beside the
    simulator's own (sim_...)."""
    takeoff, down = last_flight(result)
    poses = result.poses()
    f = {"takeoffs": len(result.phases("takeoff")),
         "touchdowns": len([r for r in result.phases("landed") if r["why"] == "touchdown"]),
         "max_altitude_m": max((p["alt"] for p in poses), default=0.0)}
    if takeoff is not None:
        f["max_distance_m"] = max((horizontal(p, takeoff) for p in poses if p["t"] >= takeoff["t"]),
                                  default=0.0)
    if takeoff is not None and down is not None:
        f["airborne_s"] = down["t"] - takeoff["t"]
    f.update({k: v for k, v in return_figures(result).items()
              if k.endswith(("_m", "_s")) and k != "landing_distance_m"})
    logged = logged_figures(result)
    f["landing_distance_m"] = logged["landing_distance_m"]
    f["sim_landing_distance_m"] = horizontal(takeoff, down) if takeoff and down else None
    f["distance_flown_m"] = logged["distance_flown_m"]
    f["sim_path_m"] = true_path_m(result)
    f.update(limit_figures(result))
    return f


def metres(value):
    return "unknown" if value is None else "%.1f m" % value


def figure_lines(f):
    """The printed figures: the landing figure and the distance flown once each,
    with the simulator's true value beside them, labelled as such."""
    lines = []
    for key, value in f.items():
        if key in ("landing_distance_m", "sim_landing_distance_m", "distance_flown_m", "sim_path_m"):
            continue
        lines.append("  %-22s %s" % (key, "%.1f" % value if isinstance(value, float) else value))
    lines.append("  %-22s %s from the take-off point to the touchdown point, as logged "
                 "(simulator's true distance: %s)" % ("landing distance", metres(f["landing_distance_m"]),
                                                      metres(f["sim_landing_distance_m"])))
    lines.append("  %-22s %s, as logged, without the GPS wander within %g m "
                 "(simulator's true path: %s)" % ("distance flown", metres(f["distance_flown_m"]),
                                                  report_log.STEP_M, metres(f["sim_path_m"])))
    return lines


# ---------------------------------------------------------------- saving

def save(result, out_dir):
    """Copies the flight's files out and makes the report; returns (paths, report summary)."""
    os.makedirs(out_dir, exist_ok=True)
    log_path = os.path.join(out_dir, result.log_name)
    with open(log_path, "wb") as f:
        f.write(result.log_bytes)
    with open(os.path.join(out_dir, "vehicle.jsonl"), "wb") as f:
        f.write(result.vehicle_bytes)
    with open(os.path.join(out_dir, "figures.json"), "w") as f:
        json.dump({"scenario": result.scenario.path, "error": result.error,
                   "figures": flight_figures(result), "marks": result.marks}, f, indent=1)
    paths = {"log": log_path, "vehicle": os.path.join(out_dir, "vehicle.jsonl")}
    summary = ""
    report = os.path.join(out_dir, "report.html")
    r = subprocess.run(REPORT + [log_path, "-o", report], capture_output=True, text=True, timeout=120)
    summary = r.stdout if r.returncode == 0 else r.stderr
    if r.returncode == 0:
        paths["report"] = report
    return paths, summary


# ---------------------------------------------------------------- command line

def main(argv):
    ap = argparse.ArgumentParser(description="Fly one scenario in the sandbox.")
    ap.add_argument("scenario", help="scenario file (scenarios/N.txt)")
    ap.add_argument("--binary", help="program binary (default build/<program of the scenario>)")
    ap.add_argument("--out", help="where to copy the log and the report (default flights/<time>-<name>)")
    opts = ap.parse_args(argv)
    try:
        scenario = rc_player.load_scenario(opts.scenario)
    except (OSError, rc_player.ScenarioError) as e:
        print("flight: %s" % e, file=sys.stderr)
        return 2
    printer = status_line.Printer(sys.stdout)
    binary = opts.binary or default_binary(scenario["program"])
    print("flying %s (%s) with %s" % (os.path.abspath(scenario.path), scenario.name, os.path.abspath(binary)),
          flush=True)
    result = Flight(scenario, binary, status=printer.show).run()
    printer.end()
    out = os.path.abspath(opts.out or os.path.join("flights", datetime.datetime.now().strftime("%Y%m%d-%H%M%S-")
                                                   + os.path.splitext(os.path.basename(opts.scenario))[0]))
    paths, summary = save(result, out)
    print("\nflight figures (the simulator's true values, unless marked as logged):")
    print("\n".join(figure_lines(flight_figures(result))))
    if summary:
        print("\n" + summary.rstrip())
    print("\nevent log:      %s" % paths["log"])
    print("vehicle record: %s" % paths["vehicle"])
    if "report" in paths:
        print("report:         %s" % paths["report"])
    if result.error:
        print("\nflight failed: %s" % result.error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
