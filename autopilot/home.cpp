// The home point and the choice of target at a change of the RC mode.
#include "at/compose.h"
#include "autopilot/target.h"
#include "autopilot/velocity_steering.h"
#include "autopilot/waypoints.h"
#include "programs/state.h"
#include "log/log.h"

void set_home(program_state& s) {
    int fix = s.gps.fix_level;
    if (fix < 2) {
        compose_led(s.at, 2, led_frequency_5, 1);  // no fix: an earlier home point stays
        return;
    }
    point_record& home = s.autopilot.home_point;
    point_fill(home, s.gps.position_sample.position);
    log_format(s.log, "HOME,%d,%.7f,%.7f", fix, home.position.y, home.position.x);
    compose_led(s.at, 0, led_frequency_5, 2);
}

// A waypoint is flown to once: its valid bit is cleared when it becomes the target.
void mode_change_target(program_state& s, flight_mode mode) {
    if (mode != flight_mode::autopilot) {
        set_target(s, nullptr);
        return;
    }
    autopilot_state& ap = s.autopilot;
    wind_estimate_reset(ap);  // a new flight in mode '3'
    if (point_is_valid(ap.waypoint)) {
        set_target(s, &ap.waypoint.position);
        ap.waypoint.flags &= ~point_valid_bit;
        log_format(s.log, "IWPT,GOTO");
    } else if (point_is_valid(s.geo.takeoff_point)) {
        set_target(s, &s.geo.takeoff_point.position);
    } else if (point_is_valid(ap.home_point)) {
        set_target(s, &ap.home_point.position);
    }
}
