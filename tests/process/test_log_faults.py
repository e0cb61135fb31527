"""The event log under faults in flight: the log's device full for 2 s during the
return flight, on a small tmpfs of the test's own (the records after it are there,
with one record of how many were lost), and a flood at each outside port while a
safety limit fires (the limit's records are there, the flood costs a record or two a
second)."""

import errno
import os
import re
import struct
import textwrap
import threading
import time

import pytest

from firmware_helpers import PYTHON
from tools.sim import gcs_player
from tools.sim.flight import Flight
from tools.sim.rc_player import load_scenario

LOG_DEVICE_BYTES = 768 * 1024
PAGE = 4096

RETURN_FLIGHT = """\
    program pilot
    gps bridge
    seed 5

    0     sticks 0 0 0 0 0
    1     send RX,C,TRUE,FALSE,0.25,2000,3.0,20,0,0,2
    +0    wait log ^SPWR, max 20
    +0    wait fix 2 max 20
    +1    sticks 1 0 0 0 0
    +0    wait flying max 10
    +0    sticks 1 0 0 800 0
    +0    wait altitude >= 3 max 15
    +0    sticks 2 0 -1000 0 0
    +0    wait distance >= 30 max 30
    +0    sticks 1 0 0 0 0
    +3    sticks off
    +0    send RX,D
    +0    wait log ^STGT, max 20
    +1    mark full
    +0    wait log ^LOGR,LOST, max 20
    +0    wait log ^DISC,LAND max 100
    +0    wait landed max 30
    +1    end
"""


class FullDevice:
    """Fills the log's device for 2 s once the log's last page is nearly full (tmpfs
    gives a file whole pages, so the rest of its page would take records meanwhile)."""

    def __init__(self):
        self.full_at = self.freed_at = None
        self.thread = None

    def mount(self, sb):
        r = sb.run(["mount", "-t", "tmpfs", "-o", "size=%d" % LOG_DEVICE_BYTES, "tmpfs", "/data/video"])
        assert r.returncode == 0, r.stderr

    def on_mark(self, name, sb):
        if name == "full":
            self.thread = threading.Thread(target=self.fill, args=(sb,), daemon=True)
            self.thread.start()

    def fill(self, sb):
        log = sb.host_path(sb.log_path())
        deadline = time.monotonic() + 10
        while os.path.getsize(log) % PAGE < PAGE - 600 and time.monotonic() < deadline:
            time.sleep(0.005)
        filler = sb.host_path("/data/video/filler")
        with open(filler, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * PAGE)
            except OSError as e:
                assert e.errno == errno.ENOSPC, e
        self.full_at = time.monotonic()
        time.sleep(2.0)
        os.remove(filler)
        self.freed_at = time.monotonic()


def test_a_full_log_device_during_the_return_loses_only_what_came_meanwhile(tmp_path, pilot):
    device = FullDevice()
    path = tmp_path / "flight.txt"
    path.write_text(textwrap.dedent(RETURN_FLIGHT))
    r = Flight(load_scenario(str(path)), pilot.path, on_setup=device.mount, on_mark=device.on_mark).run()
    assert r.error is None, "%s\nlast records: %s" % (r.error, r.texts()[-30:])
    device.thread.join(5)
    lost = r.log_find(r"^LOGR,LOST,")
    assert len(lost) == 1, lost
    t_lost, text = lost[0]
    count = int(text.split(",")[2])
    assert text.endswith(',"No space left on device"'), text
    # The gap: each piloting datagram the vehicle got inside it had its PCMD record
    # among the lost, and the count is what the log writes in that time before and after.
    found = r.log_find(".")
    before = max(t for t, _ in found if t < t_lost)
    gap = t_lost - before
    assert 1.5 < gap < 3.0, [f for f in found if t_lost - 3 < f[0] < t_lost + 0.1]
    pcmds = [t for t, _ in r.at_commands("PCMD_MAG", before + 0.02, t_lost - 0.02)]
    around = (len([t for t, _ in found if before - 2 * gap <= t < before])
              + len([t for t, _ in found if t_lost < t <= t_lost + 2 * gap])) / 4.0
    print("lost %d records in %.2f s; %d piloting datagrams meanwhile; %.1f records a gap's time around it"
          % (count, gap, len(pcmds), around))
    assert len(pcmds) <= count and abs(count - around) <= 0.3 * around, (count, len(pcmds), around)
    # After it the flight's records are all there: the landing, the touchdown, the end.
    texts = [t for _, t in r.log_find(r".", after=t_lost)]
    assert any(t.startswith("DISC,LAND") for t in texts) and "AIRB,0" in texts, texts[-10:]
    assert texts[-1].startswith("EXIT,")


# ---------------------------------------------------------------- floods

# Sends datagrams (or opens and closes connections, "tcp") to ADDR PORT as fast as it
# can until it is ended; prints nothing.
FLOODER = r"""
import socket, sys
kind, addr, port, payload = sys.argv[1], sys.argv[2], int(sys.argv[3]), bytes.fromhex(sys.argv[4])
if kind == "udp":
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    while True:
        try:
            s.sendto(payload, (addr, port))
        except OSError:
            pass
while True:
    try:
        c = socket.create_connection((addr, port), timeout=1)
        c.close()
    except OSError:
        pass
"""


