#!/usr/bin/python3
"""Simulated vehicle: a small flight model behind the flight-firmware simulator.

VehicleFirmware extends the flight firmware of firmware.py (the ports, the
navdata stream), holding its configuration side (the CONFIG/CTRL
acknowledgement handshake, the control answers), with a vehicle that flies
the AT commands it is sent:

- REF: the take-off bit (bit 9) takes off from the ground (motors spin up,
  climb to about a metre, then the piloting commands are flown); without it a
  flying vehicle lands.  A rising emergency bit (bit 8) cuts the motors (the
  vehicle falls, state bit 31) and, once on the ground in that state, resets
  the emergency.
- PCMD and PCMD_MAG: flag 0 hovers and holds the position where the hover
  began (against wind and drift); flag 1 takes roll and pitch as tilts, a
  fraction of control:euler_angle_max, which accelerate the vehicle in its
  body frame (roll right, pitch nose down forward) against a linear drag.
  The vertical value is a fraction of control:control_vz_max, yaw a fraction
  of control:control_yaw per second.  The attitude and the vertical speed
  follow their commands with a short lag.
- Commands are taken in sequence-number order (a number not above the last
  one is dropped, 1 always starts again), as the firmware does.
- State word: flying bit 0, acknowledgement bit 6 (the configuration side), watchdog
  bit 30 once no AT command has come for --watchdog seconds after the stream
  started (COMWDG clears it; while it is set the vehicle hovers), emergency
  bit 31.
- Navdata: the demo option (control state, battery, pitch, roll, heading,
  altitude, body speeds forward and right), option 25 and the GPS option
  (tag 27, 216 bytes) with a noisy fix from a 5 Hz receiver: position,
  altitude, hdop, fix status, satellites, time stamp and data present.  With
  --gps bridge or none the option carries no data (data present 0); with
  bridge the fixes are only recorded, for the RC bridge player to pass on as
  NMEA sentences.
- Battery drain on the ground and more in the air.
- The control port's configuration text (CTRL mode 4) is made from the
  vehicle's own settings: control:euler_angle_max = 0.25 and the rest.

Everything random (the GPS noise, the satellites) comes from one generator
seeded with --seed, drawn once per GPS epoch, so a seed gives the same noise.

More records (JSON lines like the base class):

    pose      10 per second: east, north, alt (metres from the start point),
              heading (degrees), speed (m/s), vx, vy (body, m/s), lat, lon,
              phase, battery, wind
    phase     "phase" (landed, takeoff, flying, landing, emergency), "from",
              east, north, alt, lat, lon
    gps       every epoch: lat, lon, alt, hdop, satellites, quality, time_of_day
              (ms), valid
    pcmd      a change of the piloting command: flag, roll, pitch, vertical, yaw
    stale_command  a command dropped for its sequence number
    watchdog  "on" true/false

The air and the sensors, all seeded from --seed (a generator of their own, so
that the GPS noise of a seed stays as it was without them):

- steady wind (--wind) with gusts (--gust: the wind grows by up to this share
  in gusts of a few seconds) and turbulence (--turbulence: a random speed of
  this spread, changing over about a second);
- drag against the air, linear and quadratic in the air speed (--drag);
- GPS error as a random walk within about +-(--gps-walk) metres (a spread
  of half that on each axis, changing over some 20 s, instead of the small
  default bias), at --gps-rate fixes per second;
- a compass error (--compass degrees: the heading in navdata is off by a fixed
  angle of up to this size);
- a hover that drifts slowly (--hover-drift m/s: the place a hover holds
  creeps in a slowly turning direction).

More commands on standard input:

    wind EAST NORTH     wind speed in m/s (the vehicle drifts with it)
    battery PERCENT
    glitch PERCENT      the next navdata datagram alone shows this battery level
    drain PERCENT       more drain, percent per second while flying (a tired battery)
    emergency           the vehicle cuts its motors by itself
    gps on | off        the receiver has a fix / loses it (quality 0, RMC status V)
    gps jump EAST NORTH its positions are off by this many metres (multipath; 0 0 ends it)
    gps silent | talk   the receiver stops sending anything / starts again
    compass DEGREES     the heading in navdata is off by exactly this angle from now on
    push EAST NORTH     adds a velocity change in m/s (a gust)
"""

import argparse
import math
import random
import signal
import struct
import sys
import time

from tools.sim import firmware as fw

