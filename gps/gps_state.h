// The part of the state record that belongs to GPS sentences, position sources and fix tracking (pilot only).
#pragma once

struct gps_state {
    int unused_;  // fields arrive with the subsystem
};
