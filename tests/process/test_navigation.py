"""Navigation end to end (pilot only): GPS sentences from the RC bridge, the
one-time clock setting through the sandbox's fake `date`, the flight firmware's
GPS fix as the position source, the home point, mode '3' flying to the take-off
point with the autopilot, and the disconnection procedure's climb and return.

The simulated firmware (tools/sim/firmware.py) does not move by itself: a test
"flies" the vehicle by changing the GPS position it reports (`gps latitude ...`).
The autopilot takes a target only with a second-generation firmware and a
maximum tilt of 12 degrees or more, which the RC bridge's C command sets and the
configuration side of the simulator (--config) confirms."""

import math
import re
import struct
import time

import pytest

from firmware_helpers import command, records, start_firmware

from tools.sim.rc_player import nmea_sentence

SECOND_GENERATION = b"2.0.4\n"
LATITUDE, LONGITUDE = 48.2, -1.5


def wgs84_metres_per_degree_latitude(latitude):
    """The meridian's length of a degree at a latitude: the scale the take-off sets."""
    a, f = 6378137.0, 1 / 298.257223563
    e2 = f * (2 - f)
    w = math.sqrt(1 - e2 * math.sin(math.radians(latitude)) ** 2)
    return a * (1 - e2) / w ** 3 * math.pi / 180


METRES_PER_DEGREE_LATITUDE = wgs84_metres_per_degree_latitude(LATITUDE)
KEEP_ALIVE = "ZZZZ"  # a line the program ignores: the bridge is alive, no mode line
STATUS_FRAME = re.compile(rb"\$([0-9A-F]{14})\*\r?\n")

GGA_EXAMPLE = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"


def bits(value):
    """A float as the AT commands carry it: the signed decimal of its bit pattern."""
    return str(struct.unpack("<i", struct.pack("<f", value))[0])


