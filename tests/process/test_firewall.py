"""Firewall rules of pilot and tether with real iptables inside the sandbox's
vehicle namespace: the redirection onto the program's own ports, the blocking
of other listeners on ath0, wired mode, a client behind ath0 whose AT datagrams
land on the program, a redirection rule that fails at start-up, and the AT port
quiet check finding a logged datagram."""

import json
import os
import re
import subprocess
import time

from tools import sandbox

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(os.path.dirname(HERE))
CLIENT = os.path.join(REPO_ROOT, "tools", "sim", "client.py")
FIRMWARE = os.path.join(REPO_ROOT, "tools", "sim", "firmware.py")
FIRMWARE_RECORD = "/tmp/firmware.jsonl"
PYTHON = "/usr/bin/python3"
START_TIMEOUT = 10

# Opens the listeners named on its command line ("tcp/0.0.0.0/22", "tcp6/::/2222"),
# says "ready" and holds them until it is ended.
LISTENERS = r"""
import socket, sys, time
held = []
for item in sys.argv[1:]:
    kind, host, port = item.split("/")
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
for item in sys.argv[1:]:
    host, port = item.rsplit(":", 1)
    try:
        socket.create_connection((host, int(port)), timeout=1.0).close()
        out[port] = True
    except OSError as e:
        out[port] = e.strerror or str(e)
print(json.dumps(out))
"""

# A stand-in for iptables, first on PATH: every call is appended to a file, the
# NAT rule for the navdata port is refused when asked, the rest goes to the real one.
IPTABLES_CALLS = "/.sandbox/iptables.calls"
IPTABLES = r"""#!/bin/sh
printf '%%s\n' "$*" >> /.sandbox/iptables.calls
case " $* " in
    %s) exit 1 ;;
esac
exec /usr/sbin/iptables "$@"
"""
REFUSE_NAVDATA_RULE = '*" PREROUTING "*" --dport 5554 "*'
REFUSE_NOTHING = "__never__"

