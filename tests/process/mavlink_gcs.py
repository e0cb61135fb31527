"""The ground station and the reference modes of tests/gcs for the MAVLink tests, and
the probe that exposes the program's own MAVLink pieces (build/mavlink_probe)."""

import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(os.path.dirname(HERE))

from tools.sim.gcs_player import GCS, KEY_PATH, NODE, TEST_KEY, GroundStation, install_key, installed  # noqa: F401


def node(args, stdin=None, timeout=60):
    return subprocess.run([NODE, GCS] + args, input=stdin, capture_output=True, text=True,
                          timeout=timeout, check=True).stdout


def probe_path():
    """The probe beside the pilot under test; the vehicle build has none (it would run
    under the emulator for nothing), so its tests use the host build's, made of the
    same sources."""
    pilot = os.environ.get("PILOT_BIN") or os.path.join(REPO_ROOT, "build", "pilot")
    beside = os.path.join(os.path.dirname(os.path.abspath(pilot)), "mavlink_probe")
    return beside if os.path.exists(beside) else os.path.join(REPO_ROOT, "build", "mavlink_probe")


def probe(args, stdin=""):
    return subprocess.run([probe_path()] + args, input=stdin, capture_output=True, text=True,
                          timeout=60, check=True).stdout
