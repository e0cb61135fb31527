"""Figures that the documents state about the programs, read from the documents
themselves, so that a test can hold each one against what it measures."""

import os
import re

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LOG_LIMIT_BYTES = 4194304


def read_doc(name):
    with open(os.path.join(REPO_ROOT, "docs", name), encoding="utf-8") as f:
        return f.read()


def one(pattern, text, what):
    found = set(re.findall(pattern, text))
    assert len(found) == 1, "%s: expected one figure, found %s" % (what, sorted(found) or "none")
    return float(found.pop())


def start_byte_period_range_ms():
    """rc-bridge.md: how often the start byte goes to a silent bridge, shortest and
    longest gap."""
    text = read_doc("rc-bridge.md")
    return (one(r"start byte \| repeatedly, every (\d+) to \d+ ms", text, "shortest start byte gap in rc-bridge.md"),
            one(r"start byte \| repeatedly, every \d+ to (\d+) ms", text, "longest start byte gap in rc-bridge.md"))


def log_rate_kb_s():
    """event-log.md: how fast a log grows in flight, kB a second."""
    return one(r"grows by about ([\d.]+) kB a second", read_doc("event-log.md"), "log rate in event-log.md")


def log_limit_minutes():
    """event-log.md: how many minutes of flight the 4 MiB limit lasts."""
    return one(r"the limit\s+lasts about (\d+) minutes", read_doc("event-log.md"),
               "minutes of the log limit in event-log.md")
