"""The MAVLink link's pieces against reference implementations: the message table
(ids, lengths, CRC_EXTRA, every field's type and offset) against node-mavlink's
mappings, frames both ways through node-mavlink with checksums and signatures, and
SHA-256 against Python's hashlib on random inputs."""

import hashlib
import json
import random

import pytest

import mavlink_gcs

pytestmark = pytest.mark.skipif(not mavlink_gcs.installed(), reason="tests/gcs not installed (npm ci)")


def test_message_table_matches_the_reference_definitions():
    ours = json.loads(mavlink_gcs.probe(["table"]))
    reference = {m["id"]: m for m in json.loads(mavlink_gcs.node(["table"]))}
    assert sorted(m["id"] for m in ours) == sorted(reference)
    for m in ours:
        ref = reference[m["id"]]
        assert (m["name"], m["length"], m["crc_extra"]) == (ref["name"], ref["length"], ref["crc_extra"]), m["name"]
        assert m["fields"] == ref["fields"], m["name"]
        base = [f for f in ref["fields"] if f["extension"]]
        assert m["base_length"] == (base[0]["offset"] if base else ref["length"]), m["name"]


def test_sha256_matches_hashlib_on_random_inputs():
    rng = random.Random(19)
    inputs = [bytes(rng.getrandbits(8) for _ in range(n))
              for n in [0, 1, 55, 56, 63, 64, 65, 119, 120, 128] + [rng.randrange(2000) for _ in range(200)]]
    out = mavlink_gcs.probe(["sha256"], "".join(b.hex() + "\n" for b in inputs)).split()
    assert out == [hashlib.sha256(b).hexdigest() for b in inputs]


def test_frames_built_here_decode_in_the_reference_with_good_checksum_and_signature():
    rng = random.Random(7)
    table = json.loads(mavlink_gcs.probe(["table"]))
    lines, payloads = [], []
    for m in table:
        for i in range(12):
            p = bytearray(rng.getrandbits(8) for _ in range(m["length"]))
            if i % 3 == 0:
                p[m["length"] // 2:] = bytes(m["length"] - m["length"] // 2)  # trailing zeros to cut
            lines.append("%d %s\n" % (m["id"], p.hex()))
            payloads.append((m, bytes(p)))
    key = mavlink_gcs.TEST_KEY.hex()
    frames = mavlink_gcs.probe(["encode", key], "".join(lines)).split()
    decoded = mavlink_gcs.node(["decode", key], "".join(f + "\n" for f in frames)).rstrip("\n").split("\n")
    assert len(decoded) == len(payloads)
    for (m, p), text in zip(payloads, decoded):
        [f] = json.loads(text)
        assert f["id"] == m["id"] and f["crc_ok"] and f["signed"] and f["signature_ok"], (m["name"], f)
        sent = bytes.fromhex(f["bytes"])[10:10 + f["length"]]
        assert sent == (p.rstrip(b"\0") or p[:1])  # trailing zeros cut, one byte kept
        assert sent + bytes(m["length"] - len(sent)) == p


def test_frames_from_the_reference_are_taken_with_their_payload_zero_extended():
    key = mavlink_gcs.TEST_KEY.hex()
    frames = [json.loads(l) for l in mavlink_gcs.node(["frames", "12", key]).splitlines()]
    out = mavlink_gcs.probe(["decode", key], "".join(f["frame"] + "\n" for f in frames)).splitlines()
    assert len(out) == len(frames)
    for f, line in zip(frames, out):
        assert line == "%d %s good" % (f["id"], f["payload"]), f
    # A wrong key, a flipped bit and a cut frame.
    wrong = mavlink_gcs.probe(["decode", "00" * 32], frames[0]["frame"] + "\n").strip()
    assert wrong.endswith(" bad")
    flipped = bytearray.fromhex(frames[5]["frame"])
    flipped[11] ^= 0x10
    cut = frames[5]["frame"][:-4]
    assert mavlink_gcs.probe(["decode", key], flipped.hex() + "\n" + cut + "\n").split() == ["none", "none"]
