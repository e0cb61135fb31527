"""The record reference of docs/event-log.md against the code: every tag that a
program can write is documented for that program, every documented tag is
written, every example line is one that the code can write, and every writer of
raw lines is named among the lines without a tag.

    /usr/bin/python3 -m pytest tests/docs"""

import os
import re

import pytest

import log_writers
from log_writers import BOTH, record_tag

DOC = os.path.join(log_writers.REPO_ROOT, "docs", "event-log.md")
PROGRAMS = {"both": BOTH, "pilot": frozenset({"pilot"}), "tether": frozenset({"tether"})}
ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|\s*(both|pilot|tether)\s*\|(.*)\|\s*$")
EXAMPLE = re.compile(r"`( *\d+): ([^`]*)`")


def doc_section(title):
    with open(DOC, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"^## %s\n(.*?)(?=^## |\Z)" % re.escape(title), text, re.M | re.S)
    assert m, "docs/event-log.md has no section '## %s'" % title
    return m.group(1)


def reference_rows():
    """(form, programs, example stamp, example text) of each row of the reference."""
    rows = []
    for line in doc_section("Record reference").splitlines():
        m = ROW.match(line)
        if m:
            example = EXAMPLE.search(m.group(3))
            assert example, "row without an example line: %s" % line
            rows.append((m.group(1), PROGRAMS[m.group(2)], example.group(1), example.group(2)))
    assert rows, "no rows found in the record reference"
    return rows


@pytest.fixture(scope="module")
def code():
    return log_writers.scan()


def tags_by_program(pairs):
    found = {"pilot": set(), "tether": set()}
    for tag, programs in pairs:
        for p in programs:
            found[p].add(tag)
    return found


@pytest.mark.parametrize("program", ["pilot", "tether"])
def test_tags_written_and_documented_are_the_same(code, program):
    formats, _ = code
    written = tags_by_program((record_tag(w.format), w.programs) for w in formats)[program]
    documented = tags_by_program((record_tag(r[0]), r[1]) for r in reference_rows())[program]
    undocumented = sorted("%s (%s:%d %r)" % (record_tag(w.format), w.path, w.line, w.format)
                          for w in formats if program in w.programs and record_tag(w.format) not in documented)
    assert not undocumented, "%s writes records missing from docs/event-log.md" % program
    assert not documented - written, "documented for %s but never written by it" % program


def test_every_example_is_a_line_the_code_can_write(code):
    formats, _ = code
    wrong = []
    for form, programs, stamp, text in reference_rows():
        candidates = [w for w in formats if record_tag(w.format) == record_tag(form) and w.programs & programs]
        if len(stamp) < 7 or not any(
                log_writers.format_regex(w.format).fullmatch(text) for w in candidates):
            wrong.append("%s: %r" % (form, stamp + ": " + text))
    assert not wrong, "example lines that no writer of their tag could make:\n" + "\n".join(wrong)


def test_writers_of_raw_lines_are_named(code):
    _, raw = code
    section = doc_section("Lines without a tag")
    named = set(re.findall(r"`((?:%s)/\w+\.(?:cpp|h))`" % "|".join(log_writers.SOURCE_FOLDERS), section))
    writing = {w.path for w in raw}
    assert writing - named == set(), "raw lines written but not described"
    assert named - writing == set(), "described as writing raw lines, but does not"


# The scan itself, on small sources: what it must find and what it must not.
SCAN_CASES = [
    ('log_format(s, "LINK,%d", 1);', [("LINK,%d", BOTH)], 0),
    ('// log_format(s, "GONE,1");\n/* log_format(s, "GONE,2"); */', [], 0),
    ('log_format(s, "ABCD,\\"%s\\"" "B", t);', [('ABCD,"%s"B', BOTH)], 0),
    ('#if !PROGRAM_TETHER\nlog_format(s, "PONE,1");\n#else\nlog_format(s, "TONE,1");\n#endif',
     [("PONE,1", {"pilot"}), ("TONE,1", {"tether"})], 0),
    ('#if PROGRAM_TETHER\n#if X\n#endif\nlog_format(s, "TONE,1");\n#endif\nlog_format(s, "BOTH,1");',
     [("TONE,1", {"tether"}), ("BOTH,1", BOTH)], 0),
    ('void put(program_state& s, const char* r) {\n    log_format(s, "%s", r);\n}\n'
     'void a(program_state& s) { put(s, "D_DD,CVB,overflow"); }',
     [("D_DD,CVB,overflow", BOTH)], 0),
    ('void quoted(program_state& s, const char* tag, const char* t) {\n'
     '    log_format(s, "%s,\\"%.*s\\"", tag, 9, t);\n}\nvoid b(program_state& s) {\n'
     '    quoted(s,\n           "IFCM", x);\n}', [('IFCM,"%.*s"', BOTH)], 0),
    ('log_format(s, "%s,TTFF,%u", name(s), n);', [("%s,TTFF,%u", BOTH)], 0),
    ('log_format(log, PROGRAM_TETHER ? "C4BF,%s" : "C4BF,\'%s\'", path);',
     [("C4BF,%s", {"tether"}), ("C4BF,'%s'", {"pilot"})], 0),
    ('void log_line_as_received(program_state& s, const char* line) {\n    log_text(s, line, n);\n}\n'
     'log_line_as_received(s, line);', [], 2),
]


@pytest.mark.parametrize("source, expected, raw_count", SCAN_CASES)
def test_scan_finds_the_writers(source, expected, raw_count):
    formats, raw = log_writers.scan_code("x.cpp", source)
    assert [(w.format, set(w.programs)) for w in formats] == [(f, set(p)) for f, p in expected]
    assert len(raw) == raw_count


# A file goes into the programs its folder and its name say.
@pytest.mark.parametrize("folder, path, programs", [
    ("at", "at/config_handshake.cpp", BOTH),
    ("at", "at/at_tether.cpp", {"tether"}),
    ("client", "client/client_pilot.cpp", {"pilot"}),
    ("autopilot", "autopilot/track.cpp", {"pilot"}),
])
def test_a_file_belongs_to_the_programs_of_its_folder_and_name(folder, path, programs):
    assert set(log_writers.file_programs(folder, path)) == set(programs)


def test_scan_refuses_what_it_cannot_read():
    with pytest.raises(AssertionError, match="run time"):
        log_writers.scan_code("x.cpp", 'log_format(s, "%s,%d", name, 1);')
    with pytest.raises(AssertionError, match="log_record"):
        log_writers.scan_code("x.cpp", "int n = compose(s.log.record_text);\nlog_record(s, n);")
