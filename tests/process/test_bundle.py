"""The vehicle release bundle: its contents and checksums, and install.sh run by
busybox sh (as on the vehicle, with nothing but busybox on PATH) against a
made-up vehicle root inside a sandbox: install, install again, switch program,
uninstall, and refusals that leave the vehicle as it was."""

import os
import subprocess

import pytest

from conftest import PROGRAMS, REPO_ROOT

BUSYBOX = "/usr/bin/busybox"
VEHICLE = "/tmp/vehicle"
APPLETS = "/tmp/busybox-bin"
RCS = VEHICLE + "/etc/init.d/rcS"
BIN = VEHICLE + "/data/bin"
MARK = "# flight-companion"
START_LINE = "/data/bin/start-companion & " + MARK


def version():
    with open(os.path.join(REPO_ROOT, "VERSION")) as f:
        return f.read().strip()


@pytest.fixture(scope="module")
def bundle():
    path = os.environ.get("BUNDLE_DIR") or os.path.join(
        REPO_ROOT, "dist", "flight-companion-%s-armhf" % version())
    if not os.path.isfile(os.path.join(path, "install.sh")):
        pytest.fail("no release bundle at %s: run bash tools/build-vehicle" % path)
    return path


@pytest.fixture
def vehicle(make_sandbox):
    """A sandbox with a made-up vehicle root and a PATH of busybox applets only."""
    sb = make_sandbox("/usr/bin/sleep", ["120"])
    applets = subprocess.run([BUSYBOX, "--list"], capture_output=True, text=True,
                             check=True).stdout.split()
    r = sb.run(["sh", "-c", 'mkdir -p "$0" && cd "$0" && for a in "$@"; do ln -s %s "$a"; done'
                % BUSYBOX, APPLETS] + applets)
    assert r.returncode == 0, r.stderr
    return sb


def busybox_sh(sb, *args):
    return sb.run(["/usr/bin/env", "-i", "PATH=" + APPLETS, BUSYBOX, "sh"] + list(args))


def install(sb, bundle, *args):
    return busybox_sh(sb, bundle + "/install.sh", "--root", VEHICLE, *args)


def snapshot(sb):
    """Every file under the vehicle root: {path: (mode, bytes)}."""
    files = {}
    root = sb.host_path(VEHICLE)
    for top, _, names in os.walk(root):
        for n in names:
            p = os.path.join(top, n)
            files[os.path.relpath(p, root)] = (os.stat(p).st_mode & 0o7777, open(p, "rb").read())
    return files


def test_bundle_contents_and_checksums(bundle):
    tarball = bundle + ".tar.gz"
    names = subprocess.run(["tar", "tzf", tarball], capture_output=True, text=True,
                           check=True).stdout.split()
    top = os.path.basename(bundle) + "/"
    assert sorted(n[len(top):] for n in names if not n.endswith("/")) == [
        "SHA256SUMS", "VERSION", "install.sh", "sbin/pilot", "sbin/tether",
        "share/man/man8/pilot.8", "share/man/man8/tether.8"]
    r = subprocess.run([BUSYBOX, "sha256sum", "-c", "SHA256SUMS"], cwd=bundle,
                       capture_output=True, text=True)
    assert r.returncode == 0 and r.stdout.count(": OK") == 6, r.stdout + r.stderr
    with open(bundle + "/VERSION") as f:
        assert f.read() == version() + "\n"


@pytest.mark.parametrize("name", sorted(PROGRAMS))
def test_bundle_programs(bundle, name, tmp_path):
    path = "%s/sbin/%s" % (bundle, name)
    out = subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout
    assert "ELF 32-bit LSB executable, ARM, EABI5" in out and "statically linked" in out \
        and "stripped" in out, out
    # The program's own version text carries the bundle's version.
    with open(path, "rb") as f:
        assert b"@(#)%s %s " % (name.encode(), version().encode()) in f.read()
    # The tested ARM program is this one before stripping.
    unstripped = os.path.join(REPO_ROOT, "build-vehicle", name)
    if os.path.isfile(unstripped):
        stripped = str(tmp_path / name)
        subprocess.run(["arm-linux-gnueabihf-strip", "-o", stripped, unstripped], check=True)
        assert subprocess.run(["cmp", stripped, path]).returncode == 0


