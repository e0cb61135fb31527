"""The diagrams of docs/: each .dot source has its rendered .svg committed beside it,
the pages show the .svg, and, where graphviz's dot is installed, the committed .svg
is the rendering of the .dot as it is now.

The comparison takes the node and edge titles and every text of the picture, not
the coordinates, which differ between graphviz versions. To render again:
    dot -Tsvg docs/NAME.dot -o docs/NAME.svg"""

import glob
import os
import re
import shutil
import subprocess

import pytest

DOCS = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "docs")
SOURCES = sorted(glob.glob(os.path.join(DOCS, "*.dot")))


def picture_words(svg):
    """The titles and texts of an SVG rendering, as a sorted list."""
    return sorted(re.findall(r"<(title|text)\b[^>]*>(.*?)</\1>", svg, re.S))


def test_there_are_diagrams():
    assert SOURCES, "no .dot sources in docs/"


@pytest.mark.parametrize("source", SOURCES, ids=os.path.basename)
def test_rendering_is_committed_and_shown(source):
    svg = source[:-4] + ".svg"
    name = os.path.basename(svg)
    assert os.path.isfile(svg), "render it: dot -Tsvg docs/%s -o docs/%s" % (os.path.basename(source), name)
    pages = [p for p in glob.glob(os.path.join(DOCS, "*.md")) if "(%s)" % name in open(p, encoding="utf-8").read()]
    assert pages, "no page in docs/ shows %s" % name


@pytest.mark.skipif(shutil.which("dot") is None, reason="graphviz's dot is not installed (Debian: graphviz)")
@pytest.mark.parametrize("source", SOURCES, ids=os.path.basename)
def test_rendering_is_up_to_date(source):
    fresh = subprocess.run(["dot", "-Tsvg", source], capture_output=True, text=True, check=True).stdout
    with open(source[:-4] + ".svg", encoding="utf-8") as f:
        committed = f.read()
    assert picture_words(committed) == picture_words(fresh), (
        "docs/%s is older than its source: dot -Tsvg docs/%s -o docs/%s"
        % (os.path.basename(source)[:-4] + ".svg", os.path.basename(source), os.path.basename(source)[:-4] + ".svg"))
