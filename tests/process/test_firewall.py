"""Firewall rules of pilot and tether with real iptables inside the sandbox's
vehicle namespace: the redirection onto the program's own ports, the blocking
of other listeners on ath0, wired mode, a client behind ath0 whose AT datagrams
land on the program, and a redirection rule that fails at start-up."""

import json
import os
import re
import subprocess
import time

import sandbox

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(os.path.dirname(HERE))
CLIENT = os.path.join(REPO_ROOT, "tools", "sim", "client.py")
PYTHON = "/usr/bin/python3"
START_TIMEOUT = 10

# Opens the listeners named on its command line ("tcp/0.0.0.0/22", "tcp6/::/2222"),
# says "ready" and holds them until it is ended.
LISTENERS = r"""
import socket, sys, time
held = []
for spec in sys.argv[1:]:
    kind, host, port = spec.split("/")
    family = socket.AF_INET6 if kind.endswith("6") else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM if kind.startswith("tcp") else socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    if family == socket.AF_INET6:
        sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    sock.bind((host, int(port)))
    if kind.startswith("tcp"):
        sock.listen(4)
    held.append(sock)
print("ready", flush=True)
time.sleep(600)
"""

# Connects from the client's side to each "host:port" given; prints one JSON map
# port -> true (connected) or the error text.
CONNECT = r"""
import json, socket, sys
out = {}
for spec in sys.argv[1:]:
    host, port = spec.rsplit(":", 1)
    try:
        socket.create_connection((host, int(port)), timeout=1.0).close()
        out[port] = True
    except OSError as e:
        out[port] = e.strerror or str(e)
print(json.dumps(out))
"""

# A stand-in for iptables that refuses the NAT rule for the navdata port and
# hands everything else to the real one; every call is appended to a file.
FAILING_IPTABLES = r"""#!/bin/sh
printf '%s\n' "$*" >> /.sandbox/iptables.calls
case " $* " in
    *" PREROUTING "*" --dport 5554 "*) exit 1 ;;
esac
exec /usr/sbin/iptables "$@"
"""


def rules(sb, table):
    """The "-A" lines of `iptables -t table -S` in the vehicle's namespace."""
    out = sb.run(["iptables", "-t", table, "-S"]).stdout
    return [line for line in out.splitlines() if line.startswith("-A ")]


def program_sockets(sb, proto):
    """[(fd, local port)] of the program's sockets, in descriptor order."""
    flags = "-uanp" if proto == "udp" else "-tlnp"
    out = sb.run(["ss", "-H", flags]).stdout
    found = []
    for line in out.splitlines():
        m = re.search(r":(\d+)\s+\S+\s+users:\(\(\"[^\"]+\",pid=%d,fd=(\d+)\)" % sb.pid, line)
        if m:
            found.append((int(m.group(2)), int(m.group(1))))
    return sorted(found)


def redirect(proto, client_port, target_port):
    return ("-A PREROUTING ! -s 127.0.0.1/32 -p %s -m %s --dport %d -j DNAT --to-destination :%d"
            % (proto, proto, client_port, target_port))


def client(sb, *args):
    r = sb.client_run([PYTHON, CLIENT] + list(args), timeout=20)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def at_queue(sb, port):
    """Bytes waiting unread on the program's UDP socket bound to `port`."""
    for line in sb.run(["ss", "-H", "-uanp"]).stdout.splitlines():
        fields = line.split()
        if len(fields) >= 4 and fields[3].endswith(":%d" % port):
            return int(fields[1])
    return None


def start_with_listeners(make_sandbox, program, specs, args=()):
    sb = make_sandbox(program.path, args, start=False, with_ath0=True)
    holder = sb.spawn([PYTHON, "-c", LISTENERS] + specs, stdout=subprocess.PIPE)
    assert holder.stdout.readline() == b"ready\n"
    sb.start()
    sb.wait_log(r"^LOOP,1$", timeout=START_TIMEOUT)
    return sb