@pytest.mark.parametrize("rcs", [
    b"#!/bin/sh\nmount -a\necho started\n",
    b"#!/bin/sh\nmount -a\n\nexit 0\n\n",
    b"",
])
def test_install_again_switch_uninstall(vehicle, bundle, rcs):
    sb = vehicle
    sb.write_file(RCS, rcs, mode=0o750)
    before = snapshot(sb)

    r = install(sb, bundle, "pilot", "-w")
    assert r.returncode == 0, r.stderr
    lines = sb.file(RCS).decode().splitlines()
    assert lines.count(START_LINE) == 1
    if b"exit 0" in rcs:
        assert lines.index(START_LINE) == lines.index("exit 0") - 1  # before the exit
    else:
        assert lines[-1] == START_LINE
    assert [l for l in lines if l != START_LINE] == rcs.decode().splitlines()
    assert os.stat(sb.host_path(RCS)).st_mode & 0o777 == 0o750
    assert sb.file(BIN + "/pilot") == open(bundle + "/sbin/pilot", "rb").read()
    assert os.stat(sb.host_path(BIN + "/pilot")).st_mode & 0o777 == 0o755
    launcher = sb.file(BIN + "/start-companion").decode()
    assert "BRIDGE=/dev/ttyUSB0\n" in launcher
    assert 'exec setsid sh -c "exec /data/bin/pilot -l $n -w <>$BRIDGE' in launcher
    assert busybox_sh(sb, "-n", BIN + "/start-companion").returncode == 0
    installed = snapshot(sb)

    r = install(sb, bundle, "pilot", "-w")
    assert r.returncode == 0, r.stderr
    assert snapshot(sb) == installed, "a second install changed the vehicle"

    r = install(sb, bundle, "--bridge", "/dev/ttyO3", "tether")
    assert r.returncode == 0, r.stderr
    assert sb.file(RCS).decode().splitlines().count(START_LINE) == 1
    assert sb.listdir(BIN) == ["start-companion", "tether"]
    launcher = sb.file(BIN + "/start-companion").decode()
    assert "BRIDGE=/dev/ttyO3\n" in launcher and "/data/bin/tether -l $n <>" in launcher

    for _ in range(2):  # uninstalling twice is as good as once
        r = install(sb, bundle, "--uninstall")
        assert r.returncode == 0, r.stderr
        after = snapshot(sb)
        assert after == before, "uninstall left: %s" % sorted(set(after) ^ set(before))


@pytest.mark.parametrize("args, message", [
    ([], "name the program"),
    (["copter"], "unknown argument"),
    (["--bridge", "/dev/ttyUSB0;reboot", "pilot"], "not a plain word"),
    (["pilot", "-w", "$(reboot)"], "not a plain word"),
    (["--dir", "data/bin", "pilot"], "absolute path"),
    (["--startup", "/etc/init.d/none", "pilot"], "no start-up script"),
    (["--uninstall", "pilot"], "takes no program"),
])
def test_refusals_change_nothing(vehicle, bundle, args, message):
    sb = vehicle
    sb.write_file(RCS, b"#!/bin/sh\nexit 0\n", mode=0o755)
    before = snapshot(sb)
    r = install(sb, bundle, *args)
    assert r.returncode != 0 and message in r.stderr, (r.returncode, r.stderr)
    assert snapshot(sb) == before


def test_a_damaged_program_is_not_installed(vehicle, bundle):
    sb = vehicle
    sb.write_file(RCS, b"#!/bin/sh\n", mode=0o755)
    r = sb.run(["sh", "-c", "cp -r %s /tmp/copy && printf x >> /tmp/copy/sbin/pilot" % bundle])
    assert r.returncode == 0, r.stderr
    before = snapshot(sb)
    r = busybox_sh(sb, "/tmp/copy/install.sh", "--root", VEHICLE, "pilot")
    assert r.returncode != 0 and "does not match SHA256SUMS" in r.stderr
    assert snapshot(sb) == before
