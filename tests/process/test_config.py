"""The configuration channel end to end, against the simulated flight firmware's
configuration side (tools/sim/firmware.py --config): the start-up entries reach it
one at a time with their acknowledgements, the control answers are fetched over
the program's own control connection, and the client behind ath0 reads the stored
configuration text on its control connection, with its custom file applied.
Each test runs against pilot and tether unless it says otherwise."""

import json
import os
import re
import subprocess
import time

import pytest

from firmware_helpers import PYTHON, REPO_ROOT, records, start_firmware, wait_record

from tools.sim import firmware

CLIENT = os.path.join(REPO_ROOT, "tools", "sim", "client.py")
SECOND_GENERATION = b"2.0.4\n"
IDS = ['"00000001"', '"6fb0c592"', '"078222bc"']
ACK = 1 << 6


def startup_entries(name):
    options = "0x02000001" if name == "tether" else "0x0a000001"
    return [("custom:session_id", "-all"), ("custom:session_id", "00000001"),
            ("custom:application_id", "078222bc"), ("custom:profile_id", "6fb0c592"),
            ("video:codec_fps", "25"), ("video:video_codec", "129"), ("video:max_bitrate", "1500"),
            ("video:bitrate_ctrl_mode", "1"), ("detect:detect_type", "3"),
            ("control:control_level", "0"), ("general:navdata_demo", "1"),
            ("general:navdata_options", options)]


# The configuration text as the program stores and serves it: LF line ends, the TAB
# turned into a space, the last line end replaced by the NUL.
STORED_TEXT = "\n".join(l.replace("\t", " ") for l in firmware.CONFIG_LINES) + "\0"


def wait_text(sb, text, timeout=5):
    return sb.wait_log("^%s$" % re.escape(text), timeout=timeout)


def talk_until(sb, line, until, timeout=10):
    """Sends `line` as the RC bridge every 0.2 s until until() holds: the handshake
    sends nothing before the bridge has been heard."""
    deadline = time.monotonic() + timeout
    while not until():
        assert time.monotonic() < deadline, "waited %ss; log: %s" % (timeout, sb.log_texts()[-20:])
        sb.write_line(line)
        sb.read()
        time.sleep(0.2)


def configured(sb, key):
    return any(r["key"] == key for r in records(sb, "config"))


@pytest.fixture
def vehicle(program, make_sandbox):
    """The configuration-aware simulator, the program beside it (second-generation
    firmware), a client namespace behind ath0, and the start-up configuration done."""
    sb = make_sandbox(program.path, start=False, version=SECOND_GENERATION, with_ath0=True)
    sim = start_firmware(sb, "--config")
    sb.start()
    sb.wait_log(r"^LOOP,1$")
    talk_until(sb, "RX,0,0,0,0,0", lambda: configured(sb, "general:navdata_options"), timeout=30)
    return program.name, sb, sim


def test_startup_entries_reach_the_firmware_one_at_a_time(vehicle):
    name, sb, sim = vehicle
    got = [(r["key"], r["value"]) for r in records(sb, "config")]
    assert got == startup_entries(name)

    # Each CONFIG comes right after its CONFIG_IDS with the program's identifiers.
    for r in records(sb, "at"):
        commands = r["commands"]
        for i, c in enumerate(commands):
            if c[0] != "CONFIG":
                continue
            assert i > 0 and commands[i - 1][0] == "CONFIG_IDS", r["text"]
            assert commands[i - 1][2:] == IDS and int(commands[i - 1][1]) + 1 == int(c[1]), r["text"]

    # One at a time: every CONFIG and control request finds the acknowledgement bit
    # down, that is, the one before it was released with CTRL mode 5.
    word = 0
    asked = 0
    for r in records(sb):
        if r["event"] == "state":
            word = r["state"]
        elif r["event"] == "config" or (r["event"] == "ctrl" and r["mode"] in ("4", "6")):
            assert not word & ACK, r
            asked += 1
    assert asked == len(got) + 2

    # The control requests went out between the "-all" session and the identifiers,
    # over the one control connection the program opened (and closed again).
    sequence = [("CONFIG", r["key"]) if r["event"] == "config" else ("CTRL", r["mode"])
                for r in records(sb) if r["event"] == "config"
                or (r["event"] == "ctrl" and r["mode"] != "5")]
    assert sequence[:4] == [("CONFIG", "custom:session_id"), ("CTRL", "6"), ("CTRL", "4"),
                            ("CONFIG", "custom:session_id")]
    connections = [r for r in records(sb, "control") if "from" in r]
    assert len(connections) == 1 and connections[0]["from"].startswith("127.0.0.1:")
    answers = records(sb, "control_answer")
    assert len(answers) == 2 * firmware.ANSWER_PIECES and all(a["connections"] == 1 for a in answers)

    texts = sb.log_texts()
    for text in ("CTRL=,6,0", "CTRL=,4,0", "D_DD,EOF,6,%d" % len(firmware.CUSTOM_LIST),
                 "D_DD,EOF,4,%d" % len(firmware.CONFIG_TEXT),
                 'DCFG,"custom:session_id","-all"', 'DCFG,"general:navdata_demo","1"'):
        assert text in texts, (text, texts[-30:])
    # More than one read took the configuration text.
    reads = texts[texts.index("CTRL=,4,0"):texts.index("D_DD,EOF,4,%d" % len(firmware.CONFIG_TEXT))]
    assert len([t for t in reads if t.startswith("D_DD,read,")]) >= 2, reads


