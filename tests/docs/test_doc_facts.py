"""Facts the documents state that a test can hold: the start-up refusals each page
lists, the windy scenario they name, the NMEA examples' checksums, and tables that
no paragraph breaks."""

import glob
import functools
import os
import re

import pytest

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DOCS = sorted(glob.glob(os.path.join(REPO_ROOT, "docs", "*.md"))) + [
    os.path.join(REPO_ROOT, "README.md")] + sorted(glob.glob(os.path.join(REPO_ROOT, "*", "*", "README.md"))) + \
    sorted(glob.glob(os.path.join(REPO_ROOT, "*", "README.md")))


def read(path):
    with open(os.path.join(REPO_ROOT, path), encoding="utf-8") as f:
        return f.read()


def find_in_docs(pattern):
    """Every match of pattern in the documents."""
    found = []
    for path in DOCS:
        with open(path, encoding="utf-8") as f:
            found += re.findall(pattern, f.read())
    return found


@functools.lru_cache(maxsize=None)
def refusal_codes():
    """The STOP causes as programs/refusal.cpp names them."""
    codes = re.findall(r'\{refusal_cause::\w+, "(\w+)"', read("programs/refusal.cpp"))
    assert len(codes) >= 8, codes
    return codes


def test_the_exit_status_lists_name_every_refusal():
    deploy = read("docs/deploy.md").split("### Exit status", 1)[1].split("\n## ", 1)[0]
    for code in refusal_codes():
        assert "STOP,%s" % code in deploy, code
    for page in ("pilot", "tether"):
        exit_status = read("docs/man/%s.8" % page).split(".SH EXIT STATUS", 1)[1].split(".SH ", 1)[0]
        for code in refusal_codes():
            assert "STOP,%s" % code in exit_status, (page, code)
    # The README's short list: the refusals that end with 255 by name.
    readme = " ".join(read("README.md").split())
    assert "255 for a refused firmware, a bad limit value, a stray word or a client already sending" in readme


def test_the_windy_scenario_named_is_windy():
    named = find_in_docs(r"windy scenario `scenarios/(\d+)\.txt`")
    assert named
    for number in named:
        wind = re.search(r"^wind (\S+) (\S+)", read("scenarios/%s.txt" % number), re.M)
        assert wind and (float(wind.group(1)) ** 2 + float(wind.group(2)) ** 2) ** 0.5 >= 2.0, number


def test_nmea_examples_carry_their_checksum():
    examples = find_in_docs(r"\$(G[A-Z]{4}[^*`\s]*)\*([0-9A-F]{2})")
    assert examples
    for body, checksum in examples:
        total = 0
        for c in body:
            total ^= ord(c)
        assert "%02X" % total == checksum, body


@pytest.mark.parametrize("path", DOCS, ids=lambda p: os.path.relpath(p, REPO_ROOT))
def test_tables_are_whole(path):
    """Every run of table rows starts with its header and separator: a row after a
    paragraph would be a broken table."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    fence = False
    for i, line in enumerate(lines):
        if line.startswith("```"):
            fence = not fence
        if fence or not line.startswith("|"):
            continue
        if i > 0 and lines[i - 1].startswith("|"):
            continue
        assert i + 1 < len(lines) and re.match(r"^\|( *:?-+:? *\|)+ *$", lines[i + 1]), \
            "%s:%d: a table row without a header: %s" % (os.path.relpath(path, REPO_ROOT), i + 1, line[:60])


def test_the_diagrams_read_on_a_page():
    """No drawing is wider than a page shows at a readable size, and pilot's
    procedure, the largest, runs top to bottom."""
    sizes = {}
    for path in glob.glob(os.path.join(REPO_ROOT, "docs", "*.svg")):
        with open(path, encoding="utf-8") as f:
            m = re.search(r'<svg width="(\d+)pt" height="(\d+)pt"', f.read())
        sizes[os.path.basename(path)] = (int(m.group(1)), int(m.group(2)))
    assert all(w <= 1100 for w, _ in sizes.values()), sizes
    width, height = sizes["failsafe-pilot.svg"]
    assert height > width, sizes
