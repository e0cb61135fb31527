"""The flight firmware simulator on its own, in a sandbox's network namespace with
no program running: the navdata it streams, its commands, and REF following."""

import json
import os
import textwrap

import pytest

from firmware_helpers import PYTHON, command, start_firmware, wait_record
from tools import python_command

# Runs inside the namespace: asks for navdata, optionally sends AT datagrams, and
# prints one JSON line per navdata datagram received.
PROBE = textwrap.dedent("""
    import json, socket, struct, sys, time
    from tools.sim import firmware
    seconds, at_texts = float(sys.argv[1]), sys.argv[2:]
    nav = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    nav.bind(("127.0.0.1", 0))
    nav.settimeout(0.05)
    nav.sendto(struct.pack("<i", 1), ("127.0.0.1", firmware.NAVDATA_PORT))
    at = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for text in at_texts:
        at.sendto(text.encode().replace(b"\\\\r", b"\\r"), ("127.0.0.1", firmware.AT_PORT))
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            data = nav.recv(4096)
        except socket.timeout:
            continue
        tags = []
        at_ = 16
        while at_ + 4 <= len(data):
            tag, size = struct.unpack_from("<HH", data, at_)
            tags.append([tag, size])
            if size < 4:
                break
            at_ += size
        print(json.dumps({"t": time.monotonic(), "size": len(data),
                          "state": struct.unpack_from("<I", data, 4)[0],
                          "checksum_ok": firmware.navdata_checksum(data[:-8]) ==
                                         struct.unpack_from("<I", data, len(data) - 4)[0],
                          "tags": tags}))
""")


def probe(sb, seconds, *at_texts):
    r = sb.run(python_command("-c", PROBE, str(seconds)) + list(at_texts), timeout=seconds + 10)
    assert r.returncode == 0, r.stderr
    return [json.loads(line) for line in r.stdout.splitlines()]


@pytest.fixture
def sb(make_sandbox):
    # Only the namespaces are wanted; no program is started in them.
    return make_sandbox(os.path.realpath(PYTHON), start=False)


def test_streams_well_formed_navdata_at_the_chosen_rate(sb):
    start_firmware(sb)
    got = probe(sb, 1.0)
    assert 11 <= len(got) <= 17, len(got)  # 15 per second
    for d in got:
        assert d["checksum_ok"] and d["size"] == 16 + 148 + 32 + 8
        assert d["tags"] == [[0, 148], [25, 32], [0xFFFF, 8]]
    request = wait_record(sb, lambda r: r["event"] == "navdata_request")
    assert request["value"] == 1 and request["from"].startswith("127.0.0.1:")


def test_fast_rate_pause_resume_and_state_bits(sb):
    sim = start_firmware(sb, "--fast")
    assert len(probe(sb, 0.5)) >= 70  # 200 per second, with room for a slow machine
    command(sim, "set 31")
    command(sim, "set 30")
    command(sim, "pause")
    paused = wait_record(sb, lambda r: r["event"] == "paused")
    assert probe(sb, 0.3) == []
    command(sim, "resume")
    got = probe(sb, 0.3)
    assert got and all(d["state"] == 0xC0000000 for d in got)
    assert paused["last_sent"] is not None


def test_ref_take_off_bit_raises_and_lowers_the_flying_bit(sb):
    start_firmware(sb, "--takeoff-delay", "0.2")
    got = probe(sb, 1.0, "AT*REF=1,290718208\\r")
    flying = [d["state"] & 1 for d in got]
    assert flying[0] == 0 and flying[-1] == 1
    took_off = wait_record(sb, lambda r: r["event"] == "state" and r["why"] == "takeoff")
    ref = wait_record(sb, lambda r: r["event"] == "at")
    assert ref["commands"] == [["REF", "1", "290718208"]]
    assert 0.15 <= took_off["t"] - ref["t"] <= 0.5
    got = probe(sb, 1.0, "AT*REF=2,290717696\\rAT*COMWDG=3\\r")
    assert got[-1]["state"] & 1 == 0
