#!/usr/bin/python3
"""Flight firmware simulator: plays the vehicle's own flight program on loopback.

It owns the three ports the programs talk to on 127.0.0.1:

- UDP 5556, AT commands: every datagram is recorded with its time stamp and its
  commands split out.  REF follows the take-off bit (bit 9 of the argument,
  290718208 vs 290717696): the flying bit 0 of the state word goes up or down
  `--takeoff-delay` seconds later.  COMWDG clears the watchdog bit 30.
- UDP 5554, navdata: a request (4-byte little-endian 1) starts the stream to
  the requester's address, 0 stops it.  Each datagram is a well-formed navdata
  datagram: header, demo option (148 bytes), option 25 (32 bytes), with `--gps`
  or the command "gps on" a GPS option (tag 27, 216 bytes by default), and the
  checksum option, sent at `--rate` per second (15 by default).
- TCP 5559, control: connections are accepted and what arrives is recorded;
  no answers yet.

Run it inside the sandbox's network namespace (Sandbox.spawn).  Records go to
`--record PATH` (default stdout) as JSON lines, one object per event, each with
"t" (CLOCK_MONOTONIC seconds, the same clock as the test's time.monotonic())
and "event":

    ready            the ports are bound
    at               "from", "text" (latin-1), "commands": [[name, arg, ...], ...]
    navdata_request  "from", "value" (or "bytes" when not 4 bytes long)
    streaming        the first datagram after a start or a resume: "to", "first_sent"
    paused           "last_sent" (time of the last datagram sent, or null), "sent"
    resumed
    state            "state": the new state word, "why"
    gps_option       "sent" (after gps on/off) or the GPS field just set
    control          "from" (a connection) or "bytes" (data on one)

Commands, one per line on standard input (a test spawns it with
stdin=subprocess.PIPE); unknown lines are recorded as "bad_command":

    set BIT | clear BIT     one state bit (31 emergency, 30 watchdog, 6 ack, 0 flying)
    state WORD              the whole state word (decimal or 0x...)
    pause | resume          stop / restart sending navdata (the requester is kept)
    forget                  the navdata service restarts: the requester is forgotten
                            until a new start request (record "forgot")
    rate HZ                 navdata per second
    demo FIELD VALUE        battery, heading (millidegrees), altitude (mm),
                            speed_x, speed_y (mm/s)
    storage FIRST SECOND    the two words of option 25
    gps on | off            send the GPS option or leave it out (off at start)
    gps FIELD VALUE         latitude, longitude (degrees), altitude (m), hdop,
                            fix_status, satellites, data_present, size, and
                            time_stamp (ms; -1, the default, follows a 5 Hz
                            receiver: the monotonic clock in steps of 200 ms)
    quit

With --config it also plays the configuration handshake and the control port's
answers (ConfigurationSide, near the end of the file, which the firmware holds
as its `config`).

The class FlightFirmware can be imported and extended (a vehicle model would
override options(), on_command() or step()).
"""

import argparse
import json
import os
import select
import signal
import socket
import struct
import sys
import time

ADDRESS = "127.0.0.1"
AT_PORT = 5556
NAVDATA_PORT = 5554
CONTROL_PORT = 5559

NAVDATA_HEADER = 0x55667788
STATE_FLYING = 1 << 0
STATE_ACK = 1 << 6
STATE_WATCHDOG = 1 << 30
STATE_EMERGENCY = 1 << 31

REF_TAKEOFF_BIT = 1 << 9
REF_BASE = 290717696

DEMO_TAG, DEMO_SIZE = 0, 148
STORAGE_TAG, STORAGE_SIZE = 25, 32
GPS_TAG, GPS_SIZE = 27, 216  # the firmware also sends a 480-byte form of the same layout
GPS_FIELDS_END = 200         # every field the programs read lies before this offset
GPS_PERIOD_MS = 200          # the receiver's fix period when the time stamp follows the clock
CHECKSUM_TAG = 0xFFFF


def option(tag, body):
    """One option: tag, size (counting the 4-byte head) and body."""
    return struct.pack("<HH", tag, len(body) + 4) + body


def demo_option(battery=80, heading=0.0, altitude=0, speed_x=0.0, speed_y=0.0):
    body = bytearray(DEMO_SIZE - 4)
    struct.pack_into("<h", body, 8 - 4, int(battery))
    struct.pack_into("<fifff", body, 20 - 4, float(heading), int(altitude), float(speed_x),
                     float(speed_y), 0.0)
    return option(DEMO_TAG, bytes(body))


