// The home point and the choice of target at a change of the RC mode.
#include "at/compose.h"
#include "autopilot/target.h"
#include "autopilot/velocity_steering.h"
#include "autopilot/waypoints.h"
#include "geo/geo_state.h"
#include "log/log.h"

void set_home(autopilot_state& ap, at_state& at, log_state& log, int fix_level, const vec2& position) {
    int fix = fix_level;
    if (fix < 2) {
        compose_led(at, 2, led_frequency_5, 1);  // no fix: an earlier home point stays
        return;
    }
    point_record& home = ap.home_point;
    point_fill(home, position);
    log_format(log, "HOME,%d,%.7f,%.7f", fix, home.position.y, home.position.x);
    compose_led(at, 0, led_frequency_5, 2);
}

const point_record& return_point_of(const autopilot_state& ap, const geo_state& geo) {
    return point_is_valid(geo.takeoff_point) ? geo.takeoff_point : ap.home_point;
}

// A waypoint is flown to once: its valid bit is cleared when it becomes the target.
void mode_change_target(autopilot_state& ap, const geo_state& geo, log_state& log, bool autopilot_mode) {
    if (!autopilot_mode) {
        set_target(ap, geo, log, nullptr);
        return;
    }
    wind_estimate_reset(ap);  // a new flight in mode '3'
    if (point_is_valid(ap.waypoint)) {
        set_target(ap, geo, log, &ap.waypoint.position);
        ap.waypoint.flags &= ~point_valid_bit;
        log_format(log, "IWPT,GOTO");
    } else if (const point_record& back = return_point_of(ap, geo); point_is_valid(back)) {
        set_target(ap, geo, log, &back.position);
    }
}
