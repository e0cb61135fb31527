"""GPS that cannot be trusted, in whole simulated flights (pilot): a multipath jump
during the return, a receiver without a fix for a while, a receiver that falls silent
for good, a compass 30 degrees off, and mode '3' with sentences that have no fix.
Each flight is a scenario written here for the simulator (tools/sim/vehicle.py), flown
in real time in the sandbox; the checks are on the vehicle's true track."""

import math

import pytest

from conftest import program_info
from tools.sim.flight import Flight, horizontal, landing_distance, last_flight, return_figures
from tools.sim.rc_player import parse_scenario

HEADER = """
name {name}
program pilot
firmware 2.0.4
gps {gps}
seed {seed}
wind 2.0 1.0
gust 0.2
gps-rate 5
gps-walk 1.0
drag 0.1 0.02
timeout 170
"""

OUT_AND_BACK = """
0     sticks 0 0 0 0 0
1     send RX,C,TRUE,FALSE,0.52,2000,3.0,20,0,0,2
+0    wait log ^SPWR, max 20
+0    wait fix 2 max 20
{before}
+1    sticks 1 0 0 0 0
+0    wait flying max 10
+0    sticks 1 0 0 800 0
+0    wait altitude >= 4 max 15
+0    sticks 2 0 -500 0 0
+0    wait distance >= {out} max 40
+0    sticks 1 0 0 0 0
+3    sticks off
+0    send RX,D
+0    mark D
+0    wait log ^PSQS,6$ max 30
+0    mark line
{during}
+0    wait landed max 120
+1    end
"""


def fly(name, during, before="", out=60, gps="firmware", seed=5):
    text = HEADER.format(name=name, gps=gps, seed=seed) + OUT_AND_BACK.format(before=before, during=during, out=out)
    result = Flight(parse_scenario(text, name), program_info("pilot").path).run()
    assert result.error is None, "%s\nlast records: %s" % (result.error, result.texts()[-30:])
    return result


def off_the_way_home(result, since, until=None):
    """The greatest distance of the true track from the straight way home, from where
    the vehicle was at `since` to the take-off point."""
    takeoff, _ = last_flight(result)
    start = result.pose_at(since)
    dx, dy = takeoff["east"] - start["east"], takeoff["north"] - start["north"]
    length = math.hypot(dx, dy)
    worst = 0.0
    for p in result.poses(since, until):
        px, py = p["east"] - start["east"], p["north"] - start["north"]
        worst = max(worst, abs(px * dy - py * dx) / length)
    return worst


def test_a_jump_of_40_m_for_6_s_during_the_return_is_not_chased():
    r = fly("jump", "+2    vehicle gps jump 40 0\n+0    mark jump\n+6    vehicle gps jump 0 0")
    jump = r.marks["jump"]
    assert r.first_log(r"^GATE,OUT,", after=jump), r.texts()[-40:]
    assert r.first_log(r"^GATE,IN,", after=jump)
    assert not r.first_log(r"^RGRD,")
    assert off_the_way_home(r, r.marks["line"]) < 5.0
    assert landing_distance(r) < 5.0


def test_quality_0_for_8_s_hovers_then_returns_and_lands_near_home():
    r = fly("no fix", "+2    vehicle gps off\n+0    mark off\n+8    vehicle gps on\n+0    mark on")
    lost = r.first_log(r"^GPSL,1,", after=r.marks["off"])
    assert lost, r.texts()[-40:]
    # Hovering while lost: the vehicle stays near where it was.
    here = r.pose_at(lost[0])
    assert all(horizontal(p, here) < 4.0 for p in r.poses(lost[0] + 0.5, r.marks["on"]))
    assert r.first_log(r"^GPSL,0,", after=r.marks["on"])
    assert not r.first_log(r"^GPSL,LAND")
    assert not r.first_log(r"^RGRD,")
    assert landing_distance(r) < 5.0


def test_a_receiver_that_goes_silent_for_good_lands_where_it_is_after_15_s():
    r = fly("silent", "+2    vehicle gps silent\n+0    mark silent\n+0    wait log ^GPSL,LAND max 40")
    silent = r.marks["silent"]
    land = r.first_log(r"^GPSL,LAND,")
    assert 17.0 <= land[0] - silent <= 20.0, (land, silent)
    assert r.first_log(r"^DISC,LAND") is None or r.first_log(r"^DISC,LAND")[0] > land[0]
    _, down = last_flight(r)
    takeoff, _ = last_flight(r)
    assert down is not None
    assert horizontal(down, r.pose_at(land[0])) < 5.0   # where it was
    assert horizontal(down, takeoff) > 10.0             # not at home


def test_a_30_degree_compass_error_is_learned_and_the_line_flown_within_6_m():
    r = fly("compass", "", before="+0    vehicle compass 30", out=80)
    learned = r.log_find(r"^HDGE,")
    assert learned, r.texts()[-40:]
    assert abs(float(learned[-1][1].split(",")[1]) + 30.0) < 8.0, learned
    f = return_figures(r)
    assert f["cross_track_max_m"] < 6.0, f
    assert f["landing_distance_m"] < 5.0, f


MODE_3 = """
0     sticks 0 0 0 0 0
1     send RX,C,TRUE,FALSE,0.52,2000,3.0,20,0,0,2
+0    wait log ^SPWR, max 20
+0    wait fix 2 max 20
+1    sticks 1 0 0 0 0
+0    wait flying max 10
+0    sticks 1 0 0 800 0
+0    wait altitude >= 4 max 15
+0    sticks 2 0 -500 0 0
+0    wait distance >= 40 max 40
+0    sticks 1 0 0 0 0
+3    sticks 3 0 0 0 0
+0    wait log ^PSQS,6$ max 30
+0    vehicle gps off
+0    mark off
+0    wait log ^GPSL,LAND max 40
+0    wait landed max 40
+1    end
"""


def test_mode_3_with_sentences_without_a_fix_steers_nowhere_and_lands():
    text = HEADER.format(name="mode 3 no fix", gps="bridge", seed=6) + MODE_3
    r = Flight(parse_scenario(text, "mode 3"), program_info("pilot").path).run()
    assert r.error is None, "%s\nlast records: %s" % (r.error, r.texts()[-30:])
    off = r.marks["off"]
    assert r.first_log(r"\$GPGGA,[0-9.]+,,,,,0,", after=off)   # the sentences without a fix came
    # No position near latitude 0, longitude 0: the distances stay those of the flight.
    assert all(float(t.split(",")[4]) < 100.0 for _, t in r.log_find(r"^PPOS,"))
    assert not r.first_log(r"^RGRD,")
    takeoff, down = last_flight(r)
    here = r.pose_at(off)
    assert all(horizontal(p, takeoff) < horizontal(here, takeoff) + 3.0 for p in r.poses(off))
    assert down is not None and horizontal(down, takeoff) > 10.0
