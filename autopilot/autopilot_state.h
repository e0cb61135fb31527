// The part of the state record that belongs to track estimation, the line-tracking sequencer, target steering and waypoints (pilot only).
#pragma once

struct autopilot_state {
    int unused_;  // fields arrive with the subsystem
};
