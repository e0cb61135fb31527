// A pilot state for the autopilot's tests: the geodetic scale set, a second-generation
// firmware with a 15 degree maximum tilt (tilt factor 2), the vehicle flying, and GPS
// samples fed in local metres at a settable time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "autopilot/sequencer.h"
#include "autopilot/target.h"
#include "autopilot/track.h"
#include "autopilot/waypoints.h"
#include "geo/local_frame.h"
#include "programs/program_pilot.h"
#include "tests/fake/harness.h"

struct autopilot_harness : harness {
    int32_t time_of_day = 36000000;

    autopilot_harness() {
        geo_start(s.geo);
        s.frame.fw2 = 1;
        s.at.max_tilt = 0.2617993877991494;  // 15 degrees
        s.at.tilt_factor = 2.0;
        s.frame.now_ms = 10000;
        s.navdata.airborne = 1;
        s.gps.fix_level = 2;
    }

    void at(uint32_t now_ms) { s.frame.now_ms = now_ms; }

    // One sequencer step, as track estimation makes it.
    void sequence(freshness f) { sequencer_step(s.autopilot, s.at, s.bridge, s.log, autopilot_inputs_of(s), f); }
    // The piloting output's call in mode '3'.
    mode3_values mode3() {
        return mode3_sticks(s.autopilot, {s.navdata.vehicle_heading, s.navdata.body_velocity}, s.at.max_tilt,
                            s.frame.now_ms);
    }
    // The client's flying-camera enable value, and the RC bridge's H command.
    void camera_enable_value(const char* text) {
        camera_enable(s.autopilot, s.bridge, s.log, s.geo, s.gps.fix_level, s.gps.position_sample.position,
                      s.navdata.airborne, text);
    }
    void home_command() { set_home(s.autopilot, s.at, s.log, s.gps.fix_level, s.gps.position_sample.position); }

    // A new sample at the local position (east, north metres), taken over 200 ms after
    // the last pass, one second of fix time after the last; then the track step.
    void fly_to(double east, double north) {
        s.frame.now_ms += 200;
        time_of_day += 1000;
        position_sample_record& p = s.gps.position_sample;
        p.sample_time = s.frame.now_ms;
        p.time_of_day = time_of_day;
        vec2_set(p.position, east / metres_per_degree_longitude, north / metres_per_degree_latitude);
        vec2_set(p.local_position, east, north);
        track_step(s.autopilot, s.at, s.bridge, s.log, s.gps.position_sample, autopilot_inputs_of(s));
    }

    // The geodetic point at (east, north) metres from the (zero) origin.
    static vec2 point_at(double east, double north) {
        return vec2{east / metres_per_degree_longitude, north / metres_per_degree_latitude};
    }

    // set_target with the point at (east, north) metres.
    void aim(double east, double north) {
        vec2 p = point_at(east, north);
        set_target(s.autopilot, s.geo, s.log, &p);
    }

    size_t mark() const { return records().size(); }
    std::vector<std::string> since(size_t mark) const {
        auto all = records();
        return std::vector<std::string>(all.begin() + static_cast<long>(mark), all.end());
    }
    std::string commands() const {
        return std::string(s.at.command_buffer.data(), static_cast<size_t>(s.at.command_length));
    }
    int state() const { return static_cast<int>(s.autopilot.sequencer_state); }
    void set_state(sequencer_phase p) { s.autopilot.sequencer_state = p; }
};
