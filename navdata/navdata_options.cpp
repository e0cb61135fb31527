// The option walk of an accepted datagram: the demo option (battery, heading, altitude,
// speeds), option 25 (recording storage) and, in pilot, the GPS option. Fields are read in place from a span that
// ends where the checksum option begins, so no read can go past the received bytes.
#include <algorithm>
#include <cmath>

#include "programs/state.h"
#include "log/log.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"
#include "navdata/navdata_gps.h"

// Demo option offsets.
static constexpr size_t demo_battery = 8;    // signed 16-bit
static constexpr size_t demo_heading = 20;   // float, millidegrees
static constexpr size_t demo_altitude = 24;  // signed 32-bit, millimetres
static constexpr size_t demo_speed_x = 28;   // float, mm/s
static constexpr size_t demo_speed_y = 32;   // float, mm/s

// Option 25: the storage has room when both words are above this.
static constexpr size_t storage_first = 16;
static constexpr size_t storage_second = 20;
static constexpr uint32_t storage_room_min = 5120;

// Nearest whole degree, halves away from zero, after truncating the millidegrees to
// an integer: -1500.0 gives -2, -1499.9 gives -1. The clamp keeps the conversion
// defined for any finite value the firmware might send.
static int whole_degrees(float millidegrees) {
    auto t = static_cast<int64_t>(std::clamp(static_cast<double>(millidegrees), -2.0e9, 2.0e9));
    t += t >= 0 ? 500 : -500;
    return static_cast<int>(t / 1000);
}

// A heading that is not a number is not taken: it would reach the steering as such.
static void take_heading(program_state& s, float millidegrees) {
    navdata_state& nav = s.navdata;
    if (!std::isfinite(millidegrees)) return;
    int degrees = whole_degrees(millidegrees);
    if (degrees != nav.heading_degrees) {
        nav.heading_degrees = degrees;
        log_format(s.log, "HPSI,%d", degrees);
    }
#if !PROGRAM_TETHER
    nav.vehicle_heading = static_cast<double>(millidegrees) * 0.001 * angle_pi / 180.0;
#endif
}

#if !PROGRAM_TETHER
static void take_altitude(program_state& s, int32_t millimetres) {
    double metres = millimetres * 0.001;
    if (metres == s.navdata.vehicle_altitude) return;
    s.navdata.vehicle_altitude = metres;
    log_format(s.log, "ALTI,%.1f", metres);
}

static double finite_or_zero(float value) { return std::isfinite(value) ? static_cast<double>(value) : 0.0; }

// The speeds matter only in the air; on the ground they read as still.
static void take_speeds(program_state& s, float x, float y) {
    navdata_state& nav = s.navdata;
    if (!nav.airborne) {
        nav.body_velocity = vec2{0.0, 0.0};
        return;
    }
    nav.body_velocity = vec2{finite_or_zero(x) * 0.001, finite_or_zero(y) * 0.001};
    log_format(s.log, "VXYH,%.3f,%.3f,%.1f", nav.body_velocity.x, nav.body_velocity.y,
               nav.vehicle_heading * 180.0 / angle_pi);
}
#else
static void take_altitude(program_state& s, int32_t millimetres) {
    if (millimetres == s.navdata.altitude_mm) return;
    s.navdata.altitude_mm = millimetres;
    log_format(s.log, "ALTI,%d", millimetres);
}
#endif

static void take_demo_option(program_state& s, std::span<const uint8_t> option) {
    navdata_state& nav = s.navdata;
    auto battery = static_cast<int16_t>(read_le16(option, demo_battery));
    if (battery != nav.battery_level) {
        nav.battery_level = battery;
        log_format(s.log, "VBAT,%d", battery);
    }
    take_heading(s, read_le_float(option, demo_heading));
    take_altitude(s, static_cast<int32_t>(read_le32(option, demo_altitude)));
#if !PROGRAM_TETHER
    take_speeds(s, read_le_float(option, demo_speed_x), read_le_float(option, demo_speed_y));
#endif
}

static void take_storage_option(program_state& s, std::span<const uint8_t> option) {
    s.navdata.storage_ready = read_le32(option, storage_first) > storage_room_min &&
                              read_le32(option, storage_second) > storage_room_min;
}

// Each option is (tag, size, data) with the size counting the whole option. A size of
// 3 or less, a negative tag or an option reaching past the data ends the walk; a known
// tag with another size is skipped. Options are taken in order, repeats included.
void navdata_walk_options(program_state& s, std::span<const uint8_t> options) {
#if !PROGRAM_TETHER
    s.navdata.gps_option_at = 0;  // a GPS option is remembered for this datagram only
#endif
    size_t at = 0;
    while (options.size() - at >= navdata_option_head_bytes) {
        auto tag = static_cast<int16_t>(read_le16(options, at));
        size_t size = read_le16(options, at + 2);
        if (size < navdata_option_head_bytes || tag < 0 || size > options.size() - at) return;
        std::span<const uint8_t> option = options.subspan(at, size);
        switch (tag) {
            case demo_option_tag:
                if (size == demo_option_bytes) take_demo_option(s, option);
                break;
            case storage_option_tag:
                if (size == storage_option_bytes) take_storage_option(s, option);
                break;
#if !PROGRAM_TETHER
            case gps_option_tag:
                if (size == gps_option_short_bytes || size == gps_option_long_bytes)
                    navdata_gps_option(s, navdata_header_bytes + at, option);
                break;
#endif
            default:
                break;
        }
        at += size;
    }
}