def gga(seconds):
    """The example GGA sentence with its time moved on by `seconds` (and its checksum)."""
    hh, mm, ss = 12, 35, 19 + seconds
    mm, ss = mm + ss // 60, ss % 60
    body = GGA_EXAMPLE[1:GGA_EXAMPLE.index("*")]
    return nmea_sentence(body.replace("123519", "%02d%02d%02d" % (hh + mm // 60, mm % 60, ss), 1))


def rmc(time_of_day, status, ddmmyy):
    return nmea_sentence("GPRMC,%s,%s,4807.038,N,01131.000,E,022.4,084.4,%s,003.1,W,A"
                         % (time_of_day, status, ddmmyy))


def has(sb, text):
    return text in sb.log_texts()


def find(sb, pattern, after=0):
    """(index, text) of the first record matching at or after index `after`."""
    rx = re.compile(pattern)
    for i, text in enumerate(sb.log_texts()):
        if i >= after and rx.search(text):
            return i, text
    return None


def keep_talking(sb, until, timeout=10, line=KEEP_ALIVE, every=0.2):
    """The bridge sends `line` every `every` s until until() gives something."""
    deadline = time.monotonic() + timeout
    while True:
        sb.write_line(line)
        sb.read()
        got = until()
        if got:
            return got
        assert time.monotonic() < deadline, "waited %ss in vain; log: %s" % (timeout, sb.log_texts()[-30:])
        assert sb.poll() is None, "pilot ended: %s" % sb.log_texts()[-30:]
        time.sleep(every)


def fix_level_in_frames(sb):
    """The fix level byte of the last status frame the bridge got, or None."""
    frames = STATUS_FRAME.findall(sb.tty_bytes)
    return int(frames[-1][12:14], 16) if frames else None


def pcmds(sb, since=0.0):
    """(t, [flag, roll, pitch, vertical, yaw]) of every PCMD_MAG the simulator got."""
    return [(r["t"], c[2:7]) for r in records(sb, "at") if r["t"] > since
            for c in r["commands"] if c[0] == "PCMD_MAG"]


def nmea_bridge(make_sandbox, pilot):
    """pilot beside the simulator, its bridge sending the example GGA sentence."""
    sb = make_sandbox(pilot.path, start=False, version=SECOND_GENERATION)
    start_firmware(sb)
    sb.start()
    sb.wait_log(r"^LOOP,1$")
    sb.write_line(GGA_EXAMPLE)
    return sb


def take_nmea(sb):
    """Sends GGA sentences, one second apart in their time, until NMEA is the
    source in use (fix level 2 in the status frames); returns the next number."""
    n = [1]

    def next_gga():
        sb.write_line(gga(n[0]))
        n[0] += 1
        return fix_level_in_frames(sb) == 2

    keep_talking(sb, next_gga, line="Mgps")
    return n[0]


def test_the_example_gga_sentence_is_recorded_and_decoded(pilot, make_sandbox):
    sb = nmea_bridge(make_sandbox, pilot)
    sb.wait_log(r"^NMEA,TTFF,\d+$")  # its first good fix
    assert sb.log_texts().count(GGA_EXAMPLE) == 1
    take_nmea(sb)  # good samples after the first fix make NMEA the source in use


@pytest.mark.parametrize("ddmmyy, day", [("200714", "2014.07.20"), ("221226", "2026.12.22")])
def test_an_rmc_sentence_with_a_valid_fix_sets_the_clock_once(pilot, make_sandbox, ddmmyy, day):
    sb = nmea_bridge(make_sandbox, pilot)
    n = take_nmea(sb)
    # Without a valid fix: no clock and no record; the first valid one sets it.
    sb.write_line(rmc("123519", "V", ddmmyy))
    sb.write_line(rmc("123519", "A", ddmmyy))
    sb.write_line(gga(n))
    done = sb.wait_log(r"^DATE,")[1]
    assert done == 'DATE,"date -s %s-12:35:19","ok"' % day
    sb.write_line(rmc("123520", "A", "210714"))  # taken, but the clock is set once per run
    sb.write_line("Mlast")
    sb.wait_log(r"^Mlast$")
    texts = sb.log_texts()
    assert rmc("123519", "V", ddmmyy) not in texts
    assert rmc("123519", "A", ddmmyy) in texts and rmc("123520", "A", "210714") in texts
    assert sb.date_calls() == [["-s", "%s-12:35:19" % day]]
    assert [t for t in texts if t.startswith("DATE,")] == [done]


def test_the_firmware_fix_is_the_position_the_home_point_takes(pilot, make_sandbox):
    sb = make_sandbox(pilot.path, start=False, version=SECOND_GENERATION)
    sim = start_firmware(sb)
    sb.start()
    sb.wait_log(r"^LOOP,1$")
    keep_talking(sb, lambda: has(sb, "LINK,1"))
    sb.write_line("RX,H")  # no fix yet: only the LEDs say no
    command(sim, "gps latitude %r" % LATITUDE)
    command(sim, "gps longitude %r" % LONGITUDE)
    command(sim, "gps on")

    # The first good sample is the time to first fix; later ones are graded up, make
    # the firmware the position source and then fill the position in use.
    keep_talking(sb, lambda: len([t for t in sb.log_texts() if t.startswith("FLRC,2,")]) >= 3)
    ttff = find(sb, r"^FLRC,")
    assert re.match(r"^FLRC,TTFF,\d+$", ttff[1]), ttff
    assert not find(sb, r"^HOME,")
    keep_talking(sb, lambda: fix_level_in_frames(sb) == 2)
    sb.write_line("RX,H")
    assert sb.wait_log(r"^HOME,")[1] == "HOME,2,48.2000000,-1.5000000"


@pytest.fixture
def airborne(pilot, make_sandbox):
    """pilot beside the configuration-aware simulator with its GPS on, a 14.3 degree
    maximum tilt confirmed, and the vehicle taken off in mode '1' with a good fix."""
    sb = make_sandbox(pilot.path, start=False, version=SECOND_GENERATION)
    sim = start_firmware(sb, "--config", "--gps")
    for line in ("gps latitude %r" % LATITUDE, "gps longitude %r" % LONGITUDE):
        command(sim, line)
    sb.start()
    sb.wait_log(r"^LOOP,1$")
    configured = lambda: any(r["key"] == "general:navdata_options" for r in records(sb, "config"))
    keep_talking(sb, configured, line="RX,0,0,0,0,0", timeout=30)
    sb.write_line("RX,C,,,0.25")
    keep_talking(sb, lambda: find(sb, r"^SPWR,"), line="RX,0,0,0,0,0")
    keep_talking(sb, lambda: fix_level_in_frames(sb) == 2, line="RX,0,0,0,0,0")

    # Take-off with a fix: the local origin and the take-off point are placed there.
    keep_talking(sb, lambda: find(sb, r"^LNPT,"), line="RX,1,0,0,0,0")
    up = find(sb, r"^OICS,")[0]
    assert sb.log_texts()[up:up + 3] == ["OICS,48.2000000,-1.5000000,111194.2,74336.5",
                                         "LNPT,2,48.2000000,-1.5000000", "AIRB,1"]
    return sb, sim


def move_north(sb, sim, metres, step=3.0):
    """Moves the position the simulator reports `metres` north of the take-off point,
    a few metres at a time as a vehicle flies (a jump it could not have flown would be
    refused), each step once the program has the position before it; the bridge keeps
    talking meanwhile."""
    at = 0.0
    while at < metres:
        at = min(metres, at + step)
        command(sim, "gps latitude %r" % (LATITUDE + at / METRES_PER_DEGREE_LATITUDE))
        keep_talking(sb, lambda: find(sb, r"^PPOS,0\.0,%.1f," % at), line="RX,1,0,0,0,0", every=0.1)


def test_mode_3_steers_towards_the_take_off_point(airborne):
    sb, sim = airborne
    move_north(sb, sim, 40.0)
    keep_talking(sb, lambda: find(sb, r"^PPOS,0\.0,40\.0,"), line="RX,1,0,0,0,0")
    sb.write_line("RX,3,0,0,0,0")
    i = find(sb, r"^STGT,") or keep_talking(sb, lambda: find(sb, r"^STGT,"))
    assert sb.log_texts()[i[0] - 1:i[0] + 1] == ["FMOD,3", "STGT,48.2000000,-1.5000000,0.0,0.0"]
    keep_talking(sb, lambda: find(sb, r"^PSQS,6$", i[0]))
    texts = sb.log_texts()
    assert find(sb, r"^PLIN,0\.0,40\.0,0\.0,0\.0,40\.0,5\.0$", i[0]), texts[i[0]:]
    assert find(sb, r"^PLNV,", i[0]) and find(sb, r"^PSQS,2$", i[0]) and find(sb, r"^PSQS,5$", i[0])
    stk = find(sb, r"^PSTK,", i[0])
    assert stk and abs(abs(float(stk[1].split(",")[2])) - 180.0) < 0.1, stk  # straight south

    # The simulator sees the steering: flag 1 with a pitch backwards (south, nose north).
    since = time.monotonic()
    steered = keep_talking(sb, lambda: [v for _, v in pcmds(sb, since) if v[0] == "1"])
    pitch, vertical, yaw = steered[-1][2:]
    assert struct.unpack("<f", struct.pack("<i", int(pitch)))[0] > 0.0, steered[-1]
    assert vertical == "0" and yaw == "0"


def test_command_d_far_from_home_climbs_then_returns_in_mode_3(airborne):
    sb, sim = airborne
    move_north(sb, sim, 80.0)
    keep_talking(sb, lambda: find(sb, r"^PPOS,0\.0,80\.0,.*,80\.0$"), line="RX,1,0,0,0,0")
    sb.write_line("RX,D")
    target = keep_talking(sb, lambda: find(sb, r"^STGT,"), timeout=10)
    assert target[1] == "STGT,48.2000000,-1.5000000,0.0,0.0"
    assert not find(sb, r"^DISC,LAND")
    since = time.monotonic()
    keep_talking(sb, lambda: [v for _, v in pcmds(sb, since) if v[0] == "1"])

    # The hold of one second, then the climb: holding position (flag 0) with the
    # vertical value 0.5 for three seconds, then the return in mode '3'.
    lines = sb.log_lines()
    alarm_ms = next(ms for ms, text in lines if text == "DISC,ALRM,1")
    climb = "PCMD_MAG=,0,0,0,%s,0,0,0" % bits(0.5)
    climbing = [ms for ms, text in lines if text == climb]
    assert climbing, [text for _, text in lines if text.startswith("PCMD")][-40:]
    assert 950 <= climbing[0] - alarm_ms <= 1250, (alarm_ms, climbing[0])
    assert 2850 <= climbing[-1] - climbing[0] <= 3000, climbing
    after = [text for ms, text in lines if ms > climbing[-1] and text.startswith("PCMD_MAG=")]
    assert after and all(text.split(",")[4] == "0" for text in after), after[:5]
    assert any(text.startswith("PCMD_MAG=,1,") for text in after), after[:5]
    # The steering starts with the line set-up, a step or two before the line is followed.
    keep_talking(sb, lambda: find(sb, r"^PSQS,6$", target[0]))
    seq = [text for text in sb.log_texts()[target[0]:] if text.startswith("PSQS,")]
    assert seq[:3] == ["PSQS,2", "PSQS,5", "PSQS,6"], seq

    # The simulator got the same: the climb, then steering with flag 1.
    got = [v for _, v in pcmds(sb)]
    assert ["0", "0", "0", bits(0.5), "0"] in got
    assert any(v[0] == "1" and (v[1], v[2]) != ("0", "0") and v[3] == "0" for v in got)
