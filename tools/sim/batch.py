"""The return-flight benchmark: N seeded return flights in wind, in parallel, each in
its own sandbox (the program, the simulated vehicle, the RC bridge), in real time.

    tools/sim/batch [-n 20] [--seed 1] [--jobs N] [--drag-scale 1] [--gps-rate HZ]
                    [--max-tilt RAD] [--wind-max 8] [--out-min 60] [--binary PATH]
                    [--condition none|jump|outage|silent|compass]
    tools/sim/batch --help      every option with its unit and default

Each flight takes off with a good fix, flies 60-100 m on the sticks in a random
direction, hovers and gets D from the bridge. The wind is steady at 0-8 m/s (spread
evenly over the flights, from any direction) with gusts of 25-40 % and turbulence;
the GPS error is a random walk of about 1.5 m at 1-5 fixes per second; the compass is
a few degrees off and the firmware's hover creeps. Everything comes from the seed.

--condition adds a fault of the GPS to every flight, seeded apart from the flight
itself (the same seed flies the same flights with and without it):
  jump     positions off by 20-60 m in a random direction for 3-10 s, 1-8 s after
           the autopilot started following its line home;
  outage   no fix (quality 0, RMC V) for 5-14 s at that moment;
  silent   the receiver falls silent for good at that moment;
  compass  the heading in navdata off by 10-45 degrees (either sign) from the start.
The "cond" column says what each flight got, "off line m" is the true track's
greatest distance from the straight way home while the autopilot flew it, "chase m"
the true track's greatest distance from the way home from a jump's start until 10 s
after its end, "refused" the runs of samples the gate refused (GATE,OUT).

Without --binary it builds build/pilot first (as tools/fly-demo does), or takes
PILOT_BIN. Prints a table with one row per flight as it ends (units in the column
header) and the summary: landed within 5 m of take-off, median and greatest landing
distance, the greatest distance beyond the alarm's, time from the alarm to
touchdown, and the flights that did not land within their time limit (the distance
at the alarm at 0.5 m/s plus 60 s). Exit status 1 when a flight failed to land within
5 m, 2 when the batch could not start (no binary, a failed build, a bad option).
This is a benchmark: the test command does not run it.
"""

import argparse
import concurrent.futures
import math
import os
import random
import statistics
import subprocess
import sys
import tempfile

from tools import REPO_ROOT
from tools.sim import flight as flight_sim
from tools.sim import rc_player

NOMINAL_DRAG = (0.1, 0.02)   # per second, per metre: 0.52 rad of tilt flies about 14 m/s
GPS_RATES = (1.0, 2.0, 5.0)
HOME_RADIUS = 5.0
CONDITIONS = ("none", "jump", "outage", "silent", "compass")


def fault(index, seed, condition):
    """The GPS fault of a flight, from a generator of its own."""
    rng = random.Random(seed * 7919 + index * 31 + 5)
    f = {"condition": condition, "after_s": rng.uniform(1.0, 8.0)}
    if condition == "jump":
        f.update(metres=rng.uniform(20.0, 60.0), seconds=rng.uniform(3.0, 10.0), deg=rng.uniform(0.0, 360.0))
    elif condition == "outage":
        f.update(seconds=rng.uniform(5.0, 14.0))
    elif condition == "compass":
        f.update(deg=rng.uniform(10.0, 45.0) * rng.choice((-1.0, 1.0)))
    return f


def plan(index, count, seed, opts):
    """The flight's seeded conditions."""
    rng = random.Random(seed * 1000003 + index)
    wind_speed = opts.wind_max * index / max(1, count - 1)
    wind_from = rng.uniform(0.0, 360.0)
    return {
        "index": index, "seed": seed * 100 + index,
        "wind": wind_speed, "wind_to_deg": wind_from,
        "gust": rng.uniform(0.25, 0.40), "turbulence": 0.1 + 0.05 * wind_speed,
        "gps_rate": opts.gps_rate or rng.choice(GPS_RATES),
        "out_m": rng.uniform(opts.out_min, 100.0), "out_deg": rng.uniform(0.0, 360.0),
        "heading": rng.uniform(0.0, 360.0),
        "drag": (NOMINAL_DRAG[0] * opts.drag_scale, NOMINAL_DRAG[1] * opts.drag_scale),
        "max_tilt": opts.max_tilt,
        "fault": fault(index, seed, opts.condition),
    }


