// The option walk of an accepted datagram: the demo option (battery, heading, altitude,
// speeds) and option 25 (recording storage); the GPS option is handed back to the
// program that reads it. Fields are read in place from a span that ends where the
// checksum option begins, so no read can go past the received bytes.
#include <algorithm>
#include <cmath>

#include "log/log.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"
#include "navdata/navdata_state.h"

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
static void take_heading(navdata_state& nav, log_state& log, float millidegrees) {
    if (!std::isfinite(millidegrees)) return;
    int degrees = whole_degrees(millidegrees);
    if (degrees != nav.heading_degrees) {
        nav.heading_degrees = degrees;
        log_format(log, "HPSI,%d", degrees);
    }
}

static void take_demo_option(navdata_state& nav, log_state& log, std::span<const uint8_t> option) {
    auto battery = static_cast<int16_t>(read_le16(option, demo_battery));
    if (battery != nav.battery_level) {
        nav.battery_level = battery;
        log_format(log, "VBAT,%d", battery);
    }
    take_heading(nav, log, read_le_float(option, demo_heading));
    navdata_take_flight_values(nav, log, option);
}

static void take_storage_option(navdata_state& nav, std::span<const uint8_t> option) {
    nav.storage_ready = read_le32(option, storage_first) > storage_room_min &&
                        read_le32(option, storage_second) > storage_room_min;
}

// Each option is (tag, size, data) with the size counting the whole option. A size of
// 3 or less, a negative tag or an option reaching past the data ends the walk; a known
// tag with another size is skipped.
bool navdata_walk_options(navdata_state& nav, log_state& log, std::span<const uint8_t> options, size_t& at,
                          navdata_option& gps) {
    while (options.size() - at >= navdata_option_head_bytes) {
        auto tag = static_cast<int16_t>(read_le16(options, at));
        size_t size = read_le16(options, at + 2);
        if (size < navdata_option_head_bytes || tag < 0 || size > options.size() - at) return false;
        std::span<const uint8_t> option = options.subspan(at, size);
        size_t option_at = at;
        at += size;
        switch (tag) {
            case demo_option_tag:
                if (size == demo_option_bytes) take_demo_option(nav, log, option);
                break;
            case storage_option_tag:
                if (size == storage_option_bytes) take_storage_option(nav, option);
                break;
            case gps_option_tag:
                if (size == gps_option_short_bytes || size == gps_option_long_bytes) {
                    gps = {navdata_header_bytes + option_at, option};
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return false;
}
