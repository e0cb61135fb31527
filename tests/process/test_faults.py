"""Faults and bad input end to end: junk at the navdata port, a hung-up RC bridge,
stop signals, a control answer cut by a reset, wild
stick values, bad GPS sentences and a configuration key that is the prefix of
another.  Each test runs against pilot and tether unless it says otherwise."""

import os
import re
import signal
import struct
import subprocess
import time

import pytest

from firmware_helpers import (PYTHON, at_commands, command, records, start_firmware, talk,
                              wait_record)
from test_config import STORED_TEXT, client_control, configured, talk_until

from tools.sim.rc_player import nmea_sentence

SECOND_GENERATION = b"2.0.4\n"
LOSS_RECORD = {"pilot": "LOOP,NavData!", "tether": "LOOP,-1!"}
REF_LAND = "290717696"

# Sends datagrams to ADDR PORT as fast as it can for SECONDS; prints the count.
FLOOD = r"""
import socket, sys, time
addr, port, seconds, payload = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
data = payload.encode().decode("unicode_escape").encode("latin-1")
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
end, n = time.monotonic() + seconds, 0
while time.monotonic() < end:
    for _ in range(100):
        try:
            s.sendto(data, (addr, port))
            n += 1
        except OSError:
            pass
print(n, flush=True)
"""


def flood(spawn, addr, port, seconds, payload):
    return spawn([PYTHON, "-c", FLOOD, addr, str(port), str(seconds), payload],
                 stdout=subprocess.PIPE, text=True)


def texts(sb):
    return sb.log_texts()


def wait_text(sb, text, timeout=5):
    return sb.wait_log("^%s$" % re.escape(text), timeout=timeout)


@pytest.fixture
def vehicle(program, make_sandbox):
    """The firmware simulator, then the program beside it, a client behind ath0."""
    sb = make_sandbox(program.path, start=False, version=SECOND_GENERATION, with_ath0=True)
    sim = start_firmware(sb)
    sb.start()
    sb.wait_log(r"^LOOP,1$")
    wait_record(sb, lambda r: r["event"] == "streaming")
    return program.name, sb, sim


def at_rate(sb, start, end):
    return len([r for r in records(sb, "at") if start < r["t"] <= end]) / (end - start)


@pytest.mark.parametrize("side", ["loopback", "wifi"])
def test_junk_at_the_navdata_port_drives_nothing(vehicle, side):
    name, sb, sim = vehicle
    talk(sb, "RX,1,0,0,0,0", lambda: "FMOD,1" in texts(sb))
    port = int(wait_record(sb, lambda r: r["event"] == "navdata_request")["from"].split(":")[1])
    if side == "loopback":
        junk = flood(sb.spawn, "127.0.0.1", port, 6, r"\x01" * 8)
    else:
        junk = flood(sb.client_spawn, "192.168.1.1", port, 6, r"\x01" * 8)
    # While the firmware streams, the piloting output follows its navdata only.
    start = time.monotonic()
    talk(sb, "RX,1,0,0,0,0", lambda: time.monotonic() > start + 2, timeout=4)
    rate = at_rate(sb, start + 0.2, time.monotonic())
    assert rate < 25, rate  # 15 datagrams a second, and a few handshake commands
    # The firmware falls silent under the junk: the loss is declared as without it.
    command(sim, "pause")
    paused = wait_record(sb, lambda r: r["event"] == "paused")
    talk(sb, "RX,1,0,0,0,0", lambda: LOSS_RECORD[name] in texts(sb), timeout=3)
    time.sleep(1.0)
    out, _ = junk.communicate(timeout=10)
    assert int(out) > 20000, out  # the junk did arrive in numbers
    assert texts(sb).count(LOSS_RECORD[name]) == 1
    assert not [t for t, _ in at_commands(sb, paused["t"] + 0.2)]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime


def test_a_hung_up_bridge_is_a_lost_link(vehicle):
    name, sb, sim = vehicle
    talk(sb, "RX,1,0,0,0,0", lambda: "FMOD,1" in texts(sb))
    os.close(sb.master)  # the bridge's pty closes: the terminal hangs up
    sb.master = None
    hung_up = time.monotonic()
    sb.wait_log(r'^LINK,HUP,(0,""|-1,"Input/output error")$')
    wait_text(sb, "LINK,-1")
    wait_text(sb, "DISC,ALRM,1")
    # The link-loss procedure lands the vehicle, and the program stays idle and alive.
    wait_record(sb, lambda r: r["event"] == "at" and r["t"] > hung_up and any(
        c[0] == "REF" and c[2] == REF_LAND for c in r["commands"]), timeout=5)
    time.sleep(0.5)
    before, at = cpu_seconds(sb.pid), time.monotonic()
    time.sleep(2.0)
    used = (cpu_seconds(sb.pid) - before) / (time.monotonic() - at)
    assert used < 0.1, used
    assert sb.poll() is None
    log = texts(sb)
    assert len([t for t in log if t.startswith("LINK,HUP,")]) == 1
    assert log.count("LINK,-1") == 1 and "EXIT" not in " ".join(log)


