#!/usr/bin/python3
"""Players for a simulated flight: the RC bridge on the program's terminal and the
client behind ath0, driven by a scenario file.

A scenario file (format in scenarios/README.md) has header lines that set up the
flight and timed step lines that the ScenarioPlayer runs in order:

    gps bridge
    0     sticks 0 0 0 0 0
    +1    send RX,C,TRUE,FALSE,0.25,2000,3.0,20,0,0,2
    +0    wait log ^SPWR, max 15

BridgePlayer plays the RC bridge on the sandbox's terminal master: the current
stick line repeated at the stick rate, single lines, NMEA GGA (every fix) and RMC
(once a second) sentences made from the simulated vehicle's GPS fixes when the
GPS is on the bridge, a short keep-alive text line while neither stick lines nor
sentences go out, and silence for a link loss.  It reads the program's status frames back.

ClientPlayer plays the client with tools/sim/client.py in the client's network
namespace: a navdata session, configuration commands, the control connection
with the configuration text, and a flying-camera waypoint.

The ScenarioPlayer needs a context (tools/sim/flight.py gives it) with:
bridge, client, gcs (the ground station, tools/sim/gcs_player.py, or None), now()
(seconds since the flight started), vehicle_command(line),
condition(kind, args) -> bool, and mark(name)."""

import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT = os.path.join(HERE, "client.py")
PYTHON = "/usr/bin/python3"

STATUS_FRAME = re.compile(rb"\$([0-9A-F]{14})\*\r?\n")
RMC_DATE = "200714"          # ddmmyy of the simulated day
KEEPALIVE_TEXT = "Mbridge ok"

HEADER_DEFAULTS = {
    "program": "pilot", "firmware": "2.0.4", "gps": "none", "seed": 1,
    "start": None, "heading": 0.0, "wind": (0.0, 0.0), "battery": 86.0,
    "rate": 25.0, "nmea-rate": 5.0, "keepalive": 2.0, "client": False, "gcs": False, "timeout": 110.0,
    "name": "", "options": (),
    # The air and the sensors of the simulated vehicle (tools/sim/vehicle.py).
    "gust": 0.0, "turbulence": 0.0, "gps-rate": 5.0, "gps-walk": 0.0, "compass": 0.0,
    "hover-drift": 0.0, "drag": (0.45, 0.0),
}


class ScenarioError(Exception):
    pass


class Step:
    def __init__(self, number, relative, at, verb, args, text):
        self.number = number      # line number in the file
        self.relative = relative  # the time counts from the end of the step before
        self.at = at
        self.verb = verb
        self.args = args
        self.text = text          # the step as written, for messages

    def __repr__(self):
        return "line %d: %s" % (self.number, self.text)


VERBS = ("sticks", "send", "silence", "talk", "wait", "vehicle", "client", "gcs", "mark", "signal", "end")
WAITS = ("flying", "landed", "altitude", "distance", "log", "fix", "ended")
SIGNALS = ("TERM", "INT")
CLIENT_VERBS = ("navdata", "config", "config-text", "waypoint", "waypoint-offset", "at")
GCS_VERBS = ("rtl", "rtl-int", "land", "home", "request-home", "unsupported", "unsigned-rtl",
             "wrong-key-rtl", "replay", "garbage", "truncated", "quiet", "talk")


class Scenario:
    """A parsed scenario: header values and the steps."""

    def __init__(self, path, header, steps):
        self.path = path
        self.header = header
        self.steps = steps

    @property
    def name(self):
        return self.header["name"] or os.path.splitext(os.path.basename(self.path))[0]

    def __getitem__(self, key):
        return self.header[key]


def _number(text, number, what):
    try:
        return float(text)
    except ValueError:
        raise ScenarioError("line %d: %s is not a number: %r" % (number, what, text))


