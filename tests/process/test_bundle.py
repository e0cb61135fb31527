"""The vehicle release bundle: its contents and checksums, and install.sh run by
busybox sh (as on the vehicle, with nothing but busybox on PATH) against a
made-up vehicle root inside a sandbox: install, install again, switch program,
uninstall, the program's options anywhere among the installer's own, and
refusals that leave the vehicle as it was; the installer's own rules for the
program's options held against the program's --check-options."""

import os
import shlex
import subprocess

import pytest

from conftest import PROGRAMS, REPO_ROOT, program_info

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


def checking_bundle(sb, bundle, runs):
    """A copy of the bundle, without its checksums, whose programs either run here
    (wrappers of the tested programs: the installer asks their --check-options) or
    do not (the installer checks by its own rules, as for an image prepared on
    another machine). Returns its folder inside the sandbox."""
    folder = "/tmp/bundle-" + ("runs" if runs else "foreign")
    sb.write_file(folder + "/install.sh", open(bundle + "/install.sh", "rb").read(), mode=0o755)
    for name in PROGRAMS:
        text = "#!%s sh\nexec %s \"$@\"\n" % (BUSYBOX, program_info(name).command) if runs else "not for this machine\n"
        sb.write_file("%s/sbin/%s" % (folder, name), text.encode(), mode=0o755)
    return folder


REFUSAL = "would not start with these options: "


def installer_reason(r, name):
    """None for an install that went through, else the program's reason it gave."""
    if r.returncode == 0:
        return None
    assert r.returncode == 1 and (name + " " + REFUSAL) in r.stderr, r.stderr
    return r.stderr.split(REFUSAL, 1)[1].rsplit("; nothing was written", 1)[0]


@pytest.mark.parametrize("runs", [True, False], ids=["checked-by-program", "checked-by-rules"])
def test_program_options_anywhere_and_a_bad_one_refused_before_writing(vehicle, bundle, runs):
    sb = vehicle
    folder = checking_bundle(sb, bundle, runs)
    sb.write_file(RCS, b"#!/bin/sh\nexit 0\n", mode=0o755)

    def launch_line():
        return [l for l in sb.file(BIN + "/start-companion").decode().splitlines() if "exec setsid" in l][0]

    cases = [
        # before the program's name, between the installer's options, after them
        (["-w", "--root", VEHICLE, "pilot", "-b", "30"], "pilot", "/dev/ttyUSB0", "-l $n -w -b 30"),
        (["--root", VEHICLE, "tether", "-b", "30", "--bridge", "/dev/ttyO3", "-w"], "tether", "/dev/ttyO3",
         "-l $n -b 30 -w"),
        (["pilot", "-wb", "25", "--bridge=/dev/ttyS1", "-f", "100", "--root", VEHICLE, "-a", "40", "-m"], "pilot",
         "/dev/ttyS1", "-l $n -wb 25 -f 100 -a 40 -m"),
        # the installer's own option after the program's name is its own, not the program's
        (["--root", VEHICLE, "pilot", "--bridge", "/dev/ttyS1"], "pilot", "/dev/ttyS1", "-l $n <>"),
    ]
    for args, name, bridge, options in cases:
        r = busybox_sh(sb, folder + "/install.sh", *args)
        assert r.returncode == 0, (args, r.stderr)
        # Every path it names is under the root.
        assert r.stdout == "install.sh: %s installed in %s, started from %s\n" % (name, BIN, RCS), r.stdout
        assert "BRIDGE=%s\n" % bridge in sb.file(BIN + "/start-companion").decode()
        assert ("exec /data/bin/%s %s" % (name, options)) in launch_line(), (args, launch_line())
        assert sb.file(RCS).decode().splitlines().count(START_LINE) == 1

    installed = snapshot(sb)
    refused = [
        (["pilot", "--root", VEHICLE, "-b", "95"], "-b 95: the battery limit must be a whole number from 5 to 80 %"),
        (["--root", VEHICLE, "pilot", "-b", "30", "30"], "stray word '30': neither an option nor an option's value"),
        (["--root", VEHICLE, "tether", "-f", "100"], "-f: tether has no fence (no GPS)"),
        (["--root", VEHICLE, "pilot", "-b", "--bridge", "/dev/ttyS1"],
         "-b : the battery limit must be a whole number from 5 to 80 %"),
        (["pilot", "-x", "--root", VEHICLE], "no such option '-x' (see --help)"),
    ]
    for args, reason in refused:
        r = busybox_sh(sb, folder + "/install.sh", *args)
        name = "tether" if "tether" in args else "pilot"
        assert installer_reason(r, name) == reason, (args, r.stderr)
        assert snapshot(sb) == installed, "a refused install changed the vehicle: %s" % args
    r = busybox_sh(sb, folder + "/install.sh", "--root", VEHICLE, "pilot", "-l", "3")
    assert r.returncode == 1 and "-l is given by the launcher" in r.stderr
    r = busybox_sh(sb, folder + "/install.sh", "pilot", "--rot", VEHICLE)
    assert r.returncode == 1 and "unknown option '--rot'" in r.stderr
    assert snapshot(sb) == installed


# Plain words only: the installer refuses any other before it checks them.
OPTION_WORDS = [
    [], ["-w"], ["-m"], ["-wm"], ["-b", "30"], ["-b", "5"], ["-b", "80"], ["-b", "030"], ["-b", "4"],
    ["-b", "81"], ["-b", "0x19"], ["-b", "-25"], ["-b", "99999999999999999999"], ["-b"], ["-b25"], ["-w5"],
    ["-wb", "30"], ["-bf", "30", "100"], ["-f", "19"], ["-f", "20", "-a", "5"], ["-f", "2000", "-a", "120"],
    ["-f", "2001"], ["-a", "4"], ["-a", "121"], ["-b", "30", "-b", "95"], ["-b", "95", "-b", "30"],
    ["30"], ["-w", "x"], ["-"], ["-x"], ["-wx", "-b", "95"], ["-q", "-b", "95"], ["-b", "95", "extra"],
    ["-f", "-a", "40"], ["-b", "-w"], ["-a", "20", "-b", "2"], ["-b", "a_very_long_value_of_thirty_characters"],
]


@pytest.mark.parametrize("name", sorted(PROGRAMS))
def test_installer_rules_say_what_the_program_says(vehicle, bundle, name):
    sb = vehicle
    sb.write_file(RCS, b"#!/bin/sh\nexit 0\n", mode=0o755)
    foreign = checking_bundle(sb, bundle, runs=False)
    command = shlex.split(program_info(name).command)
    for words in OPTION_WORDS:
        r = sb.run(command + ["--check-options"] + words)
        if r.returncode == 0:
            said = None
        else:
            assert r.returncode == 255, (words, r.returncode)
            said = r.stderr.split(": options refused: ", 1)[1].rstrip("\n")
        rules = installer_reason(busybox_sh(sb, foreign + "/install.sh", "--root", VEHICLE, name, *words), name)
        assert rules == said, words