def rules(sb):
    """The program's rules left in the filter and nat tables (the policies aside)."""
    out = sb.run(["iptables", "-S"]).stdout + sb.run(["iptables", "-t", "nat", "-S"]).stdout
    return [line for line in out.splitlines() if line and not line.startswith("-P ")]


@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
@pytest.mark.parametrize("args", [(), ("-w",)], ids=["redirect", "wired"])
def test_a_stop_signal_cleans_up(program, make_sandbox, stop, args):
    sb = make_sandbox(program.path, list(args))
    sb.wait_log(r"^LOOP,1$")
    assert rules(sb), "the program installed no rule"
    os.kill(sb.pid, stop)
    assert sb.wait(10) == 0
    assert rules(sb) == []
    log = texts(sb)
    assert log[-2:] == ["LOOP,STOP,%d" % stop, 'EXIT,"%s"' % program.version_text], log[-5:]
    sb.read(0.2)
    assert sb.tty_bytes.endswith(b"\x04"), sb.tty_bytes[-20:]
    assert sb.tty_attrs().lflag == sb.initial_tty_attrs.lflag


def test_a_control_answer_cut_by_a_reset_is_fetched_again(program, make_sandbox):
    sb = make_sandbox(program.path, start=False, version=SECOND_GENERATION, with_ath0=True)
    sim = start_firmware(sb, "--config")
    command(sim, "cut 4")
    wait_record(sb, lambda r: r["event"] == "cut")
    sb.start()
    sb.wait_log(r"^LOOP,1$")
    talk_until(sb, "RX,0,0,0,0,0", lambda: configured(sb, "general:navdata_options"), timeout=30)
    assert records(sb, "control_reset")
    log = texts(sb)
    cut = [t for t in log if re.fullmatch(r'D_DD,read,-?\d+,"[^"]*",4', t)]
    assert cut, log
    assert log.count("CTRL=,4,0") == 2
    # The client is served the complete, normalised text of the second answer only.
    assert client_control(sb, r"AT*CTRL=1,4,0\r") == STORED_TEXT


def test_stick_values_are_limited(vehicle):
    name, sb, sim = vehicle
    talk(sb, "RX,1,5000,-99999999999,2500,0", lambda: "FMOD,1" in texts(sb))
    start = time.monotonic()
    talk(sb, "RX,1,5000,-99999999999,2500,0", lambda: time.monotonic() > start + 1, timeout=3)
    pcmds = [c for _, c in at_commands(sb, start) if c[0] in ("PCMD", "PCMD_MAG")]
    assert pcmds
    as_float = [[struct.unpack("<f", struct.pack("<i", int(v)))[0] for v in c[3:7]] for c in pcmds]
    assert all(v == [1.0, -1.0, 1.0, 0.0] for v in as_float), as_float[:3]


GGA_EXAMPLE = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"


def gga_with(field, value):
    body = GGA_EXAMPLE[1:GGA_EXAMPLE.index("*")].split(",")
    body[field] = value
    return nmea_sentence(",".join(body))


def test_bad_gps_sentences_are_recorded_but_not_decoded(pilot, make_sandbox):
    sb = make_sandbox(pilot.path)
    sb.wait_log(r"^LOOP,1$")
    bad = [GGA_EXAMPLE[:-2] + "46",  # a checksum of another text
           GGA_EXAMPLE[:-3],          # no checksum digits
           gga_with(2, "9500.0000"),  # latitude beyond 90 degrees
           gga_with(4, "43000.0000"),  # longitude beyond 180
           gga_with(2, "4860.000"),   # 60 minutes
           gga_with(4, "011x1.000")]  # not digits
    for line in bad * 3 + ["Mbad done"]:
        sb.write_line(line)
        time.sleep(0.05)
    sb.wait_log(r"^Mbad done$")
    log = texts(sb)
    assert all(log.count(line) == 3 for line in bad), log[-20:]
    assert not [t for t in log if t.startswith("NMEA,TTFF")]
    sb.write_line(GGA_EXAMPLE)
    sb.wait_log(r"^NMEA,TTFF,\d+$")  # the good one is the first fix


def test_a_key_changes_only_its_own_line(vehicle_config):
    sb = vehicle_config
    got = client_control(sb, r'AT*CONFIG=2,"control:outdoor_euler_angle_max","0.35"\rAT*CTRL=3,5,0\r'
                             r'AT*CONFIG=4,"control:outdoor","TRUE"\rAT*CTRL=5,5,0\rAT*CTRL=6,4,0\r')
    assert got == STORED_TEXT[:-1] + "\ncontrol:outdoor_euler_angle_max = 0.35\ncontrol:outdoor = TRUE\0"


@pytest.fixture
def vehicle_config(program, make_sandbox):
    sb = make_sandbox(program.path, start=False, version=SECOND_GENERATION, with_ath0=True)
    start_firmware(sb, "--config")
    sb.start()
    sb.wait_log(r"^LOOP,1$")
    talk_until(sb, "RX,0,0,0,0,0", lambda: configured(sb, "general:navdata_options"), timeout=30)
    return sb