def storage_option(first=10000, second=10000):
    body = bytearray(STORAGE_SIZE - 4)
    struct.pack_into("<II", body, 16 - 4, first & 0xFFFFFFFF, second & 0xFFFFFFFF)
    return option(STORAGE_TAG, bytes(body))


def gps_option(latitude=48.1173, longitude=11.5166666, altitude=545.4, hdop=1.0, fix_status=1,
               time_stamp=0, satellites=8, data_present=1, size=GPS_SIZE):
    """The GPS option with the fields the programs read; every other byte is zero.
    Fix status 0 is no fix, 1 to 6 a plain fix, above 6 a better one."""
    body = bytearray(max(int(size), GPS_FIELDS_END) - 4)
    struct.pack_into("<dddd", body, 4 - 4, float(latitude), float(longitude), float(altitude), float(hdop))
    struct.pack_into("<I", body, 36 - 4, int(fix_status) & 0xFFFFFFFF)
    struct.pack_into("<I", body, 144 - 4, int(time_stamp) & 0xFFFFFFFF)
    struct.pack_into("<I", body, 168 - 4, int(satellites) & 0xFFFFFFFF)
    struct.pack_into("<i", body, 196 - 4, int(data_present))
    return struct.pack("<HH", GPS_TAG, int(size)) + bytes(body[:int(size) - 4])


def navdata_checksum(data):
    return sum(data) & 0xFFFFFFFF


def navdata_datagram(state, sequence, options):
    """Header, the options in order, and the checksum option over all of it."""
    data = struct.pack("<IIII", NAVDATA_HEADER, state & 0xFFFFFFFF, sequence & 0xFFFFFFFF, 1)
    data += b"".join(options)
    return data + struct.pack("<HHI", CHECKSUM_TAG, 8, navdata_checksum(data))


def split_at_commands(data):
    """b'AT*REF=1,290718208\\rAT*COMWDG=2\\r' -> [['REF', '1', '290718208'], ['COMWDG', '2']]"""
    commands = []
    for part in data.decode("latin-1").split("\r"):
        if not part.startswith("AT*"):
            continue
        name, _, args = part[3:].partition("=")
        commands.append([name] + (args.split(",") if args else []))
    return commands


def _int(text):
    return int(text, 0)


