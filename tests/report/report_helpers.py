"""Shared pieces of the flight report tests: the tool's modules, the fixture
logs, a builder for log lines and a parser for the written page."""

import os
import xml.etree.ElementTree as ET

from tools import module_command
from tools.report import flight_report

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(os.path.dirname(HERE))
REPORT = module_command("tools.report")
LOGS = os.path.join(HERE, "logs")

SVG = "{http://www.w3.org/2000/svg}"
XHTML = "{http://www.w3.org/1999/xhtml}"


def fixture_bytes(name):
    with open(os.path.join(LOGS, name), "rb") as f:
        return f.read()


def log_lines(*records):
    """A log body from (milliseconds, record text) pairs, as the programs write it."""
    out = b""
    for ms, text in records:
        out += b"%7u: " % ms + (text.encode() if isinstance(text, str) else text) + b"\n"
    return out


def report(data, name="test.txt"):
    """(figures, summary lines, parsed page) for log bytes."""
    log, figures, lines, page = flight_report.make_report(data, name)
    return figures, lines, parse_page(page)


def parse_page(page):
    """The page is written as well-formed XHTML, so any text of the log that
    escaped its escaping shows up here as a parse error or a stray element."""
    return ET.fromstring(page.encode("utf-8"))


def svg(root, ident):
    for el in root.iter(SVG + "svg"):
        if el.get("id") == ident:
            return el
    raise AssertionError("no svg with id %r" % ident)


def with_class(root, cls, tag=None):
    return [el for el in root.iter() if cls in (el.get("class") or "").split()
            and (tag is None or el.tag == SVG + tag)]


def polyline_points(el):
    return [tuple(float(v) for v in p.split(",")) for p in el.get("points").split()]
