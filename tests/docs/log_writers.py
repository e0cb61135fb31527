"""Finds every event-log writer in the C++ sources, for the reference check.

A record is written in one of three ways:

- log_format(s, "FORMAT", ...) or log_flood(s, flood_kind::KIND, "FORMAT", ...): the
  format literal gives the record's tag. When
  the tag itself is filled in at run time ("%s", "%s,\"%.*s\"") the format sits
  in a small helper, and the tag-shaped literals that the same file passes to
  that helper ("D_DD,CVB,overflow", "IFCM") are its records; when no such call
  exists, the tag is the format's first literal field ("%s,TTFF,%u": TTFF);
- log_text(s, ...) or log_line_as_received(s, ...): data logged as it is (lines
  of the RC bridge, the piloting command text), with no tag of its own;
- log_record(s, n) after composing record_text by hand: its format literal is
  taken from the snprintf into record_text in the same file.

Comments are removed first, and every writer is attributed to the programs it
is compiled into: gps/, geo/ and autopilot/ only into pilot, files named
*_pilot.cpp or *_tether.cpp only into that program; code under
"#if !PROGRAM_TETHER" only into pilot and under "#if PROGRAM_TETHER" only into
tether."""

import collections
import os
import re

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _build_folders(name):
    """The folders the build lists under `set(<name> ...)` in CMakeLists.txt."""
    with open(os.path.join(REPO_ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"set\(%s\s+([^)]*)\)" % name, f.read())
    return tuple(m.group(1).split())


PILOT_ONLY_FOLDERS = _build_folders("pilot_folders")
SOURCE_FOLDERS = _build_folders("shared_folders") + PILOT_ONLY_FOLDERS
BOTH = frozenset(("pilot", "tether"))

Writer = collections.namedtuple("Writer", "path line format programs")

_LITERALS = r'((?:"(?:[^"\\\n]|\\.)*"\s*)+)'
# log_format(log, "FORMAT", ...), or log_flood(log, flood_kind::KIND, "FORMAT", ...).
_FORMAT_CALL = re.compile(r"\blog_(?:format|flood)\s*\(\s*[\w.]+\s*,\s*(?:flood_kind::\w+\s*,\s*)?" + _LITERALS)
# A record whose form is a value that varies by program: tether's form, then pilot's.
_VARIANT_FORMAT_CALL = re.compile(r"\blog_format\s*\(\s*[\w.]+\s*,\s*PROGRAM_TETHER\s*\?\s*" + _LITERALS +
                                  r":\s*" + _LITERALS)
_HAND_MADE = re.compile(r"\bsnprintf\s*\(\s*[\w.>()-]*record_text[\w.()]*\s*,[^,]*,\s*" + _LITERALS)
# A call, not the wrapper's own declaration or definition ("void log_line_as_received(").
_RAW_CALL = re.compile(r"(?<!void )\b(?:log_text|log_line_as_received)\s*\(")
_RECORD_CALL = re.compile(r"\blog_record\s*\(")
_FUNCTION_START = re.compile(r"^[A-Za-z][\w:<>,*& ]*?\b(\w+)\s*\(", re.M)
_CONVERSION = re.compile(r"%[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|z)?[a-zA-Z%]")


def strip_comments(code):
    """The code with comments blanked out (newlines kept); literals stay."""
    out, i, n = [], 0, len(code)
    while i < n:
        c = code[i]
        if c in "\"'":
            j = i + 1
            while j < n and code[j] != c and code[j] != "\n":
                j += 2 if code[j] == "\\" else 1
            out.append(code[i:j + 1])
            i = j + 1
        elif code.startswith("//", i):
            j = code.find("\n", i)
            i = n if j < 0 else j
        elif code.startswith("/*", i):
            j = code.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * code.count("\n", i, j))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def line_programs(code, folder_programs):
    """For each line (1-based index), the programs that compile it."""
    stack, programs = [], [folder_programs]
    for text in code.split("\n"):
        d = text.strip()
        words = d.split()
        directive = words[0] if d.startswith("#") and words else ""
        if directive in ("#if", "#ifdef", "#ifndef"):
            condition = d[len(directive):].replace(" ", "")
            only = {"!PROGRAM_TETHER": {"pilot"}, "PROGRAM_TETHER": {"tether"}}.get(condition)
            stack.append([only, BOTH if only is None else BOTH - only])
        elif directive in ("#else", "#elif") and stack:
            stack[-1][0], stack[-1][1] = stack[-1][1], BOTH  # an #elif counts as unknown
        elif directive == "#endif" and stack:
            stack.pop()
        current = set(folder_programs)
        for only, _ in stack:
            current &= only if only is not None else BOTH
        programs.append(frozenset(current))
    return programs


def literal_text(literals):
    parts = re.findall(r'"((?:[^"\\]|\\.)*)"', literals)
    return "".join(parts).encode().decode("unicode_escape")


def source_files():
    for folder in SOURCE_FOLDERS:
        directory = os.path.join(REPO_ROOT, folder)
        for name in sorted(os.listdir(directory)) if os.path.isdir(directory) else ():
            if name.endswith((".cpp", ".h")):
                yield folder, os.path.join(folder, name)