class FlightFirmware:
    """The simulated firmware: call run(), or drive poll() from a loop of your own."""

    def __init__(self, address=ADDRESS, rate=15.0, record=None, takeoff_delay=0.3, config=False):
        self.address = address
        self.rate = float(rate)
        self.takeoff_delay = float(takeoff_delay)
        self.out = record or sys.stdout
        self.state = 0
        self.demo = {"battery": 80, "heading": 0.0, "altitude": 0, "speed_x": 0.0, "speed_y": 0.0}
        self.storage = [10000, 10000]
        self.gps_sent = False        # the GPS option is left out unless asked for
        self.gps_fields = {"latitude": 48.1173, "longitude": 11.5166666, "altitude": 545.4,
                           "hdop": 1.0, "fix_status": 1, "satellites": 8, "data_present": 1,
                           "size": GPS_SIZE, "time_stamp": -1}
        self.requester = None       # where navdata goes
        self.paused = False
        self.sequence = 0
        self.sent = 0
        self.last_sent = None
        self.next_send = None
        self.announce_stream = True  # record the next datagram as the start of a stream
        self.flying_due = None       # (time, 0 or 1): a take-off or landing under way
        self.running = True
        self.at = self._udp(AT_PORT)
        self.navdata = self._udp(NAVDATA_PORT)
        self.control = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.control.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.control.bind((address, CONTROL_PORT))
        self.control.listen(4)
        self.connections = []
        self.commands_in = None
        self.pending_input = b""
        # The configuration side (acknowledgements, control answers), or None.
        self.config = ConfigurationSide(self) if config else None

    def _udp(self, port):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((self.address, port))
        return sock

    # -- records

    def record(self, event, **fields):
        item = {"t": time.monotonic(), "event": event}
        item.update(fields)
        self.out.write(json.dumps(item) + "\n")
        self.out.flush()

    def set_state(self, word, why):
        word &= 0xFFFFFFFF
        if word != self.state:
            self.state = word
            self.record("state", state=word, why=why)

    # -- what the vehicle sends; a vehicle model overrides these

    def options(self):
        found = [demo_option(**self.demo), storage_option(*self.storage)]
        if self.gps_sent:
            found.append(self.gps_option())
        return found

    def gps_option(self):
        fields = dict(self.gps_fields)
        if fields["time_stamp"] < 0:  # a new fix every GPS_PERIOD_MS, as time of day
            step = int(time.monotonic() * 1000) // GPS_PERIOD_MS
            fields["time_stamp"] = step * GPS_PERIOD_MS % 86400000
        return gps_option(**fields)

    def build_navdata(self):
        self.sequence += 1
        return navdata_datagram(self.state, self.sequence, self.options())

    # -- what arrives

    def on_at_datagram(self, data, source):
        commands = split_at_commands(data)
        self.record("at", text=data.decode("latin-1"), commands=commands, **{"from": "%s:%d" % source})
        for command in commands:
            self.on_command(command[0], command[1:])

    def on_command(self, name, args):
        if name == "REF" and len(args) >= 2:
            try:
                self.on_ref(int(args[1]))
            except ValueError:
                pass
        elif name == "COMWDG":
            self.set_state(self.state & ~STATE_WATCHDOG, "COMWDG")
        if self.config is not None:
            self.config.on_command(name, args)

    def on_ref(self, value):
        """The take-off bit asks to fly; without it the vehicle lands."""
        want = 1 if value & REF_TAKEOFF_BIT else 0
        if want == self.state & STATE_FLYING:
            self.flying_due = None
        elif self.flying_due is None or self.flying_due[1] != want:
            self.flying_due = (time.monotonic() + self.takeoff_delay, want)

    def on_navdata_request(self, data, source):
        where = {"from": "%s:%d" % source}
        if len(data) != 4:
            self.record("navdata_request", bytes=data.hex(), **where)
            return
        value = struct.unpack("<i", data)[0]
        self.record("navdata_request", value=value, **where)
        if value == 1:
            if self.requester != source:
                self.announce_stream = True
            self.requester = source
            if self.next_send is None:
                self.next_send = time.monotonic()
        elif value == 0:
            self.requester = None

    def on_input_line(self, line):
        words = line.split()
        if not words:
            return
        try:
            self.on_input(words[0], words[1:])
        except (ValueError, IndexError, KeyError):
            self.record("bad_command", line=line)

    def on_input(self, verb, args):
        if verb == "cut" and self.config is not None:
            self.config.arm_cut(int(args[0]))
        elif verb == "set":
            self.set_state(self.state | 1 << _int(args[0]), "set")
        elif verb == "clear":
            self.set_state(self.state & ~(1 << _int(args[0])), "clear")
        elif verb == "state":
            self.set_state(_int(args[0]), "state")
        elif verb == "pause":
            self.paused = True
            self.record("paused", last_sent=self.last_sent, sent=self.sent)
        elif verb == "forget":
            self.requester = None
            self.record("forgot", sent=self.sent)
        elif verb == "resume":
            self.paused = False
            self.announce_stream = True
            self.next_send = time.monotonic()
            self.record("resumed")
        elif verb == "rate":
            self.rate = float(args[0])
            self.record("rate", rate=self.rate)
        elif verb == "demo":
            if args[0] not in self.demo:
                raise KeyError(args[0])
            whole = args[0] in ("battery", "altitude")
            self.demo[args[0]] = _int(args[1]) if whole else float(args[1])
            self.record("demo", **{args[0]: self.demo[args[0]]})
        elif verb == "storage":
            self.storage = [_int(args[0]), _int(args[1])]
            self.record("storage", first=self.storage[0], second=self.storage[1])
        elif verb == "gps":
            if args[0] in ("on", "off"):
                self.gps_sent = args[0] == "on"
                self.record("gps_option", sent=self.gps_sent)
            else:
                if args[0] not in self.gps_fields:
                    raise KeyError(args[0])
                real = args[0] in ("latitude", "longitude", "altitude", "hdop")
                self.gps_fields[args[0]] = float(args[1]) if real else _int(args[1])
                self.record("gps_option", **{args[0]: self.gps_fields[args[0]]})
        elif verb == "quit":
            self.running = False
        else:
            raise ValueError(verb)

    # -- time

    def step(self, now):
        """Time-driven work: a due control answer, a due take-off or landing, a due
        navdata datagram."""
        if self.config is not None:
            self.config.step(now)
        if self.flying_due is not None and now >= self.flying_due[0]:
            want = self.flying_due[1]
            self.flying_due = None
            word = self.state | STATE_FLYING if want else self.state & ~STATE_FLYING
            self.set_state(word, "takeoff" if want else "landing")
        if self.requester is None or self.paused or self.next_send is None:
            return
        if now < self.next_send:
            return
        try:
            self.navdata.sendto(self.build_navdata(), self.requester)
        except OSError as e:
            self.record("send_error", error=e.strerror)
        self.sent += 1
        self.last_sent = now
        if self.announce_stream:
            self.announce_stream = False
            self.record("streaming", first_sent=now, to="%s:%d" % self.requester)
        period = 1.0 / self.rate if self.rate > 0 else 1.0
        # Keep the cadence, but never try to catch up a backlog in a burst.
        self.next_send = max(self.next_send + period, now)

    def _timeout(self, now):
        due = []
        if self.requester is not None and not self.paused and self.next_send is not None:
            due.append(self.next_send)
        if self.flying_due is not None:
            due.append(self.flying_due[0])
        wait = max(0.0, min(due) - now) if due else 0.2
        if self.config is not None and self.config.answer_pieces:
            wait = min(wait, max(0.0, self.config.answer_pieces[0][0] - now))
        return wait

    # -- the loop

    def poll(self, timeout=None):
        """Waits for input up to the next due time (or `timeout`), serves it, steps."""
        now = time.monotonic()
        wait = self._timeout(now) if timeout is None else timeout
        readers = [self.at, self.navdata, self.control] + self.connections
        if self.commands_in is not None:
            readers.append(self.commands_in)
        try:
            ready = select.select(readers, [], [], wait)[0]
        except InterruptedError:
            ready = []
        for r in ready:
            if r is self.at:
                data, source = self.at.recvfrom(65536)
                self.on_at_datagram(data, source)
            elif r is self.navdata:
                data, source = self.navdata.recvfrom(65536)
                self.on_navdata_request(data, source)
            elif r is self.control:
                conn, source = self.control.accept()
                self.connections.append(conn)
                self.record("control", **{"from": "%s:%d" % source})
            elif r is self.commands_in:
                self._read_commands()
            else:
                data = r.recv(65536)
                if data:
                    self.record("control", bytes=data.decode("latin-1"))
                else:
                    self.connections.remove(r)
                    r.close()
        self.step(time.monotonic())

    def _read_commands(self):
        chunk = os.read(self.commands_in, 4096)
        if not chunk:  # no more commands: keep running until ended
            self.commands_in = None
            return
        self.pending_input += chunk
        while b"\n" in self.pending_input:
            line, self.pending_input = self.pending_input.split(b"\n", 1)
            self.on_input_line(line.decode("latin-1"))

    def run(self, commands_fd=None):
        self.commands_in = commands_fd
        self.record("ready", at=AT_PORT, navdata=NAVDATA_PORT, control=CONTROL_PORT)
        while self.running:
            self.poll()

    def close(self):
        for sock in [self.at, self.navdata, self.control] + self.connections:
            sock.close()


