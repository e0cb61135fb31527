// tether's side of the variant contract (programs/program_variant.h): its identity, and
// none of pilot's own steps or start values: no GPS, fence, autopilot or MAVLink port,
// and it never syncs its log.
#include "programs/program_variant.h"

#include "bridge/line_framing.h"
#include "navdata/navdata_variant.h"
#include "programs/state.h"
#include "rc/rc_variant.h"

// --- tether's name and version.

const char program_name[] = "tether";
const char version_text[] = "tether 0.22 20140720";

// what(1) finds the version in the image.
[[gnu::used]] static const char identification_banner[] = "@(#)tether 0.22 20140720";

// --- The hooks: none.

void hook_start_values(program_state&) {}
void hook_prepare(program_state&) {}
void hook_position_steps(program_state&) {}
void hook_track_step(program_state&) {}
void hook_after_commands(program_state&) {}
void hook_serve_ready(program_state&, const fd_bits&, int&) {}
void hook_exit(program_state&) {}
void loop_sync_log(program_state&) {}

// --- The RC steps: no GPS and no autopilot.

void gps_sentence(program_state& s, char* line) { log_line_as_received(s.log, line); }

int gps_fix_level(const program_state&) { return 0; }

void rx_autopilot_followup(program_state&, rx_followup) {}

void autopilot_sticks(program_state&, stick_source&) {}  // mode '3' flies as '2'

void disconnection_program_step(program_state& s) {
    disc_tether_step(s.rc, s.log, s.frame.now_ms, s.bridge.rc_link == rc_link_state::lost);
}

void autopilot_drop_target(program_state&) {}

// --- Navdata: no GPS, so the flying bit is only recorded, the GPS option is not decoded and
// the client's full copy keeps the firmware's GPS option.

void navdata_flying_step(program_state& s) { navdata_flying_changed(s.navdata, s.log); }

void navdata_options_step(program_state& s, std::span<const uint8_t> options) {
    navdata_take_options(s.navdata, s.log, options);
}

void navdata_full_copy_step(program_state&, std::span<uint8_t>) {}

// --- The flying camera keys: dropped, with no autopilot.

void step_camera_key(void*, const char*, const char*) {}
