"""Reading an event log into flight facts: positions, altitude, battery, points,
flights, the mode/link/failsafe/flying events and the safety limits.

A log line is "%7u: text\n" with the text cut at 128 bytes.  The reader trusts
only what it can check: a line with a badly padded time stamp, a record whose
fields do not have the shape their writer prints, or a record of exactly 128
bytes (which may have lost its end) is counted and otherwise left alone.  The
last line of a log that stops without a line feed is an unfinished write and is
never interpreted ("VBAT,8" may be the start of "VBAT,87")."""

import math
import re
from collections import Counter
from dataclasses import dataclass, field

RECORD_CUT = 128
WRAP = 1 << 32
DEFAULT_MPD_LAT = 110908.0  # metres per degree of latitude
DEFAULT_MPD_LON = 92958.0   # metres per degree of longitude

LINE_RE = re.compile(rb"( *)([0-9]{1,10}): (.*)", re.S)
INT = r"-?[0-9]+"
DEC = r"-?[0-9]+\.[0-9]+"
NUM = r"-?[0-9]+(?:\.[0-9]+)?"

# Tags the programs write that the report counts but does not draw.
OTHER_TAGS = {
    "EXIT", "LOOP", "LOGR", "MAVI", "BLCK", "CTRL=", "SPWR", "IDEV", "D_FD", "D_DD",
    "D_ID", "C4BF", "CMAK", "DCST", "HPSI", "VXYH", "FLRC", "NRQI", "NFWD",
    "TRIM", "IWPT", "DCFG", "CWDG", "C_SC", "DATE", "NMEA", "PTRK", "PLIN", "STOP", "WIRE",
    "PLNV", "PSQS", "PSTK", "IFCM", "IFCE", "PCMD=", "PCMD_MAG=", "FLOD",
}
RC_LINE_STARTS = ("B", "H", "M", "$")
# Distance flown counts movement only once the position has left the cluster of
# positions around the last place by this much: the GPS wanders by a metre or so
# around a hovering vehicle, and adding up that wander made a hover look like a
# journey.
STEP_M = 2.0


@dataclass
class GeoPoint:
    t: float          # seconds since the log's clock start
    lat: float
    lon: float
    label: str = ""
    leg: str = ""     # for track positions: "outbound", or "return" (failsafe or autopilot)


@dataclass
class Flight:
    takeoff_t: float
    landing_t: float = None
    takeoff: GeoPoint = None     # from LNPT with a good fix
    touchdown: GeoPoint = None   # from TDPT with a good fix
    track: list = field(default_factory=list)   # GeoPoints from PPOS
    failsafe_starts: list = field(default_factory=list)   # positions at DISC,ALRM
    land_decisions: list = field(default_factory=list)    # positions at DISC,LAND

    def distance_flown(self, mpd):
        return path_length(self.track, mpd)

    def landing_distance(self, mpd):
        """The landing figure: metres from the take-off point to the touchdown
        point, both as the log recorded them (with a good fix); else None."""
        if self.takeoff is None or self.touchdown is None:
            return None
        return metres_between(self.takeoff, self.touchdown, mpd)

    def last_position_distance(self, mpd):
        """Metres from the take-off point to the last position before the
        landing record: a hint when there is no touchdown point."""
        if self.takeoff is None or self.landing_t is None or not self.track:
            return None
        return metres_between(self.takeoff, self.track[-1], mpd)


@dataclass
class Event:
    t: float
    lane: str    # mode, link, failsafe, flying, emergency, navdata
    value: str   # parsed value: mode character, "1"/"-1", "ALRM"/"LAND"/"RECO", "1"/"0"
    text: str    # the record as logged


