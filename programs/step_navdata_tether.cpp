// tether's part of the navdata step: no GPS, so the flying bit is only recorded, the GPS
// option is not decoded and the client's full copy keeps the firmware's GPS option.
#include "navdata/navdata_tether.h"
#include "programs/state.h"
#include "programs/step_navdata.h"

void navdata_flying_step(program_state& s) { navdata_flying_changed(s.navdata, s.log); }

void navdata_options_step(program_state& s, std::span<const uint8_t> options) {
    navdata_take_options(s.navdata, s.log, options);
}

void navdata_full_copy_step(program_state&, std::span<uint8_t>) {}
