"""The client emulator itself, against a stand-in vehicle in the sandbox's
vehicle namespace: what it sends to the three ports, and that its navdata
check tells a good checksum from a bad one."""

import json
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
SIM = os.path.join(os.path.dirname(HERE), "..", "tools", "sim")

from tools import python_command
from tools.sim import client

PYTHON = "/usr/bin/python3"
CLIENT = os.path.join(os.path.abspath(SIM), "client.py")


def navdata(state, sequence, corrupt=False):
    """Header, one empty option of tag 0, then the checksum option (tag 0xffff)."""
    body = struct.pack("<IIII", 0x55667788, state, sequence, 0) + struct.pack("<HH", 0, 4)
    checksum = sum(body) & 0xFFFFFFFF
    if corrupt:
        checksum ^= 1
    return body + struct.pack("<HHI", 0xFFFF, 8, checksum)


# Stand-in vehicle: answers a navdata request with one good and one corrupted
# datagram from another port, reports the AT datagram, greets on TCP 5559.
VEHICLE = r"""
import select, socket, struct, sys
from tests.process.test_client_sim import navdata
def udp(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("0.0.0.0", port)); return s
nav, at, out = udp(5554), udp(5556), udp(0)
ctl = socket.socket(); ctl.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ctl.bind(("0.0.0.0", 5559)); ctl.listen(1)
print("ready", flush=True)
while True:
    for r in select.select([nav, at, ctl], [], [])[0]:
        if r is ctl:
            c, _ = ctl.accept(); c.sendall(b"hello\n"); c.close()
            continue
        data, peer = r.recvfrom(2048)
        if r is nav:
            print("NAV", data.hex(), flush=True)
            out.sendto(navdata(0x80000001, 7), peer)
            out.sendto(navdata(0, 8, corrupt=True), peer)
        else:
            print("AT", data.hex(), flush=True)
"""


def test_checksum_check():
    assert client.navdata_checksum_ok(navdata(1, 2))
    assert not client.navdata_checksum_ok(navdata(1, 2, corrupt=True))
    assert not client.navdata_checksum_ok(b"\x00" * 7)
    info = client.navdata_summary(navdata(0x80000001, 7))
    assert info["header_ok"] and info["state"] == 0x80000001 and info["sequence"] == 7


def test_talks_to_the_three_ports(make_sandbox, pilot):
    sb = make_sandbox(pilot.path, start=False, with_ath0=True)
    vehicle = sb.spawn(python_command("-c", VEHICLE), stdout=subprocess.PIPE)
    assert vehicle.stdout.readline() == b"ready\n"

    def run(*args):
        r = sb.client_run([PYTHON, CLIENT] + list(args), timeout=20)
        assert r.returncode == 0, r.stderr
        return json.loads(r.stdout)

    nav = run("navdata", "--count", "2", "--wait", "3")
    assert vehicle.stdout.readline() == b"NAV 01000000\n"
    assert nav["requests"] == 1 and nav["received"] == 2 and nav["checksum_failures"] == 1
    assert [d["sequence"] for d in nav["datagrams"]] == [7, 8]
    assert not nav["datagrams"][0]["from"].endswith(":5554")  # answered from another port

    assert run("at", "--text", "AT*REF=1,290717696\\r")["sent"] == 1
    assert vehicle.stdout.readline() == b"AT " + b"AT*REF=1,290717696\r".hex().encode() + b"\n"

    ctl = run("control", "--wait", "1")
    assert ctl["connected"] and ctl["received"] == "hello\n"