def fault_steps(f):
    """The scenario steps of the fault: before the flight, or on the way home."""
    c = f["condition"]
    if c == "compass":
        return ["+0    vehicle compass %.1f" % f["deg"]], []
    if c == "none":
        return [], []
    during = ["+0    wait log ^PSQS,6$ max 90", "+%.1f  mark fault" % f["after_s"]]
    if c == "jump":
        d = math.radians(f["deg"])
        during += ["+0    vehicle gps jump %.1f %.1f" % (f["metres"] * math.sin(d), f["metres"] * math.cos(d)),
                   "+%.1f  vehicle gps jump 0 0" % f["seconds"], "+0    mark fault_end"]
    elif c == "outage":
        during += ["+0    vehicle gps off", "+%.1f  vehicle gps on" % f["seconds"], "+0    mark fault_end"]
    elif c == "silent":
        during += ["+0    vehicle gps silent"]
    return [], during


def fault_text(f):
    c = f["condition"]
    if c == "jump":
        return "%.0fm/%.0fs" % (f["metres"], f["seconds"])
    if c == "outage":
        return "q0 %.0fs" % f["seconds"]
    if c == "compass":
        return "%+.0fdeg" % f["deg"]
    return c


def scenario_text(p):
    to = math.radians(p["wind_to_deg"])
    east, north = p["wind"] * math.sin(to), p["wind"] * math.cos(to)
    # 0.6 of full stick towards the out direction, relative to the nose.
    rel = math.radians(p["out_deg"] - p["heading"])
    roll, pitch = int(round(600 * math.sin(rel))), int(round(-600 * math.cos(rel)))
    before, during = fault_steps(p["fault"])
    return "\n".join([
        "name return %d" % p["index"], "program pilot", "firmware 2.0.4", "gps firmware",
        "seed %d" % p["seed"], "heading %.1f" % p["heading"],
        "wind %.3f %.3f" % (east, north), "gust %.3f" % p["gust"], "turbulence %.3f" % p["turbulence"],
        "gps-rate %g" % p["gps_rate"], "gps-walk 1.5", "compass 4", "hover-drift 0.1",
        "drag %g %g" % p["drag"], "timeout 400", "",
        "0     sticks 0 0 0 0 0",
        "1     send RX,C,TRUE,FALSE,%g,2000,3.0,20,0,0,2" % p["max_tilt"],
        "+0    wait log ^SPWR, max 20",
        "+0    wait fix 2 max 30",
        *before,
        "+1    sticks 1 0 0 0 0",
        "+0    wait flying max 10",
        "+0    sticks 1 0 0 800 0",
        "+0    wait altitude >= 5 max 15",
        "+0    sticks 2 %d %d 0 0" % (roll, pitch),
        "+0    wait distance >= %.1f max 120" % (p["out_m"] - 8.0),  # it coasts on a little
        "+0    sticks 1 0 0 0 0",
        "+3    sticks off",
        "+0    send RX,D",
        "+0    mark D",
        *during,
        "+0    wait landed max 330",
        "+1    end", ""])


def fly_one(p, binary, log_number):
    """One flight and its figures; a flight that could not be flown says why in its
    figures' error, so one bad sandbox does not end the batch."""
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(scenario_text(p))
        path = f.name
    try:
        result = flight_sim.Flight(rc_player.load_scenario(path), binary, log_number=log_number).run()
    except Exception as e:  # the sandbox or a simulator failed to start
        return p, {"error": "%s: %s" % (type(e).__name__, str(e).splitlines()[0] if str(e) else "")}
    finally:
        os.unlink(path)
    return p, figures(result, p["fault"])


