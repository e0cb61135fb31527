"""pilot's MAVLink port against node-mavlink as the ground station, in the client's
namespace behind ath0: without -m nothing is ever sent; with it the commands obey only
fresh signatures, anything else on the port is ignored, and the ground station is
dropped after 5 s of silence. The telemetry of a real flight and the return started by
the ground station are in test_scenarios.py (scenario 8)."""

import time

import pytest

import mavlink_gcs

pytestmark = pytest.mark.skipif(not mavlink_gcs.installed(), reason="tests/gcs not installed (npm ci)")

# MAV_RESULT
ACCEPTED, TEMPORARILY_REJECTED, DENIED, UNSUPPORTED = 0, 1, 2, 3


@pytest.fixture
def link(pilot, make_sandbox):
    """make(args, key_mode) -> (sandbox, ground station), both ended at teardown."""
    stations = []

    def make(args=("-m",), key_mode=0o600):
        sb = make_sandbox(pilot.path, list(args), start=False, with_ath0=True)
        if key_mode is not None:
            mavlink_gcs.install_key(sb, mode=key_mode)
        sb.start()
        sb.wait_log(r"^LOOP,1$", timeout=10)
        gcs = mavlink_gcs.GroundStation(sb)
        stations.append(gcs)
        return sb, gcs

    yield make
    for gcs in stations:
        gcs.stop()


def acks(gcs, since=0):
    return [(f["fields"]["command"], f["fields"]["result"]) for _, f in gcs.frames(since)
            if f.get("name") == "COMMAND_ACK"]


def command_records(sb):
    return [t for t in sb.log_texts() if t.startswith("MCMD,")]


def test_without_the_option_the_port_only_counts(link):
    sb, gcs = link(args=())
    for action in ("rtl", "unsigned-rtl", "request-home"):
        gcs.do(action)
    sb.wait_log(r"^MAVI,", timeout=5)
    time.sleep(3)
    assert gcs.frames() == []
    texts = sb.log_texts()
    assert not [t for t in texts if t.split(",")[0] in ("MCMD", "MGCS", "MKEY", "DISC")], texts
    # Heartbeats and commands, counted: one record a second at most, the rest in FLOD.
    counted = len([t for t in texts if t.startswith("MAVI,")]) + sum(
        int(t.split(",")[1]) for t in texts if t.startswith("FLOD,") and ",MAVI," in t)
    assert counted >= 4, texts


def test_commands_obey_only_a_fresh_signature_and_junk_is_ignored(link):
    sb, gcs = link()
    gcs.wait_frame("HEARTBEAT", 5)
    steps = [("garbage", None), ("truncated", None), ("unsigned-rtl", (20, DENIED)),
             ("wrong-key-rtl", (20, DENIED)), ("unsupported", (400, UNSUPPORTED)),
             ("request-home", (512, TEMPORARILY_REJECTED)), ("rtl", (20, ACCEPTED)), ("replay", (20, DENIED))]
    for action, ack in steps:
        since = gcs.mark()
        gcs.do(action)
        if ack:
            f = gcs.wait_frame("COMMAND_ACK", 5, since)
            assert (f["fields"]["command"], f["fields"]["result"]) == ack, action
            assert f["crc_ok"] and f["signed"] and f["signature_ok"], f
            assert (f["fields"]["target_system"], f["fields"]["target_component"]) == (255, 190)
            time.sleep(1.1)  # a refusal a second: each has a record of its own, none a FLOD's
    sb.wait_log(r"^MCMD,20,LONG,DENIED,REPLAY", timeout=5)
    assert len(acks(gcs)) == 6  # nothing answers the garbage or the cut frame
    records = [r.rsplit(",", 1)[0] for r in command_records(sb)]
    assert records == ["MCMD,20,LONG,DENIED,UNSIGNED", "MCMD,20,LONG,DENIED,BADSIG",
                       "MCMD,400,LONG,UNSUPPORTED,COMMAND", "MCMD,512,LONG,TEMPORARILY_REJECTED,NOHOME",
                       "MCMD,20,LONG,ACCEPTED,RTL", "MCMD,20,LONG,DENIED,REPLAY"]
    assert all(r.endswith(",192.168.1.2:14550") for r in command_records(sb))
    texts = sb.log_texts()
    assert texts.count("MKEY,LOADED") == 1 and "MGCS,1,192.168.1.2:14550" in texts
    assert [t for t in texts if t.startswith("DISC,ALRM")] == ["DISC,ALRM,"]  # one start, by the signed RTL
    key_hex = mavlink_gcs.TEST_KEY.hex()
    assert key_hex not in sb.file(sb.log_path()).decode(errors="replace")


@pytest.mark.parametrize("mode", [0o644, 0o640, None])
def test_without_a_usable_key_every_command_is_denied(link, mode):
    sb, gcs = link(key_mode=mode)
    gcs.wait_frame("HEARTBEAT", 5)  # telemetry still flows, unsigned
    since = gcs.mark()
    gcs.do("rtl")
    f = gcs.wait_frame("COMMAND_ACK", 5, since)
    assert f["fields"]["result"] == DENIED and not f["signed"]
    sb.wait_log(r"^MCMD,20,LONG,DENIED,NOKEY", timeout=5)
    assert ("MKEY,NONE" if mode is None else "MKEY,REFUSED,MODE") in sb.log_texts()
    assert not [t for t in sb.log_texts() if t.startswith("DISC,")]


def test_ground_station_is_dropped_after_five_silent_seconds(link):
    sb, gcs = link()
    gcs.wait_frame("HEARTBEAT", 5)
    gcs.do("quiet")
    quiet = gcs.wait(lambda l: l.get("did") == "quiet", 5)["t"]
    sb.wait_log(r"^MGCS,0,192\.168\.1\.2:14550$", timeout=8)
    last = max(t for t, _ in gcs.frames())
    assert 4.0 <= last - quiet <= 6.5, (quiet, last)
    gone = gcs.mark()
    time.sleep(2)
    assert gcs.frames(gone) == []  # nothing more once it is gone
    gcs.do("talk")
    gcs.wait_frame("HEARTBEAT", 5, since=gone)
    assert [t for t in sb.log_texts() if t.startswith("MGCS,")] == [
        "MGCS,1,192.168.1.2:14550", "MGCS,0,192.168.1.2:14550", "MGCS,1,192.168.1.2:14550"]
