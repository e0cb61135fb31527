"""Figures the documents give about a running program, measured on the real
one in its sandbox: how often the start byte goes to a bridge that has not
spoken yet (docs/rc-bridge.md).  The log's growth in flight is measured on the
demo's flight in test_scenarios.py."""

import time

import pytest


from tests.docs import doc_figures


def test_start_byte_period_is_the_documented_one(make_sandbox, program):
    sb = make_sandbox(program.path)
    sb.wait_log(r"^LOOP,1$", timeout=10)
    time.sleep(3.0)   # the bridge says nothing
    stamps = [ms for ms, text in sb.log_lines() if text == "C_SC"]
    assert len(stamps) >= 5, stamps
    gaps = [b - a for a, b in zip(stamps, stamps[1:])]
    assert min(gaps) >= 100, gaps
    shortest, longest = doc_figures.start_byte_period_range_ms()
    mean = sum(gaps) / len(gaps)
    assert shortest * 0.95 <= mean <= longest * 1.1, gaps