def chase_m(result, fault):
    """How far the true track got from the straight way home (from where the vehicle was
    when the jump began to the take-off point; beyond the point counts as off it) from
    the jump's start until 10 s after its end: a program that believed the jump would
    steer the vehicle off by as much."""
    start, end = result.marks.get("fault"), result.marks.get("fault_end")
    takeoff, _ = flight_sim.last_flight(result)
    if start is None or end is None or takeoff is None:
        return None
    here = result.pose_at(start)
    dx, dy = takeoff["east"] - here["east"], takeoff["north"] - here["north"]
    length2 = dx * dx + dy * dy
    worst = 0.0
    for q in result.poses(start, end + 10.0):
        px, py = q["east"] - here["east"], q["north"] - here["north"]
        u = max(0.0, min(1.0, (px * dx + py * dy) / length2)) if length2 > 0.0 else 0.0
        worst = max(worst, math.hypot(px - u * dx, py - u * dy))
    return worst


def figures(result, fault):
    f = {"error": result.error}
    alarm = result.first_log(r"^DISC,ALRM")
    takeoff, down = flight_sim.last_flight(result)
    if alarm is None or takeoff is None:
        return f
    at_alarm = result.pose_at(alarm[0])
    f["alarm_m"] = flight_sim.horizontal(at_alarm, takeoff)
    after = result.poses(alarm[0])
    f["beyond_m"] = max(0.0, max((flight_sim.horizontal(q, takeoff) for q in after), default=0.0) - f["alarm_m"])
    if down is not None and down["t"] > alarm[0]:
        f["landing_m"] = flight_sim.horizontal(down, takeoff)
        f["alarm_to_touchdown_s"] = down["t"] - alarm[0]
    f["records"] = [t for _, t in result.log_find(r"^(RGRD|DISC,LAND)", after=alarm[0])]
    decided = [t for t in f["records"] if t.startswith("DISC,LAND,DIS?,")]
    if decided:
        f["decided_m"] = float(decided[-1].rsplit(",", 1)[1])  # what the program read before landing
    f["attempts"] = len(result.log_find(r"^STGT,", after=alarm[0]))
    f["records"] += [t for _, t in result.log_find(r"^GPSL,LAND", after=alarm[0])]
    way = flight_sim.return_figures(result)
    if way.get("cross_track_max_m") is not None:
        f["off_line_m"] = way["cross_track_max_m"]
    f["refused"] = len(result.log_find(r"^GATE,OUT,"))  # runs of samples the gate refused, the whole flight
    if fault["condition"] == "jump":
        f["chase_m"] = chase_m(result, fault)
    lost = result.first_log(r"^GPSL,LAND,", after=alarm[0])
    if lost and "fault" in result.marks:
        f["fault_to_land_s"] = lost[0] - result.marks["fault"]
    return f


def limit_s(f):
    return f["alarm_m"] / 0.5 + 60.0


def late(f):
    return "landing_m" not in f or f["alarm_to_touchdown_s"] > limit_s(f)


def number(key, fmt):
    """A column's cell: the figure, or "-" where the flight has none."""
    return lambda p, f: fmt % f[key] if key in f else "-"


def notes(p, f):
    """The last column: the landing's records, a late landing, or why there was none."""
    if "alarm_m" not in f:
        return "no flight: %s" % (f.get("error") or "no alarm or no take-off")
    words = [r for r in f.get("records", []) if not r.startswith("DISC,LAND,DIS?")]
    if "landing_m" not in f:
        words.insert(0, "did not land")
    elif late(f):
        words.append("LATE (limit %.0f s)" % limit_s(f))
    if f.get("error"):
        words.append(f["error"])
    return " ".join(words) or "-"


