// The part of the state record that belongs to navigation geometry: the geodetic scale and the local origin (pilot only).
#pragma once

struct geo_state {
    int unused_;  // fields arrive with the subsystem
};
