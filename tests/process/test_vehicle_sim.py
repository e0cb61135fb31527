"""The simulated vehicle and the RC bridge player's sentences on their own: the
flight model's answers to REF and PCMD, the GPS option layout, the NMEA
sentences the bridge sends, and, in a sandbox's network namespace, the
firmware's handling of sequence numbers and its watchdog bit."""

import json
import math
import os
import struct
import textwrap
import time

import pytest

from conftest import REPO_ROOT
from firmware_helpers import PYTHON


from tools import module_command
from tools.sim import rc_player, vehicle

REF_FLY = vehicle.fw.REF_BASE | vehicle.fw.REF_TAKEOFF_BIT
REF_LAND = vehicle.fw.REF_BASE
REF_EMERGENCY = vehicle.fw.REF_BASE | vehicle.REF_EMERGENCY_BIT


def flying_model(heading=0.0):
    m = vehicle.VehicleModel(vehicle.Settings(), heading_deg=heading)
    m.set_ref(REF_FLY)
    fly(m, 3.0, (0, 0, 0, 0, 0))
    assert m.phase == "flying" and m.flying
    return m


def fly(m, seconds, command):
    """Commands at the navdata rate, as the program sends them."""
    for _ in range(int(seconds * 15)):
        if command is not None:
            m.set_command(*command)
        m.advance(1 / 15)


def test_take_off_needs_the_take_off_bit_and_landing_follows_its_absence():
    m = vehicle.VehicleModel(vehicle.Settings())
    m.set_ref(REF_LAND)
    fly(m, 1.0, None)
    assert m.phase == "landed" and not m.flying and m.alt == 0.0
    m.set_ref(REF_FLY)
    fly(m, 0.2, None)
    assert m.phase == "takeoff" and not m.flying  # the motors spin up first
    fly(m, 2.5, None)
    assert m.phase == "flying" and m.alt >= vehicle.TAKEOFF_HEIGHT
    m.set_ref(REF_LAND)
    fly(m, 4.0, (0, 0, 0, 0, 0))
    assert m.phase == "landed" and m.alt == 0.0 and not m.flying


@pytest.mark.parametrize("heading, command, east, north", [
    (0.0, (1, 0.0, -0.5, 0.0, 0.0), 0.0, 1.0),     # pitch down: forward, the nose north
    (90.0, (1, 0.0, -0.5, 0.0, 0.0), 1.0, 0.0),    # the nose east
    (0.0, (1, 0.5, 0.0, 0.0, 0.0), 1.0, 0.0),      # roll right
    (180.0, (1, 0.0, 0.5, 0.0, 0.0), 0.0, 1.0),    # pitch up with the nose south: north
])
def test_tilts_accelerate_in_the_body_frame_to_a_drag_limited_speed(heading, command, east, north):
    m = flying_model(heading)
    fly(m, 12.0, command)
    speed = math.hypot(m.ve, m.vn)
    expected = vehicle.G * math.tan(0.5 * 0.25) / vehicle.DRAG
    assert abs(speed - expected) < 0.05 * expected, (speed, expected)
    assert abs(m.ve / speed - east) < 0.02 and abs(m.vn / speed - north) < 0.02


def test_hover_flag_brakes_and_holds_its_place_against_wind():
    m = flying_model()
    fly(m, 6.0, (1, 0.0, -1.0, 0.0, 0.0))
    fly(m, 4.0, (0, 0.0, 0.0, 0.0, 0.0))
    anchor = (m.east, m.north)
    m.wind = (1.0, 0.0)
    fly(m, 20.0, (0, 0.0, 0.0, 0.0, 0.0))
    assert math.hypot(m.east - anchor[0], m.north - anchor[1]) < 2.0
    assert math.hypot(m.ve, m.vn) < 0.05


def test_vertical_and_yaw_values_are_fractions_of_their_limits():
    m = flying_model()
    m.settings.apply("control:control_vz_max", "2000")
    start, heading = m.alt, m.heading
    fly(m, 3.0, (0, 0.0, 0.0, 0.5, 0.2))
    assert abs((m.alt - start) - 3.0) < 0.4                 # about 1 m/s after the lag
    assert abs(m.heading - heading - 0.2 * 3.0 * 3.0) < 0.05  # 0.2 of 3 rad/s for 3 s


def test_a_rising_emergency_bit_cuts_the_motors_and_a_second_one_resets():
    m = flying_model()
    m.set_ref(REF_EMERGENCY)
    fly(m, 0.1, None)
    assert m.emergency and not m.flying and m.phase == "emergency"
    m.set_ref(REF_EMERGENCY)   # the bit held: no second toggle
    fly(m, 2.0, None)
    assert m.emergency and m.alt == 0.0
    m.set_ref(REF_LAND)
    m.set_ref(REF_EMERGENCY)
    assert not m.emergency and m.phase == "landed"


def test_gps_noise_repeats_with_its_seed_and_the_first_fix_comes_late():
    def fixes(seed):
        r = vehicle.GpsReceiver(vehicle.random.Random(seed), fix_after=1.0)
        return [r.fix(0.2 * i, 0.0, 0.0, 0.0, 33.0, -112.0) for i in range(40)]
    a, b, c = fixes(5), fixes(5), fixes(6)
    assert a == b and a != c
    assert not a[0]["valid"] and a[0]["quality"] == 0 and a[-1]["valid"]
    per_lat, per_lon = vehicle.metres_per_degree(33.0)
    spread = max(math.hypot((f["lat"] - 33.0) * per_lat, (f["lon"] + 112.0) * per_lon) for f in a)
    assert 0.05 < spread < 3.0
    assert len({f["time_of_day"] for f in a}) == 40


