#!/usr/bin/python3
"""The sandbox runner's command line from anywhere (README.md beside this file):
runs `python3 -m tools.sandbox` with this repository's tools package on the
module path."""
import os
import sys

os.environ["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
os.execv(sys.executable, [sys.executable, "-m", "tools.sandbox"] + sys.argv[1:])
