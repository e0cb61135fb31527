"""Tests of the sandbox runner itself, with a shell stand-in in place of the
programs: the terminal, the files, the firewall, the clock and the teardown."""

import os
import shutil
import subprocess
import tempfile
import termios
import time

import pytest

from tools import sandbox
from conftest import HERE, REPO_ROOT

STANDIN = os.path.join(HERE, "standin.sh")


def test_standin_run(make_sandbox):
    sb = make_sandbox(STANDIN)
    # The program opened /dev/tty: that is our pseudo-terminal, as its
    # controlling terminal, and we see what it writes there.
    assert sb.read_until(rb"standin up\r\n") == b"standin up\r\n"
    with open("/proc/%d/stat" % sb.pid) as f:
        tty_nr = int(f.read().rsplit(")", 1)[1].split()[4])
    assert tty_nr == os.fstat(sb.slave).st_rdev
    assert sb.run(["ls", "/dev/pts"]).stdout.split() == ["0", "ptmx"]  # none of the host's
    sb.write_line("M,1,1500")
    assert sb.wait(10) == 3
    assert sb.read_until(rb"bye\r\n") == b"bye\r\n"

    # Files written inside stay readable after the program ended.
    assert sb.log_lines() == [(12, 'BOOT,"standin",0'), (34, "GOT,M,1,1500"),
                              (56, "IPTB,0"), (78, "DATE,0")]
    # The terminal settings are the ones the program left.
    attrs = sb.tty_attrs()
    assert not attrs.lflag & (termios.ECHO | termios.ISIG)
    assert sb.initial_tty_attrs.lflag & termios.ECHO
    # Its firewall rule exists only in the sandbox (the host is checked by
    # the host_untouched guard).
    assert "-A INPUT -j DROP" in sb.run(["iptables", "-S", "INPUT"]).stdout
    # date -s went to the stand-in, which answered like date.
    assert sb.date_calls() == [["-s", "2014.07.20-12:34:56"]]
    assert sb.file("/data/video/date.out") == b"Sun Jul 20 12:34:56 UTC 2014\n"
    assert sb.output() == b""


@pytest.mark.parametrize("argv", [
    ["date", "-s", "2014.07.20-12:34:56"],
    ["/bin/date", "--set=2014-07-20 12:34:56"],
    ["/usr/bin/date", "-us", "2014-07-20 12:34:56"],
])
def test_date_never_sets_the_clock(make_sandbox, argv):
    sb = make_sandbox("/usr/bin/sleep", ["30"])
    r = sb.run(argv)
    assert (r.returncode, r.stdout) == (0, "Sun Jul 20 12:34:56 UTC 2014\n")
    assert sb.date_calls() == [argv[1:]]
    # Even a date(1) that escaped the stand-in could not set the clock.
    for pid in (sb.pid, "self"):
        status = sb.run(["cat", "/proc/%s/status" % pid]).stdout
        bounding = int(status.split("CapBnd:")[1].split()[0], 16)
        assert not bounding & (1 << 25), "CAP_SYS_TIME left in the sandbox"


@pytest.mark.parametrize("version, expected", [
    (b"1.7.3\n", b"1.7.3\n"),
    (b"", b""),
    (None, None),
])
def test_filesystem(make_sandbox, version, expected):
    sb = make_sandbox("/usr/bin/true", start=False, version=version)
    assert sb.exists("/update/version.txt") == (expected is not None)
    if expected is not None:
        assert sb.file("/update/version.txt") == expected
    assert sb.listdir("/data") == ["video"] and sb.listdir("/data/video") == []
    # The repository is bound in read-only at its own path, which may lie under /tmp.
    repo_under_tmp = os.path.relpath(os.path.realpath(REPO_ROOT), "/tmp")
    expected_tmp = [] if repo_under_tmp.startswith("..") else [repo_under_tmp.split(os.sep)[0]]
    assert sb.listdir("/tmp") == expected_tmp
    mounts = sb.run(["cat", "/proc/self/mountinfo"]).stdout.splitlines()
    fs = {line.split()[4]: line.split(" - ")[1].split()[0] for line in mounts}
    for path in ("/", "/data", "/update", "/tmp", "/run"):
        assert fs[path] == "tmpfs", path
    assert " ro," in next(line + "," for line in mounts if line.split()[4] == "/usr")
    # Propagation is private: no mount is shared with the host.
    assert not any("shared:" in line for line in mounts)


@pytest.mark.parametrize("script, status", [
    ("exit 255", 255),
    ("kill -9 $$", 137),
])
def test_exit_status_as_the_shell_sees_it(make_sandbox, script, status):
    sb = make_sandbox("/bin/sh", ["-c", script])
    assert sb.wait(10) == status


def test_the_command_line_shows_a_stopped_program_ending_through_its_exit_handler(program):
    # As its README says: "0 when it was still running and got SIGTERM".
    with open(os.path.join(REPO_ROOT, "tools", "sandbox", "README.md"), encoding="utf-8") as f:
        assert "0 when\nit was still running and got SIGTERM" in f.read()
    r = subprocess.run(["/usr/bin/python3", os.path.join(REPO_ROOT, "tools", "sandbox", "sandbox.py"),
                        "--seconds", "2", "--", program.path, "-l", "3"], capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 0, r.stderr
    assert "--- exit status: 0 (still running after 2s: stopped)" in r.stdout, r.stdout[-500:]
    assert "LOOP,STOP,15" in r.stdout


def test_binary_outside_the_tree_is_copied_in(make_sandbox):
    # CI may build anywhere, /tmp included, which the sandbox hides.
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "prog.sh")
        shutil.copy(STANDIN, path)
        sb = make_sandbox(path)
    sb.read_until(rb"standin up")
    sb.write_line("x")
    assert sb.wait(10) == 3
    assert sb.log_texts()[1] == "GOT,x"


