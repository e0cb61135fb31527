"""Navdata end to end: the program asks the simulated flight firmware for navdata,
records what it reports, sends commands only while navdata flows, and declares
navdata lost about a second after it stops.  Each test runs against pilot and
tether."""

import json
import os
import re
import time

import pytest

from firmware_helpers import PYTHON, REPO_ROOT, command, records, start_firmware, wait_record

CLIENT = os.path.join(REPO_ROOT, "tools", "sim", "client.py")

LOSS_RECORD = {"pilot": "LOOP,NavData!", "tether": "LOOP,-1!"}
ALTITUDE_RECORD = {"pilot": "ALTI,1.5", "tether": "ALTI,1500"}
FIRST_DATAGRAM = "DCST,0x7fffffbe,0x00000000"  # every bit counts as changed


@pytest.fixture
def vehicle(program, make_sandbox):
    """The simulator streaming battery 80, heading 45 degrees and altitude 1.5 m,
    then the program started beside it."""
    sb = make_sandbox(program.path, start=False)
    sim = start_firmware(sb)
    for line in ("demo heading 45000", "demo altitude 1500"):
        command(sim, line)
    wait_record(sb, lambda r: r["event"] == "demo" and "altitude" in r)
    sb.start()
    return program.name, sb, sim


def monotonic_of(sb, ms):
    """The monotonic time (s) of an event-log time stamp.

    The log clock is whole seconds since start plus the monotonic clock's own
    sub-second part, so it differs from CLOCK_MONOTONIC by whole seconds only;
    the start request, sent right before LOOP,1, pins down how many."""
    loop1_ms, _ = sb.wait_log(r"^LOOP,1$")
    request = wait_record(sb, lambda r: r["event"] == "navdata_request")
    offset_s = round(request["t"] - loop1_ms / 1000.0)
    return offset_s + ms / 1000.0


def at_times(sb):
    return [r["t"] for r in records(sb, "at")]


def count(sb, text):
    return sb.log_texts().count(text)


def wait_count(sb, text, n, timeout=5):
    """Waits until the event log holds the record `text` n times."""
    deadline = time.monotonic() + timeout
    while count(sb, text) < n:
        assert time.monotonic() < deadline, "%r not %d times in %s" % (text, n, sb.log_texts())
        time.sleep(0.02)


def wait_record_text(sb, text, timeout=5):
    return sb.wait_log("^%s$" % re.escape(text), timeout=timeout)


def test_navdata_flows_and_commands_follow_it(vehicle):
    name, sb, sim = vehicle
    sb.wait_log(r"^LOOP,1$")
    request = wait_record(sb, lambda r: r["event"] == "navdata_request")
    assert request["value"] == 1
    host, port = request["from"].split(":")
    assert host == "127.0.0.1" and int(port) not in (0, 5554)

    for text in ("ESTP,0", "AIRB,0", "CMAK,0", FIRST_DATAGRAM, "VBAT,80", "HPSI,45", ALTITUDE_RECORD[name]):
        wait_record_text(sb, text)
    texts = sb.log_texts()
    first = texts.index("ESTP,0")
    assert texts[first:first + 4] == ["ESTP,0", "AIRB,0", "CMAK,0", FIRST_DATAGRAM]

    # Commands go out once navdata flows; the piloting output sends REF every cycle.
    wait_record(sb, lambda r: r["event"] == "at" and any(c[0] == "REF" for c in r["commands"]))
    streaming = wait_record(sb, lambda r: r["event"] == "streaming")
    assert all(t >= streaming["first_sent"] for t in at_times(sb))
    # The LED command composed before the first pass found no navdata and was dropped.
    assert not [r for r in records(sb, "at") if any(c[0] == "LED" for c in r["commands"])]