# The table: header (with the unit), width, cell. A new condition or figure is one row here.
COLUMNS = [
    ("#", 3, lambda p, f: "%d" % p["index"]),
    ("wind m/s", 8, lambda p, f: "%.1f" % p["wind"]),
    ("to deg", 6, lambda p, f: "%.0f" % p["wind_to_deg"]),
    ("gust %", 6, lambda p, f: "%.0f" % (100 * p["gust"])),
    ("GPS Hz", 6, lambda p, f: "%g" % p["gps_rate"]),
    ("cond", 9, lambda p, f: fault_text(p["fault"])),
    ("alarm m", 7, number("alarm_m", "%.1f")),
    ("decided m", 9, number("decided_m", "%.1f")),
    ("landed m", 8, number("landing_m", "%.1f")),
    ("beyond m", 8, number("beyond_m", "%.1f")),
    ("off line m", 10, number("off_line_m", "%.1f")),
    ("chase m", 7, number("chase_m", "%.1f")),
    ("to ground s", 11, number("alarm_to_touchdown_s", "%.1f")),
    ("tries", 5, number("attempts", "%d")),
    ("refused", 7, number("refused", "%d")),
]


def header():
    return "  ".join(h.rjust(w) for h, w, _ in COLUMNS) + "  records after the alarm, notes"


def line(p, f):
    return "  ".join(cell(p, f).rjust(w) for _, w, cell in COLUMNS) + "  " + notes(p, f)


def summary(results):
    landed = [f for _, f in results if "landing_m" in f]
    home = [f for f in landed if f["landing_m"] < HOME_RADIUS]
    out = ["%d of %d flights landed within %g m of take-off" % (len(home), len(results), HOME_RADIUS)]
    if landed:
        d = [f["landing_m"] for f in landed]
        t = [f["alarm_to_touchdown_s"] for f in landed]
        out.append("landing distance from take-off: median %.1f m, max %.1f m" % (statistics.median(d), max(d)))
        out.append("alarm to touchdown: median %.1f s, max %.1f s" % (statistics.median(t), max(t)))
    beyond = [f["beyond_m"] for _, f in results if "beyond_m" in f]
    if beyond:
        out.append("greatest distance beyond the alarm's: %.1f m" % max(beyond))
    slow = [p["index"] for p, f in results if late(f)]
    out.append("not landed within the time limit (alarm distance at 0.5 m/s + 60 s): %s"
               % (" ".join("#%d" % i for i in slow) if slow else "none"))
    off = [f["off_line_m"] for _, f in results if "off_line_m" in f]
    if off:
        out.append("off the way home: median %.1f m, max %.1f m; %d of %d within 5 m"
                   % (statistics.median(off), max(off), len([o for o in off if o <= 5.0]), len(results)))
    refused = [p["index"] for p, f in results if f.get("refused")]
    out.append("flights in which the gate refused samples: %s" % (" ".join("#%d" % i for i in refused) or "none"))
    chase = [f["chase_m"] for _, f in results if f.get("chase_m") is not None]
    if chase:
        out.append("chase of the jump: median %.1f m, max %.1f m; %d of %d within 5 m"
                   % (statistics.median(chase), max(chase), len([c for c in chase if c <= 5.0]), len(results)))
    lost = [f["fault_to_land_s"] for _, f in results if "fault_to_land_s" in f]
    if lost:
        out.append("landed for the lost position (GPSL,LAND) in %d of %d, %.1f-%.1f s after the receiver's fault"
                   % (len(lost), len(results), min(lost), max(lost)))
    silent = results and results[0][0]["fault"]["condition"] == "silent"
    if silent:   # a silent receiver lands where the vehicle is: its own record is the goal
        return out, len(lost) == len(results)
    return out, len(home) == len(results)


