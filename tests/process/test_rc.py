"""The RC link end to end: the test holds the terminal as the RC bridge, the
simulated flight firmware takes the piloting commands.  The bridge is called with
the start byte until it speaks, gets status frames while it does, flies the
vehicle with stick lines, and its silence or its D command starts the
disconnection procedure."""

import re
import time

import pytest

from firmware_helpers import at_commands, command, records, start_firmware, talk, wait_record

# The terminal's output processing (left as found at start-up) may turn LF into CR LF.
STATUS_FRAME = re.compile(rb"\$[0-9A-F]{14}\*\r?\n")
REF_FLY, REF_LAND = "290718208", "290717696"
SECOND_GENERATION = b"2.0.4\n"


def wait_text(sb, text, timeout=5):
    return sb.wait_log("^%s$" % re.escape(text), timeout=timeout)


def has_text(sb, text):
    return text in sb.log_texts()


def refs_after(sb, since):
    return [c[2] for _, c in at_commands(sb, since) if c[0] == "REF"]


@pytest.fixture
def vehicle(program, make_sandbox):
    """The simulator, then the program beside it, with a second-generation firmware."""
    sb = make_sandbox(program.path, start=False, version=SECOND_GENERATION)
    sim = start_firmware(sb)
    sb.start()
    sb.wait_log(r"^LOOP,1$")
    return program.name, sb, sim


def test_a_silent_bridge_is_called_with_the_start_byte(program, make_sandbox):
    sb = make_sandbox(program.path)
    sb.wait_log(r"^LOOP,1$")
    sb.read_until(rb"\x02\x02\x02", timeout=3)
    # The record of the third call may reach the log a moment after its byte.
    deadline = time.monotonic() + 2
    while sb.log_texts().count("C_SC") < 3 and time.monotonic() < deadline:
        time.sleep(0.02)
    texts = sb.log_texts()
    assert texts.count("C_SC") >= 3
    assert not STATUS_FRAME.search(sb.tty_bytes)
    assert "LINK,1" not in texts


def test_first_words_bring_the_link_up_and_status_frames_every_500ms(program, make_sandbox):
    sb = make_sandbox(program.path)
    sb.wait_log(r"^LOOP,1$")
    sb.read(0.3)
    sb.write_line("Bhello %d%s")
    wait_text(sb, "LINK,1")
    # The line's own record follows the link record, a write later.
    assert wait_text(sb, "Bhello %d%s", timeout=2)  # recorded as data
    calls_before = sb.tty_bytes.count(b"\x02")
    frames = []
    deadline = time.monotonic() + 2.4
    while time.monotonic() < deadline:
        sb.write_line("Mstill here")
        end = time.monotonic() + 0.25
        while time.monotonic() < end:
            before = len(STATUS_FRAME.findall(sb.tty_bytes))
            sb.read(0.02)
            if len(STATUS_FRAME.findall(sb.tty_bytes)) > before:
                frames.append(time.monotonic())
    assert 4 <= len(frames) <= 6, frames
    gaps = [b - a for a, b in zip(frames, frames[1:])]
    assert all(0.4 < g < 0.7 for g in gaps), gaps
    assert sb.tty_bytes.count(b"\x02") <= calls_before + 1  # no more calls once heard
    assert not has_text(sb, "LINK,-1")


def test_stick_line_flies_at_the_navdata_rate(vehicle):
    name, sb, sim = vehicle
    wait_record(sb, lambda r: r["event"] == "streaming")
    talk(sb, "RX,1,0,0,0,0", lambda: has_text(sb, "FMOD,1"))
    wait_text(sb, "PCMD_MAG=,0,0,0,0,0,0,0")
    start = time.monotonic()
    talk(sb, "RX,1,0,0,0,0", lambda: time.monotonic() > start + 1.5, timeout=3)
    command(sim, "pause")
    paused = wait_record(sb, lambda r: r["event"] == "paused")
    time.sleep(0.3)

    window = [r for r in records(sb, "at") if start < r["t"] <= paused["t"] + 0.2]
    pcmds = [c for r in window for c in r["commands"] if c[0] == "PCMD_MAG"]
    assert pcmds and all(c[2:] == ["0", "0", "0", "0", "0", "0", "0"] for c in pcmds), pcmds[:3]
    for r in window:
        names = [c[0] for c in r["commands"]]
        assert names.count("PCMD_MAG") <= 1, r["text"]
        if "PCMD_MAG" in names:
            i = names.index("PCMD_MAG")
            assert r["commands"][i + 1][0] == "REF" and r["commands"][i + 1][2] == REF_FLY, r["text"]
    # One piloting pair per navdata datagram: about 15 in each second.
    sent_in_window = 15 * (paused["t"] - start)
    assert abs(len(pcmds) - sent_in_window) <= 3, (len(pcmds), sent_in_window)
    numbers = [int(c[1]) for r in window for c in r["commands"]]
    assert numbers == sorted(numbers) and len(set(numbers)) == len(numbers)


