"""What each program image carries: its own version text and banner, and, for
tether, none of pilot's GPS, navigation, autopilot or MAVLink code."""

import subprocess

import pytest

from conftest import program_info

PILOT_ONLY_SYMBOLS = (
    "nmea_line",
    "select_position_source",
    "mavlink_receive",
    "sha256_finish",
    "track_step",
    "set_target",
)


def image(name):
    with open(program_info(name).path, "rb") as f:
        return f.read()


def symbols(name):
    out = subprocess.run(["nm", "-C", program_info(name).path], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[-1].split("(")[0] for line in out.splitlines() if line.strip()}


@pytest.mark.parametrize("name,own,other", [
    ("pilot", b"pilot 0.22 20140720_1717", b"tether 0.22 20140720"),
    ("tether", b"tether 0.22 20140720", b"pilot 0.22 20140720_1717"),
])
def test_each_image_carries_only_its_own_version(name, own, other):
    data = image(name)
    assert b"@(#)" + own + b"\0" in data
    assert other not in data


def test_tether_has_none_of_pilots_navigation_code():
    pilot, tether = symbols("pilot"), symbols("tether")
    present = [sym for sym in PILOT_ONLY_SYMBOLS if sym in pilot]
    assert present, "pilot should carry its navigation code"
    assert not [sym for sym in present if sym in tether]