G = 9.80665
STEP = 0.01                  # seconds per integration step
POSE_PERIOD = 0.1
GPS_PERIOD = 0.2             # a 5 Hz receiver
ATTITUDE_LAG = 0.15          # seconds: tilt follows its command
VERTICAL_LAG = 0.25
DRAG = 0.45                  # per second: 0.25 rad of tilt gives about 5.6 m/s
TAKEOFF_SPIN_UP = 0.3        # seconds from the REF to the flying bit
TAKEOFF_HEIGHT = 0.9         # metres, the hover height after take-off
TAKEOFF_SPEED = 0.8          # m/s
LANDING_SPEED = 0.6          # m/s
FLYING_FLOOR = 0.2           # metres: the lowest a flying vehicle goes
COMMAND_HOLD = 0.5           # seconds a piloting command lasts without a new one
HOLD_KP = 0.35               # position hold: acceleration per metre off the anchor
HOLD_KV = 1.2                # and per m/s of speed
HOLD_KI = 0.3                # per second: the hover's trim against the wind
HOLD_SPEED = 0.3             # m/s: below this a braking hover takes its anchor
REF_EMERGENCY_BIT = 1 << 8

START_LAT = 33.4484          # degrees
START_LON = -112.0740
GROUND_ELEVATION = 331.0     # metres above the geoid
START_TIME_OF_DAY = (12 * 3600 + 34 * 60) * 1000   # the receiver's clock at start, ms

GPS_OPTION_TAG, GPS_OPTION_SIZE = 27, 216

# Control states of the demo option (major state in the upper 16 bits).
CTRL_LANDED, CTRL_FLYING, CTRL_HOVERING, CTRL_TAKEOFF, CTRL_LANDING = 2, 3, 4, 6, 8


def metres_per_degree(lat):
    """(north metres per degree of latitude, east metres per degree of longitude)."""
    p = math.radians(lat)
    return (111132.92 - 559.82 * math.cos(2 * p) + 1.175 * math.cos(4 * p),
            111412.84 * math.cos(p) - 93.5 * math.cos(3 * p))


def float_of_bits(text):
    """AT float argument: the signed decimal of the float's bit pattern."""
    return struct.unpack("<f", struct.pack("<i", int(text)))[0]


def clamp(v, low, high):
    return low if v < low else high if v > high else v


class Settings:
    """The firmware settings the flight depends on, as CONFIG sets them."""

    def __init__(self):
        self.euler_angle_max = 0.25     # radians
        self.control_vz_max = 1000.0    # mm/s
        self.control_yaw = 3.0          # rad/s
        self.altitude_max = 20000.0     # mm
        self.outdoor = "TRUE"
        self.flight_without_shell = "FALSE"

    def apply(self, key, value):
        """True when the key is one of the flight settings."""
        numbers = {"control:euler_angle_max": ("euler_angle_max", 0.0, 0.52),
                   "control:control_vz_max": ("control_vz_max", 200.0, 2000.0),
                   "control:control_yaw": ("control_yaw", 0.7, 6.11),
                   "control:altitude_max": ("altitude_max", 500.0, 100000.0)}
        if key in numbers:
            name, low, high = numbers[key]
            try:
                setattr(self, name, clamp(float(value), low, high))
            except ValueError:
                return False
            return True
        if key in ("control:outdoor", "control:flight_without_shell"):
            setattr(self, key.split(":")[1], value)
            return True
        return False

    def config_text(self):
        """The configuration text of CTRL mode 4: CR LF line ends, NUL at the end."""
        lines = [
            "general:num_version_config = 1",
            "general:num_version_mb = 34",
            "general:num_version_soft = 2.0.4",
            "general:navdata_demo = TRUE",
            "general:navdata_options = 167772161",
            "control:accs_offset = { -2.0e+03 2.0e+03 2.0e+03 }",
            "control:control_level = 0",
            "control:euler_angle_max = %g" % self.euler_angle_max,
            "control:altitude_max = %d" % self.altitude_max,
            "control:altitude_min = 50",
            "control:control_vz_max = %d" % self.control_vz_max,
            "control:control_yaw = %g" % self.control_yaw,
            "control:outdoor = %s" % self.outdoor,
            "control:flight_without_shell = %s" % self.flight_without_shell,
            "control:flying_mode = 0",
            "control:hovering_range = 1000",
            "gps:latitude = %.7f" % START_LAT,
            "gps:longitude = %.7f" % START_LON,
            "video:codec_fps = 30",
            "video:video_codec = 129",
            "video:max_bitrate = 4000",
            "detect:detect_type = 3",
            "custom:application_desc = Default\tapplication configuration",
        ]
        return ("\r\n".join(lines) + "\r\n").encode() + b"\0"


