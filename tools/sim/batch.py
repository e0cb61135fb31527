"""The return-flight benchmark: N seeded return flights in wind, in parallel, each in
its own sandbox (the program, the simulated vehicle, the RC bridge), in real time.

    /usr/bin/python3 tools/sim/batch [-n 20] [--seed 1] [--jobs N] [--drag-scale 1]
                                     [--gps-rate HZ] [--max-tilt RAD] [--wind-max 8]
                                     [--out-min 60] [--binary PATH]

Each flight takes off with a good fix, flies 60-100 m on the sticks in a random
direction, hovers and gets D from the bridge. The wind is steady at 0-8 m/s (spread
evenly over the flights, from any direction) with gusts of 25-40 % and turbulence;
the GPS error is a random walk of about 1.5 m at 1-5 fixes per second; the compass is
a few degrees off and the firmware's hover creeps. Everything comes from the seed.

Prints one line per flight and the summary: landed within 5 m of take-off, median and
greatest landing distance, the greatest distance beyond the alarm's, time from the
alarm to touchdown, and the flights that did not land within their time limit (the
distance at the alarm at 0.5 m/s plus 60 s). Exit status 1 when a flight failed to
land within 5 m. This is a benchmark: the test command does not run it.
"""

import argparse
import concurrent.futures
import math
import os
import random
import statistics
import sys
import tempfile

from tools.sim import flight as flight_sim
from tools.sim import rc_player

NOMINAL_DRAG = (0.1, 0.02)   # per second, per metre: 0.52 rad of tilt flies about 14 m/s
GPS_RATES = (1.0, 2.0, 5.0)
HOME_RADIUS = 5.0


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
    }


def scenario_text(p):
    to = math.radians(p["wind_to_deg"])
    east, north = p["wind"] * math.sin(to), p["wind"] * math.cos(to)
    # 0.6 of full stick towards the out direction, relative to the nose.
    rel = math.radians(p["out_deg"] - p["heading"])
    roll, pitch = int(round(600 * math.sin(rel))), int(round(-600 * math.cos(rel)))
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
        "+0    wait landed max 330",
        "+1    end", ""])


def fly_one(p, binary, log_number):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write(scenario_text(p))
        path = f.name
    try:
        result = flight_sim.Flight(rc_player.load_scenario(path), binary, log_number=log_number).run()
    finally:
        os.unlink(path)
    return p, figures(result)


def figures(result):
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
    return f


def limit_s(f):
    return f["alarm_m"] / 0.5 + 60.0


def line(p, f):
    head = "%2d  wind %4.1f m/s to %3.0f  gust %2.0f%%  gps %g Hz  " % (
        p["index"], p["wind"], p["wind_to_deg"], 100 * p["gust"], p["gps_rate"])
    if "alarm_m" not in f:
        return head + "no flight: %s" % f.get("error")
    if "landing_m" not in f:
        return head + "alarm %5.1f m  did not land  beyond %5.1f m  %s" % (
            f["alarm_m"], f["beyond_m"], f.get("error") or "")
    late = " LATE" if f["alarm_to_touchdown_s"] > limit_s(f) else ""
    decided = "%4.1f" % f["decided_m"] if "decided_m" in f else "   -"
    return head + "alarm %5.1f m  decided %s m  landed %4.1f m  beyond %4.1f m  %5.1f s  tries %d  %s%s" % (
        f["alarm_m"], decided, f["landing_m"], f["beyond_m"], f["alarm_to_touchdown_s"], f["attempts"],
        " ".join(r for r in f["records"] if not r.startswith("DISC,LAND,DIS?")) or "-", late)


def summary(results):
    landed = [f for _, f in results if "landing_m" in f]
    home = [f for f in landed if f["landing_m"] < HOME_RADIUS]
    out = ["%d of %d landed within %g m of take-off" % (len(home), len(results), HOME_RADIUS)]
    if landed:
        d = [f["landing_m"] for f in landed]
        t = [f["alarm_to_touchdown_s"] for f in landed]
        out.append("landing distance: median %.1f m, max %.1f m" % (statistics.median(d), max(d)))
        out.append("alarm to touchdown: median %.1f s, max %.1f s" % (statistics.median(t), max(t)))
    beyond = [f["beyond_m"] for _, f in results if "beyond_m" in f]
    if beyond:
        out.append("greatest distance beyond the alarm's: %.1f m" % max(beyond))
    late = [p["index"] for p, f in results if "landing_m" not in f or f["alarm_to_touchdown_s"] > limit_s(f)]
    out.append("not landed within the time limit: %s" % (" ".join(map(str, late)) if late else "none"))
    return out, len(home) == len(results)


def main(argv):
    ap = argparse.ArgumentParser(prog="batch", description="Seeded return flights in wind, in parallel.")
    ap.add_argument("-n", "--flights", type=int, default=20)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=0, help="flights at a time (default all)")
    ap.add_argument("--drag-scale", type=float, default=1.0, help="times the vehicle's drag (default 1)")
    ap.add_argument("--gps-rate", type=float, default=0.0, help="fixes per second for all (default 1, 2 or 5)")
    ap.add_argument("--max-tilt", type=float, default=0.52, help="control:euler_angle_max, rad (default 0.52)")
    ap.add_argument("--wind-max", type=float, default=8.0, help="the strongest steady wind, m/s (default 8)")
    ap.add_argument("--out-min", type=float, default=60.0, help="the shortest flight out, m (default 60; up to 100)")
    ap.add_argument("--binary", default=flight_sim.default_binary("pilot"))
    opts = ap.parse_args(argv)
    plans = [plan(i, opts.flights, opts.seed, opts) for i in range(opts.flights)]
    jobs = opts.jobs or opts.flights
    print("%d return flights, seed %d, drag x%g, max tilt %g rad, %s" % (
        opts.flights, opts.seed, opts.drag_scale, opts.max_tilt, opts.binary), flush=True)
    results = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(fly_one, p, opts.binary, p["index"]) for p in plans]
        for fut in concurrent.futures.as_completed(futures):
            p, f = fut.result()
            results.append((p, f))
            print(line(p, f), flush=True)
    results.sort(key=lambda r: r[0]["index"])
    print()
    for p, f in results:
        print(line(p, f))
    lines, ok = summary(results)
    print()
    print("\n".join(lines))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
