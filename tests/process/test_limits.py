"""The safety limits in the real programs, in the sandbox: the options checked at
start-up, and each action flown against the simulated vehicle in the programs that
have it: the battery limit and its land-now level in both, the fence's landings
and its inactive flight in pilot.  (The return flights after a limit are the
scenarios 10 to 12 of test_scenarios.py.)"""

import textwrap

import pytest

from conftest import program_info
from tools.sim.flight import Flight, horizontal, last_flight
from tools.sim.rc_player import load_scenario

START_TIMEOUT = 10
REF_LAND = "290717696"


def boot(program):
    return 'BOOT,"%s",0' % program.version_text


# (program, command line, status, records before DFMW/LOOP, message on standard error)
OPTIONS = [
    ("pilot", ["-b", "95"], 255, ["LIMT,BAD,b,5,80"], "-b 95: the battery limit must be a whole number from 5 to 80 %"),
    ("tether", ["-b", "4"], 255, ["LIMT,BAD,b,5,80"], "-b 4: the battery limit must be a whole number from 5 to 80 %"),
    ("pilot", ["-f", "10"], 255, ["LIMT,BAD,f,20,2000"], "-f 10: the fence radius must be a whole number from 20 to 2000 m"),
    ("pilot", ["-a", "200"], 255, ["LIMT,BAD,a,5,120"], "-a 200: the fence ceiling must be a whole number from 5 to 120 m"),
    ("tether", ["-f", "100"], 255, ["LIMT,BAD,f"], "-f: tether has no fence (no GPS)"),
    ("pilot", ["-b", "30", "-f", "100", "-a", "40"], None, ["LIMT,ARM,BATT,30,20", "LIMT,ARM,FENC,100,40"], ""),
    ("tether", ["-b", "30"], None, ["LIMT,ARM,BATT,30,20"], ""),
]


@pytest.mark.parametrize("name, args, status, records, message", OPTIONS,
                         ids=[" ".join([o[0]] + o[1]) for o in OPTIONS])
def test_options_are_checked_at_start_up(make_sandbox, name, args, status, records, message):
    program = program_info(name)
    sb = make_sandbox(program.path, args, version=b"2.0.4\n")
    if status is None:
        sb.wait_log(r"^LOOP,1$", timeout=START_TIMEOUT)
        texts = sb.log_texts()
        assert texts[:len(records) + 2] == [boot(program)] + records + ["DFMW,2.0.4"], texts[:6]
        return
    assert sb.wait(START_TIMEOUT) == status
    # Refused before anything outside the process was touched: no EXIT record.
    assert sb.log_texts() == [boot(program)] + records + ['STOP,LIMIT,"%s"' % message]
    assert sb.tty_attrs() == sb.initial_tty_attrs
    assert ("%s: not started: %s\n" % (name, message)) in sb.output().decode()


def fly_text(tmp_path, program, text):
    path = tmp_path / "flight.txt"
    path.write_text(textwrap.dedent(text).replace("PROGRAM", program.name))
    result = Flight(load_scenario(str(path)), program.path).run()
    assert result.error is None, "%s\nlast records: %s" % (result.error, result.texts()[-30:])
    return result


def frame_events(result):
    return [f[5] for f in result.frames if f[5]]


def first_ref_after(result, value, t):
    return next((ct for ct, c in result.at_commands("REF", t) if c[2] == value), None)


BATTERY_FLIGHT = """\
    name battery limit, taken back, then the land-now level
    program PROGRAM
    options -b 30
    gps none
    battery 33

    0     sticks 0 0 0 0 0
    +2    sticks 1 0 0 0 0
    +0    wait flying max 10
    +0    sticks 1 0 0 700 0
    +0    wait altitude >= 4 max 15
    +0    sticks 2 0 0 0 0
    +0    vehicle drain 1.0
    +0    wait log ^LIMT,BATT, max 30
    +0    mark limit
    +1.5  sticks 1 0 0 0 0
    +0    mark back
    +0    wait log ^DISC,RECO,1 max 5
    +0    wait log ^LIMT,BLND, max 30
    +0    vehicle drain 0
    +0    wait landed max 20
    +1    end
"""


def test_battery_limit_then_land_now_after_the_pilot_took_back(tmp_path, program):
    r = fly_text(tmp_path, program, BATTERY_FLIGHT)
    limit = r.first_log(r"^LIMT,BATT,(\d+)$")
    assert limit and int(limit[1].split(",")[2]) <= 30
    texts = [t for _, t in r.log_find(r"^(LIMT|DISC),") if not t.startswith("LIMT,ARM")]
    assert texts[:3] == [limit[1], "LIMT,ACT,DISC", "DISC,ALRM,2"], texts
    # The bridge repeated mode 2 meanwhile: only the change to mode 1 took control back.
    back = r.first_log(r"^DISC,RECO,1$")
    assert back[0] >= r.marks["back"] - 0.05, (back, r.marks)
    assert len(r.log_find(r"^LIMT,BATT,")) == 1
    land = r.first_log(r"^LIMT,BLND,(\d+)$", after=back[0])
    assert land and int(land[1].split(",")[2]) <= 20
    assert r.first_log(r"^LIMT,ACT,LAND$", after=back[0])
    ref = first_ref_after(r, REF_LAND, land[0] - 0.05)
    assert ref is not None and ref - land[0] < 0.3, (ref, land)
    assert [4, 5] == [e for e in frame_events(r) if e in (4, 5)], frame_events(r)
    takeoff, down = last_flight(r)
    assert down is not None and down["t"] > land[0]


