"""The sandbox runner: one program binary inside throw-away Linux namespaces
(see README.md beside this file)."""

from tools.sandbox.control import (CLIENT_ADDR, CLIENT_IFNAME, PATH, VEHICLE_ADDR, Sandbox,
                                   emulator_for, exit_status, parse_log)

__all__ = ["CLIENT_ADDR", "CLIENT_IFNAME", "PATH", "VEHICLE_ADDR", "Sandbox", "emulator_for",
           "exit_status", "parse_log"]