def parse_header(header, words, number):
    key, args = words[0], words[1:]
    if key not in HEADER_DEFAULTS:
        raise ScenarioError("line %d: unknown setting or step without a time: %r" % (number, key))
    if key == "name":
        header[key] = " ".join(args)
    elif key == "options":
        header[key] = tuple(args)
    elif key in ("program", "firmware", "gps"):
        if len(args) != 1:
            raise ScenarioError("line %d: %s takes one value" % (number, key))
        if key == "program" and args[0] not in ("pilot", "tether"):
            raise ScenarioError("line %d: program is pilot or tether" % number)
        if key == "gps" and args[0] not in ("bridge", "firmware", "none"):
            raise ScenarioError("line %d: gps is bridge, firmware or none" % number)
        header[key] = args[0]
    elif key in ("client", "gcs"):
        header[key] = args == ["on"]
    elif key in ("start", "wind", "drag"):
        want = 2
        if len(args) != want:
            raise ScenarioError("line %d: %s takes %d numbers" % (number, key, want))
        header[key] = tuple(_number(a, number, key) for a in args)
    elif key == "seed":
        header[key] = int(_number(args[0], number, key))
    else:
        header[key] = _number(args[0], number, key)


def parse_step(line, number):
    words = line.split(None, 2)
    time_text, verb = words[0], words[1] if len(words) > 1 else ""
    rest = words[2] if len(words) > 2 else ""
    relative = time_text.startswith("+")
    at = _number(time_text[1:] if relative else time_text, number, "the time")
    if verb not in VERBS:
        raise ScenarioError("line %d: unknown step %r" % (number, verb))
    if verb == "send":
        args = [rest]                 # the line as written, commas and spaces kept
    else:
        args = shlex.split(rest)
    step = Step(number, relative, at, verb, args, line.strip())
    check_step(step)
    return step


def check_step(step):
    n, v, a = step.number, step.verb, step.args
    if v == "sticks" and not (a == ["off"] or (len(a) == 5 and re.fullmatch(r"[0-3]", a[0])
                                                and all(re.fullmatch(r"-?\d+", x) for x in a[1:]))):
        raise ScenarioError("line %d: sticks MODE ROLL PITCH VERTICAL YAW (integers) or sticks off" % n)
    if v == "send" and not a[0]:
        raise ScenarioError("line %d: send needs a line" % n)
    if v == "wait":
        if not a or a[0] not in WAITS:
            raise ScenarioError("line %d: wait %s" % (n, "|".join(WAITS)))
    if v == "client" and (not a or a[0] not in CLIENT_VERBS):
        raise ScenarioError("line %d: client %s" % (n, "|".join(CLIENT_VERBS)))
    if v == "gcs" and (len(a) != 1 or a[0] not in GCS_VERBS):
        raise ScenarioError("line %d: gcs %s" % (n, "|".join(GCS_VERBS)))
    if v == "signal" and (len(a) != 1 or a[0] not in SIGNALS):
        raise ScenarioError("line %d: signal %s" % (n, "|".join(SIGNALS)))
    if v in ("vehicle", "mark") and not a:
        raise ScenarioError("line %d: %s needs an argument" % (n, v))


def parse_scenario(text, path="<scenario>"):
    header = dict(HEADER_DEFAULTS)
    steps = []
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if re.fullmatch(r"\+?\d+(\.\d*)?", words[0]):
            steps.append(parse_step(line, number))
        elif steps:
            raise ScenarioError("line %d: settings come before the first step" % number)
        else:
            parse_header(header, words, number)
    if not steps:
        raise ScenarioError("%s: no steps" % path)
    return Scenario(path, header, steps)


def load_scenario(path):
    with open(path) as f:
        return parse_scenario(f.read(), path)


# ---------------------------------------------------------------- NMEA

def nmea_sentence(body):
    """'GPGGA,...' -> '$GPGGA,...*CS' with the XOR checksum of the body."""
    checksum = 0
    for c in body.encode("ascii"):
        checksum ^= c
    return "$%s*%02X" % (body, checksum)


def nmea_time(ms):
    ms %= 86400000
    return "%02d%02d%02d.%02d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000 // 10)