class GpsReceiver:
    """A 5 Hz receiver: white noise on a slowly wandering bias, a fix after a while."""

    def __init__(self, rng, fix_after=2.0, noise=0.25, bias=0.5, bias_time=30.0, period=GPS_PERIOD):
        self.rng = rng
        self.period = period
        self.fix_after = fix_after
        self.noise = noise
        self.bias_sigma = bias
        self.bias_time = bias_time
        self.bias = [0.0, 0.0]
        self.powered = True
        self.silent = False           # sends nothing at all
        self.jump = (0.0, 0.0)        # metres east, north added to every position
        self.epoch = 0

    def fix(self, t, east, north, alt, start_lat, start_lon):
        """The fix of the next epoch at simulated time t (seconds since start)."""
        self.epoch += 1
        rng = self.rng
        a = math.exp(-self.period / self.bias_time)
        spread = self.bias_sigma * math.sqrt(1 - a * a)
        self.bias = [a * b + rng.gauss(0.0, spread) for b in self.bias]
        e = east + self.bias[0] + rng.gauss(0.0, self.noise) + self.jump[0]
        n = north + self.bias[1] + rng.gauss(0.0, self.noise) + self.jump[1]
        satellites = 8 + rng.randrange(4)
        hdop = round(0.8 + 0.4 * rng.random(), 2)
        valid = self.powered and t >= self.fix_after
        per_lat, per_lon = metres_per_degree(start_lat)
        return {
            "lat": start_lat + n / per_lat, "lon": start_lon + e / per_lon,
            "alt": GROUND_ELEVATION + alt + rng.gauss(0.0, 0.4),
            "hdop": hdop if valid else 99.9, "satellites": satellites if valid else 3,
            "quality": 1 if valid else 0, "valid": valid,
            "time_of_day": (START_TIME_OF_DAY + self.epoch * int(round(self.period * 1000))) % 86400000,
        }


class Air:
    """Steady wind, gusts and turbulence; speeds in m/s east and north."""

    def __init__(self, rng, wind=(0.0, 0.0), gust=0.0, turbulence=0.0):
        self.rng = rng
        self.steady = tuple(wind)
        self.gust = gust
        self.turbulence = turbulence
        self.gust_at = self.gust_len = 0.0
        self.next_gust = rng.uniform(2.0, 8.0)
        self.gust_size = 0.0
        self.turb = [0.0, 0.0]

    def set_steady(self, wind):
        self.steady = tuple(wind)

    def at(self, t, h):
        """The wind at time t, advancing the turbulence by h seconds."""
        if self.gust > 0.0 and t >= self.next_gust:
            self.gust_at, self.gust_len = t, self.rng.uniform(2.0, 6.0)
            self.gust_size = self.gust * self.rng.uniform(0.6, 1.0)
            self.next_gust = t + self.gust_len + self.rng.uniform(3.0, 12.0)
        share = 0.0
        if self.gust_len > 0.0 and t < self.gust_at + self.gust_len:
            share = self.gust_size * 0.5 * (1 - math.cos(2 * math.pi * (t - self.gust_at) / self.gust_len))
        if self.turbulence > 0.0:
            tau = 1.0
            a = math.exp(-h / tau)
            spread = self.turbulence * math.sqrt(1 - a * a)
            self.turb = [a * v + self.rng.gauss(0.0, spread) for v in self.turb]
        e, n = self.steady
        return e * (1 + share) + self.turb[0], n * (1 + share) + self.turb[1]


