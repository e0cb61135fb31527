// pilot's part of the RC steps: GPS sentences, and the autopilot that the RC commands
// and the disconnection procedure steer.
#include "programs/step_rc_program.h"

#include "autopilot/target.h"
#include "autopilot/waypoints.h"
#include "gps/nmea.h"
#include "gps/position_gate.h"
#include "programs/state.h"
#include "programs/step_autopilot.h"
#include "programs/step_rc.h"
#include "rc/disconnection_pilot.h"

void gps_sentence(program_state& s, char* line) {
    nmea_line(s.gps, s.bridge, s.log, *s.os, s.frame.now_ms, line);
}

int gps_fix_level(const program_state& s) { return s.gps.fix_level; }

void rx_autopilot_followup(program_state& s, rx_followup next) {
    if (next == rx_followup::mode_changed)
        mode_change_target(s.autopilot, s.geo, s.log, s.rc.rc_mode == flight_mode::autopilot);
    else if (next == rx_followup::set_home)
        set_home(s.autopilot, s.at, s.log, s.gps.fix_level, s.gps.position_sample.position);
}

// Without a valid steering command the autopilot answers roll = pitch = 0 in mode '1',
// so the pass goes out as a hover; vertical and yaw stay those of the source. With the
// position lost it is the firmware's own hover, whatever the steering was.
void autopilot_sticks(program_state& s, stick_source& source) {
    if (position_lost(s.gps.gate)) {
        source.values[0] = 0.0f;
        source.values[1] = 0.0f;
        source.mode = flight_mode::hover;
        return;
    }
    vehicle_motion motion = autopilot_inputs_of(s).motion;
    mode3_values v = mode3_sticks(s.autopilot, motion, s.at.max_tilt, s.frame.now_ms);
    source.values[0] = v.roll;
    source.values[1] = v.pitch;
    source.mode = v.steering ? flight_mode::autopilot : flight_mode::hover;
}

void disconnection_program_step(program_state& s) {
    disc_inputs in{s.frame.now_ms, s.bridge.rc_link, s.navdata.vehicle_altitude, s.gps.fix_level,
                   s.gps.position_sample.takeoff_distance, position_lost(s.gps.gate)};
    switch (disc_pilot_step(s.rc, s.log, s.autopilot, s.geo, in)) {
    case disc_target::keep:
        break;
    case disc_target::drop:
        set_target(s.autopilot, s.geo, s.log, nullptr);
        break;
    case disc_target::return_point:
        set_target(s.autopilot, s.geo, s.log, &s.rc.return_point.position);
        break;
    }
}

void autopilot_drop_target(program_state& s) { set_target(s.autopilot, s.geo, s.log, nullptr); }