def nmea_angle(value, degree_digits, hemispheres):
    """Degrees -> ('ddmm.mmmmm', 'N') in the receiver's five decimals of minutes."""
    hemisphere = hemispheres[0] if value >= 0 else hemispheres[1]
    value = abs(value)
    degrees = int(value)
    minutes = round((value - degrees) * 60.0, 5)
    if minutes >= 60.0:
        degrees, minutes = degrees + 1, minutes - 60.0
    return "%0*d%08.5f" % (degree_digits, degrees, minutes), hemisphere


def gga(fix):
    if fix["valid"]:
        lat, ns = nmea_angle(fix["lat"], 2, "NS")
        lon, ew = nmea_angle(fix["lon"], 3, "EW")
        alt = "%.1f" % fix["alt"]
    else:
        lat = ns = lon = ew = alt = ""
    return nmea_sentence("GPGGA,%s,%s,%s,%s,%s,%d,%02d,%.1f,%s,M,-26.0,M,," % (
        nmea_time(fix["time_of_day"]), lat, ns, lon, ew, fix["quality"], fix["satellites"],
        fix["hdop"], alt))


def rmc(fix, date=RMC_DATE):
    if fix["valid"]:
        lat, ns = nmea_angle(fix["lat"], 2, "NS")
        lon, ew = nmea_angle(fix["lon"], 3, "EW")
        speed = "%.2f" % (fix.get("speed", 0.0) * 1.943844)
        course = "%.1f" % fix.get("course", 0.0)
    else:
        lat = ns = lon = ew = speed = course = ""
    return nmea_sentence("GPRMC,%s,%s,%s,%s,%s,%s,%s,%s,%s,,,%s" % (
        nmea_time(fix["time_of_day"]), "A" if fix["valid"] else "V", lat, ns, lon, ew,
        speed, course, date, "A" if fix["valid"] else "N"))


# ---------------------------------------------------------------- RC bridge

class BridgePlayer:
    """The RC bridge on the sandbox's terminal; call tick(now) often (every 10 ms)."""

    def __init__(self, sb, rate=25.0, gps_on_bridge=False, nmea_rate=5.0, keepalive=2.0):
        self.sb = sb
        self.period = 1.0 / rate
        self.gps_on_bridge = gps_on_bridge
        self.nmea_period = 1.0 / nmea_rate if nmea_rate > 0 else None
        self.keepalive_period = 1.0 / keepalive if keepalive > 0 else None
        self.stick_line = None
        self.next_stick = 0.0
        self.next_keepalive = 0.0
        self.next_nmea = 0.0
        self.silent = False
        self.pending_fix = None
        self.sent = []              # (t, line) of every line written
        self.last_line_t = None
        self.frames = []            # (t, bytes of the status frame)
        self._scan = 0

    # -- what the scenario asks

    def set_sticks(self, args, now):
        if args == ["off"]:
            self.stick_line = None
            self.next_keepalive = now + (self.keepalive_period or 0.0)
            return
        self.stick_line = "RX,%s,%s" % (args[0], ",".join(args[1:]))
        self.next_stick = now        # the new line goes out at once

    def send(self, line, now):
        if not self.silent:
            self.write(line, now)

    def set_silent(self, silent):
        self.silent = silent

    def on_fix(self, fix):
        """A GPS fix of the vehicle's receiver (a 'gps' record)."""
        if self.gps_on_bridge:
            self.pending_fix = fix

    # -- time

    def tick(self, now):
        self.read()
        if self.silent:
            return
        if self.stick_line is not None:
            if now >= self.next_stick:
                self.write(self.stick_line, now)
                self.next_stick = max(self.next_stick + self.period, now)
        elif self.keepalive_period and not self.gps_on_bridge and now >= self.next_keepalive:
            # Without stick lines or NMEA sentences, a text line keeps the link up.
            self.write(KEEPALIVE_TEXT, now)
            self.next_keepalive = max(self.next_keepalive + self.keepalive_period, now)
        fix = self.pending_fix
        if fix is not None and self.nmea_period and now >= self.next_nmea:
            self.pending_fix = None
            self.write(gga(fix), now)
            if fix["time_of_day"] % 1000 < 200:
                self.write(rmc(fix), now)
            self.next_nmea = max(self.next_nmea + self.nmea_period, now - self.nmea_period)

    def write(self, line, now):
        self.sb.write_line(line)
        self.sent.append((now, line))
        self.last_line_t = now

    def read(self):
        """Drains the terminal and collects the status frames."""
        self.sb.read(0)
        data = self.sb.tty_bytes
        for m in STATUS_FRAME.finditer(data, self._scan):
            self.frames.append(m.group(1))
            self._scan = m.end()

    def last_frame(self):
        """The last status frame as a dict, or None."""
        if not self.frames:
            return None
        b = bytes.fromhex(self.frames[-1].decode())
        return {"state": int.from_bytes(b[0:4], "little"), "battery": b[4], "event": b[5], "fix": b[6]}