def test_redirection_points_at_the_program_ports(make_sandbox, program):
    sb = make_sandbox(program.path, with_ath0=True)
    sb.wait_log(r"^LOOP,1$", timeout=START_TIMEOUT)
    udp = [port for _, port in program_sockets(sb, "udp")]
    tcp = [port for _, port in program_sockets(sb, "tcp")]
    # Created in order: navdata, AT, navdata requests, MAVLink (pilot only).
    assert len(udp) == (3 if program.name == "tether" else 4), udp
    assert len(tcp) == 1, tcp
    expected = [redirect("udp", 5556, udp[1]), redirect("udp", 5554, udp[2]), redirect("tcp", 5559, tcp[0])]
    if program.name == "pilot":
        expected.append(redirect("udp", 14551, udp[3]))
    assert rules(sb, "nat") == expected
    assert rules(sb, "filter") == []


def test_other_listeners_are_blocked_except_the_exempt(make_sandbox, program):
    specs = ["tcp/0.0.0.0/22", "tcp/0.0.0.0/5555", "udp/0.0.0.0/5555", "tcp/0.0.0.0/21",
             "udp/0.0.0.0/5559", "udp/0.0.0.0/14551", "tcp/127.0.0.1/8080", "tcp6/::/2222"]
    sb = start_with_listeners(make_sandbox, program, specs)
    blocked = sorted(t for t in sb.log_texts() if t.startswith("BLCK,"))
    expected = ["BLCK,0,tcp:22", "BLCK,0,udp:5559"]
    if program.name == "tether":  # no MAVLink port to keep open
        expected.append("BLCK,0,udp:14551")
    assert blocked == sorted(expected)
    want = ["-A INPUT -i ath0 -p %s -m %s --dport %s -j DROP" % (b[7:10], b[7:10], b[11:])
            for b in expected]
    assert sorted(rules(sb, "filter")) == sorted(want)
    # The BLCK records come before the loop starts.
    texts = sb.log_texts()
    assert max(texts.index(b) for b in blocked) < texts.index("LOOP,1")

    # From behind ath0: the blocked listener is unreachable, the exempt one answers.
    vehicle = sandbox.VEHICLE_ADDR
    r = sb.client_run([PYTHON, "-c", CONNECT, vehicle + ":22", vehicle + ":21"], timeout=20)
    reach = json.loads(r.stdout)
    assert reach["21"] is True
    assert reach["22"] is not True


def test_wired_mode_only_drops_wifi_input(make_sandbox, program):
    sb = make_sandbox(program.path, ["-w"], with_ath0=True)
    sb.wait_log(r"^LOOP,1$", timeout=START_TIMEOUT)
    assert rules(sb, "nat") == []
    assert rules(sb, "filter") == ["-A INPUT -i ath0 -j DROP"]
    # The sockets exist, but a client's datagram reaches none of them.
    at_port = program_sockets(sb, "udp")[1][1]
    client(sb, "at", "--text", "AT*ZZPROBE=1,\"wired\"\\r", "--repeat", "3")
    time.sleep(0.3)
    assert at_queue(sb, at_port) == 0
    assert not any(t.startswith("IDEV,1") for t in sb.log_texts())
    assert sb.poll() is None


def test_failing_redirection_rule_ends_startup(make_sandbox, program):
    sb = make_sandbox(program.path, start=False, with_ath0=True)
    sb.write_file("/.sandbox/bin/iptables", FAILING_IPTABLES.encode(), mode=0o755)
    sb.start()
    status = sb.wait(timeout=START_TIMEOUT)
    assert status == 5  # EIO: the shell ran, iptables refused
    texts = sb.log_texts()
    assert "LOOP,1" not in texts
    assert texts[-1] == 'EXIT,"%s"' % program.version_text
    # AT rule added, navdata rule refused, then the exit handler's flush.
    calls = sb.file("/.sandbox/iptables.calls").decode().splitlines()
    nat = [c for c in calls if "PREROUTING" in c]
    assert [re.search(r"--dport (\d+)", c).group(1) for c in nat] == ["5556", "5554"]
    assert calls[-3:] == ["-P INPUT ACCEPT", "-F", "-t nat -F"]
    assert rules(sb, "nat") == [] and rules(sb, "filter") == []
    # The RC bridge is told, and the terminal is as it was found.
    sb.read(0.2)
    assert sb.tty_bytes.endswith(b"\x04")
    assert sb.tty_attrs() == sb.initial_tty_attrs
