"""The manual pages: the build's install step puts them into share/man/man8, and
each renders with man(1) without a warning, with all its sections.

Needs cmake and man (Debian: man-db, groff-base); skipped without them."""

import os
import re
import shutil
import subprocess

import pytest

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAGES = ("pilot", "tether")
SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS", "EXAMPLES", "SEE ALSO")

pytestmark = pytest.mark.skipif(shutil.which("cmake") is None or shutil.which("man") is None,
                                reason="needs cmake and man (Debian: cmake, man-db, groff-base)")


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    """A fresh configuration of the tree, installed into a temporary prefix. Only
    the manual pages' component: the programs need not be built for it."""
    tmp = tmp_path_factory.mktemp("install")
    build, prefix = tmp / "build", tmp / "prefix"
    subprocess.run(["cmake", "-S", REPO_ROOT, "-B", str(build), "-DBUILD_TESTS=OFF"],
                   check=True, capture_output=True)
    subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix), "--component", "man"],
                   check=True, capture_output=True)
    return prefix


def render(path):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    env.pop("MAN_KEEP_FORMATTING", None)
    return subprocess.run(["man", "--warnings", "-l", str(path)], capture_output=True, text=True, env=env)


@pytest.mark.parametrize("name", PAGES)
def test_page_is_installed_and_renders_with_all_sections(prefix, name):
    page = prefix / "share" / "man" / "man8" / (name + ".8")
    assert page.is_file(), "the install step did not put %s.8 into share/man/man8" % name
    shown = render(page)
    assert shown.returncode == 0 and shown.stderr == "", shown.stderr
    lines = shown.stdout.splitlines()
    assert lines[0].startswith("%s(8)" % name.upper()), lines[0]
    headings = [line for line in lines if re.fullmatch(r"[A-Z][A-Z ]+", line)]
    assert headings == list(SECTIONS), headings
    assert re.search(r"^\s+%s - \S" % name, shown.stdout, re.M), "NAME line"
    options = r"\[-l number\] \[-w\]" + (r" \[-m\]" if name == "pilot" else "") + r" \[-b percent\]"
    options += r" \[-f radius\] \[-a metres\]" if name == "pilot" else ""
    assert re.search(r"^\s+%s %s$" % (name, options), shown.stdout, re.M), "SYNOPSIS line"


@pytest.mark.parametrize("name", PAGES)
def test_pages_it_refers_to_exist(name):
    with open(os.path.join(REPO_ROOT, "docs", "man", name + ".8"), encoding="utf-8") as f:
        text = f.read()
    named = re.findall(r"docs/[\w-]+\.md", text)
    assert named, "the page names no document"
    assert [d for d in named if not os.path.isfile(os.path.join(REPO_ROOT, d))] == []