# ---------------------------------------------------------------------------
# Configuration side (selected with --config): the acknowledgement handshake of
# CONFIG and CTRL, and the answers to the control requests.  Kept apart from the
# base firmware above so that either can change without the other.
# ---------------------------------------------------------------------------

# The configuration text the control port serves for CTRL mode 4: CR LF line ends
# and a TAB inside a value, as the vehicle writes it; over 2048 bytes, so that it
# takes more than one read even when the pieces arrive together.
CONFIG_LINES = [
    "general:num_version_config = 1",
    "general:navdata_demo = TRUE",
    "general:navdata_options = 65537",
    "control:euler_angle_max = 0.25",
    "control:control_level = 0",
    "video:codec_fps = 30",
    "video:video_codec = 129",
    "video:max_bitrate = 4000",
    "detect:detect_type = 3",
    "custom:application_desc = Default\tapplication configuration",
] + ["userbox:slot_%02d = %s" % (i, "v" * 40) for i in range(40)]
CONFIG_TEXT = ("\r\n".join(CONFIG_LINES) + "\r\n").encode() + b"\0"
# The custom configuration list for CTRL mode 6.
CUSTOM_LIST = b"[applis]\r\n078222bc\r\n[profiles]\r\n6fb0c592\r\n\0"
ANSWER_PIECES = 3
ANSWER_GAP = 0.05  # seconds between the pieces, so that each is a segment of its own


def unquote(text):
    return text[1:-1] if len(text) >= 2 and text[0] == text[-1] == '"' else text