@dataclass
class FlightLog:
    name: str = ""
    program: str = ""        # "pilot", "tether" or "" when there is no BOOT record
    version: str = ""
    firmware: str = ""
    first_t: float = None
    last_t: float = None
    lines: int = 0
    records: int = 0
    cut: int = 0
    malformed: int = 0
    unknown: int = 0
    rc_lines: int = 0
    partial_tail: bool = False
    tags: Counter = field(default_factory=Counter)
    bad_samples: list = field(default_factory=list)   # a few ignored lines, for the page
    altitude: list = field(default_factory=list)      # (t, metres)
    battery: list = field(default_factory=list)       # (t, level)
    events: list = field(default_factory=list)
    flights: list = field(default_factory=list)
    homes: list = field(default_factory=list)
    targets: list = field(default_factory=list)
    origins: list = field(default_factory=list)       # GeoPoints of OICS
    fence: tuple = None          # (radius, ceiling) metres of LIMT,ARM,FENC; 0 = not set
    battery_limit: int = None    # percent of LIMT,ARM,BATT
    limit_points: list = field(default_factory=list)  # GeoPoints where a limit was reached
    mpd: tuple = (DEFAULT_MPD_LAT, DEFAULT_MPD_LON)

    def duration(self):
        if self.first_t is None:
            return 0.0
        return self.last_t - self.first_t

    def airborne_time(self):
        end = self.last_t or 0.0
        return sum((f.landing_t if f.landing_t is not None else end) - f.takeoff_t
                   for f in self.flights)

    def distance_flown(self):
        return sum(f.distance_flown(self.mpd) for f in self.flights)

    def positions(self):
        return sum(len(f.track) for f in self.flights)

    def reference(self):
        """The point the map is drawn around: the first take-off point, else the
        first local origin, home or target, else the origin of the raw frame."""
        for f in self.flights:
            if f.takeoff is not None:
                return f.takeoff
        for points in (self.origins, self.homes, self.targets):
            if points:
                return points[0]
        return GeoPoint(0.0, 0.0, 0.0, "0 N 0 E")

    def local(self, point, ref=None):
        """East and north metres of a point from the reference point."""
        ref = ref or self.reference()
        return ((point.lon - ref.lon) * self.mpd[1], (point.lat - ref.lat) * self.mpd[0])


def metres_between(a, b, mpd):
    return math.hypot((b.lon - a.lon) * mpd[1], (b.lat - a.lat) * mpd[0])


def path_length(points, mpd, step=STEP_M):
    """Length of a track through the means of its clusters: a cluster gathers
    the positions within `step` metres of its mean so far, and the first one
    beyond starts the next. A hover is one cluster however its fixes wander; a
    leg is a chain of clusters a few metres apart; positions far apart are
    each their own cluster and count in full."""
    if not points:
        return 0.0
    ref = points[0]
    xy = [((p.lon - ref.lon) * mpd[1], (p.lat - ref.lat) * mpd[0]) for p in points]
    total, previous = 0.0, None
    sx, sy, n = xy[0][0], xy[0][1], 1
    for x, y in xy[1:]:
        if math.hypot(x - sx / n, y - sy / n) < step:
            sx, sy, n = sx + x, sy + y, n + 1
            continue
        mean = (sx / n, sy / n)
        if previous is not None:
            total += math.dist(previous, mean)
        previous, (sx, sy, n) = mean, (x, y, 1)
    if previous is not None:
        total += math.dist(previous, (sx / n, sy / n))
    return total


def log_problem(log):
    """Why these bytes are not an event log of pilot or tether, or None."""
    if log.lines == 0:
        return "it has no complete line" if log.partial_tail else "the file is empty"
    if log.malformed * 2 > log.lines:
        return "%d of its %d lines are not event-log lines" % (log.malformed, log.lines)
    if not log.tags.get("BOOT"):
        return "it has no BOOT record"
    return None