def test_firmware_watchdog_is_answered_and_numbering_restarts(vehicle):
    name, sb, sim = vehicle
    talk(sb, "RX,1,0,0,0,0", lambda: has_text(sb, "FMOD,1"))
    talk(sb, "RX,1,0,0,0,0", lambda: len(at_commands(sb)) > 20)
    command(sim, "set 30")
    talk(sb, "RX,1,0,0,0,0", lambda: has_text(sb, "CWDG,RESET"))
    talk(sb, "RX,1,0,0,0,0", lambda: any(c[0] == "COMWDG" for _, c in at_commands(sb)))
    talk(sb, "RX,1,0,0,0,0", lambda: len(refs_after(sb, 0)) > 40, timeout=3)
    cmds = [c for _, c in at_commands(sb)]
    i = next(i for i, c in enumerate(cmds) if c[0] == "COMWDG")
    assert int(cmds[i][1]) > 20
    assert cmds[i + 1][1] == "1", cmds[i:i + 3]  # the next command is numbered 1
    assert [int(c[1]) for c in cmds[i + 1:]] == list(range(1, len(cmds) - i))


def test_bridge_silence_loses_the_link_and_lands(vehicle):
    name, sb, sim = vehicle
    talk(sb, "RX,1,0,0,0,0", lambda: REF_FLY in refs_after(sb, 0))
    sb.write_line("RX,1,0,0,0,0")
    silent_from = time.monotonic()
    wait_text(sb, "LINK,-1", timeout=3)
    sb.read(0.1)  # the frames sent while the link was up
    wait_text(sb, "DISC,ALRM,1")
    if name == "tether":
        wait_text(sb, "DISC,LAND", timeout=3)  # one second of hovering first
    landed = wait_record(sb, lambda r: r["event"] == "at" and r["t"] > silent_from
                         and any(c[0] == "REF" and c[2] == REF_LAND for c in r["commands"]))
    time.sleep(0.5)
    assert set(refs_after(sb, landed["t"])) == {REF_LAND}
    sb.write_line("RX,0,0,0,0,0")  # a lost bridge is not heard again
    time.sleep(0.5)
    assert not has_text(sb, "DISC,RECO,0")
    assert not STATUS_FRAME.search(sb.read(0.7))


def test_command_d_holds_and_a_mode_line_hands_back(vehicle):
    name, sb, sim = vehicle
    talk(sb, "RX,1,0,0,0,0", lambda: has_text(sb, "FMOD,1"))
    sb.write_line("RX,C,,,,,,,,,5")
    sb.write_line("RX,D")
    wait_text(sb, "DISC,ALRM,1")
    talk(sb, "Balive", lambda: len(refs_after(sb, time.monotonic() - 0.5)) > 3, timeout=3)
    sb.write_line("RX,2,0,0,0,0")
    wait_text(sb, "DISC,RECO,2")
    assert not has_text(sb, "DISC,LAND")


def test_command_d_without_gps_fix_lands_after_a_second(pilot, make_sandbox):
    sb = make_sandbox(pilot.path, start=False, version=SECOND_GENERATION)
    start_firmware(sb)
    sb.start()
    talk(sb, "RX,1,0,0,0,0", lambda: has_text(sb, "FMOD,1"))
    sb.write_line("RX,D")
    alarm_ms, _ = wait_text(sb, "DISC,ALRM,1")
    land_ms, _ = talk(sb, "Balive", lambda: [l for l in sb.log_lines() if l[1] == "DISC,LAND,GPS?,0"])[0]
    assert 900 <= land_ms - alarm_ms <= 1400, land_ms - alarm_ms
    time.sleep(0.3)
    assert REF_LAND in refs_after(sb, time.monotonic() - 0.2)
    talk(sb, "RX,0,0,0,0,0", lambda: has_text(sb, "DISC,RECO,0"))