def test_navdata_loss_is_declared_once_and_stops_the_commands(vehicle):
    name, sb, sim = vehicle
    loss = LOSS_RECORD[name]
    wait_record_text(sb, FIRST_DATAGRAM)
    wait_record(sb, lambda r: r["event"] == "at")

    command(sim, "pause")
    paused = wait_record(sb, lambda r: r["event"] == "paused")
    loss_ms, _ = wait_record_text(sb, loss)
    silence = monotonic_of(sb, loss_ms) - paused["last_sent"]
    assert 1.0 < silence < 1.4, silence

    time.sleep(1.5)
    assert count(sb, loss) == 1
    command(sim, "resume")
    resumed = wait_record(sb, lambda r: r["event"] == "resumed")
    lost_at = monotonic_of(sb, loss_ms)
    assert not [t for t in at_times(sb) if lost_at < t < resumed["t"]]

    # The first datagram after the loss counts as a first one again, and commands resume.
    wait_count(sb, FIRST_DATAGRAM, 2)
    wait_record(sb, lambda r: r["event"] == "at" and r["t"] > resumed["t"])
    time.sleep(1.2)
    assert count(sb, loss) == 1


# The firmware's navdata service restarts and forgets its subscriber: the program asks
# again within 1.5 s of the last datagram, then once a second, and steers again once
# datagrams flow; the loss is recorded once.
def test_a_firmware_that_forgot_its_subscriber_is_asked_again(vehicle):
    name, sb, sim = vehicle
    loss = LOSS_RECORD[name]
    wait_record_text(sb, FIRST_DATAGRAM)
    wait_record(sb, lambda r: r["event"] == "at")
    first = records(sb, "navdata_request")
    assert len(first) == 1
    command(sim, "forget")
    forgot = wait_record(sb, lambda r: r["event"] == "forgot")
    last_sent = max(r["t"] for r in records(sb, "at"))  # commands follow the datagrams
    again = wait_record(sb, lambda r: r["event"] == "navdata_request" and r["t"] > forgot["t"], timeout=5)
    assert again["value"] == 1 and again["from"] == first[0]["from"], again
    assert again["t"] - forgot["t"] < 1.5, (again, forgot)
    streaming = wait_record(sb, lambda r: r["event"] == "streaming" and r["t"] > forgot["t"])
    wait_record(sb, lambda r: r["event"] == "at" and r["t"] > streaming["first_sent"]
                and any(c[0] == "REF" for c in r["commands"]))
    assert count(sb, loss) == 1 and last_sent < again["t"]
    time.sleep(1.5)  # flowing again: no more requests
    assert len([r for r in records(sb, "navdata_request") if r["t"] > forgot["t"]]) == 1


# Without a firmware at all the request goes once a second, with one loss record.
def test_no_firmware_is_asked_once_a_second(program, make_sandbox):
    sb = make_sandbox(program.path, start=False)
    sb.start()
    sb.wait_log(r"^LOOP,1$")
    sb.wait_log(r"^%s$" % re.escape(LOSS_RECORD[program.name]))
    sim = start_firmware(sb)  # the service comes up late and hears the next request
    streaming = wait_record(sb, lambda r: r["event"] == "streaming", timeout=5)
    requests = records(sb, "navdata_request")
    assert len(requests) == 1 and requests[0]["t"] <= streaming["first_sent"], requests
    wait_count(sb, FIRST_DATAGRAM, 1)
    assert count(sb, LOSS_RECORD[program.name]) == 1


def test_state_bits_set_by_the_firmware_are_recorded(vehicle):
    name, sb, sim = vehicle
    wait_record_text(sb, FIRST_DATAGRAM)
    command(sim, "set 31")
    wait_record_text(sb, "ESTP,1")
    command(sim, "set 30")
    wait_record_text(sb, "DCST,0x40000000,0xc0000000")
    command(sim, "clear 31")
    wait_count(sb, "ESTP,0", 2)
    command(sim, "demo battery 42")
    wait_record_text(sb, "VBAT,42")
    assert sb.poll() is None


def test_client_gets_header_only_copies_until_it_asks_for_more(program, make_sandbox):
    sb = make_sandbox(program.path, start=False, with_ath0=True)
    start_firmware(sb)
    sb.start()
    wait_record_text(sb, FIRST_DATAGRAM)
    r = sb.client_run([PYTHON, CLIENT, "navdata", "--wait", "3", "--count", "5"], timeout=20)
    result = json.loads(r.stdout)
    assert result["received"] == 5, result
    assert all(d["size"] == 24 and d["checksum_ok"] and d["header_ok"] for d in result["datagrams"])
    wait_record_text(sb, "NRQI,4,1")
    # The client's request reached the program, not the flight firmware.
    assert len(records(sb, "navdata_request")) == 1