# ---------------------------------------------------------------- client

class ClientPlayer:
    """The client application behind ath0, through client.py in its namespace."""

    def __init__(self, sb):
        self.sb = sb
        self.sequence = 0
        self.children = []          # (what, Popen)
        self.results = []           # (what, parsed output)

    def _spawn(self, what, args):
        # Output goes to files: a long navdata session prints more than a pipe holds.
        out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
        p = self.sb.client_spawn([PYTHON, CLIENT] + args, stdout=out, stderr=err)
        self.children.append((what, p, out, err))
        return p

    def running(self):
        return any(p.poll() is None for _, p, _, _ in self.children)

    def next_sequence(self):
        self.sequence += 1
        return self.sequence

    def at(self, *texts):
        """AT datagrams, one per text (each text ends with CR)."""
        args = ["at"]
        for text in texts:
            args += ["--text", text.replace("\\", "\\\\").replace("\r", "\\r")]
        self._spawn("at", args)

    def config_texts(self, key, value):
        """One configuration key, then CTRL mode 5 as the client acknowledges."""
        return ['AT*CONFIG=%d,"%s","%s"\r' % (self.next_sequence(), key, value),
                "AT*CTRL=%d,5,0\r" % self.next_sequence()]

    def config(self, key, value):
        self.at(*self.config_texts(key, value))

    def navdata(self, seconds):
        self._spawn("navdata", ["navdata", "--requests", "1", "--wait", "%g" % seconds])

    def config_text(self, seconds=3.0):
        """Opens the control connection and asks for the configuration text."""
        self._spawn("control", ["control", "--wait", "%g" % seconds])
        return seconds

    def ask_config_text(self):
        self.at("AT*CTRL=%d,4,0\r" % self.next_sequence())

    def waypoint(self, lat, lon, altitude):
        """A flying-camera waypoint: the mode list, then the enable key."""
        values = [10000, 0, int(round(lat * 1e7)), int(round(lon * 1e7)), int(round(altitude * 1000)),
                  0, 0, 0, 0, 0]
        # One process sends all four datagrams, so that they arrive in this order.
        self.at(*(self.config_texts("control:flying_camera_mode", ",".join(str(v) for v in values))
                  + self.config_texts("control:flying_camera_enable", "TRUE")))

    def collect(self, timeout=10.0):
        """Waits for the client processes and parses what they printed."""
        for what, p, out_file, err_file in self.children:
            try:
                p.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            out_file.seek(0)
            err_file.seek(0)
            out = out_file.read().decode("utf-8", "replace")
            err = err_file.read().decode("utf-8", "replace")
            out_file.close()
            err_file.close()
            try:
                result = json.loads(out.strip().splitlines()[-1]) if out.strip() else {"error": err}
            except (ValueError, IndexError):
                result = {"error": "unreadable output", "stdout": out[-500:], "stderr": err[-500:]}
            self.results.append((what, result))
        self.children = []
        return self.results

    def result(self, what):
        return [r for w, r in self.results if w == what]


# ---------------------------------------------------------------- the timeline