def helper_records(code, fmt, at):
    """The records written through the helper that holds a format with a run-time tag:
    (offset of the call, format with the tag filled in) for each literal passed to it."""
    starts = [m for m in _FUNCTION_START.finditer(code) if m.start() < at]
    if not starts:
        return []
    helper = starts[-1].group(1)
    found = []
    for call in re.finditer(r"\b%s\s*\(" % re.escape(helper), code):
        if call.start() == starts[-1].start(1):
            continue  # the helper's own definition
        arguments = code[call.end():code.find(";", call.end())]
        for literal in re.findall(r'"([A-Z][A-Z0-9_?]{3}(?:,[^"\\%]*)?)"', arguments):
            found.append((call.start(), fmt.replace("%s", literal, 1)))
    return found


def scan_code(path, code, folder_programs=BOTH):
    """(formats, raw_writers) of one source file's text."""
    code = strip_comments(code)
    programs = line_programs(code, folder_programs)

    def writer(offset, fmt):
        line = code.count("\n", 0, offset) + 1
        return Writer(path, line, fmt, programs[line])

    calls = [(m.start(), literal_text(m.group(1))) for m in _FORMAT_CALL.finditer(code)]
    if _RECORD_CALL.search(code):
        hand_made = [(m.start(), literal_text(m.group(1))) for m in _HAND_MADE.finditer(code)]
        assert hand_made, ("%s calls log_record without an snprintf into record_text that this "
                           "scan can read: use log_format or log_text" % path)
        calls += hand_made
    formats = []
    for offset, fmt in calls:
        through_helper = helper_records(code, fmt, offset) if fmt.startswith("%s") else []
        assert through_helper or record_tag(fmt), (
            "%s: the tag of %r is filled in at run time and no caller in the file passes it" % (path, fmt))
        found = [writer(o, f) for o, f in through_helper] or [writer(offset, fmt)]
        formats += [w for w in found if w.programs]
    for m in _VARIANT_FORMAT_CALL.finditer(code):
        line = code.count("\n", 0, m.start()) + 1
        for fmt, program in ((literal_text(m.group(1)), "tether"), (literal_text(m.group(2)), "pilot")):
            assert record_tag(fmt), "%s: the tag of %r is filled in at run time" % (path, fmt)
            if program in programs[line]:
                formats.append(Writer(path, line, fmt, frozenset({program})))
    raw = [w for w in (writer(m.start(), None) for m in _RAW_CALL.finditer(code)) if w.programs]
    return formats, raw


def file_programs(folder, path):
    """The programs a file is compiled into: the pilot-only folders, and in a shared
    folder a file named *_pilot.cpp or *_tether.cpp, go into that program only."""
    if folder in PILOT_ONLY_FOLDERS or path.endswith("_pilot.cpp"):
        return frozenset({"pilot"})
    if path.endswith("_tether.cpp"):
        return frozenset({"tether"})
    return BOTH


def log_own_records(path, code):
    code = strip_comments(code)
    return [Writer(path, code.count("\n", 0, m.start()) + 1, literal_text(m.group(1)), BOTH)
            for m in _FORMAT_CALL.finditer(code)]


def scan():
    """(formats, raw_writers) of all sources: Writer lists of the tagged records and of
    the raw lines."""
    formats, raw = [], []
    for folder, path in source_files():
        with open(os.path.join(REPO_ROOT, path), encoding="utf-8") as f:
            code = f.read()
        if folder == "log":
            # The writer functions themselves: only the records they write of their own.
            formats += log_own_records(path, code)
            continue
        found = scan_code(path, code, file_programs(folder, path))
        formats += found[0]
        raw += found[1]
    return formats, raw


def record_tag(text):
    """The tag of a record text or form: its first field, or the second when the first
    is filled in at run time ("%s,TTFF,%u", "<source>,TTFF,<seconds>"); a tag glued to
    its fields ("DCFG%s") ends at the first conversion."""
    fields = text.split(",")
    tag = fields[0]
    if tag.startswith(("%", "<")) and len(fields) > 1:
        tag = fields[1]
    tag = re.split(r"[%<]", tag)[0]
    return tag if re.fullmatch(r"[A-Z][A-Z0-9_?]{3}=?", tag) else ""


def format_regex(fmt):
    """A regular expression matching the texts that printf could make of fmt."""
    pieces, at = [], 0
    for m in _CONVERSION.finditer(fmt):
        pieces.append(re.escape(fmt[at:m.start()]))
        kind = m.group()[-1]
        pieces.append({"d": r"-?\d+", "i": r"-?\d+", "u": r"\d+", "x": r"[0-9a-f]+", "X": r"[0-9A-F]+",
                       "f": r"-?(?:\d+(?:\.\d+)?|nan|inf)", "c": r".", "s": r".*", "%": "%"}.get(kind, r".*"))
        at = m.end()
    pieces.append(re.escape(fmt[at:]))
    return re.compile("".join(pieces), re.S)
