// What pilot takes from navdata in its own form: the heading in radians, the altitude in
// metres and the speeds, which the autopilot and the fence fly by; its loss record; and
// the state-word bits its client is shown from the program's own flags.
#include <cmath>

#include "geo/vec2.h"
#include "log/log.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"
#include "navdata/navdata_state.h"

// The take-off request, the configuration-busy flag and the idle flag.
uint32_t navdata_proxy_mask() { return 0x40000060; }

void navdata_record_loss(log_state& log) { log_format(log, "LOOP,NavData!"); }

static double finite_or_zero(float value) { return std::isfinite(value) ? static_cast<double>(value) : 0.0; }

// The speeds matter only in the air; on the ground they read as still.
static void take_speeds(navdata_state& nav, log_state& log, float x, float y) {
    if (!nav.airborne) {
        nav.body_velocity = vec2{0.0, 0.0};
        return;
    }
    nav.body_velocity = vec2{finite_or_zero(x) * 0.001, finite_or_zero(y) * 0.001};
    log_format(log, "VXYH,%.3f,%.3f,%.1f", nav.body_velocity.x, nav.body_velocity.y,
               degrees_of(nav.vehicle_heading));
}

// The heading is taken on every demo option, the altitude recorded when it changes. A
// heading that is not a number is not taken: it would reach the steering as such.
void navdata_take_flight_values(navdata_state& nav, log_state& log, std::span<const uint8_t> demo) {
    float millidegrees = read_le_float(demo, demo_heading);
    if (std::isfinite(millidegrees)) nav.vehicle_heading = radians_of(static_cast<double>(millidegrees) * 0.001);
    double metres = static_cast<int32_t>(read_le32(demo, demo_altitude)) * 0.001;
    if (metres != nav.vehicle_altitude) {
        nav.vehicle_altitude = metres;
        log_format(log, "ALTI,%.1f", metres);
    }
    take_speeds(nav, log, read_le_float(demo, demo_speed_x), read_le_float(demo, demo_speed_y));
}