class VehicleModel:
    """The flight: phases, attitude, velocity and position in a flat local frame.

    Position: east and north metres from the start point, altitude above it.
    Heading: radians clockwise from north.  Body speeds: forward and right."""

    def __init__(self, settings, heading_deg=0.0, battery=86.0, air=None, drag=(DRAG, 0.0),
                 hover_drift=0.0, rng=None):
        self.settings = settings
        self.air = air or Air(random.Random(0))
        self.drag = drag
        self.hover_drift = hover_drift
        self.drift_angle = (rng or random.Random(0)).uniform(0, 2 * math.pi)
        self.drift_rng = rng or random.Random(0)
        self.phase = "landed"
        self.phase_since = 0.0
        self.east = self.north = self.alt = 0.0
        self.ve = self.vn = self.vz = 0.0
        self.heading = math.radians(heading_deg)
        self.roll = self.pitch = 0.0          # actual tilts, radians
        self.battery = float(battery)
        self.extra_drain = 0.0                # percent per second while flying, "drain" command
        self.wind = (0.0, 0.0)
        self.takeoff_wanted = False
        self.ref_emergency = False
        self.emergency = False
        self.command = None                   # (flag, roll, pitch, vertical, yaw)
        self.command_t = None
        self.anchor = None                    # position held by a hover
        self.trim = (0.0, 0.0)                # m/s^2 the hover adds against the wind
        self.watchdog = False
        self.t = 0.0
        self.events = []                      # phase changes for the records

    # -- inputs

    def set_ref(self, value):
        emergency_bit = bool(value & REF_EMERGENCY_BIT)
        if emergency_bit and not self.ref_emergency:   # a rising emergency bit toggles
            if self.emergency:
                if self.alt <= 0.0:
                    self.emergency = False
                    self.set_phase("landed", "emergency reset")
            else:
                self.emergency = True
                self.set_phase("emergency", "REF emergency bit")
        self.ref_emergency = emergency_bit
        self.takeoff_wanted = bool(value & fw.REF_TAKEOFF_BIT)

    def set_command(self, flag, roll, pitch, vertical, yaw):
        self.command = (flag, roll, pitch, vertical, yaw)
        self.command_t = self.t

    def cut_motors(self, why):
        if not self.emergency:
            self.emergency = True
            self.set_phase("emergency", why)

    def set_phase(self, phase, why):
        if phase != self.phase:
            self.events.append((phase, self.phase, why))
            self.phase = phase
            self.phase_since = self.t
            self.anchor = None

    # -- outputs

    @property
    def flying(self):
        """The flying bit: up from the spin-up of a take-off until touchdown."""
        return self.phase in ("flying", "landing") or (
            self.phase == "takeoff" and self.t - self.phase_since >= TAKEOFF_SPIN_UP)

    def body_speeds(self):
        s, c = math.sin(self.heading), math.cos(self.heading)
        return self.ve * s + self.vn * c, self.ve * c - self.vn * s

    def control_state(self):
        major = {"landed": CTRL_LANDED, "takeoff": CTRL_TAKEOFF, "landing": CTRL_LANDING,
                 "emergency": CTRL_LANDED}.get(self.phase)
        if major is None:
            major = CTRL_HOVERING if self.hovering() else CTRL_FLYING
        return major << 16

    def hovering(self):
        c = self.current_command()
        return c is None or c[0] & 1 == 0

    def current_command(self):
        if self.watchdog or self.command_t is None or self.t - self.command_t > COMMAND_HOLD:
            return None
        return self.command

    # -- time

    def advance(self, dt):
        while dt > 1e-9:
            h = min(STEP, dt)
            self.step(h)
            dt -= h

    def step(self, h):
        self.t += h
        self.wind = self.air.at(self.t, h)
        if self.phase == "landed":
            self.ve = self.vn = self.vz = 0.0
            self.roll = self.pitch = 0.0
            if self.takeoff_wanted and not self.emergency and self.battery > 1.0:
                self.set_phase("takeoff", "REF take-off bit")
        elif self.phase == "emergency":
            self.fall(h)
        else:
            self.fly(h)
        self.drain(h)

    def fall(self, h):
        self.roll = self.pitch = 0.0
        if self.alt > 0.0:
            self.vz -= G * h
            self.alt = max(0.0, self.alt + self.vz * h)
            self.move(h, 0.0, 0.0)
        if self.alt <= 0.0:
            self.ve = self.vn = self.vz = 0.0

    def fly(self, h):
        s = self.settings
        if self.phase == "takeoff":
            if self.t - self.phase_since < TAKEOFF_SPIN_UP:
                return
            self.hold_tilts(h, 0.5)
            self.vz = TAKEOFF_SPEED
            if self.alt >= TAKEOFF_HEIGHT:
                self.set_phase("flying", "take-off height")
            if not self.takeoff_wanted:
                self.set_phase("landing", "REF without take-off bit")
        elif self.phase == "landing":
            if self.takeoff_wanted:
                self.set_phase("flying", "REF take-off bit")
            self.hold_tilts(h, 1.0)         # the landing holds its place as a hover does
            self.vz = -LANDING_SPEED
        else:
            if not self.takeoff_wanted:
                self.set_phase("landing", "REF without take-off bit")
                return
            c = self.current_command()
            if c is None or c[0] & 1 == 0:
                self.hold_tilts(h, 1.0)
            else:
                self.anchor = None
                m = s.euler_angle_max
                self.tilt_towards(h, clamp(c[1], -1, 1) * m, clamp(c[2], -1, 1) * m)
            vertical = 0.0 if c is None else clamp(c[3], -1, 1)
            yaw = 0.0 if c is None else clamp(c[4], -1, 1)
            self.vz += (vertical * s.control_vz_max / 1000.0 - self.vz) * h / VERTICAL_LAG
            self.heading = math.remainder(self.heading + yaw * s.control_yaw * h, 2 * math.pi)
        self.alt += self.vz * h
        if self.phase in ("flying", "takeoff"):
            top = s.altitude_max / 1000.0
            if self.alt > top:
                self.alt, self.vz = top, min(self.vz, 0.0)
            if self.phase == "flying" and self.alt < FLYING_FLOOR:
                self.alt, self.vz = FLYING_FLOOR, max(self.vz, 0.0)
        elif self.alt <= 0.0:
            self.alt = 0.0
            self.set_phase("landed", "touchdown")
            self.ve = self.vn = self.vz = 0.0
            return
        sr, sp = math.tan(self.roll), math.tan(self.pitch)
        s_, c_ = math.sin(self.heading), math.cos(self.heading)
        forward, right = -G * sp, G * sr
        self.move(h, forward * s_ + right * c_, forward * c_ - right * s_)

    def move(self, h, accel_e, accel_n):
        """Integrates the horizontal motion with the drag against the air."""
        we, wn = self.wind
        linear, quadratic = self.drag
        ae, an = self.ve - we, self.vn - wn
        k = linear + quadratic * math.hypot(ae, an)
        self.ve += (accel_e - k * ae) * h
        self.vn += (accel_n - k * an) * h
        self.east += self.ve * h
        self.north += self.vn * h

    def hold_tilts(self, h, share):
        """Position hold: brake to a stop, then hold the place where it stopped."""
        if self.anchor is None and math.hypot(self.ve, self.vn) < HOLD_SPEED:
            self.anchor = (self.east, self.north)
        if self.anchor is not None and self.hover_drift > 0.0:
            # The held place creeps, its direction turning slowly.
            self.drift_angle += self.drift_rng.gauss(0.0, 0.3 * math.sqrt(h))
            self.anchor = (self.anchor[0] + self.hover_drift * math.sin(self.drift_angle) * h,
                           self.anchor[1] + self.hover_drift * math.cos(self.drift_angle) * h)
        limit = share * self.settings.euler_angle_max
        ae, an = -HOLD_KV * self.ve, -HOLD_KV * self.vn
        if self.anchor is not None:
            ae -= HOLD_KP * (self.east - self.anchor[0])
            an -= HOLD_KP * (self.north - self.anchor[1])
            # The trim it learns against a steady wind (kept between hovers).
            self.trim = (clamp(self.trim[0] + HOLD_KI * ae * h, -5.0, 5.0),
                         clamp(self.trim[1] + HOLD_KI * an * h, -5.0, 5.0))
        ae += self.trim[0]
        an += self.trim[1]
        s_, c_ = math.sin(self.heading), math.cos(self.heading)
        forward, right = ae * s_ + an * c_, ae * c_ - an * s_
        self.tilt_towards(h, clamp(math.atan(right / G), -limit, limit),
                          clamp(math.atan(-forward / G), -limit, limit))

    def tilt_towards(self, h, roll, pitch):
        self.roll += (roll - self.roll) * h / ATTITUDE_LAG
        self.pitch += (pitch - self.pitch) * h / ATTITUDE_LAG

    def drain(self, h):
        if self.flying:
            m = max(self.settings.euler_angle_max, 0.01)
            load = 0.12 + 0.05 * min(1.0, math.hypot(self.roll, self.pitch) / m) + 0.04 * max(self.vz, 0.0)
            load += self.extra_drain
        else:
            load = 0.01
        self.battery = max(0.0, self.battery - load * h)


