"""The Python tools around pilot and tether, as one package: the sandbox runner
(tools.sandbox), the simulators of the flight firmware, vehicle, RC bridge and
client (tools.sim), the flight report (tools.report) and the benchmarks
(tools.bench).

Their programs run from the repository's root as `python3 -m tools.<module>`,
or from anywhere through module_command() and python_command(); the entry scripts (tools/bench,
tools/sim/batch, tools/sandbox/sandbox.py) do the same for a shell."""

import os

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"


def python_command(*args):
    """The command that runs Python with ARGS where it finds this package: in any
    working directory, and inside a sandbox too (env execs Python, so the pid is
    Python's)."""
    return ["/usr/bin/env", "PYTHONPATH=" + REPO_ROOT, PYTHON] + list(args)


def module_command(module):
    """The command that runs one of the package's modules as a program."""
    return python_command("-m", module)
