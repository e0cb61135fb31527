// Piloting commands. Floats go to the flight firmware as the signed decimal of their
// bit pattern: mode '1' hovering with a second-generation firmware gives
//     PCMD_MAG=,0,0,0,0,0,0,0   then   REF=,290718208
#include "rc/piloting.h"

#include <array>
#include <cstring>

#include "at/compose.h"
#include "base/text_format.h"
#include "log/log.h"
#include "rc/disconnection.h"

namespace {

int32_t float_bits(float f) {
    int32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

void compose_ref(at_state& at, uint32_t value) {
    char text[32];
    text_out t = text_out_over(text);
    text_put(t, "REF=,");
    text_put_uint(t, value);
    compose_command(at, text, command_room::piloting);
}

// Entering or leaving the emergency state: REF carries the emergency bit until the
// vehicle's state word shows the change, then the base value.
uint32_t emergency_ref(emergency_phase& phase, uint32_t vehicle_state) {
    bool in_emergency = (vehicle_state & vehicle_emergency_bit) != 0;
    if (phase == emergency_phase::entering) {
        if (!in_emergency) return ref_base | ref_emergency_bit;
        phase = emergency_phase::entered;
    } else if (phase == emergency_phase::leaving) {
        if (in_emergency) return ref_base | ref_emergency_bit;
        phase = emergency_phase::left;
    }
    return ref_base;
}

}  // namespace

void emergency_seen(rc_state& rc) {
    if (rc.emergency == emergency_phase::idle) rc.emergency = emergency_phase::in_force;
}

stick_source piloting_source(const rc_state& rc) {
    return disconnection_active(rc) ? stick_source{rc.disc_mode, rc.disc_sticks}
                                    : stick_source{rc.rc_mode, rc.rc_sticks};
}

bool piloting_steered(const rc_state& rc, const stick_source& source) {
    return rc.emergency == emergency_phase::idle && source.mode == flight_mode::autopilot;
}

void piloting_output(rc_state& rc, at_state& at, log_state& log, uint32_t vehicle_state, bool fw2,
                     const stick_source& source) {
    if (rc.emergency != emergency_phase::idle) {
        compose_ref(at, emergency_ref(rc.emergency, vehicle_state));  // no PCMD during the sequence
        return;
    }
    if (!mode_in_flight(source.mode)) {
        compose_ref(at, ref_base);  // land, or stay on the ground
        return;
    }
    // Flag 0 asks the firmware to hold its position: mode '1' with roll and pitch all
    // zero bits (a negative zero is a value).
    const auto& v = source.values;
    int flag = source.mode == flight_mode::hover && float_bits(v[0]) == 0 && float_bits(v[1]) == 0 ? 0 : 1;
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
    log_text(log, text, text_length(t));
    text_put(t, "\rREF=,");
    text_put_uint(t, ref_base | ref_takeoff_bit);
    compose_command(at, text, command_room::piloting);
}
