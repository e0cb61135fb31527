"""The return benchmark's face: its help, its refusal without a program, and its table."""

import os
import subprocess

from tools import REPO_ROOT
from tools.sim import batch

BATCH = os.path.join(REPO_ROOT, "tools", "sim", "batch")


def run(*args):
    return subprocess.run([BATCH, *args], capture_output=True, text=True, cwd="/", timeout=60)


def test_help_gives_every_option_a_default():
    out = run("--help")
    assert out.returncode == 0
    for option in ("--flights", "--seed", "--jobs", "--drag-scale", "--gps-rate", "--max-tilt",
                   "--wind-max", "--out-min", "--condition", "--binary"):
        text = out.stdout.split("options:", 1)[1].split(option, 1)[1].split("\n  -", 1)[0]
        assert "default" in text, option


def test_a_missing_program_is_one_line_and_status_2():
    out = run("--binary", "no/such/pilot", "-n", "1")
    assert out.returncode == 2
    assert out.stdout == ""
    assert out.stderr.strip() == (
        "batch: no program at /no/such/pilot (build it with bash tools/build, or leave out --binary)")


def test_every_row_kind_lines_up_under_the_header():
    p = batch.plan(3, 20, 1, batch.options([]))
    landed = {"error": None, "alarm_m": 88.25, "beyond_m": 4.5, "landing_m": 1.25,
              "alarm_to_touchdown_s": 250.0, "records": ["RGRD,1", "DISC,LAND,DIS?,1.1"],
              "decided_m": 1.1, "attempts": 2}
    rows = {
        "landed late": landed,
        "not landed": {k: v for k, v in landed.items() if k not in ("landing_m", "alarm_to_touchdown_s")},
        "no flight": {"error": "RuntimeError: no sandbox"},
    }
    head = batch.header()
    notes_at = head.index("records")
    for kind, f in rows.items():
        row = batch.line(p, f)
        assert row[notes_at - 2:notes_at] == "  ", kind
        # Each figure ends where its header ends.
        end = 0
        for h, width, _ in batch.COLUMNS:
            end = head.index(h, end) + len(h)
            assert row[end - 1] != " " and row[end:end + 1] in (" ", ""), (kind, h)
    assert "LATE" in batch.line(p, landed) and "RGRD,1" in batch.line(p, landed)
    assert "did not land" in batch.line(p, rows["not landed"])
    assert "no flight: RuntimeError: no sandbox" in batch.line(p, rows["no flight"])


# Each condition's fault goes into the scenario at its place, seeded apart from the flight.
def test_each_condition_adds_its_fault_to_the_scenario():
    texts = {}
    for c in batch.CONDITIONS:
        p = batch.plan(4, 20, 1, batch.options(["--condition", c]))
        texts[c] = batch.scenario_text(p)
        assert batch.fault_text(p["fault"]) in batch.line(p, {"error": None})
    base = texts["none"]
    assert "vehicle" not in base
    assert "vehicle gps jump" in texts["jump"] and "vehicle gps jump 0 0" in texts["jump"]
    assert "vehicle gps off" in texts["outage"] and "vehicle gps on" in texts["outage"]
    assert "vehicle gps silent" in texts["silent"]
    assert texts["compass"].index("vehicle compass") < texts["compass"].index("wait flying")
    # The flight itself is the same under every condition.
    strip = lambda t: [l for l in t.splitlines() if "vehicle" not in l and "mark fault" not in l and "PSQS" not in l]
    for c, t in texts.items():
        assert strip(t) == strip(base), c
