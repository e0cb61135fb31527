"""python3 -m tools.report LOG [-o report.html] [--force]: the flight report."""

import sys

from tools.report.flight_report import main

sys.exit(main(sys.argv[1:]))
