"""The layer check on small trees of its own, and the layer picture of the real one.

Each tree holds a few folders of the product's layer names with one header each; a
case adds includes and says whether the check passes and what it reports."""

import os
import subprocess
import sys

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(REPO, "tools", "check-layers")


def run_check(root, *args):
    return subprocess.run([sys.executable, CHECK, "--root", str(root), *args],
                          capture_output=True, text=True, timeout=30)


def make_tree(root, includes):
    """includes: {folder: [included folder, ...]}; every folder gets one header."""
    for folder in {"base", "log", "rc", "programs"} | set(includes):
        os.makedirs(root / folder, exist_ok=True)
        lines = ['#include "%s/x.h"\n' % other for other in includes.get(folder, [])]
        (root / folder / "x.h").write_text("#pragma once\n" + "".join(lines))


CASES = [
    # name, includes, passes, words the report must hold
    ("downward only", {"log": ["base"], "rc": ["log", "base"], "programs": ["rc", "log"]}, True, ["0 on a cycle"]),
    ("cycle", {"log": ["base"], "rc": ["programs"], "programs": ["rc"]}, False, ["closes a cycle", "rc -> programs"]),
    ("upward without a cycle", {"log": ["rc"]}, False, ["log -> rc includes upward"]),
    ("base on a subsystem", {"base": ["log"]}, False, ["base/ includes log/"]),
    ("a folder with no layer", {"wings": ["base"]}, False, ["wings/ has no place in the layers"]),
]


@pytest.mark.parametrize("name, includes, passes, words", CASES, ids=[c[0] for c in CASES])
def test_the_check_on_small_trees(tmp_path, name, includes, passes, words):
    make_tree(tmp_path, includes)
    result = run_check(tmp_path, "--graph")
    assert (result.returncode == 0) == passes, result.stdout
    for word in words:
        assert word in result.stdout, result.stdout


def test_the_picture_draws_only_the_edges_no_longer_path_implies(tmp_path):
    make_tree(tmp_path, {"log": ["base"], "rc": ["log", "base"], "programs": ["rc"]})
    picture = run_check(tmp_path, "--dot").stdout
    assert '"base" -> "log"' in picture and '"log" -> "rc"' in picture and '"rc" -> "programs"' in picture
    assert '"base" -> "rc"' not in picture  # rc reaches base through log


def test_the_architecture_page_shows_the_layers_as_they_are():
    with open(os.path.join(REPO, "docs", "layers.dot"), encoding="utf-8") as f:
        committed = f.read()
    assert committed == run_check(REPO, "--dot").stdout, \
        "draw it again: tools/check-layers --dot > docs/layers.dot && dot -Tsvg docs/layers.dot -o docs/layers.svg"
