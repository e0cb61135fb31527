// NMEA sentence lines: GGA into the NMEA position source, RMC for the one-time clock
// setting, and the raw line into the event log.
#include "gps/nmea.h"

#include <array>
#include <cstring>

#include "base/text.h"
#include "gps/gps_state.h"
#include "gps/clock_set.h"
#include "gps/nmea_fields.h"
#include "gps/position_source.h"
#include "log/log.h"
#include "log/log_state.h"

static constexpr size_t nmea_line_max = 127;
static constexpr int gga_fields_min = 15;
static constexpr int rmc_fields_min = 13;

struct nmea_fields {
    std::array<char, 128> body;  // the sentence from its type up to the '*'
    std::array<char*, 32> field;
    int count;
};

// What decoding a sentence writes and reads besides the sentence.
struct nmea_context {
    gps_state& gps;
    bridge_state& bridge;
    log_state& log;
    os_api& os;
    uint32_t now_ms;
};

static constexpr int most_latitude = 900000000;    // 90 degrees in 1e-7 degree
static constexpr int most_longitude = 1800000000;  // 180 degrees

// A latitude or longitude field and its hemisphere letter; the negative letter negates.
static bool read_hemisphere_angle(const char* angle_text, const char* letter, char positive, char negative,
                                  int most, int& angle) {
    angle = parse_nmea_angle(angle_text);
    if (angle < 0 || angle > most) return false;
    if (letter[0] == negative) {
        angle = -angle;
        return true;
    }
    return letter[0] == positive;
}

// $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
// Any failure leaves nmea_source as it was. Without a fix (quality 0 or less) the
// position, hemispheres and altitude are not read and are stored as zeros.
static void decode_gga(nmea_context& c, char* const* f) {
    int t = parse_nmea_time(f[1]);
    if (t < 0) return;
    int quality = 0, satellites = 0;
    double hdop = 0.0;
    if (!read_whole_int(f[6], quality) || !read_whole_int(f[7], satellites) || !read_whole_double(f[8], hdop))
        return;
    int lat = 0, lon = 0;
    double altitude = 0.0;
    if (quality > 0) {
        if (!read_hemisphere_angle(f[2], f[3], 'N', 'S', most_latitude, lat)) return;
        if (!read_hemisphere_angle(f[4], f[5], 'E', 'W', most_longitude, lon)) return;
        if (!read_whole_double(f[9], altitude)) return;
    }
    position_source& src = c.gps.nmea_source;
    src.updated_ms = c.now_ms;
    src.quality = quality;
    src.satellites = satellites;
    src.level = 1;
    src.hdop = hdop;
    src.gps_altitude = altitude;
    src.time_of_day = t;
    vec2_set(src.position, static_cast<double>(lon) * 1e-7, static_cast<double>(lat) * 1e-7);
    grade_sample(c.gps, c.bridge, c.log, c.now_ms, src);
    src.new_samples += 1;
}

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,200714,003.1,W,A*6A
// Only the date and time are used: ddmmyy is read as yymmdd and must lie within the
// accepted years before it may set the clock.
static void decode_rmc(nmea_context& c, char* const* f) {
    int t = parse_nmea_time(f[1]);
    if (t < 0) return;
    const char* ddmmyy = f[9];
    if (std::strlen(ddmmyy) != 6) return;
    char yymmdd[7] = {ddmmyy[4], ddmmyy[5], ddmmyy[2], ddmmyy[3], ddmmyy[0], ddmmyy[1], '\0'};
    int value = 0;
    if (!read_whole_int(yymmdd, value)) return;
    if (value < clock_date_lowest || value > clock_date_highest) return;
    clock_set_once(c.gps, c.os, c.log, 20000000 + value, t);
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The two hex digits after '*' must be the XOR of every character between '$' and '*'.
// $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
static bool checksum_matches(const char* line, const char* star) {
    unsigned sum = 0;
    for (const char* p = line + 1; p < star; p++) sum ^= static_cast<unsigned char>(*p);
    int high = hex_value(star[1]);
    int low = high < 0 ? -1 : hex_value(star[2]);
    return low >= 0 && star[3] == '\0' && static_cast<unsigned>(high * 16 + low) == sum;
}

// Copies the characters after "$G?" up to the first '*' and splits them; false when the
// line has no '*' or its checksum does not match. The copy is the one pass that finds
// the '*'.
static bool split_sentence(const char* line, size_t length, nmea_fields& out) {
    size_t n = 0;
    for (const char* p = line + 3; p < line + length && *p != '*'; p++) out.body[n++] = *p;
    if (3 + n == length || !checksum_matches(line, line + 3 + n)) return false;
    out.body[n] = '\0';  // n is at most 124 for a line within the limit
    out.count = split_fields(out.body.data(), out.field);
    return true;
}

// Decodes the sentence; false only for an RMC sentence that is to be dropped unrecorded.
static bool decode_sentence(nmea_context& c, const char* line, size_t length) {
    if (length < 3 || length > nmea_line_max || line[1] != 'G') return true;
    nmea_fields f;
    if (!split_sentence(line, length, f) || f.count < 2) return true;
    const char* type = f.field[0];
    if (text_equals(type, "GGA") && f.count >= gga_fields_min) {
        decode_gga(c, f.field.data());
    } else if (text_equals(type, "RMC") && f.count >= rmc_fields_min) {
        if (f.field[2][0] != 'A') return false;
        decode_rmc(c, f.field.data());
    }
    return true;
}

void nmea_line(gps_state& gps, bridge_state& bridge, log_state& log, os_api& os, uint32_t now_ms, const char* line) {
    size_t length = strnlen(line, log.record_text.size());
    nmea_context c{gps, bridge, log, os, now_ms};
    if (!decode_sentence(c, line, length)) return;
    log_text(log, line, static_cast<int>(length));
}