def client_control(sb, at_text, wait=2.0):
    """Opens the client's control connection from behind ath0, sends one AT datagram
    once the program holds the connection, and returns what the connection received."""
    held = len([t for t in sb.log_texts() if t.startswith("D_FD,conn,")])
    session = sb.client_spawn([PYTHON, CLIENT, "control", "--wait", str(wait)],
                              stdout=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 5
    while len([t for t in sb.log_texts() if t.startswith("D_FD,conn,")]) <= held:
        assert time.monotonic() < deadline, sb.log_texts()[-10:]
        time.sleep(0.02)
    sent = sb.client_run([PYTHON, CLIENT, "at", "--text", at_text])
    assert sent.returncode == 0, sent.stderr
    out, _ = session.communicate(timeout=wait + 10)
    result = json.loads(out)
    assert result["connected"] and result["error"] is None, result
    return result["received"]


def test_client_reads_the_stored_text_and_its_custom_file_is_applied(vehicle):
    name, sb, sim = vehicle
    custom_file = b"[video]\r\ncodec_fps = 15\r\n\r\n[custom]\r\n  application_desc =  Mine  \r\n"
    sb.write_file("/data/custom.configs/applis/config.abcd1234.ini", custom_file)
    assert "IDEV,1" not in sb.log_texts()

    got = client_control(sb, r"AT*CTRL=1,4,0\r")
    assert got == STORED_TEXT
    texts = sb.log_texts()
    assert texts.index("IDEV,1") < texts.index("D_FD,CTRL,4,send,%d,%d" % (len(got), len(got)))

    # Selecting an application loads its file into the stored text; the busy bit
    # holds back the stored data until the client acknowledges with CTRL mode 5.
    got = client_control(sb, r'AT*CONFIG=2,"custom:application_id","abcd1234"\rAT*CTRL=3,4,0\r'
                             r'AT*CTRL=4,5,0\rAT*CTRL=5,4,0\r')
    path = "/data/custom.configs/applis/config.abcd1234.ini"
    quoted = path if name == "tether" else "'%s'" % path
    c4bf = [t for t in sb.log_texts() if t.startswith("C4BF,")]
    assert len(c4bf) == 1 and re.fullmatch(r"C4BF,\d+,%d,%s" % (len(custom_file), re.escape(quoted)), c4bf[0]), c4bf
    assert "IDEV,CTRL,4,BUSY!" in sb.log_texts()
    expected = (STORED_TEXT[:-1].replace("video:codec_fps = 30", "video:codec_fps = 15")
                .replace("custom:application_desc = Default application configuration",
                         "custom:application_desc = Mine")
                + "\ncustom:application_id = abcd1234\0")
    assert got == expected
    # The client's custom: settings never reach the flight firmware; its video
    # settings do, through the queue, once it has acknowledged the busy bit.
    sent = sb.client_run([PYTHON, CLIENT, "at", "--text", r'AT*CTRL=6,5,0\rAT*CONFIG=7,"video:codec_fps","20"\r'])
    assert sent.returncode == 0, sent.stderr
    wait_record(sb, lambda r: r["event"] == "config" and r["key"] == "video:codec_fps" and r["value"] == "20")
    assert [r["value"] for r in records(sb, "config") if r["key"] == "custom:application_id"] == ["078222bc"]


def test_rc_configuration_is_confirmed_and_the_tilt_captured(vehicle):
    name, sb, sim = vehicle
    sb.read()
    before = len(sb.tty_bytes)
    sb.write_line("RX,C,TRUE,FALSE,0.6,700,1.5,25,0,1,15")
    wait_record(sb, lambda r: r["event"] == "config" and r["key"] == "control:altitude_max", timeout=10)
    # The drained queue is reported to the bridge with the byte 0x01.
    deadline = time.monotonic() + 5
    while b"\x01" not in sb.tty_bytes[before:]:
        assert time.monotonic() < deadline, sb.tty_bytes[before:]
        sb.read(0.05)
    values = {r["key"]: r["value"] for r in records(sb, "config")}
    assert values["control:euler_angle_max"] == "0.6"
    spwr = [t for t in sb.log_texts() if t.startswith("SPWR,")]
    assert spwr == ([] if name == "tether" else ["SPWR,30.0,1.000"])