FLY_OUT = """\
    program pilot
    options FENCE
    gps bridge
    seed 11

    0     sticks 0 0 0 0 0
    1     send RX,C,TRUE,FALSE,0.25,2000,3.0,20,0,0,2
    +0    wait log ^SPWR, max 20
    +0    wait fix 2 max 20
    +1    sticks 1 0 0 0 0
    +0    wait flying max 10
    +0    sticks 1 0 0 800 0
    +0    wait altitude >= 3 max 15
"""


def test_fence_far_beyond_lands_where_it_is(tmp_path, pilot):
    r = fly_text(tmp_path, pilot, FLY_OUT.replace("FENCE", "-f 20") + """\
    +0    sticks 2 0 -700 0 0
    +0    wait log ^LIMT,FENC, max 30
    +0    vehicle push 0 15
    +0    wait log ^LIMT,FOUT, max 15
    +0    wait landed max 20
    +1    end
    """)
    out = r.first_log(r"^LIMT,FOUT,")
    assert float(out[1].split(",")[2]) > 40.0, out
    assert r.first_log(r"^LIMT,ACT,LAND$", after=out[0] - 0.01)
    ref = first_ref_after(r, REF_LAND, out[0] - 0.05)
    assert ref is not None and ref - out[0] < 0.3
    assert 7 in frame_events(r) and 6 in frame_events(r)
    takeoff, down = last_flight(r)
    assert horizontal(takeoff, down) > 40.0


def test_fence_without_a_usable_fix_lands_after_three_seconds(tmp_path, pilot):
    r = fly_text(tmp_path, pilot, FLY_OUT.replace("FENCE", "-f 100") + """\
    +0    sticks 2 0 -500 0 0
    +3    sticks 1 0 0 0 0
    +1    vehicle gps off
    +0    mark gps_off
    +0    wait log ^LIMT,FGPS, max 15
    +0    wait landed max 20
    +1    end
    """)
    lost = r.first_log(r"^LIMT,FGPS,1$")
    assert lost and 3.0 <= lost[0] - r.marks["gps_off"] <= 5.0, (lost, r.marks)
    ref = first_ref_after(r, REF_LAND, lost[0] - 0.05)
    assert ref is not None and ref - lost[0] < 0.3
    assert not r.log_find(r"^LIMT,FENC,")


def test_fence_is_inactive_without_a_take_off_point(tmp_path, pilot):
    r = fly_text(tmp_path, pilot, """\
    program pilot
    options -f 20
    gps none

    0     sticks 0 0 0 0 0
    +2    sticks 1 0 0 0 0
    +0    wait flying max 10
    +0    wait log ^LIMT,FOFF$ max 5
    +0    sticks 2 0 -700 0 0
    +0    wait distance >= 30 max 20
    +0    sticks 1 0 0 0 0
    +1    sticks 0 0 0 0 0
    +0    wait landed max 20
    +1    end
    """)
    assert not r.log_find(r"^(LIMT,(FENC|FOUT|FGPS|ACT)|DISC,ALRM)")


GLITCHING_BATTERY = """\
    name a glitching battery
    program PROGRAM
    options -b 30
    gps none
    battery LEVEL

    0     sticks 0 0 0 0 0
    +2    sticks 1 0 0 0 0
    +0    wait flying max 10
    +0    mark flying
    +0    vehicle glitch GLITCH
    +2    vehicle glitch GLITCH
    +2    vehicle glitch GLITCH
    +2    vehicle glitch GLITCH
    +2    vehicle glitch GLITCH
    +0.5  sticks 0 0 0 0 0
    +0    wait landed max 20
    +1    end
"""


# (battery, the one odd reading every 2 s, the record the limit writes or None)
GLITCHES = [(22, 60, "LIMT,BATT,22"), (15, 60, "LIMT,BLND,15"), (40, 25, None)]


@pytest.mark.parametrize("level, glitch, record", GLITCHES, ids=["limit", "land-now", "one-low"])
def test_one_odd_battery_reading_neither_defeats_nor_fires_the_limit(tmp_path, program, level, glitch, record):
    r = fly_text(tmp_path, program, GLITCHING_BATTERY.replace("LEVEL", str(level)).replace("GLITCH", str(glitch)))
    flying = r.marks["flying"]
    odd = r.log_find(r"^VBAT,%d$" % glitch, after=flying)
    assert len(odd) >= 3, r.log_find(r"^VBAT,")  # the odd readings did reach the program
    fired = [t for t in r.log_find(r"^LIMT,(BATT|BLND),") if t[0] > flying]
    if record is None:
        assert not fired, fired
        return
    assert [text for _, text in fired] == [record], fired
    airborne = r.first_log(r"^AIRB,1$")[0]  # the limit watches from the flying bit on
    assert 2.9 < fired[0][0] - airborne < 5.0, (fired, airborne)
    assert fired[0][0] - 3.0 < odd[0][0] < fired[0][0], (fired, odd)  # an odd reading within its 3 s
