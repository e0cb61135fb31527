// pilot's part of the navdata step: the flying bit records the take-off and touchdown
// points, the GPS option feeds the position source, and the client's full copy shows the
// NMEA fix while NMEA is the source in use.
#include "navdata/navdata_gps.h"
#include "programs/state.h"
#include "programs/step_navdata.h"

void navdata_flying_step(program_state& s) { navdata_flying_changed(s.navdata, s.gps, s.geo, s.log); }

void navdata_options_step(program_state& s, std::span<const uint8_t> options) {
    navdata_take_options(s.navdata, s.gps, s.bridge, s.log, s.frame.now_ms, options);
}

void navdata_full_copy_step(program_state& s, std::span<uint8_t> datagram) {
    navdata_rewrite_gps_option(s.navdata, s.gps, datagram);  // no-op unless NMEA is the position source
}
