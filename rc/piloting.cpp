// Piloting commands. Floats go to the flight firmware as the signed decimal of their
// bit pattern: mode '1' hovering with a second-generation firmware gives
//     PCMD_MAG=,0,0,0,0,0,0,0   then   REF=,290718208
#include "rc/piloting.h"

#include <array>
#include <cstring>

#include "at/compose.h"
#include "base/text_format.h"
#include "autopilot/target.h"
#include "programs/state.h"
#include "log/log.h"
#include "rc/disconnection.h"

namespace {

struct stick_source {
    flight_mode mode;
    std::array<float, 4> values;  // roll, pitch, vertical, yaw
};

int32_t float_bits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

void compose_ref(program_state& s, uint32_t value) {
    char text[32];
    text_out t = text_out_over(text);
    text_put(t, "REF=,");
    text_put_uint(t, value);
    compose_command(s.at, text, command_room::piloting);
}

// Entering or leaving the emergency state: REF carries the emergency bit until the
// vehicle's state word shows the change, then the base value.
uint32_t emergency_ref(program_state& s) {
    emergency_phase& phase = s.rc.emergency;
    bool in_emergency = (s.navdata.vehicle_state & vehicle_emergency_bit) != 0;
    if (phase == emergency_phase::entering) {
        if (!in_emergency) return ref_base | ref_emergency_bit;
        phase = emergency_phase::entered;
    } else if (phase == emergency_phase::leaving) {
        if (in_emergency) return ref_base | ref_emergency_bit;
        phase = emergency_phase::left;
    }
    return ref_base;
}

#if !PROGRAM_TETHER
// Mode '3' flies the autopilot's steering roll and pitch; vertical and yaw stay those of
// the source. Without a valid steering command the autopilot answers roll = pitch = 0 in
// mode '1', so the pass goes out as a hover.
void steer_mode3(program_state& s, stick_source& source) {
    vehicle_motion motion{s.navdata.vehicle_heading, s.navdata.body_velocity};
    mode3_values v = mode3_sticks(s.autopilot, motion, s.at.max_tilt, s.frame.now_ms);
    source.values[0] = v.roll;
    source.values[1] = v.pitch;
    source.mode = v.steering ? flight_mode::autopilot : flight_mode::hover;
}
#endif

}  // namespace

void emergency_seen(rc_state& rc) {
    if (rc.emergency == emergency_phase::idle) rc.emergency = emergency_phase::in_force;
}

void piloting_output(program_state& s) {
    if (s.rc.emergency != emergency_phase::idle) {
        compose_ref(s, emergency_ref(s));  // no PCMD during the sequence
        return;
    }
    const rc_state& rc = s.rc;
    stick_source source = disconnection_active(rc) ? stick_source{rc.disc_mode, rc.disc_sticks}
                                                   : stick_source{rc.rc_mode, rc.rc_sticks};
    if (!mode_in_flight(source.mode)) {
        compose_ref(s, ref_base);  // land, or stay on the ground
        return;
    }
#if !PROGRAM_TETHER
    if (source.mode == flight_mode::autopilot) steer_mode3(s, source);
#endif
    // Flag 0 asks the firmware to hold its position: mode '1' with roll and pitch all
    // zero bits (a negative zero is a value).
    const auto& v = source.values;
    int flag = source.mode == flight_mode::hover && float_bits(v[0]) == 0 && float_bits(v[1]) == 0 ? 0 : 1;
    bool fw2 = s.frame.fw2 != 0;
    // "PCMD%s=,%d,%d,%d,%d,%d%s": the name, the flag, the four bit patterns, two zeros for _MAG.
    char text[160];
    text_out t = text_out_over(text);
    text_put(t, fw2 ? "PCMD_MAG=," : "PCMD=,");
    text_put_int(t, flag);
    for (float value : v) {
        text_put(t, ',');
        text_put_int(t, float_bits(value));
    }
    if (fw2) text_put(t, ",0,0");
    log_text(s.log, text, text_length(t));
    text_put(t, "\rREF=,");
    text_put_uint(t, ref_base | ref_takeoff_bit);
    compose_command(s.at, text, command_room::piloting);
}