def x25(data, crc=0xFFFF):
    for b in data:
        tmp = b ^ (crc & 0xFF)
        tmp = (tmp ^ (tmp << 4)) & 0xFF
        crc = ((crc >> 8) ^ (tmp << 8) ^ (tmp << 3) ^ (tmp >> 4)) & 0xFFFF
    return crc


def unsigned_command_long(seq, command=20):
    """A MAVLink 2 COMMAND_LONG frame without a signature, for any system."""
    payload = struct.pack("<7fHBBB", *([0.0] * 7), command, 0, 0, 0)
    header = struct.pack("<BBBBBB", len(payload), 0, 0, seq & 0xFF, 255, 190) + (76).to_bytes(3, "little")
    crc = x25(bytes([152]), x25(header + payload))
    return b"\xfd" + header + payload + struct.pack("<H", crc)


# port: (program, command-line words, flooder kind, port, payload, the record of each
# datagram or connection)
FLOODS = {
    "at": (None, (), "udp", 5556, b'AT*CONFIG=1,"a","b"\r' * 48, "IDEV,CONFIG,BUSY"),
    "navdata": (None, (), "udp", 5554, b"\x05", "NRQI,1,5"),
    "control": (None, (), "tcp", 5559, b"", "D_FD,conn,"),
    "mavlink": ("pilot", (), "udp", 14551, b"\x00", "MAVI,1"),
    "mavlink -m": ("pilot", ("-m",), "udp", 14551, b"".join(unsigned_command_long(i) for i in range(31)), "MAVI,"),
}
# The records an outside sender can repeat, by kind (the tag and its first field).
FLOOD_KINDS = re.compile(r"^(FLOD,\d+,)?((IDEV,CONFIG|IDEV,CTRL|D_FD,CTRL|IDEV,REF|NRQI|D_FD,conn|D_ID|D_FD,disc"
                         r"|MAVI|MCMD|MPAR,SET|MGCS)\b)")

LIMIT_IN_A_FLOOD = """\
    name a battery limit in a flood
    program PROGRAM
    options -b 30 OPTIONS
    gps none
    client on
    battery 33

    0     sticks 0 0 0 0 0
    +2    sticks 1 0 0 0 0
    +0    wait flying max 10
    +0    sticks 1 0 0 600 0
    +0    wait altitude >= 3 max 15
    +0    sticks 1 0 0 0 0
    +0    mark flood
    +2    vehicle drain 1.0
    +0    wait log ^LIMT,BATT, max 30
    +0    wait landed max 40
    +0    vehicle drain 0
    +0    mark calm
    +1    end
"""


class Flood:
    def __init__(self, kind, port, payload):
        self.kind, self.port, self.payload = kind, port, payload
        self.proc = None
        self.started = self.ended = None

    def on_mark(self, name, sb):
        if name == "flood":
            self.proc = sb.client_spawn([PYTHON, "-c", FLOODER, self.kind, "192.168.1.1", str(self.port),
                                         self.payload.hex()])
            self.started = time.monotonic()
        elif name == "calm" and self.proc is not None:
            self.proc.kill()
            self.proc.wait(10)
            self.ended = time.monotonic()


@pytest.mark.parametrize("port", sorted(FLOODS))
def test_a_flood_at_any_port_leaves_the_limits_records_in_the_log(tmp_path, program, port):
    only, words, kind, number, payload, flood_record = FLOODS[port]
    if only is not None and program.name != only:
        pytest.skip("%s has no %s port" % (program.name, port))
    flood = Flood(kind, number, payload)
    setup = (lambda sb: gcs_player.install_key(sb)) if "-m" in words else None
    path = tmp_path / "flight.txt"
    path.write_text(textwrap.dedent(LIMIT_IN_A_FLOOD).replace("PROGRAM", program.name)
                    .replace("OPTIONS", " ".join(words)))
    r = Flight(load_scenario(str(path)), program.path, on_setup=setup, on_mark=flood.on_mark).run()
    assert r.error is None, "%s\nlast records: %s" % (r.error, r.texts()[-30:])
    start, end = r.marks["flood"], r.marks["calm"]
    found = r.log_find(".", after=start)
    texts = [t for _, t in found]
    # The limit's records and the procedure's, all there (the land-now level may
    # follow: the battery drains on).
    limit = [t for t in texts if t.startswith("LIMT,")]
    assert [t.split(",")[1] for t in limit][:2] == ["BATT", "ACT"], limit
    assert any(t.startswith("DISC,ALRM") for t in texts) and "AIRB,0" in texts, texts[-10:]
    # The flood arrived in numbers, and cost the log a record or two a second a kind. A
    # TCP connection flood through the ARM emulator makes about 13 a second, so "in
    # numbers" is several times what the gate lets through, not a host's rate.
    held = sum(int(t.split(",")[1]) for t in texts if t.startswith("FLOD,") and t.split(",", 2)[2].startswith(flood_record))
    seconds = end - start
    assert held > 5 * seconds, (held, seconds, [t for t in texts if t.startswith("FLOD,")][:3])
    kinds = {}
    for t in texts:
        m = FLOOD_KINDS.match(t)
        if m:
            kinds.setdefault(m.group(2), []).append(t)
    assert kinds and all(len(lines) <= 2 * seconds + 3 for lines in kinds.values()), {
        k: len(v) for k, v in kinds.items()}
    assert len(r.log_bytes) < 4096 * (seconds + 10), len(r.log_bytes)
