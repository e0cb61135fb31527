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


def write(root, path, *includes):
    os.makedirs(os.path.dirname(root / path), exist_ok=True)
    (root / path).write_text("".join('#include "%s"\n' % i for i in includes))


# Modules inside one folder: a header and its source of the same name count as one.
MODULE_CASES = [
    ("a header and its source on one side",
     {"rc/a.h": [], "rc/a.cpp": ["rc/a.h", "rc/b.h"], "rc/b.h": [], "rc/b.cpp": ["rc/b.h"]}, True, []),
    ("a ring through a source",
     {"rc/a.h": [], "rc/a.cpp": ["rc/a.h", "rc/b.h"], "rc/b.h": ["rc/a.h"]}, False,
     ["rc: a, b include one another (a module cycle)", "rc/a.cpp:2", "rc/b.h:1"]),
    ("a ring of three", {"at/a.h": ["at/b.h"], "at/b.h": ["at/c.h"], "at/c.h": ["at/a.h"]}, False,
     ["at: a, b, c include one another"]),
    # The shared code calls the contract; its filling stands above both.
    ("a variant source fills a contract the shared code calls",
     {"at/at_variant.h": [], "at/a.h": [], "at/a.cpp": ["at/a.h", "at/at_variant.h"],
      "at/at_pilot.cpp": ["at/at_variant.h", "at/a.h"]}, True, []),
]


@pytest.mark.parametrize("name, files, passes, words", MODULE_CASES, ids=[c[0] for c in MODULE_CASES])
def test_the_check_finds_module_cycles_inside_a_folder(tmp_path, name, files, passes, words):
    make_tree(tmp_path, {"rc": ["log"], "log": ["base"]})
    for path, includes in files.items():
        write(tmp_path, path, *includes)
    result = run_check(tmp_path)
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
