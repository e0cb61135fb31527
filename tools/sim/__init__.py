"""Simulators of the flight firmware, the vehicle, the RC bridge, the client and
the ground station, and the scenario player that drives them."""