class _Reader:
    """Walks the records in order, keeping what a record means for the next:
    the local origin in force, the take-off/touchdown point logged just before
    the AIRB record, whether the vehicle is flying."""

    def __init__(self, log):
        self.log = log
        self.last_ms = None
        self.wraps = 0
        self.origin = (0.0, 0.0)   # lat, lon of the frame PPOS is written in
        self.pending_takeoff = None
        self.pending_touchdown = None
        self.flying = False
        self.altitude_in_mm = None
        self.failsafe = False      # from DISC,ALRM until the pilot is back or the landing
        self.autopilot = False     # from STGT until the target is taken away

    def time_of(self, ms):
        # The clock is an unsigned 32-bit count of milliseconds: a big step back is a wrap.
        if self.last_ms is not None and ms + WRAP // 2 < self.last_ms:
            self.wraps += 1
        self.last_ms = ms
        return (ms + self.wraps * WRAP) / 1000.0

    def note_bad(self, raw, why):
        if len(self.log.bad_samples) < 20:
            self.log.bad_samples.append((why, raw.decode("utf-8", "replace")))

    def line(self, raw):
        log = self.log
        log.lines += 1
        m = LINE_RE.fullmatch(raw)
        if (not m or len(m.group(1)) != max(0, 7 - len(m.group(2)))
                or int(m.group(2)) >= WRAP or len(m.group(3)) > RECORD_CUT):
            log.malformed += 1
            self.note_bad(raw, "not a log line")
            return
        t = self.time_of(int(m.group(2)))
        if log.first_t is None:
            log.first_t = t
        log.last_t = t
        log.records += 1
        text = m.group(3).decode("utf-8", "replace")
        tag = text.split(",", 1)[0]
        if len(m.group(3)) == RECORD_CUT:
            # Possibly cut: counted under its tag, never interpreted.
            log.cut += 1
            self.note_bad(raw, "cut at 128 bytes")
            self.count_tag(tag, text)
            return
        handler = HANDLERS.get(tag)
        if handler is not None:
            log.tags[tag] += 1
            if not handler(self, t, text):
                log.malformed += 1
                self.note_bad(raw, "malformed " + tag)
            return
        self.count_tag(tag, text)

    def count_tag(self, tag, text):
        log = self.log
        if tag in HANDLERS or tag in OTHER_TAGS:
            log.tags[tag] += 1
        elif text.startswith(RC_LINE_STARTS):
            log.rc_lines += 1
        else:
            log.unknown += 1
            log.tags["(unknown)"] += 1

    def unfinished(self, raw):
        """The last line without its line feed: its time stamp still tells how
        long the log ran, its record is not trusted."""
        self.log.partial_tail = True
        m = LINE_RE.fullmatch(raw)
        if m and len(m.group(1)) == max(0, 7 - len(m.group(2))) and int(m.group(2)) < WRAP:
            t = self.time_of(int(m.group(2)))
            if self.log.first_t is None:
                self.log.first_t = t
            self.log.last_t = t

    # -- helpers for the handlers --

    def open_flight(self, t):
        flight = Flight(takeoff_t=t, takeoff=self.pending_takeoff)
        self.log.flights.append(flight)
        self.pending_takeoff = None
        self.flying = True
        return flight

    def current_flight(self, t):
        if self.flying:
            return self.log.flights[-1]
        # A position while the program thinks it flies, without a take-off seen
        # (navdata started in flight): the flight starts here.
        return self.open_flight(t)


def _geo(lat, lon):
    lat, lon = float(lat), float(lon)
    if -90.0 <= lat <= 90.0 and -180.0 <= lon <= 180.0:
        return lat, lon
    return None


def _match(pattern, text):
    return re.fullmatch(pattern, text)


def h_boot(r, t, text):
    m = _match(r'BOOT,"(.*)",(' + INT + ')', text)
    if not m:
        return False
    if not r.log.version:
        r.log.version = m.group(1)
        word = m.group(1).split(" ", 1)[0]
        r.log.program = word if word in ("pilot", "tether") else ""
    return True


def h_dfmw(r, t, text):
    if not r.log.firmware:
        r.log.firmware = text[5:]
    return True


def h_vbat(r, t, text):
    m = _match(r"VBAT,(" + INT + ")", text)
    if not m or abs(int(m.group(1))) > 100000:
        return False
    r.log.battery.append((t, int(m.group(1))))
    return True


def h_alti(r, t, text):
    # pilot writes metres with one decimal, tether integer millimetres; the BOOT
    # version says which, and without it the shape of the number does.
    m = _match(r"ALTI,(" + NUM + ")", text)
    if not m:
        return False
    value = m.group(1)
    program = r.log.program
    in_mm = program == "tether" if program else "." not in value
    if in_mm == ("." in value):
        return False
    metres = int(value) / 1000.0 if in_mm else float(value)
    if abs(metres) > 100000.0:
        return False
    r.log.altitude.append((t, metres))
    return True


def h_oics(r, t, text):
    m = _match(r"OICS,(DEC),(DEC),(DEC),(DEC)".replace("DEC", DEC), text)
    if not m:
        return False
    geo = _geo(m.group(1), m.group(2))
    mpd = (float(m.group(3)), float(m.group(4)))
    if geo is None or not all(1.0 <= v <= 1e6 for v in mpd):
        return False
    r.origin = geo
    r.log.mpd = mpd
    r.log.origins.append(GeoPoint(t, geo[0], geo[1], "origin"))
    return True


def _point_record(text, tag):
    m = _match(tag + r",(" + INT + "),(" + DEC + "),(" + DEC + ")", text)
    if not m:
        return None, None
    return int(m.group(1)), _geo(m.group(2), m.group(3))


