"""tools/fly-demo as a user runs it: from another folder, with a scenario given by
a relative path, in a pseudo-terminal of 80 and of 200 columns. The status line is
one line rewritten in place that never wraps and says the failsafe's phase with
its cause; every path printed is absolute and exists; the report's wrapper works
from anywhere too."""

import fcntl
import os
import pty
import re
import struct
import subprocess
import termios

import pytest

from conftest import REPO_ROOT, program_info

FLY_DEMO = os.path.join(REPO_ROOT, "tools", "fly-demo")
FLIGHT_REPORT = os.path.join(REPO_ROOT, "tools", "report", "flight-report")


def run_in_pty(cmd, cwd, columns, timeout=400):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    env = dict(os.environ)
    env.pop("COLUMNS", None)
    p = subprocess.Popen(cmd, cwd=cwd, stdin=slave, stdout=slave, stderr=slave, env=env, start_new_session=True)
    os.close(slave)
    data = b""
    try:
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:  # the last writer closed the terminal
                break
            if not chunk:
                break
            data += chunk
        status = p.wait(timeout=timeout)
    finally:
        os.close(master)
        if p.poll() is None:
            p.kill()
            p.wait()
    return status, data.decode(errors="replace")


@pytest.mark.parametrize("columns, scenario, seen", [
    (80, "12.txt", ["returning (fence)", "pilot back", "landing (fence)"]),
    (200, "5.txt", ["holding (RC D)", "landing (RC D)", "no fix: landing"]),
])
def test_from_another_folder_in_a_terminal(tmp_path, columns, scenario, seen):
    program = program_info("pilot")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    relative = os.path.relpath(os.path.join(REPO_ROOT, "scenarios", scenario), elsewhere)
    status, text = run_in_pty(["bash", FLY_DEMO, relative, "--binary", program.path, "--out", "flight"],
                              elsewhere, columns)
    assert status == 0, text[-3000:]
    lines = text.replace("\r\n", "\n").split("\n")
    flying = next(i for i, l in enumerate(lines) if l.startswith("flying "))
    assert lines[flying].split()[1] == os.path.join(REPO_ROOT, "scenarios", scenario)
    # The whole flight's status is one line of updates, each written over the last.
    status_line = lines[flying + 1]
    assert lines[flying + 2] == "" and lines[flying + 3].startswith("flight figures")
    updates = status_line.split("\r")[1:]
    assert len(updates) > 20
    for u in updates:
        assert u.endswith("\x1b[K"), repr(u)
        shown = u[:-3]
        assert len(shown) <= columns - 1 and not re.search(r"[\x00-\x1f\x7f]", shown), repr(u)
    for words in seen:
        assert any(words in u for u in updates), words
    # Every path printed is absolute, under the folder asked for, and there.
    paths = dict(re.findall(r"^(event log|vehicle record|report): +(\S+)$", "\n".join(lines), re.M))
    assert set(paths) == {"event log", "vehicle record", "report"}
    for path in paths.values():
        assert path.startswith(str(elsewhere / "flight") + "/") and os.path.isfile(path), path

    # The report from yet another folder, by relative paths.
    log = os.path.relpath(paths["event log"], tmp_path)
    r = subprocess.run([FLIGHT_REPORT, log, "-o", "again.html"], cwd=tmp_path, capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[-1] == "report:           %s" % (tmp_path / "again.html")
    assert (tmp_path / "again.html").read_text().startswith("<!DOCTYPE html>")