def test_gps_option_layout():
    fix = {"lat": 33.5, "lon": -112.25, "alt": 340.5, "hdop": 0.9, "satellites": 9, "valid": True,
           "time_of_day": 45319000, "quality": 1}
    data = vehicle.gps_option(fix, True)
    assert len(data) == 216 and struct.unpack_from("<HH", data, 0) == (27, 216)
    assert struct.unpack_from("<dddd", data, 4) == (33.5, -112.25, 340.5, 0.9)
    assert struct.unpack_from("<I", data, 36)[0] == 1           # fix status: quality 1
    assert struct.unpack_from("<I", data, 144)[0] == 45319000   # time stamp
    assert struct.unpack_from("<I", data, 168)[0] == 9          # satellites
    assert struct.unpack_from("<i", data, 196)[0] == 1          # data present
    empty = vehicle.gps_option(fix, False)
    assert struct.unpack_from("<i", empty, 196)[0] == 0 and empty[4:] == bytes(212)


def nmea_fields(sentence):
    body, checksum = sentence[1:].split("*")
    x = 0
    for ch in body.encode():
        x ^= ch
    assert "%02X" % x == checksum, sentence
    return body.split(",")


def degrees(text, hemisphere):
    head, minutes = text.split(".")
    value = int(head[:-2]) + float(head[-2:] + "." + minutes) / 60.0
    return -value if hemisphere in "SW" else value


def test_bridge_sentences_carry_the_fix_with_valid_checksums():
    fix = {"lat": -33.4484123, "lon": -112.0740456, "alt": 331.2, "hdop": 0.9, "satellites": 9,
           "quality": 1, "valid": True, "time_of_day": 45319200, "speed": 2.0, "course": 90.0}
    gga = nmea_fields(rc_player.gga(fix))
    assert len(gga) == 15 and gga[0] == "GPGGA" and gga[1] == "123519.20"
    assert abs(degrees(gga[2], gga[3]) - fix["lat"]) < 2e-7 and gga[3] == "S"
    assert abs(degrees(gga[4], gga[5]) - fix["lon"]) < 2e-7 and gga[5] == "W"
    assert gga[6:10] == ["1", "09", "0.9", "331.2"]
    rmc = nmea_fields(rc_player.rmc(fix))
    assert len(rmc) == 13 and rmc[2] == "A" and rmc[9] == rc_player.RMC_DATE
    no_fix = dict(fix, valid=False, quality=0)
    assert nmea_fields(rc_player.gga(no_fix))[2:7] == ["", "", "", "", "0"]
    assert nmea_fields(rc_player.rmc(no_fix))[2] == "V"
    assert all(len(s) <= 127 for s in (rc_player.gga(fix), rc_player.rmc(fix)))


def test_scenario_files_parse():
    folder = os.path.join(REPO_ROOT, "scenarios")
    names = sorted(n for n in os.listdir(folder) if n.endswith(".txt"))
    assert names
    for name in names:
        rc_player.load_scenario(os.path.join(folder, name))
    with pytest.raises(rc_player.ScenarioError, match="line 2"):
        rc_player.parse_scenario("0 sticks 1 0 0 0 0\n1 sticks 5 0 0 0 0\n")


# Inside the namespace: the vehicle's AT port and navdata, with commands out of order.
PROBE = textwrap.dedent("""
    import json, socket, struct, sys, time
    at = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    nav = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    nav.bind(("127.0.0.1", 0))
    nav.settimeout(0.1)
    nav.sendto(struct.pack("<i", 1), ("127.0.0.1", 5554))
    def send(text):
        at.sendto(text.encode(), ("127.0.0.1", 5556))
    def state():
        nav.setblocking(False)
        try:
            while True:
                nav.recv(4096)             # what queued up while we slept
        except BlockingIOError:
            pass
        nav.settimeout(1.0)
        return struct.unpack_from("<I", nav.recv(4096), 4)[0]
    send("AT*REF=5,290718208\\r")
    send("AT*REF=4,290717696\\r")          # older than the last one: dropped
    time.sleep(1.0)
    flying = state()
    time.sleep(3.0)                       # nothing sent for longer than the watchdog's 2 s
    quiet = state()
    send("AT*COMWDG=1\\r")                # number 1 always starts again
    time.sleep(0.3)
    print(json.dumps([flying, quiet, state()]))
""")


def test_firmware_takes_commands_in_sequence_and_raises_its_watchdog(make_sandbox):
    sb = make_sandbox(os.path.realpath(PYTHON), start=False)
    sb.spawn(module_command("tools.sim.vehicle") + ["--record", "/tmp/vehicle.jsonl",
              "--watchdog", "2"])  # a margin over the probe's first second, for a loaded machine
    deadline = time.monotonic() + 5
    while not (sb.exists("/tmp/vehicle.jsonl") and b'"ready"' in sb.file("/tmp/vehicle.jsonl")):
        assert time.monotonic() < deadline, "the vehicle simulator did not start"
        time.sleep(0.05)
    r = sb.run([PYTHON, "-c", PROBE], timeout=20)
    assert r.returncode == 0, r.stderr
    flying, quiet, after = json.loads(r.stdout)
    assert flying & 1 and not flying & 1 << 30
    assert quiet & 1 << 30
    assert not after & 1 << 30 and after & 1
    records = [json.loads(l) for l in sb.file("/tmp/vehicle.jsonl").decode().splitlines()]
    assert [(x["name"], x["seq"]) for x in records if x["event"] == "stale_command"] == [("REF", 4)]
