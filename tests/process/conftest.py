"""Fixtures for the process tests: the program binaries, sandboxes that are
always torn down, and a guard that the machine itself was left untouched.

The binaries come from PILOT_BIN and TETHER_BIN, or build/pilot and
build/tether under the repository root.  A missing binary fails the tests
that need it (build first); the tests are skipped only when not run as root,
since the sandbox needs namespaces.  A binary built for the vehicle's ARM
processor runs through qemu-arm-static (the sandbox picks the emulator).

Each test session (each pytest-xdist worker too) gives its sandboxes a
temporary root folder of its own, $SANDBOX_TMPDIR, so runs side by side never
see each other's files."""

import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(os.path.dirname(HERE))

from tools import sandbox

# command: the shell words that start it (through the emulator for an ARM build).
Program = collections.namedtuple("Program", "name path version_text command")

PROGRAMS = {
    "pilot": ("PILOT_BIN", "pilot 0.22 20140720_1717"),
    "tether": ("TETHER_BIN", "tether 0.22 20140720"),
}


def pytest_configure(config):
    worker = os.environ.get("PYTEST_XDIST_WORKER", "main")
    config._sandbox_tmpdir = tempfile.mkdtemp(prefix="sandboxes-%s-" % worker)
    os.environ["SANDBOX_TMPDIR"] = config._sandbox_tmpdir


def pytest_unconfigure(config):
    folder = getattr(config, "_sandbox_tmpdir", None)
    if folder and os.environ.get("SANDBOX_TMPDIR") == folder:
        del os.environ["SANDBOX_TMPDIR"]
        # Empty unless a sandbox's set-up was cut short; what is left is shown.
        if os.listdir(folder):
            sys.stderr.write("sandbox temporary files left in %s\n" % folder)
        else:
            os.rmdir(folder)


# Whole simulated flights, each a minute or more of real time: started first, so
# that parallel workers fill the rest of the run with the short tests.
LONG_FIRST = ("test_scenarios.py", "test_fly_demo.py")


def pytest_collection_modifyitems(config, items):
    items.sort(key=lambda item: item.path.name not in LONG_FIRST)  # stable: keeps the rest
    if os.geteuid() == 0:
        return
    skip = pytest.mark.skip(reason="process tests need root (Linux namespaces)")
    for item in items:
        if str(item.path).startswith(HERE + os.sep):
            item.add_marker(skip)


def program_info(name):
    var, version_text = PROGRAMS[name]
    path = os.environ.get(var) or os.path.join(REPO_ROOT, "build", name)
    if not os.path.isfile(path):
        pytest.fail("%s binary not found at %s: build it (cmake --build build) or set %s"
                    % (name, path, var))
    path = os.path.abspath(path)
    return Program(name, path, version_text, " ".join(sandbox.emulator_for(path) + [path]))


@pytest.fixture
def pilot():
    return program_info("pilot")


@pytest.fixture(params=sorted(PROGRAMS))
def program(request):
    """Each test using it runs once against pilot and once against tether."""
    return program_info(request.param)


@pytest.fixture
def make_sandbox():
    """make_sandbox(binary, args, **options) -> a started Sandbox, stopped at teardown.

    Pass start=False for one that is only set up (spawn simulators, then start())."""
    made = []

    def make(binary, args=(), start=True, **options):
        sb = sandbox.Sandbox(binary, args, **options)
        made.append(sb)
        return sb.start() if start else sb.setup()

    yield make
    for sb in made:
        sb.stop()


# What the sandbox and the programs' shell commands need on the machine
# (Debian packages: util-linux, iproute2, iptables, net-tools).
REQUIRED_TOOLS = ("unshare", "mount", "pivot_root", "ip", "iptables", "iptables-save", "netstat")


@pytest.fixture(scope="session")
def required_tools():
    missing = [t for t in REQUIRED_TOOLS if not shutil.which(t, path=sandbox.PATH)]
    if missing:
        pytest.fail("missing on this machine: %s (apt-get install util-linux iproute2 "
                    "iptables net-tools)" % " ".join(missing))


def _host_state():
    rules = subprocess.run(["iptables-save"], capture_output=True, text=True, timeout=20).stdout
    rules = "\n".join(l for l in rules.splitlines() if not l.startswith("#"))  # drop time stamps
    with open("/proc/self/mountinfo") as f:
        mounts = f.read()
    links = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True, timeout=20).stdout
    links = sorted(l.split(":")[1].strip() for l in links.splitlines())
    return {"firewall": rules, "mounts": mounts, "links": links}


def _clock_offset():
    return time.clock_gettime(time.CLOCK_REALTIME) - time.clock_gettime(time.CLOCK_MONOTONIC)


@pytest.fixture(autouse=True)
def host_untouched(required_tools):
    """Every process test must leave the machine's firewall, mounts, network
    links and clock as they were."""
    before, offset = _host_state(), _clock_offset()
    yield
    after = _host_state()
    for key in before:
        assert after[key] == before[key], "the test changed the host's %s" % key
    assert abs(_clock_offset() - offset) < 1.0, "the host's clock was set"
