"""The flight report: one event log in, one self-contained HTML page out
(`python3 -m tools.report LOG -o report.html`)."""
