// The flight firmware's GPS option as the firmware position source.
#include "gps/firmware_gps.h"

#include <bit>
#include <cstdio>

#include "base/text_format.h"
#include "gps/gps_state.h"
#include "gps/position_source.h"
#include "log/log.h"

// Offsets from the start of the option (its tag).
static constexpr size_t at_latitude = 4;
static constexpr size_t at_longitude = 12;
static constexpr size_t at_altitude = 20;
static constexpr size_t at_hdop = 28;
static constexpr size_t at_fix_status = 36;
static constexpr size_t at_time_stamp = 144;
static constexpr size_t at_satellites = 168;
static constexpr size_t at_data_present = 196;

static constexpr uint32_t sample_interval_ms = 200;

// Navdata is little-endian whatever the host.
static uint32_t read_u32(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

static double read_double(std::span<const uint8_t> b, size_t at) {
    uint64_t bits = static_cast<uint64_t>(read_u32(b, at)) | static_cast<uint64_t>(read_u32(b, at + 4)) << 32;
    return std::bit_cast<double>(bits);
}

// Fix status 0: no fix; 1 to 6: quality 1; above 6: quality 2.
static int fix_quality(uint32_t fix_status) {
    if (fix_status == 0) return 0;
    return fix_status <= 6 ? 1 : 2;
}

int time_string(std::span<char> out, int time_ms) {
    return text_format(out.data(), out.size(), "%02d%02d%02d.%03d", time_ms / 3600000, (time_ms / 60000) % 60,
                    (time_ms / 1000) % 60, time_ms % 1000);
}

static void log_firmware_sample(log_state& log, const position_source& src) {
    char when[32];
    time_string(when, src.time_of_day);
    log_format(log, "FLRC,%d,%s,%d,%.1f,%.7f,%.7f,%.1f", src.level, when, src.satellites, src.hdop, src.position.y,
               src.position.x, src.gps_altitude);
}

// A time stamp equal to the last one is no new sample; a new one less than 200 ms after
// the last sample is left for a later datagram, which takes it if its stamp still differs.
void firmware_gps_sample(gps_state& gps, bridge_state& bridge, log_state& log, uint32_t now_ms,
                         std::span<const uint8_t> option) {
    if (gps.nmea_in_use || option.size() < gps_option_fields_end) return;
    position_source& src = gps.firmware_source;
    if (static_cast<int32_t>(read_u32(option, at_data_present)) <= 0) {
        src.level = 0;
        return;
    }
    auto stamp = static_cast<int>(read_u32(option, at_time_stamp));
    if (stamp == src.time_of_day) return;
    if (src.updated_ms != 0 && now_ms - src.updated_ms < sample_interval_ms) return;

    src.updated_ms = now_ms;
    src.level = 1;
    src.quality = fix_quality(read_u32(option, at_fix_status));
    src.satellites = static_cast<int>(read_u32(option, at_satellites));
    src.time_of_day = stamp;
    src.hdop = read_double(option, at_hdop);
    vec2_set(src.position, read_double(option, at_longitude), read_double(option, at_latitude));
    src.gps_altitude = read_double(option, at_altitude);
    grade_sample(gps, bridge, log, now_ms, src);
    log_firmware_sample(log, src);
    src.new_samples += 1;
}
