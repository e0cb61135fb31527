"""A stop request (SIGTERM, SIGINT) in flight, against the simulated vehicle: with the
disconnection procedure running the vehicle lands where it is and the program then
ends as on the ground; flown on the sticks it hovers half a second first; a second
request ends the program at once, after a hover command.  (On the ground the end is
at once: test_faults.py.)"""

import signal

import pytest

from conftest import program_info
from test_limits import fly_text

REF_LAND = "290717696"
HOVER = ["0", "0", "0", "0", "0"]  # flag 0, then roll, pitch, vertical and yaw all 0

TAKE_OFF = """\
    program PROGRAM
    gps GPS
    seed 5

    0     sticks 0 0 0 0 0
    CONFIGURE
    +1    sticks 1 0 0 0 0
    +0    wait flying max 10
    +0    sticks 1 0 0 800 0
    +0    wait altitude >= 3 max 15
"""


# pilot takes off with a good fix, tether without GPS.
CONFIGURE = {
    "pilot": """1     send RX,C,TRUE,FALSE,0.25,2000,3.0,20,0,0,2
    +0    wait log ^SPWR, max 20
    +0    wait fix 2 max 20""",
    "tether": "1     mark configured",
}


def take_off(program):
    gps = "bridge" if program.name == "pilot" else "none"
    return TAKE_OFF.replace("PROGRAM", program.name).replace("GPS", gps).replace("CONFIGURE", CONFIGURE[program.name])


def pcmds_after(r, t):
    return [(ct, c[2:7]) for ct, c in r.at_commands("PCMD_MAG", t)]


def check_normal_end(r, number):
    assert r.exit_status == 0, r.texts()[-10:]
    texts = r.texts()
    assert texts[-2:] == ["LOOP,STOP,%d" % number, 'EXIT,"%s"' % program_info(r.scenario["program"]).version_text], texts[-8:]


# With the procedure running (pilot: on the return flight; tether: in its hover), the
# request lands the vehicle where it is, and the program ends once it is down.
@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_a_stop_request_during_the_procedure_lands_then_ends(tmp_path, program, stop):
    if program.name == "pilot":
        procedure = """\
        +0    sticks 2 0 -1000 0 0
        +0    wait distance >= 30 max 30
        +0    sticks 1 0 0 0 0
        +3    sticks off
        +0    send RX,D
        +0    wait log ^STGT, max 20
        +2    mark returning
        """
    else:
        procedure = """\
        +0    sticks 1 0 0 0 0
        +2    sticks off
        +0    send RX,D
        +0    wait log ^DISC,ALRM, max 5
        +1    mark hovering
        """
    r = fly_text(tmp_path, program, take_off(program) + procedure + """\
        +0    signal %s
        +0    wait log ^LOOP,STOP,%d,LAND$ max 5
        +0    wait landed max 30
        +0    wait ended max 10
        +0.5  end
    """ % (stop.name[3:], stop))
    asked = r.marks["signal"]
    record = r.first_log(r"^LOOP,STOP,%d,LAND$" % stop)
    ref = next((t for t, c in r.at_commands("REF", record[0] - 0.05) if c[2] == REF_LAND), None)
    assert ref is not None and ref - asked < 0.5, (ref, asked)
    # No steering after the landing's first command: REF alone, until the end.
    assert not pcmds_after(r, ref + 0.05), pcmds_after(r, ref + 0.05)[:3]
    down = r.phases("landed")[-1]
    assert down["t"] > asked and down["why"] == "touchdown", down
    if program.name == "pilot":  # it landed where it was, not at the take-off point
        assert r.pose_at(asked)["north"] > 15 and down["north"] > 15, (r.pose_at(asked), down)
    check_normal_end(r, stop)


# Flown on the sticks at full pitch: hover commands for at least half a second, then the end.
@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_a_stop_request_on_the_sticks_hovers_then_ends(tmp_path, program, stop):
    r = fly_text(tmp_path, program, take_off(program) + """\
        +0    sticks 2 0 -1000 0 0
        +2    signal %s
        +0    wait ended max 10
        +0.5  end
    """ % stop.name[3:])
    asked = r.marks["signal"]
    after = pcmds_after(r, asked)
    first = next((i for i, (_, values) in enumerate(after) if values == HOVER), None)
    assert first is not None and after[first][0] - asked < 0.3, after[:5]
    hovers = after[first:]
    assert all(values == HOVER for _, values in hovers), hovers
    # Half a second of them before the end; the last one goes out within a navdata
    # period of it.
    ended = r.first_log(r"^EXIT,")[0]
    assert ended - hovers[0][0] >= 0.45 and hovers[-1][0] - hovers[0][0] >= 0.4, (hovers, ended)
    assert not [t for t, c in r.at_commands("PCMD_MAG", asked - 1, asked) if c[2:7] == HOVER]
    check_normal_end(r, stop)
    assert "LOOP,STOP,%d,HOVER" % stop in r.texts()


# A second request ends the program at once, after a hover command, whether the first
# was landing the vehicle (the procedure) or hovering it (the sticks).
@pytest.mark.parametrize("phase", ["landing", "hovering"])
def test_a_second_stop_request_ends_at_once(tmp_path, program, phase):
    procedure = """\
        +0    sticks 1 0 0 0 0
        +1    sticks off
        +0    send RX,D
        +0    wait log ^DISC,ALRM, max 5
    """ if phase == "landing" else """\
        +0    sticks 2 0 -1000 0 0
        +2    mark flying
    """
    r = fly_text(tmp_path, program, take_off(program) + procedure + """\
        +0.3  signal TERM
        +0.1  signal INT
        +0    wait ended max 5
        +0.5  end
    """)
    second = r.marks["signal2"]
    assert "LOOP,STOP,15,%s" % ("LAND" if phase == "landing" else "HOVER") in r.texts()
    ended = r.first_log(r"^EXIT,")[0]
    assert ended - second < 1.0, (ended, second)
    hovers = [t for t, values in pcmds_after(r, r.marks["signal"]) if values == HOVER]
    assert hovers, pcmds_after(r, r.marks["signal"])
    assert r.exit_status == 0
    texts = r.texts()
    assert texts.count("LOOP,STOP,2") == 1 and texts[-1].startswith("EXIT,"), texts[-6:]
