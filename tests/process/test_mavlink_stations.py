"""pilot -m as real ground stations meet it, with node-mavlink playing each station's
connection as that station sends it (QGroundControl, MAVProxy, Mission Planner): every
request answered, and then a signed Return by standard mode that holds while the RC
bridge repeats its mode line and ends on a change of mode. And the signing rules: a
frame from an earlier run refused after a restart, a reflected frame ignored, a stamp
far ahead refused without locking the station out (in this run or, stored, the next),
and unsigned commands answered only
a few times a second."""

import os
import re
import signal
import time

import pytest

import mavlink_gcs
from firmware_helpers import talk

pytestmark = pytest.mark.skipif(not mavlink_gcs.installed(), reason="tests/gcs not installed (npm ci)")

ACCEPTED, TEMPORARILY_REJECTED, DENIED, UNSUPPORTED = 0, 1, 2, 3
HOLD_15S = "RX,C,TRUE,FALSE,0.25,700,1.5,25,0,1,15"  # the bridge's settings, with a hold of 15 s


@pytest.fixture
def station(pilot, make_sandbox):
    """start(stored=None) -> (sandbox, ground station), with -m and the key; `stored`
    is an earlier run's timestamp file."""
    stations = []

    def start(stored=None, heartbeats=True):
        sb = make_sandbox(pilot.path, ["-m"], start=False, with_ath0=True)
        mavlink_gcs.install_key(sb)
        if stored is not None:
            sb.write_file("/data/mavlink.timestamp", stored, mode=0o600)
        sb.start()
        sb.wait_log(r"^LOOP,1$", timeout=10)
        gcs = mavlink_gcs.GroundStation(sb, heartbeats=heartbeats)
        stations.append(gcs)
        return sb, gcs

    yield start
    for gcs in stations:
        gcs.stop()


def acks(gcs, since=0):
    return [(f["fields"]["command"], f["fields"]["result"]) for _, f in gcs.frames(since)
            if f.get("name") == "COMMAND_ACK"]


def has(sb, prefix):
    return any(t.startswith(prefix) for t in sb.log_texts())


# A refused command's record, or the flood summary that stands for it when another came
# less than a second before.
REFUSED = r"^(FLOD,\d+,)?"


def command_records(sb):
    """The MCMD records, with those that flood summaries stand for counted in."""
    n = 0
    for t in sb.log_texts():
        summary = re.match(r"FLOD,(\d+),MCMD,", t)
        n += int(summary.group(1)) if summary else t.startswith("MCMD,")
    return n


@pytest.mark.parametrize("name", ["qgc", "mavproxy", "mission-planner"])
def test_each_stations_connection_is_answered_and_its_return_holds(station, name):
    sb, gcs = station()
    sb.write_line(HOLD_15S)
    talk(sb, "RX,1,0,0,0,0", lambda: gcs.frames())  # the bridge in mode 1; the station hears the vehicle
    since = gcs.mark()
    gcs.do(name)
    done = talk(sb, "RX,1,0,0,0,0", lambda: next((l for l in gcs.snapshot()[since:] if "sequence" in l), None),
                timeout=60)
    assert done["unanswered"] == [], done
    names = done["params"]
    assert len(names) == 11 and len(set(names)) == 11 and all(len(n) <= 16 for n in names), names
    if name == "qgc":
        assert done["answered"] == ["AUTOPILOT_VERSION", "PROTOCOL_VERSION", "AVAILABLE_MODES", "COMPONENT_METADATA",
                                    "COMPONENT_INFORMATION", "PARAMS", "MISSION_COUNT_0", "MISSION_COUNT_1",
                                    "MISSION_COUNT_2"]
        # The component metadata is not kept: UNSUPPORTED, which only skips that step.
        assert (512, UNSUPPORTED) in acks(gcs, since)
        version = next(f for _, f in gcs.frames(since) if f.get("name") == "PROTOCOL_VERSION")["fields"]
        assert (version["version"], version["min_version"], version["max_version"]) == (200, 100, 200)
        assert all(f["signed"] and f["signature_ok"] for _, f in gcs.frames(since))
        modes = [f["fields"] for _, f in gcs.frames(since) if f.get("name") == "AVAILABLE_MODES"]
        assert sorted(m["mode_index"] for m in modes) == [1, 2, 3, 4, 5]
        assert {m["standard_mode"] for m in modes} >= {5, 7}  # SAFE_RECOVERY and LAND

    # A signed Return (by standard mode; MAVProxy's `rtl` is DO_SET_MODE with its copter
    # number 6): the bridge goes on repeating mode 1, which does not take control back; a
    # change to mode 2 does.
    action, command = ("mode-rtl", 176) if name == "mavproxy" else ("std-rtl", 262)
    since = gcs.mark()
    gcs.do(action)
    talk(sb, "RX,1,0,0,0,0", lambda: has(sb, "MCMD,%d,LONG,ACCEPTED,RTL" % command))
    assert "DISC,ALRM,1" in sb.log_texts()
    held_until = time.monotonic() + 3
    talk(sb, "RX,1,0,0,0,0", lambda: time.monotonic() > held_until, timeout=10)
    assert not has(sb, "DISC,RECO"), sb.log_texts()[-20:]
    mode = gcs.wait_frame("HEARTBEAT", 5, gcs.mark())["fields"]
    assert mode["custom_mode"] == 6, mode  # the return
    talk(sb, "RX,2,0,0,0,0", lambda: has(sb, "DISC,RECO,2"))
    assert (command, ACCEPTED) in acks(gcs, since)
    if name == "mavproxy":  # its `land`: a mission's landing sequence, and there is no mission
        gcs.do("land-start")
        unsupported = REFUSED + "MCMD,189,LONG,UNSUPPORTED"
        talk(sb, "RX,2,0,0,0,0", lambda: any(re.match(unsupported, t) for t in sb.log_texts()))
        assert (189, UNSUPPORTED) in acks(gcs, since)
        assert len([t for t in sb.log_texts() if t.startswith("DISC,ALRM")]) == 1


