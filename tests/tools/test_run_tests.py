"""The test command's phase runner (tools/phases.sh) on phases of a few seconds: each
line as its phase ends, a heartbeat while background phases run, the runners' counts
and the closing line CI reads."""

import os
import subprocess
import time

from tools import REPO_ROOT

SCRIPT = """
set -uo pipefail
root=%(tmp)s
logs=%(tmp)s/build-logs
mkdir -p "$logs"
heartbeat=1
source %(lib)s
# The slow phase stays at 60 %% for 3 s, so that a heartbeat falls inside it however busy the machine is.
phase --background slow bash -c 'for i in 1 2 3 4 5 6 7 8; do echo -n ..; sleep 0.5; done; echo " [ 60%%]"; sleep 3; echo "12 passed in 5.0s"'
phase --background broken bash -c 'sleep 0.5; echo "1 failed, 2 passed in 0.5s"; exit 1'
phase foreground bash -c 'sleep 3; echo "3 passed in 3.0s"'
join
finish
"""


def run(tmp_path):
    script = tmp_path / "run.sh"
    script.write_text(SCRIPT % {"tmp": tmp_path, "lib": os.path.join(REPO_ROOT, "tools", "phases.sh")})
    lines = []
    started = time.monotonic()
    with subprocess.Popen(["bash", str(script)], stdout=subprocess.PIPE, text=True) as p:
        for line in p.stdout:
            lines.append((time.monotonic() - started, line.rstrip("\n")))
    return p.returncode, lines


def test_lines_come_as_phases_end_with_counts_and_heartbeats(tmp_path):
    status, lines = run(tmp_path)
    text = [l for _, l in lines]
    assert status == 1
    assert text[-1] == "run-tests: 2 passed, 1 failed"
    assert text[-2].startswith("run-tests: ") and text[-2].endswith("in all; failed: broken")
    results = [l for l in text if "   ok " in l or " FAILED " in l]
    # In the order the phases ended, each with its runner's count.
    assert [l.split()[1] for l in results] == ["broken", "foreground", "slow"]
    assert results[0].split()[2] == "FAILED" and "1 failed, 2 passed in 0.5s" in results[0]
    assert "(status 1, log build-logs/broken.log)" in results[0]
    assert "3 passed in 3.0s" in results[1] and "12 passed in 5.0s" in results[2]
    # The failed phase's line arrived while the others still ran, not at the join.
    at = {l.split()[1]: t for t, l in lines if l in results}
    assert at["broken"] < at["foreground"] - 0.8
    beats = [l for l in text if ", running: " in l]
    assert beats and any("slow" in b for b in beats)
    assert any("slow 60%" in b for b in beats)