def test_ath0_link(make_sandbox):
    sb = make_sandbox("/usr/bin/sleep", ["30"], with_ath0=True)
    server = sb.spawn(["/usr/bin/python3", "-c",
                       "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM);"
                       "s.bind(('0.0.0.0', 5556)); s.settimeout(10); print('ready', flush=True);"
                       "d, a = s.recvfrom(100); print(d.decode(), a[0], flush=True)"],
                      stdout=subprocess.PIPE, text=True)
    assert server.stdout.readline() == "ready\n"
    r = sb.client_run(["/usr/bin/python3", "-c",
                       "import socket; socket.socket(socket.AF_INET, socket.SOCK_DGRAM)"
                       ".sendto(b'AT*REF=1,0', ('%s', 5556))" % sandbox.VEHICLE_ADDR])
    assert r.returncode == 0, r.stderr
    assert server.communicate(timeout=10)[0] == "AT*REF=1,0 %s\n" % sandbox.CLIENT_ADDR
    assert "inet %s/24" % sandbox.VEHICLE_ADDR in sb.run(["ip", "addr", "show", "ath0"]).stdout


def _uptime_ticks():
    with open("/proc/uptime") as f:
        return float(f.read().split()[0]) * os.sysconf("SC_CLK_TCK")


def _namespace_users(inodes, started_before=None):
    """Processes in any of the namespaces; with started_before, only those that
    started before that moment (a freed namespace number can be reused at once
    by a sandbox that another test run makes)."""
    users = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if any(os.readlink("/proc/%s/ns/%s" % (entry, kind)) in inodes
                       for kind in ("mnt", "net")):
                    with open("/proc/%s/stat" % entry) as f:
                        started = int(f.read().rsplit(")", 1)[1].split()[19])
                    if started_before is None or started < started_before:
                        users.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return users


def test_stop_leaves_nothing(make_sandbox, tmp_path):
    # A temporary root of its own: other sandboxes may run on the machine meanwhile.
    sb = make_sandbox(STANDIN, ["hang"], with_ath0=True, tmp_root=str(tmp_path))
    sb.read_until(rb"standin up")
    sb.write_line("x")
    child = int(sb.wait_log(r"^HANG,")[1].split(",")[1])
    spawned = sb.spawn(["sleep", "300"])
    client = sb.client_spawn(["sleep", "300"])
    holders = [sb.holder.pid, sb.client_holder.pid]
    inodes = {os.readlink("/proc/%d/ns/%s" % (holders[0], kind)) for kind in ("mnt", "net")}
    inodes.add(os.readlink("/proc/%d/ns/net" % holders[1]))
    # The program's own child (like a command it runs) is in the sandbox too.
    assert child in _namespace_users(inodes)

    stopping = _uptime_ticks()
    sb.stop()
    assert sb.proc.returncode == -15 and spawned.returncode == -15 and client.returncode == -15
    for pid in [sb.pid, spawned.pid, client.pid] + holders:
        assert not os.path.exists("/proc/%d" % pid), pid
    # The orphan was killed too; its new parent reaps it a moment later.
    deadline = time.monotonic() + 5
    while os.path.exists("/proc/%d" % child) and time.monotonic() < deadline:
        time.sleep(0.01)
    assert not os.path.exists("/proc/%d" % child)
    assert _namespace_users(inodes, started_before=stopping) == []
    held = set()
    for fd in os.listdir("/proc/self/fd"):
        try:
            held.add(os.readlink("/proc/self/fd/" + fd))
        except OSError:  # the descriptor that listed the directory
            pass
    assert not inodes & held, "a namespace is still held open"
    assert os.listdir(tmp_path) == []
    sb.stop()  # a second stop does nothing


@pytest.mark.parametrize("head, emulator", [
    (b"\x7fELF\x01\x01\x01" + bytes(11) + b"\x28\x00", ["/usr/bin/qemu-arm-static"]),  # ARM
    (b"\x7fELF\x02\x01\x01" + bytes(11) + b"\x3e\x00", []),  # x86-64, this machine
    (b"#!/bin/sh\n" + bytes(20), []),
])
def test_emulator_for_the_binary(tmp_path, head, emulator):
    if os.uname().machine != "x86_64":
        pytest.skip("table written for an x86-64 machine")
    path = tmp_path / "prog"
    path.write_bytes(head + bytes(32))
    assert sandbox.emulator_for(str(path)) == emulator


@pytest.mark.parametrize("data, records", [
    (b"    987: LINK,1\n", [(987, "LINK,1")]),
    (b"      0: \n", [(0, "")]),
    (b"12345678: LOOP,1\n", [(12345678, "LOOP,1")]),
    (b"    987: LINK,1\n   1000: LOOP,", [(987, "LINK,1")]),  # last line still being written
    (b"987: LINK,1\n", ValueError),      # not padded to 7 columns
    (b"     987: LINK,1\n", ValueError),  # padded to 8
    (b"0000987: LINK,1\n", ValueError),  # zeros, not spaces
    (b"    987:LINK,1\n", ValueError),
])
def test_parse_log(data, records):
    if records is ValueError:
        with pytest.raises(ValueError):
            sandbox.parse_log(data)
    else:
        assert sandbox.parse_log(data) == records
