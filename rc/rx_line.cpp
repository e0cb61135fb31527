// RX line handler: the mode and stick lines and the single-letter commands.
#include "rc/rx_line.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "at/at_state.h"
#include "at/compose.h"
#include "at/config_queue.h"
#include "base/text.h"
#include "base/timing.h"
#include "log/log.h"
#include "rc/disconnection.h"
#include "rc/rx_commands.h"

static constexpr int rx_max_fields = 32;

// A stick field is a complete decimal integer; an empty field reads as 0.
static bool parse_stick(const char* text, long* value) {
    bool out_of_range = false;
    return *text_to_long(text, *value, out_of_range) == '\0';
}

// Thousandths of full deflection, limited to -1..1 before they become a command argument.
static float stick_value(long v) {
    return v == 0 ? 0.0f : std::clamp(static_cast<float>(v) / 1000.0f, -1.0f, 1.0f);
}

// RX,1,0,0,500,0 -> mode '1', sticks (0, 0, 0.5, 0). A change of mode outside the
// procedure and the emergency sequence is recorded and followed by the autopilot.
static rx_followup rx_mode_line(rc_state& rc, log_state& log, uint32_t now_ms, std::span<char* const> fields) {
    std::array<long, 4> values{};
    for (size_t i = 0; i < values.size(); i++)
        if (!parse_stick(fields[2 + i], &values[i])) return rx_followup::none;  // a malformed line changes nothing

    flight_mode previous = rc.rc_mode;
    rc.rc_mode = static_cast<flight_mode>(fields[1][0]);  // '0' to '3': the caller checked it
    for (size_t i = 0; i < values.size(); i++) rc.rc_sticks[i] = stick_value(values[i]);

    if (disconnection_active(rc)) {
        // Any mode line: the pilot is back; after a limit or a ground station, only a change of mode.
        if (rc.rc_mode != rc.disc_hold_mode) rc.rc_back_ms = ms_stamp(now_ms);
        return rx_followup::none;
    }
    emergency_phase& phase = rc.emergency;
    if (phase != emergency_phase::idle) {
        // The emergency sequence moves on only with the sticks at '0'; no mode is reported.
        if (rc.rc_mode == flight_mode::land) {
            if (phase == emergency_phase::entered) phase = emergency_phase::in_force;
            else if (phase == emergency_phase::left) phase = emergency_phase::idle;
        }
        return rx_followup::none;
    }
    if (rc.rc_mode == previous) return rx_followup::none;
    log_format(log, "FMOD,%c", mode_char(rc.rc_mode));
    return rx_followup::mode_changed;  // '3' chooses a target, any other mode cancels it
}

// RX,A,n: flight animation n = '1'..'4', numbered per firmware generation.
static void rx_animation(at_state& at, bool fw2, const char* which) {
    static constexpr std::array<int, 4> first_generation = {3, 0, 2, 1};
    static constexpr std::array<int, 4> second_generation = {17, 18, 16, 19};
    if (which[0] < '1' || which[0] > '4') return;
    auto index = static_cast<size_t>(which[0] - '1');
    char value[24];
    snprintf(value, sizeof value, "%d,%d", fw2 ? second_generation[index] : first_generation[index],
             fw2 ? 15 : 1000);
    config_queue_push(at.queue, "control:flight_anim", value);
}

// RX,B,c: c = '1' keeps the LEDs quiet; the argument is looked at, never printed.
static void rx_led(rc_state& rc, at_state& at, const char* arg) {
    bool quiet = arg[0] == '1';
    rc.led_quiet = quiet;  // only pilot's sequencer signals with the LEDs
    compose_led(at, 2, led_frequency_5, quiet ? 0 : 1);
}

static void rx_emergency(rc_state& rc) {
    emergency_phase& phase = rc.emergency;
    if (phase == emergency_phase::idle) phase = emergency_phase::entering;
    else if (phase == emergency_phase::in_force) phase = emergency_phase::leaving;
}

static void rx_flat_trim(at_state& at, log_state& log) {
    compose_led(at, 1, led_frequency_5, 1);
    log_format(log, "TRIM");
    compose_command(at, "FTRIM=");
}

rx_followup rx_line(rc_state& rc, at_state& at, log_state& log, os_api& os, const rx_inputs& in, char* line) {
    std::array<char*, rx_max_fields> fields{};
    int count = split_fields(line, fields);
    if (count < 2 || !text_equals(fields[0], "RX")) return rx_followup::none;
    std::span<char* const> f(fields.data(), static_cast<size_t>(count));
    switch (f[1][0]) {
    case '0':
    case '1':
    case '2':
    case '3':
        if (count >= 6) return rx_mode_line(rc, log, in.now_ms, f);
        break;
    case 'A':
        if (count >= 3) rx_animation(at, in.fw2, f[2]);
        break;
    case 'B':
        if (count >= 3) rx_led(rc, at, f[2]);
        break;
    case 'C':
        rx_vehicle_config(rc, at, in.fw2, f);
        break;
    case 'D':
        if (!disconnection_active(rc)) start_disconnection(rc, log, in.now_ms, failsafe_reason::bridge_d);
        break;
    case 'E':
        rx_emergency(rc);
        break;
    case 'H':
        return rx_followup::set_home;
    case 'T':
        rx_flat_trim(at, log);
        break;
    case 'V':
        rx_video(rc, at, os, in, f);
        break;
    default:
        break;
    }
    return rx_followup::none;
}