def h_lnpt(r, t, text):
    level, geo = _point_record(text, "LNPT")
    if geo is None:
        return False
    # The point is set only with a good fix; otherwise the record carries zeros.
    r.pending_takeoff = GeoPoint(t, *geo, "take-off") if level > 1 else None
    return True


def h_tdpt(r, t, text):
    level, geo = _point_record(text, "TDPT")
    if geo is None:
        return False
    # Without a good fix the record repeats an earlier landing's point: not this one.
    r.pending_touchdown = GeoPoint(t, *geo, "touchdown") if level > 1 else None
    return True


def h_home(r, t, text):
    level, geo = _point_record(text, "HOME")
    if geo is None:
        return False
    r.log.homes.append(GeoPoint(t, *geo, "home"))
    return True


def h_stgt(r, t, text):
    m = _match(r"STGT,(DEC),(DEC),(DEC),(DEC)".replace("DEC", DEC), text)
    if not m:
        return False
    geo = _geo(m.group(1), m.group(2))
    if geo is None:
        return False
    r.log.targets.append(GeoPoint(t, *geo, "target"))
    r.autopilot = True
    if r.failsafe:  # the return flight: the program flies mode 3
        r.log.events.append(Event(t, "mode", "3", text))
    return True


def h_pvec(r, t, text):
    # The reset of the target estimate: the autopilot has no target any more.
    if text == "PVEC,0,0,0":
        r.autopilot = False
    return True


def h_ppos(r, t, text):
    m = _match(r"PPOS,(DEC),(DEC),(DEC),(DEC)".replace("DEC", DEC), text)
    if not m:
        return False
    east, north = float(m.group(1)), float(m.group(2))
    if abs(east) > 1e8 or abs(north) > 1e8:
        return False
    mpd_lat, mpd_lon = r.log.mpd
    point = GeoPoint(t, r.origin[0] + north / mpd_lat, r.origin[1] + east / mpd_lon,
                     leg="return" if r.failsafe or r.autopilot else "outbound")
    r.current_flight(t).track.append(point)
    return True


def h_airb(r, t, text):
    m = _match(r"AIRB,([01])", text)
    if not m:
        return False
    r.log.events.append(Event(t, "flying", m.group(1), text))
    if m.group(1) == "1" and not r.flying:
        r.open_flight(t)
    elif m.group(1) == "0" and r.flying:
        flight = r.log.flights[-1]
        flight.landing_t = t
        flight.touchdown = r.pending_touchdown
        r.flying = False
        r.failsafe = r.autopilot = False
    # The same state again (navdata came back) is neither take-off nor landing.
    r.pending_touchdown = None
    return True


def timeline_handler(pattern, lane, value=lambda m: m.group(1)):
    """A handler that puts a record matching pattern on one lane of the timeline."""
    def handle(r, t, text):
        m = _match(pattern, text)
        if not m:
            return False
        r.log.events.append(Event(t, lane, value(m), text))
        return True
    return handle


h_estp = timeline_handler(r"ESTP,([01])", "emergency")
h_link_change = timeline_handler(r"LINK,(1|-1)", "link")


def h_link(r, t, text):
    # A hang-up of the bridge is followed by its LINK,-1, which is what the lane shows.
    return bool(_match(r'LINK,HUP,-?[0-9]+,"[^"]*"', text)) or h_link_change(r, t, text)


_fmod = timeline_handler(r"FMOD,(.)", "mode")
_disc = timeline_handler(
    r"DISC,(ALRM,.?|RECO,.|LAND(?:,GPS\?," + INT + r"|,RPT\?|,DIS\?," + DEC + ")?)",
    "failsafe", lambda m: m.group(1)[:4])
# A return flight that its guards stopped lands like DISC,LAND.
_rgrd = timeline_handler(r"RGRD,(GROW|AWAY|TIME|TRYS)(?:,-?[0-9]+(?:\.[0-9]+)?)+", "failsafe", lambda m: "LAND")


