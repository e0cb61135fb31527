// What tether takes from navdata in its own form: the altitude in millimetres; its loss
// record; the state-word bits its client is shown from the program's own flags; the
// flying bit at every change; and an option walk without the GPS option.
#include "log/log.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"
#include "navdata/navdata_state.h"
#include "navdata/navdata_tether.h"

// The configuration-busy flag and the idle flag.
uint32_t navdata_proxy_mask() { return 0x40000040; }

void navdata_record_loss(log_state& log) { log_format(log, "LOOP,-1!"); }

void navdata_take_flight_values(navdata_state& nav, log_state& log, std::span<const uint8_t> demo) {
    auto millimetres = static_cast<int32_t>(read_le32(demo, demo_altitude));
    if (millimetres == nav.altitude_mm) return;
    nav.altitude_mm = millimetres;
    log_format(log, "ALTI,%d", millimetres);
}

void navdata_flying_changed(navdata_state& nav, log_state& log) {
    nav.airborne = (nav.vehicle_state & state_flying) != 0 ? 1 : 0;
    log_format(log, "AIRB,%d", nav.airborne);
}

void navdata_take_options(navdata_state& nav, log_state& log, std::span<const uint8_t> options) {
    size_t at = 0;
    navdata_option gps;
    while (navdata_walk_options(nav, log, options, at, gps)) {
    }
}