class ScenarioPlayer:
    """Runs the steps of a scenario in order against a flight context."""

    def __init__(self, scenario, context):
        self.scenario = scenario
        self.ctx = context
        self.index = 0
        self.step_end = 0.0          # when the previous step finished
        self.wait_started = None
        self.pending = []            # (due, callable) of delayed client actions
        self.done = False
        self.error = None

    def due(self, step):
        return self.step_end + step.at if step.relative else step.at

    def tick(self):
        now = self.ctx.now()
        for item in list(self.pending):
            if now >= item[0]:
                self.pending.remove(item)
                item[1]()
        while not self.done and self.index < len(self.scenario.steps):
            step = self.scenario.steps[self.index]
            if now < self.due(step):
                return
            if not self.run(step, now):
                return               # a wait that has not held yet
            self.step_end = now
            self.index += 1
            self.wait_started = None
        if self.index >= len(self.scenario.steps):
            self.done = True

    def fail(self, step, why):
        self.error = "%s: %s (%s)" % (self.scenario.path, why, step)
        self.done = True

    def run(self, step, now):
        """Carries out one step; False while a wait has not held yet."""
        ctx, v, a = self.ctx, step.verb, step.args
        if v == "sticks":
            ctx.bridge.set_sticks(a, now)
        elif v == "send":
            ctx.bridge.send(a[0], now)
        elif v == "silence":
            ctx.bridge.set_silent(True)
            ctx.mark("silence")
        elif v == "talk":
            ctx.bridge.set_silent(False)
        elif v == "vehicle":
            ctx.vehicle_command(" ".join(a))
        elif v == "mark":
            ctx.mark(a[0])
        elif v == "end":
            self.done = True
        elif v == "signal":
            ctx.stop_signal(a[0])
        elif v == "client":
            self.client_step(step, now)
        elif v == "gcs":
            if ctx.gcs is None:
                self.fail(step, "gcs steps need 'gcs on' in the header")
            else:
                ctx.gcs.do(a[0])
        elif v == "wait":
            return self.wait_step(step, now)
        return True

    def wait_step(self, step, now):
        args = list(step.args)
        limit = 30.0
        if len(args) >= 3 and args[-2] == "max":
            limit = float(args[-1])
            args = args[:-2]
        if self.wait_started is None:
            self.wait_started = now
        try:
            held = self.ctx.condition(args[0], args[1:])
        except (ValueError, IndexError) as e:
            self.fail(step, "bad condition: %s" % e)
            return False
        if held:
            return True
        if now - self.wait_started > limit:
            self.fail(step, "did not happen within %g s" % limit)
        return False

    def client_step(self, step, now):
        client, a = self.ctx.client, step.args
        if client is None:
            self.fail(step, "client steps need 'client on' in the header")
            return
        if a[0] == "navdata":
            client.navdata(float(a[1]) if len(a) > 1 else 20.0)
        elif a[0] == "config":
            client.config(a[1], a[2])
        elif a[0] == "at":
            client.at(*[t.replace("\\r", "\r") for t in a[1:]])
        elif a[0] == "config-text":
            client.config_text(float(a[1]) if len(a) > 1 else 3.0)
            self.pending.append((now + 0.5, client.ask_config_text))
        elif a[0] == "waypoint":
            client.waypoint(float(a[1]), float(a[2]), float(a[3]))
            self.ctx.mark("waypoint")
        elif a[0] == "waypoint-offset":
            lat, lon = self.ctx.offset_position(float(a[1]), float(a[2]))
            client.waypoint(lat, lon, float(a[3]))
            self.ctx.mark("waypoint")


if __name__ == "__main__":
    # Checks scenario files: rc_player.py FILE...
    bad = 0
    for path in sys.argv[1:]:
        try:
            s = load_scenario(path)
            print("%s: %d steps, program %s, gps %s" % (path, len(s.steps), s["program"], s["gps"]))
        except (OSError, ScenarioError) as e:
            print(e)
            bad = 1
    sys.exit(bad)
