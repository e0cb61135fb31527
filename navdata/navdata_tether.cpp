// tether's side of navdata: the altitude in millimetres, the flying bit at every
// change, and an option walk without the GPS option.
#include "navdata/navdata_variant.h"

#include "log/log.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"
#include "navdata/navdata_state.h"

void navdata_take_flight_values(navdata_state& nav, log_state& log, std::span<const uint8_t> demo) {
    auto millimetres = static_cast<int32_t>(read_le32(demo, demo_altitude));
    if (millimetres == nav.altitude_mm) return;
    nav.altitude_mm = millimetres;
    log_format(log, "ALTI,%d", millimetres);
}

void navdata_flying_changed(navdata_state& nav, log_state& log) {
    nav.airborne = (nav.vehicle_state & state_flying) != 0;
    log_format(log, "AIRB,%d", nav.airborne);
}

void navdata_take_options(navdata_state& nav, log_state& log, std::span<const uint8_t> options) {
    size_t at = 0;
    navdata_option gps;
    while (navdata_walk_options(nav, log, options, at, gps)) {
    }
}
