// The part of the state record that belongs to GPS (pilot only): the two position
// sources, the choice of the source in use, the fix level, the gate on the position in
// use, the current position sample and the date with which the clock was set.
#pragma once

#include <cstdint>

#include "geo/point.h"
#include "geo/vec2.h"

// One GPS source: the NMEA sentences passed on by the RC bridge, or the flight firmware's
// GPS option in navdata. All fields 0 at start-up.
struct position_source {
    int level;              // 0 no data; 1 with every new sample; 1 + quality for a good sample
    uint32_t updated_ms;    // now_ms when the last sample was taken
    uint32_t first_fix_ms;  // now_ms of the first good fix (time to first fix); never reset
    int new_samples;        // samples since the selection step last consumed this source
    int quality;            // raw GGA fix quality (NMEA); 0, 1 or 2 (firmware)
    int satellites;         // satellites in use
    int time_of_day;        // ms since midnight of the fix (firmware: the option's time stamp)
    double hdop;            // horizontal dilution of precision
    vec2 position;          // longitude, latitude in degrees
    double gps_altitude;    // metres
};

// The gate on the position in use (gps/position_gate.cpp): the last accepted sample and
// how far the vehicle has flown since by its own speed. All fields 0 at start-up.
struct position_gate_state {
    vec2 accepted_position;  // degrees: the last accepted sample
    vec2 carried;            // east, north metres flown since it, by the vehicle's own speed
    double speed;            // m/s over the ground at the last pass
    uint32_t accepted_ms;    // now_ms when it was accepted; 0 before the first
    uint32_t carried_ms;     // now_ms of the last pass that moved carried on; 0 before
    uint32_t lost_ms;        // now_ms when the position was last found lost; 0 before
    int refused;             // samples refused since it
    bool lost;               // no sample accepted for 3 s; logged only after a first one
};

enum class source_choice : int { none = 0, nmea = 1, firmware = 2 };

struct gps_state {
    position_source nmea_source;      // filled by nmea_line from GGA sentences
    position_source firmware_source;  // filled by firmware_gps_sample from the GPS option
    source_choice current_source;     // the source in use
    bool nmea_in_use;  // exactly while current_source is nmea: navdata then leaves the GPS
                      // option undecoded and rewrites it for the client; RMC may set the clock
    // 0: no source has data; 1: data, but the latest sample of the source in use was not
    // good (no fix, too few satellites, a poor hdop); 2 or more: it was good (1 + its
    // quality). Greater than 1 counts as a usable fix everywhere.
    int fix_level;
    position_gate_state gate;
    // The current position, see geo/point.h: only a good sample that the gate accepted
    // becomes it, and all that steers or judges by position reads it.
    position_sample_record position_sample;
    int clock_set_date;  // yyyymmdd with which the clock was set, 0 before; set once per run
};
