"""--help of each program, run in the sandbox, against what the README's synopsis
and the manual pages say: the same synopsis lines and the same options."""

import os
import re
import shutil
import subprocess

import pytest

from conftest import REPO_ROOT


def usage(make_sandbox, program):
    sb = make_sandbox(program.path, ["--help"])
    assert sb.wait(10) == 0
    return sb.output().decode()


def synopsis(text):
    """The usage's first lines: the program with its options, then the other forms."""
    lines = text.splitlines()
    assert lines[0].startswith("usage: ")
    forms = [lines[0][len("usage: "):]]
    for line in lines[1:]:
        if not line.startswith("       "):
            break
        forms.append(line.strip())
    return forms


def help_letters(text):
    return re.findall(r"^  -(\w) ", text, re.M)


def readme_block():
    with open(os.path.join(REPO_ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("## Running on a vehicle", 1)[1]
    return section.split("```", 2)[1].strip("\n").splitlines()


def test_readme_synopsis_is_the_usage(make_sandbox, program):
    forms = synopsis(usage(make_sandbox, program))
    block = readme_block()
    assert forms[0] in block, (forms[0], block)
    if program.name == "pilot":  # the other forms are shown once, for pilot
        assert forms[1:] == [l for l in block if "--" in l]


def man_page(name):
    env = dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8")
    env.pop("MAN_KEEP_FORMATTING", None)
    out = subprocess.run(["man", "-l", os.path.join(REPO_ROOT, "docs", "man", name + ".8")],
                         capture_output=True, text=True, env=env, check=True).stdout
    return out


def section(page, title):
    return page.split("\n" + title + "\n", 1)[1].split("\n\n", 1)[0] if title == "SYNOPSIS" else \
        re.split(r"\n[A-Z][A-Z ]+\n", page.split("\n" + title + "\n", 1)[1], 1)[0]


@pytest.mark.skipif(shutil.which("man") is None, reason="needs man (Debian: man-db, groff-base)")
def test_man_page_synopsis_and_options_are_the_usage(make_sandbox, program):
    text = usage(make_sandbox, program)
    page = man_page(program.name)
    shown = [l.strip() for l in section(page, "SYNOPSIS").splitlines() if l.strip()]
    # The page writes the values' names in italics, in lower case.
    assert [l.lower() for l in shown] == [l.lower() for l in synopsis(text)]
    options = section(page, "OPTIONS")
    entries = re.findall(r"^       (-\w|--[\w-]+)\b", options, re.M)
    for letter in help_letters(text):
        assert "-" + letter in entries, letter
    for word in ("--help", "--version", "--check-options"):
        assert word in entries and word in text, word
    # Nothing the page lists as this program's option is missing from --help, but
    # tether's page names pilot's fence options to say that it refuses them.
    extra = {e for e in entries if not e.startswith("--")} - {"-" + l for l in help_letters(text)}
    assert extra == (set() if program.name == "pilot" else {"-f"}), extra