def gps_option(fix, present):
    """The GPS option, 216 bytes, in the layout the programs read and rewrite."""
    body = bytearray(GPS_OPTION_SIZE)
    struct.pack_into("<HH", body, 0, GPS_OPTION_TAG, GPS_OPTION_SIZE)
    if present and fix is not None:
        status = 1 if fix["valid"] else 0
        struct.pack_into("<dddd", body, 4, fix["lat"], fix["lon"], fix["alt"], fix["hdop"])
        struct.pack_into("<II", body, 36, status, 1)
        struct.pack_into("<dddd", body, 48, fix["lat"], fix["lon"], fix["lat"], fix["lon"])
        struct.pack_into("<I", body, 80, 1)
        struct.pack_into("<I", body, 144, fix["time_of_day"])
        struct.pack_into("<f", body, 156, 10.0)
        struct.pack_into("<I", body, 168, fix["satellites"])
        struct.pack_into("<i", body, 196, 1)
    return bytes(body)


def demo_option(model, compass_error=0.0, battery=None):
    body = bytearray(fw.DEMO_SIZE - 4)
    forward, right = model.body_speeds()
    shown = model.battery if battery is None else battery
    struct.pack_into("<Ih", body, 0, model.control_state(), int(round(shown)))
    struct.pack_into("<ff", body, 8, math.degrees(model.pitch) * 1000.0,
                     math.degrees(model.roll) * 1000.0)
    struct.pack_into("<fifff", body, 16, (math.degrees(model.heading) + compass_error) * 1000.0,
                     int(round(model.alt * 1000.0)), forward * 1000.0, right * 1000.0,
                     model.vz * 1000.0)
    return fw.option(fw.DEMO_TAG, bytes(body))