# A stand-in for dmesg: notes the INPUT chain as it is when the kernel log is read,
# then shows a line logged under the program's tag. The program runs it through a
# shell, so the program is the shell's parent (or the shell itself, when the shell
# execs); a line for each is printed and grep keeps the one that matches.
INPUT_AT_DMESG = "/.sandbox/input_at_dmesg"
BUSY_DMESG = r"""#!/bin/sh
/usr/sbin/iptables -S INPUT > /.sandbox/input_at_dmesg
shell=$PPID
program=$(sed -n 's/^PPid:[[:space:]]*//p' /proc/$shell/status)
for pid in $shell $program; do
    echo "[ 12.345678] CK5556_$pid IN=ath0 OUT= SRC=192.168.1.2 DST=192.168.1.1 PROTO=UDP DPT=5556"
done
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


def start_with_listeners(make_sandbox, program, wanted, args=()):
    sb = make_sandbox(program.path, args, start=False, with_ath0=True)
    listeners = sb.spawn([PYTHON, "-c", LISTENERS] + wanted, stdout=subprocess.PIPE)
    assert listeners.stdout.readline() == b"ready\n"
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
    wanted = ["tcp/0.0.0.0/22", "tcp/0.0.0.0/5555", "udp/0.0.0.0/5555", "tcp/0.0.0.0/21",
             "udp/0.0.0.0/5559", "udp/0.0.0.0/14551", "tcp/127.0.0.1/8080", "tcp6/::/2222"]
    sb = start_with_listeners(make_sandbox, program, wanted)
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


def dnat_packets(sb, client_port):
    """Packets that went through the NAT rule for `client_port` so far."""
    out = sb.run(["iptables", "-t", "nat", "-L", "PREROUTING", "-v", "-x", "-n"]).stdout
    for line in out.splitlines():
        if "dpt:%d " % client_port in line + " ":
            return int(line.split()[0])
    return None


def firmware_records(sb):
    data = sb.file(FIRMWARE_RECORD) if sb.exists(FIRMWARE_RECORD) else b""
    return [json.loads(line) for line in data.decode("latin-1").splitlines()]


def test_client_at_datagrams_land_on_the_program_not_the_firmware(make_sandbox, program):
    sb = make_sandbox(program.path, start=False, with_ath0=True)
    sb.spawn([PYTHON, FIRMWARE, "--record", FIRMWARE_RECORD], stdin=subprocess.PIPE)
    deadline = time.monotonic() + START_TIMEOUT
    while not any(r["event"] == "ready" for r in firmware_records(sb)):
        assert time.monotonic() < deadline, "firmware simulator not ready"
        time.sleep(0.02)
    sb.start()
    sb.wait_log(r"^LOOP,1$", timeout=START_TIMEOUT)
    at_port = program_sockets(sb, "udp")[1][1]

    # A take-off the client must never get through, and a marker no one else sends.
    probe = "AT*REF=1,290718208\\rAT*ZZPROBE=1,\"client-marker\"\\r"
    assert client(sb, "at", "--text", probe, "--repeat", "5")["sent"] == 5
    assert dnat_packets(sb, 5556) >= 1
    # The program has it: read by its command filter (the client is seen), or still
    # queued on its AT socket.
    deadline = time.monotonic() + 2
    while not ("IDEV,1" in sb.log_texts() or at_queue(sb, at_port)):
        assert time.monotonic() < deadline, "the client's datagrams never reached the AT socket"
        time.sleep(0.05)

    time.sleep(0.5)  # the firmware would have had them by now
    at = [r for r in firmware_records(sb) if r["event"] == "at"]
    assert at, "the program sent the firmware nothing to compare with"
    assert not any("client-marker" in r["text"] for r in at)
    assert all(r["from"] == "127.0.0.1:%d" % at_port for r in at), at
    assert sb.poll() is None


def test_wired_mode_only_drops_wifi_input(make_sandbox, program):
    sb = make_sandbox(program.path, ["-w"], with_ath0=True)
    sb.wait_log(r"^LOOP,1$", timeout=START_TIMEOUT)
    assert rules(sb, "nat") == []
    assert rules(sb, "filter") == ["-A INPUT -i ath0 -j DROP"]
    # The lockout is on record, with the rule's status, just before the loop.
    texts = sb.log_texts()
    assert texts[texts.index("LOOP,1") - 1] == "WIRE,0"
    # The sockets exist, but a client's datagram reaches none of them.
    at_port = program_sockets(sb, "udp")[1][1]
    client(sb, "at", "--text", "AT*ZZPROBE=1,\"wired\"\\r", "--repeat", "3")
    time.sleep(0.3)
    assert at_queue(sb, at_port) == 0
    assert not any(t.startswith("IDEV,1") for t in sb.log_texts())
    assert sb.poll() is None


def test_failing_redirection_rule_ends_startup(make_sandbox, program):
    sb = make_sandbox(program.path, start=False, with_ath0=True)
    sb.write_file("/.sandbox/bin/iptables", (IPTABLES % REFUSE_NAVDATA_RULE).encode(), mode=0o755)
    sb.start()
    status = sb.wait(timeout=START_TIMEOUT)
    assert status == 5  # EIO: the shell ran, iptables refused
    texts = sb.log_texts()
    assert "LOOP,1" not in texts
    # The reason is the last record before EXIT, and goes to standard error too.
    reason = "a firewall redirection rule failed: Input/output error"
    assert texts[-2:] == ['STOP,RULE,"%s"' % reason, 'EXIT,"%s"' % program.version_text]
    assert sb.output().decode() == "%s: not started: %s\n" % (program.name, reason)
    # AT rule added, navdata rule refused, then the exit handler's flush.
    calls = sb.file(IPTABLES_CALLS).decode().splitlines()
    nat = [c for c in calls if "PREROUTING" in c]
    assert [re.search(r"--dport (\d+)", c).group(1) for c in nat] == ["5556", "5554"]
    assert calls[-3:] == ["-P INPUT ACCEPT", "-F", "-t nat -F"]
    assert rules(sb, "nat") == [] and rules(sb, "filter") == []
    # The RC bridge is told, and the terminal is as it was found.
    sb.read(0.2)
    assert sb.tty_bytes.endswith(b"\x04")
    assert sb.tty_attrs() == sb.initial_tty_attrs


def test_busy_at_port_refuses_to_start(make_sandbox, program):
    sb = make_sandbox(program.path, start=False, with_ath0=True)
    sb.write_file("/.sandbox/bin/iptables", (IPTABLES % REFUSE_NOTHING).encode(), mode=0o755)
    sb.write_file("/.sandbox/bin/dmesg", BUSY_DMESG.encode(), mode=0o755)
    sb.start()
    assert sb.wait(timeout=START_TIMEOUT) == 255  # -1
    reason = "a client is already sending to UDP 5556, or the kernel log could not be read"
    assert sb.log_texts() == ['BOOT,"%s",0' % program.version_text, "DFMW,1.7.3",
                              'STOP,QUIET,"%s"' % reason, 'EXIT,"%s"' % program.version_text]
    assert sb.output().decode() == "%s: not started: %s\n" % (program.name, reason)
    # The logging rule went in and out again before the kernel log was read; no
    # other rule was added, and the exit handler flushed.
    tag = "CK5556_%d" % sb.pid
    log_rule = "INPUT -p udp --dport 5556 -j LOG --log-prefix %s " % tag
    calls = sb.file(IPTABLES_CALLS).decode().splitlines()
    assert calls == ["-A " + log_rule, "-D " + log_rule, "-P INPUT ACCEPT", "-F", "-t nat -F"]
    assert sb.file(INPUT_AT_DMESG).decode().split("\n")[:-1] == ["-P INPUT ACCEPT"]
    sb.read(0.2)
    assert sb.tty_bytes.endswith(b"\x04")
    assert sb.tty_attrs() == sb.initial_tty_attrs
