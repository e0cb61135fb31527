"""Figures of the documents that can be checked without running anything: the
log limit's minutes follow from the stated rate, and every start-up refusal
the code knows is named in the manual pages, the README and the log reference.
(The rate and the start byte's period themselves are measured by the process
tests, against the same figures.)"""

import os
import re

import pytest

import doc_figures
from doc_figures import REPO_ROOT, read_doc


def test_log_limit_minutes_follow_from_the_rate():
    minutes = doc_figures.LOG_LIMIT_BYTES / (doc_figures.log_rate_kb_s() * 1000.0) / 60.0
    assert doc_figures.log_limit_minutes() == pytest.approx(minutes, rel=0.05)


def refusal_causes():
    with open(os.path.join(REPO_ROOT, "programs", "refusal.cpp"), encoding="utf-8") as f:
        causes = re.findall(r'\{refusal_cause::\w+, "(\w+)"', f.read())
    assert len(causes) >= 6
    return causes


@pytest.mark.parametrize("page", ["man/pilot.8", "man/tether.8"])
def test_exit_status_names_every_refusal(page):
    text = read_doc(page)
    section = text[text.index(".SH EXIT STATUS"):text.index(".SH EXAMPLES")]
    missing = [c for c in refusal_causes() if "STOP,%s" % c not in section.replace("\\", "")]
    assert not missing, "EXIT STATUS of %s leaves out %s" % (page, missing)
    for case in ("\\-\\-help", "missing", "cannot be opened", "255", "error number"):
        assert case in section, case


def test_log_reference_and_readme_name_the_refusals():
    row = next(line for line in read_doc("event-log.md").splitlines() if line.startswith("| `STOP,"))
    assert [c for c in refusal_causes() if "`%s`" % c not in row] == []
    with open(os.path.join(REPO_ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    for case in ("STOP,FW_OLD", "STOP,FW_TEXT", "missing, or cannot be opened", "--help", "--version"):
        assert case in readme, case