class VehicleFirmware(fw.FlightFirmware):
    """The firmware, with its configuration side, flying a VehicleModel; see the
    module comment."""

    def __init__(self, *args, seed=1, gps="firmware", start=(START_LAT, START_LON),
                 heading=0.0, battery=86.0, watchdog=1.0, gps_fix_after=2.0, wind=(0.0, 0.0),
                 gust=0.0, turbulence=0.0, drag=(DRAG, 0.0), gps_rate=1.0 / GPS_PERIOD, gps_walk=0.0,
                 compass=0.0, hover_drift=0.0, **kw):
        super().__init__(*args, **kw)
        self.settings = Settings()
        self.config = fw.ConfigurationSide(self, config_text=self.settings.config_text)
        env = random.Random(seed * 7919 + 17)   # the air and sensors apart from the GPS noise
        air = Air(random.Random(env.random()), wind, gust, turbulence)
        self.model = VehicleModel(self.settings, heading, battery, air=air, drag=drag,
                                  hover_drift=hover_drift, rng=random.Random(env.random()))
        self.model.wind = tuple(wind)
        self.compass_error = compass * env.uniform(-1.0, 1.0)
        self.battery_glitch = None  # one datagram's battery level, then the model's again
        self.gps_period = 1.0 / gps_rate
        if gps_walk > 0.0:
            # The error wanders within about +-gps_walk: twice its spread on each axis.
            self.receiver = GpsReceiver(random.Random(seed), fix_after=gps_fix_after, noise=0.2,
                                        bias=gps_walk / 2.0, bias_time=20.0, period=self.gps_period)
        else:
            self.receiver = GpsReceiver(random.Random(seed), fix_after=gps_fix_after, period=self.gps_period)
        self.gps_where = gps
        self.start_lat, self.start_lon = start
        self.watchdog_after = watchdog
        self.t0 = time.monotonic()
        self.model_t = self.t0
        self.next_pose = self.t0
        self.next_gps = self.t0
        self.last_fix = None
        self.last_seq = 0
        self.last_at_t = None
        self.last_pcmd = None

    # -- what arrives

    def on_at_datagram(self, data, source):
        self.catch_up(time.monotonic())
        self.last_at_t = time.monotonic()
        super().on_at_datagram(data, source)

    def on_command(self, name, args):
        if args and args[0].lstrip("-").isdigit():
            seq = int(args[0])
            if seq != 1 and seq <= self.last_seq:
                self.record("stale_command", name=name, seq=seq, last=self.last_seq)
                return
            self.last_seq = seq
        super().on_command(name, args)
        if name in ("PCMD", "PCMD_MAG") and len(args) >= 6:
            try:
                values = [float_of_bits(a) for a in args[2:6]]
                flag = int(args[1])
            except (ValueError, struct.error):
                return
            self.model.set_command(flag, *values)
            if (flag, values) != self.last_pcmd:
                self.last_pcmd = (flag, values)
                self.record("pcmd", flag=flag, roll=values[0], pitch=values[1],
                            vertical=values[2], yaw=values[3])
        elif name == "CONFIG" and len(args) >= 3:
            self.settings.apply(fw.unquote(args[1]), fw.unquote(",".join(args[2:])))

    def on_ref(self, value):
        self.model.set_ref(value)
        self.sync_state()

    def on_input(self, verb, args):
        m = self.model
        if verb == "wind":
            m.wind = (float(args[0]), float(args[1]))
            m.air.set_steady(m.wind)
            self.record("wind", east=m.wind[0], north=m.wind[1])
        elif verb == "push":
            m.ve += float(args[0])
            m.vn += float(args[1])
            self.record("push", east=float(args[0]), north=float(args[1]))
        elif verb == "battery":
            m.battery = float(args[0])
            self.record("battery", percent=m.battery)
        elif verb == "glitch":
            self.battery_glitch = float(args[0])
            self.record("glitch", percent=self.battery_glitch)
        elif verb == "drain":
            m.extra_drain = float(args[0])
            self.record("drain", percent_per_s=m.extra_drain)
        elif verb == "emergency":
            m.cut_motors("emergency command")
            self.sync_state()
        elif verb == "compass":
            self.compass_error = float(args[0])
            self.record("compass", degrees=self.compass_error)
        elif verb == "gps" and args[0] == "jump":
            self.receiver.jump = (float(args[1]), float(args[2]))
            self.record("gps_jump", east=self.receiver.jump[0], north=self.receiver.jump[1])
        elif verb == "gps" and args[0] in ("silent", "talk"):
            self.receiver.silent = args[0] == "silent"
            self.record("gps_silent", silent=self.receiver.silent)
        elif verb == "gps":
            self.receiver.powered = args[0] == "on"
            self.record("gps_power", on=self.receiver.powered)
        else:
            super().on_input(verb, args)

    # -- what the vehicle sends

    def options(self):
        present = self.gps_where == "firmware"
        glitch, self.battery_glitch = self.battery_glitch, None
        return [demo_option(self.model, self.compass_error, glitch), fw.storage_option(*self.storage),
                gps_option(self.last_fix, present)]

    # -- time

    def catch_up(self, now):
        """Advances the model to `now`, with the records that fall due on the way."""
        while self.model_t < now:
            due = min(now, self.next_pose, self.next_gps)
            if due > self.model_t:
                self.model.advance(due - self.model_t)
                self.model_t = due
            self.flush_events()
            if self.model_t >= self.next_gps:
                self.next_gps += self.gps_period
                self.take_fix()
            if self.model_t >= self.next_pose:
                self.next_pose += POSE_PERIOD
                self.record_pose()
        self.watch_commands(now)
        self.sync_state()

    def watch_commands(self, now):
        m = self.model
        quiet = self.last_at_t is not None and now - self.last_at_t > self.watchdog_after
        if quiet and not m.watchdog and self.state & fw.STATE_WATCHDOG == 0:
            m.watchdog = True
            self.set_state(self.state | fw.STATE_WATCHDOG, "no command")
            self.record("watchdog", on=True)
        elif m.watchdog and self.state & fw.STATE_WATCHDOG == 0:
            m.watchdog = False      # COMWDG cleared the bit
            self.record("watchdog", on=False)

    def sync_state(self):
        m = self.model
        word = self.state & ~(fw.STATE_FLYING | fw.STATE_EMERGENCY)
        if m.flying:
            word |= fw.STATE_FLYING
        if m.emergency:
            word |= fw.STATE_EMERGENCY
        self.flush_events()
        self.set_state(word, m.phase)

    def flush_events(self):
        m = self.model
        for phase, before, why in m.events:
            lat, lon = self.geo(m.east, m.north)
            self.record("phase", phase=phase, before=before, why=why, east=round(m.east, 3),
                        north=round(m.north, 3), alt=round(m.alt, 3), lat=lat, lon=lon)
        m.events.clear()

    def take_fix(self):
        """The receiver's epoch; a silent receiver draws its noise but sends nothing (the
        GPS option keeps its last fix and time stamp, the bridge gets no sentence)."""
        m = self.model
        fix = self.receiver.fix(m.t, m.east, m.north, m.alt, self.start_lat, self.start_lon)
        if self.receiver.silent:
            return
        self.last_fix = fix
        self.record("gps", **self.last_fix)

    def record_pose(self):
        m = self.model
        forward, right = m.body_speeds()
        lat, lon = self.geo(m.east, m.north)
        self.record("pose", east=round(m.east, 3), north=round(m.north, 3), alt=round(m.alt, 3),
                    heading=round(math.degrees(m.heading), 2), speed=round(math.hypot(m.ve, m.vn), 3),
                    vx=round(forward, 3), vy=round(right, 3), lat=lat, lon=lon, phase=m.phase,
                    battery=round(m.battery, 2), wind=list(m.wind))

    def geo(self, east, north):
        per_lat, per_lon = metres_per_degree(self.start_lat)
        return self.start_lat + north / per_lat, self.start_lon + east / per_lon

    def step(self, now):
        self.catch_up(now)
        super().step(now)

    def _timeout(self, now):
        return min(super()._timeout(now), max(0.0, min(self.next_pose, self.next_gps) - now))