# The limits: what was armed at start-up, and each limit reached on the timeline and,
# where the vehicle had a position, on the map.
LIMIT_REACHED = {
    "BATT": r"LIMT,BATT,(" + INT + ")", "BLND": r"LIMT,BLND,(" + INT + ")",
    "FENC": r"LIMT,FENC,(" + DEC + "),(" + DEC + ")", "FOUT": r"LIMT,FOUT,(" + DEC + "),(" + DEC + ")",
    "FGPS": r"LIMT,FGPS,(" + INT + ")",
}
LIMIT_OTHER = (r"LIMT,ARM,BATT,(" + INT + "),(" + INT + ")", r"LIMT,ARM,FENC,(" + INT + "),(" + INT + ")",
               r"LIMT,BAD,[a-z](?:," + INT + "," + INT + ")?", r"LIMT,FOFF",
               r"LIMT,FARM,(" + DEC + "),(" + DEC + ")", r"LIMT,ACT,(DISC|LAND|BUSY)")


def h_limt(r, t, text):
    kind = text[5:9]
    if kind in LIMIT_REACHED:
        if not _match(LIMIT_REACHED[kind], text):
            return False
        r.log.events.append(Event(t, "limits", kind, text))
        if r.flying and r.log.flights[-1].track:
            last = r.log.flights[-1].track[-1]
            r.log.limit_points.append(GeoPoint(t, last.lat, last.lon, text))
        return True
    m = next((m for m in (_match(p, text) for p in LIMIT_OTHER) if m), None)
    if not m:
        return False
    if text.startswith("LIMT,ARM,BATT,"):
        r.log.battery_limit = int(m.group(1))
    elif text.startswith("LIMT,ARM,FENC,"):
        r.log.fence = (int(m.group(1)), int(m.group(2)))
    elif text.startswith(("LIMT,FOFF", "LIMT,FARM")):
        r.log.events.append(Event(t, "limits", kind, text))
    return True


def h_fmod(r, t, text):
    if not _fmod(r, t, text):
        return False
    r.autopilot = False   # a change of mode takes the target away
    return True


def h_disc(r, t, text):
    if not _disc(r, t, text):
        return False
    step = r.log.events[-1].value
    flight = r.log.flights[-1] if r.flying else None
    here = flight.track[-1] if flight is not None and flight.track else None
    # The mode lane shows what the program flew: the procedure holds in mode 1 (or
    # lands in 0 from mode 0 or none), lands in 0, and the pilot takes over in the
    # mode of DISC,RECO, which FMOD does not repeat when it is the one from before.
    if step == "ALRM":
        r.failsafe = True
        if here is not None:
            flight.failsafe_starts.append(GeoPoint(t, here.lat, here.lon, "failsafe start"))
        r.log.events.append(Event(t, "mode", "1" if text[10:11] in ("1", "2", "3") else "0", text))
    elif step == "LAND":
        if here is not None:
            flight.land_decisions.append(GeoPoint(t, here.lat, here.lon, "land decision"))
        r.log.events.append(Event(t, "mode", "0", text))
    elif step == "RECO":
        r.failsafe = False
        r.log.events.append(Event(t, "mode", text[10:11], text))
    return True


def h_rgrd(r, t, text):
    if not _rgrd(r, t, text):
        return False
    flight = r.log.flights[-1] if r.flying else None
    if flight is not None and flight.track:
        here = flight.track[-1]
        flight.land_decisions.append(GeoPoint(t, here.lat, here.lon, "land decision"))
    r.log.events.append(Event(t, "mode", "0", text))
    return True


def h_loop(r, t, text):
    if text in ("LOOP,NavData!", "LOOP,-1!"):
        r.log.events.append(Event(t, "navdata", "lost", text))
    return True


HANDLERS = {
    "BOOT": h_boot, "DFMW": h_dfmw, "VBAT": h_vbat, "ALTI": h_alti,
    "OICS": h_oics, "LNPT": h_lnpt, "TDPT": h_tdpt, "HOME": h_home,
    "STGT": h_stgt, "PPOS": h_ppos, "AIRB": h_airb, "ESTP": h_estp,
    "FMOD": h_fmod, "LINK": h_link, "DISC": h_disc, "LOOP": h_loop, "PVEC": h_pvec,
    "RGRD": h_rgrd,
    "LIMT": h_limt,
}


def read_log(data, name=""):
    """Reads the bytes of one event log; never raises on any input."""
    log = FlightLog(name=name)
    reader = _Reader(log)
    lines = data.split(b"\n")
    tail = lines.pop()   # empty when the log ends with a line feed
    for raw in lines:
        reader.line(raw)
    if tail:
        reader.unfinished(tail)
    return log