def program_binary(given):
    """The program to fly: --binary as given, else PILOT_BIN, else build/pilot built
    now (a build that is up to date takes a second). None, with the reason printed,
    when there is none."""
    path = given or os.environ.get("PILOT_BIN")
    if path is None:
        for step in (["bash", os.path.join(REPO_ROOT, "tools/setup"), "demo"],
                     ["bash", os.path.join(REPO_ROOT, "tools/build"), os.path.join(REPO_ROOT, "build")]):
            if subprocess.run(step, env=dict(os.environ, TARGETS="pilot")).returncode != 0:
                print("batch: %s failed (above); nothing flown" % " ".join(step[1:2]).replace(REPO_ROOT + "/", ""),
                      file=sys.stderr)
                return None
        path = os.path.join(REPO_ROOT, "build", "pilot")
    path = os.path.abspath(path)
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        print("batch: no program at %s (build it with bash tools/build, or leave out --binary)" % path,
              file=sys.stderr)
        return None
    return path


def options(argv):
    ap = argparse.ArgumentParser(
        prog="tools/sim/batch",
        description="Seeded return flights in wind, in parallel, each in its own sandbox, in real time "
                    "(about three minutes for 20). Exit status 1 when a flight did not land within "
                    "%g m of take-off, 2 when the batch could not start." % HOME_RADIUS)
    ap.add_argument("-n", "--flights", type=int, default=20, metavar="N",
                    help="flights, the wind growing over them (default: %(default)s)")
    ap.add_argument("--seed", type=int, default=1,
                    help="everything random comes from it (default: %(default)s)")
    ap.add_argument("--jobs", type=int, default=0, metavar="N",
                    help="flights at a time; 0: all at once (default: %(default)s)")
    ap.add_argument("--drag-scale", type=float, default=1.0, metavar="X",
                    help="times the vehicle's drag (default: %(default)s)")
    ap.add_argument("--gps-rate", type=float, default=0.0, metavar="HZ",
                    help="fixes per second for every flight; 0: 1, 2 or 5 at random (default: %(default)s)")
    ap.add_argument("--max-tilt", type=float, default=0.52, metavar="RAD",
                    help="the tilt limit set by the bridge, rad (default: %(default)s)")
    ap.add_argument("--wind-max", type=float, default=8.0, metavar="M/S",
                    help="the last flight's steady wind, m/s (default: %(default)s)")
    ap.add_argument("--out-min", type=float, default=60.0, metavar="M",
                    help="the shortest flight out, m (up to 100) (default: %(default)s)")
    ap.add_argument("--condition", choices=CONDITIONS, default="none",
                    help="a GPS fault in every flight: a jump, an outage, a silent receiver or a compass "
                         "error (default: %(default)s)")
    ap.add_argument("--binary", metavar="PATH",
                    help="the program to fly (default: PILOT_BIN, else build/pilot, built first)")
    opts = ap.parse_args(argv)
    if opts.flights < 1:
        ap.error("-n must be at least 1")
    if opts.jobs < 0:
        ap.error("--jobs must be 0 or more")
    if not 0.0 <= opts.out_min <= 100.0:
        ap.error("--out-min must be 0 to 100 m")
    return opts


def main(argv):
    opts = options(argv)
    binary = program_binary(opts.binary)
    if binary is None:
        return 2
    plans = [plan(i, opts.flights, opts.seed, opts) for i in range(opts.flights)]
    jobs = opts.jobs or opts.flights
    print("%d return flights (%d at a time), seed %d, drag x%g, max tilt %g rad, wind 0-%g m/s, GPS fault %s, %s"
          % (opts.flights, min(jobs, opts.flights), opts.seed, opts.drag_scale, opts.max_tilt, opts.wind_max,
             opts.condition, binary), flush=True)
    print("one row per flight as it ends; distances from the take-off point\n", flush=True)
    print(header(), flush=True)
    results = []
    try:
        with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
            futures = [pool.submit(fly_one, p, binary, p["index"]) for p in plans]
            for fut in concurrent.futures.as_completed(futures):
                p, f = fut.result()
                results.append((p, f))
                print(line(p, f), flush=True)
    except KeyboardInterrupt:
        print("batch: stopped after %d of %d flights" % (len(results), opts.flights), file=sys.stderr)
        return 130
    results.sort(key=lambda r: r[0]["index"])
    lines, ok = summary(results)
    print()
    print("\n".join(lines))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
