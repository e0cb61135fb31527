"""The flight firmware's own GPS fix end to end (pilot only): the simulated
firmware sends a GPS option in its navdata, pilot takes it as a position source
(FLRC records and the time to first fix) and, once the fix is good, a take-off
sets the local origin and the take-off point there, a landing the touchdown
point."""

import re
import time

from firmware_helpers import command, start_firmware, wait_record

LATITUDE, LONGITUDE = "48.2000000", "-1.5000000"
FLRC = r"^FLRC,%d,\d{6}\.\d{3},9,0\.8,%s,%s,312\.5$"


def index_of(texts, pattern, start=0):
    rx = re.compile(pattern)
    for i in range(start, len(texts)):
        if rx.search(texts[i]):
            return i
    raise AssertionError("no record matching %r after %d in %s" % (pattern, start, texts))


def wait_matching(sb, pattern, n, timeout=5):
    """Waits until n records of the event log match; returns the log's texts."""
    rx = re.compile(pattern)
    deadline = time.monotonic() + timeout
    while True:
        texts = sb.log_texts()
        if len([t for t in texts if rx.search(t)]) >= n:
            return texts
        assert time.monotonic() < deadline, "fewer than %d records matching %r in %s" % (n, pattern, texts)
        assert sb.poll() is None, "pilot ended: %s" % texts
        time.sleep(0.02)


def test_firmware_fix_places_the_takeoff_and_the_touchdown(pilot, make_sandbox):
    sb = make_sandbox(pilot.path, start=False)
    sim = start_firmware(sb, "--gps")
    for line in ("gps latitude 48.2", "gps longitude -1.5", "gps altitude 312.5", "gps hdop 0.8",
                 "gps satellites 9"):
        command(sim, line)
    wait_record(sb, lambda r: r["event"] == "gps_option" and "satellites" in r)
    sb.start()

    # The first good sample gives the time to first fix and counts as level 1; the
    # ones after it are graded up, make the firmware the position source and, from
    # the next one on, the position in use.
    texts = wait_matching(sb, FLRC % (2, LATITUDE, LONGITUDE), 3)
    ttff = index_of(texts, r"^FLRC,TTFF,\d+$")
    assert re.match(FLRC % (1, LATITUDE, LONGITUDE), texts[ttff + 1]), texts[ttff:ttff + 2]
    assert index_of(texts, r"^FLRC,") == ttff

    command(sim, "set 0")  # up; with no take-off request from pilot it lands again
    texts = wait_matching(sb, r"^TDPT,", 1)
    up = index_of(texts, r"^OICS,")
    assert texts[up:up + 3] == [
        "OICS,%s,%s,111194.2,74336.5" % (LATITUDE, LONGITUDE),
        "LNPT,2,%s,%s" % (LATITUDE, LONGITUDE),
        "AIRB,1",
    ]
    down = index_of(texts, r"^TDPT,", up)
    assert texts[down:down + 2] == ["TDPT,2,%s,%s" % (LATITUDE, LONGITUDE), "AIRB,0"]
    assert sb.poll() is None