def test_a_frame_from_an_earlier_run_is_refused_after_a_restart(station):
    sb, gcs = station()
    gcs.wait_frame("HEARTBEAT", 5)
    since = gcs.mark()
    gcs.do("land")
    sb.wait_log(r"^MCMD,21,LONG,ACCEPTED,LAND", timeout=5)
    captured = next(l["bytes"] for l in gcs.snapshot()[since:] if l.get("sent") == "land")
    gcs.stop()
    os.kill(sb.pid, signal.SIGTERM)  # the exit handler stores the newest accepted timestamp
    assert sb.wait(10) == 0
    stored = sb.file("/data/mavlink.timestamp")
    assert stored.strip().isdigit(), stored
    assert sb.exists("/data/mavlink.timestamp") and not sb.exists("/data/mavlink.timestamp.new")

    later, gcs2 = station(stored)
    later.wait_log(r"^MTSF,LOADED,%s$" % stored.decode().strip(), timeout=5)
    gcs2.wait_frame("HEARTBEAT", 5)
    gcs2.do("send " + captured)  # the week-old capture, replayed into the new run
    later.wait_log(REFUSED + r"MCMD,21,LONG,DENIED,REPLAY", timeout=5)
    assert not has(later, "DISC,")
    gcs2.do("home")  # a fresh command from the station is taken
    later.wait_log(REFUSED + r"MCMD,410,LONG,TEMPORARILY_REJECTED,NOHOME", timeout=5)


def test_a_reflected_answer_and_a_future_stamp_do_not_lock_the_station_out(station):
    sb, gcs = station()
    gcs.wait_frame("HEARTBEAT", 5)
    gcs.do("home")
    sb.wait_log(REFUSED + r"MCMD,410,", timeout=5)
    gcs.wait_frame("COMMAND_ACK", 5)
    gcs.do("reflect")  # the vehicle's own signed answer, sent back to it
    gcs.do("future-rtl")
    sb.wait_log(REFUSED + r"MCMD,20,LONG,DENIED,FUTURE", timeout=5)
    since = gcs.mark()
    gcs.do("rtl")
    sb.wait_log(r"^MCMD,20,LONG,ACCEPTED,RTL", timeout=5)
    assert acks(gcs, since) == [(20, ACCEPTED)]
    texts = sb.log_texts()
    assert command_records(sb) == 3, texts  # the reflection made no command
    assert [t for t in texts if t.startswith("MGCS,")] == ["MGCS,1,192.168.1.2:14550"]


def test_a_far_ahead_first_frame_is_refused_and_not_stored_for_the_next_run(station):
    # The run has no clock of its own yet: its first signed frame, ten years ahead, is
    # refused; the station's next two frames agree with each other and are taken.
    sb, gcs = station(heartbeats=False)
    gcs.do("future-rtl")
    sb.wait_log(REFUSED + r"MCMD,20,LONG,DENIED,FUTURE", timeout=5)
    gcs.do("home")
    gcs.do("home")
    sb.wait_log(REFUSED + r"MCMD,410,LONG,TEMPORARILY_REJECTED,NOHOME", timeout=5)
    assert not has(sb, "DISC,")
    gcs.stop()
    os.kill(sb.pid, signal.SIGTERM)
    assert sb.wait(10) == 0
    stored = sb.file("/data/mavlink.timestamp")
    now = (time.time() - 1420070400) * 100000  # signing units since 2015
    assert int(stored) < now + 3600 * 100000, stored  # the station's clock, not the jump

    later, gcs2 = station(stored)
    gcs2.wait_frame("HEARTBEAT", 5)
    gcs2.do("home")  # the station goes on from where the stored mark left it
    later.wait_log(REFUSED + r"MCMD,410,LONG,TEMPORARILY_REJECTED,NOHOME", timeout=5)


def test_a_datagram_of_unsigned_commands_gets_a_few_answers(station):
    sb, gcs = station()
    gcs.wait_frame("HEARTBEAT", 5)
    since = gcs.mark()
    gcs.do("flood-unsigned")
    sb.wait_log(r"^MUNS,27$", timeout=5)
    time.sleep(1)
    assert acks(gcs, since) == [(20, DENIED)] * 4
    sb.wait_log(r"^FLOD,3,MCMD,20,LONG,DENIED,UNSIGNED", timeout=5)  # the first at once, the others summed
    assert command_records(sb) == 4
    assert not has(sb, "DISC,")