def main(argv):
    ap = argparse.ArgumentParser(description="Simulated vehicle behind the flight firmware on 127.0.0.1.")
    ap.add_argument("--rate", type=float, default=15.0, help="navdata per second (default 15)")
    ap.add_argument("--record", help="JSON lines file for the records (default stdout)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the GPS noise (default 1)")
    ap.add_argument("--gps", choices=("firmware", "bridge", "none"), default="firmware",
                    help="where the GPS receiver is: in navdata (firmware), on the RC bridge, or none")
    ap.add_argument("--gps-fix-after", type=float, default=2.0, help="seconds to the first fix")
    ap.add_argument("--start", type=float, nargs=2, metavar=("LAT", "LON"),
                    default=(START_LAT, START_LON), help="take-off position in degrees")
    ap.add_argument("--heading", type=float, default=0.0, help="heading on the ground, degrees")
    ap.add_argument("--battery", type=float, default=86.0, help="battery at start, percent")
    ap.add_argument("--wind", type=float, nargs=2, metavar=("EAST", "NORTH"), default=(0.0, 0.0))
    ap.add_argument("--gust", type=float, default=0.0, help="gusts add up to this share of the wind")
    ap.add_argument("--turbulence", type=float, default=0.0, help="spread of the turbulence, m/s")
    ap.add_argument("--drag", type=float, nargs=2, metavar=("LINEAR", "QUADRATIC"), default=(DRAG, 0.0),
                    help="drag per second and per metre against the air (default %g 0)" % DRAG)
    ap.add_argument("--gps-rate", type=float, default=1.0 / GPS_PERIOD, help="fixes per second (default 5)")
    ap.add_argument("--gps-walk", type=float, default=0.0, help="GPS error as a random walk of about this many metres")
    ap.add_argument("--compass", type=float, default=0.0, help="compass error of up to this many degrees")
    ap.add_argument("--hover-drift", type=float, default=0.0, help="m/s at which a hover creeps")
    ap.add_argument("--watchdog", type=float, default=1.0,
                    help="seconds without an AT command before the watchdog bit (default 1)")
    opts = ap.parse_args(argv)
    out = open(opts.record, "a") if opts.record else sys.stdout
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    vehicle = VehicleFirmware(rate=opts.rate, record=out, seed=opts.seed, gps=opts.gps,
                              start=tuple(opts.start), heading=opts.heading, battery=opts.battery,
                              watchdog=opts.watchdog, gps_fix_after=opts.gps_fix_after,
                              wind=tuple(opts.wind), gust=opts.gust, turbulence=opts.turbulence,
                              drag=tuple(opts.drag), gps_rate=opts.gps_rate, gps_walk=opts.gps_walk,
                              compass=opts.compass, hover_drift=opts.hover_drift)
    vehicle.record("vehicle", seed=opts.seed, gps=opts.gps, start=list(opts.start),
                   heading=opts.heading, battery=opts.battery, wind=list(opts.wind), gust=opts.gust,
                   turbulence=opts.turbulence, drag=list(opts.drag), gps_rate=opts.gps_rate,
                   gps_walk=opts.gps_walk, compass=vehicle.compass_error, hover_drift=opts.hover_drift)
    try:
        vehicle.run(commands_fd=sys.stdin.fileno())
    finally:
        vehicle.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