class ConfigurationSide:
    """The firmware's configuration side: `firmware.config`.

    Every CONFIG raises the acknowledgement bit 6 of the state word, and it stays
    up until CTRL mode 5.  CTRL mode 4 and 6 raise it too and answer on every open
    control connection with the configuration text (`config_text()`, by default
    CONFIG_TEXT) or the custom list, ended by NUL and sent in ANSWER_PIECES
    pieces.  The command "cut MODE" makes the next answer to CTRL MODE stop after
    its first piece with a reset (RST) of every control connection.  More records:

        config          "key", "value" of a CONFIG
        ctrl            "mode" of a CTRL
        control_answer  "mode", "piece", "bytes", "connections" for each piece sent
        cut             "mode" armed by the command
        control_reset   "mode", "connections" reset in the middle of an answer
    """

    def __init__(self, firmware, config_text=lambda: CONFIG_TEXT):
        self.firmware = firmware
        self.config_text = config_text
        self.answer_pieces = []  # (due time, mode, piece number, bytes)
        self.cut_mode = None

    def arm_cut(self, mode):
        self.cut_mode = mode
        self.firmware.record("cut", mode=self.cut_mode)

    def reset_connections(self, mode):
        f = self.firmware
        for conn in f.connections:
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
        f.record("control_reset", mode=mode, connections=len(f.connections))
        f.connections = []

    def on_command(self, name, args):
        f = self.firmware
        if name == "CONFIG" and len(args) >= 3:
            f.record("config", key=unquote(args[1]), value=unquote(",".join(args[2:])))
            f.set_state(f.state | STATE_ACK, "CONFIG")
        elif name == "CTRL" and len(args) >= 2:
            f.record("ctrl", mode=args[1])
            if args[1] == "5":
                f.set_state(f.state & ~STATE_ACK, "CTRL 5")
            elif args[1] in ("4", "6"):
                f.set_state(f.state | STATE_ACK, "CTRL " + args[1])
                self.answer(int(args[1]))

    def answer(self, mode):
        data = self.config_text() if mode == 4 else CUSTOM_LIST
        size = -(-len(data) // ANSWER_PIECES)
        now = time.monotonic()
        cut = self.cut_mode == mode
        if cut:
            self.cut_mode = None
        for i in range(ANSWER_PIECES):
            piece = data[i * size:(i + 1) * size]
            if piece:
                self.answer_pieces.append((now + i * ANSWER_GAP, mode, i, piece))
            if cut:
                self.answer_pieces.append((now + ANSWER_GAP, mode, "reset", b""))
                break

    def step(self, now):
        f = self.firmware
        while self.answer_pieces and self.answer_pieces[0][0] <= now:
            _, mode, number, piece = self.answer_pieces.pop(0)
            if number == "reset":
                self.reset_connections(mode)
                continue
            for conn in f.connections:
                conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                try:
                    conn.sendall(piece)
                except OSError as e:
                    f.record("send_error", error=e.strerror)
            f.record("control_answer", mode=mode, piece=number, bytes=len(piece),
                     connections=len(f.connections))


def main(argv):
    ap = argparse.ArgumentParser(description="Flight firmware simulator on 127.0.0.1.")
    ap.add_argument("--rate", type=float, default=15.0, help="navdata per second (default 15)")
    ap.add_argument("--fast", action="store_true", help="200 navdata per second")
    ap.add_argument("--record", help="JSON lines file for the records (default stdout)")
    ap.add_argument("--takeoff-delay", type=float, default=0.3,
                    help="seconds from a REF to the flying bit following it (default 0.3)")
    ap.add_argument("--state", type=_int, default=0, help="state word at start")
    ap.add_argument("--gps", action="store_true", help="send the GPS option from the start")
    ap.add_argument("--config", action="store_true",
                    help="also acknowledge CONFIG/CTRL and answer control requests")
    opts = ap.parse_args(argv)
    out = open(opts.record, "a") if opts.record else sys.stdout
    # SIGTERM (the sandbox's stop) ends the loop; the records are flushed line by line.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    firmware = FlightFirmware(rate=200.0 if opts.fast else opts.rate, record=out,
                              takeoff_delay=opts.takeoff_delay, config=opts.config)
    firmware.state = opts.state & 0xFFFFFFFF
    firmware.gps_sent = opts.gps
    try:
        firmware.run(commands_fd=sys.stdin.fileno())
    finally:
        firmware.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
