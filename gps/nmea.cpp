// NMEA sentence lines: GGA into the NMEA position source, RMC for the one-time clock
// setting, and the raw line into the event log.
#include "gps/nmea.h"

#include <cstring>

#include "base/text.h"
#include "gps/clock_set.h"
#include "gps/gga.h"
#include "gps/gps_state.h"
#include "gps/nmea_fields.h"
#include "gps/nmea_sentence.h"
#include "gps/position_source.h"
#include "log/log.h"
#include "log/log_state.h"

static constexpr int rmc_fields_min = 13;

// What decoding a sentence writes and reads besides the sentence.
struct nmea_context {
    gps_state& gps;
    bridge_state& bridge;
    log_state& log;
    os_api& os;
    uint32_t now_ms;
};

// A parsed GGA fix becomes the NMEA source's new sample.
static void apply_gga(nmea_context& c, const gga_fix& fix) {
    position_source& src = c.gps.nmea_source;
    src.updated_ms = c.now_ms;
    src.quality = fix.quality;
    src.satellites = fix.satellites;
    src.level = 1;
    src.hdop = fix.hdop;
    src.gps_altitude = fix.altitude;
    src.time_of_day = fix.time_of_day;
    vec2_set(src.position, static_cast<double>(fix.longitude) * 1e-7, static_cast<double>(fix.latitude) * 1e-7);
    grade_sample(c.gps, c.bridge, c.log, c.now_ms, src);
    src.new_samples += 1;
}

// An RMC without a fix (status V) says the receiver lost it: a good level drops to 1,
// and the source counts a new sample so that the fix level follows; the position stays.
static void rmc_without_fix(position_source& src) {
    if (src.level <= 1) return;
    src.level = 1;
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

// Decodes the sentence; false only for an RMC sentence that is to be dropped unrecorded.
// Any failure leaves the NMEA source as it was.
static bool decode_sentence(nmea_context& c, const char* line, size_t length) {
    nmea_sentence s;
    if (!nmea_sentence_split(line, length, s) || s.count < 2) return true;
    const char* type = s.field[0];
    if (text_equals(type, "GGA")) {
        gga_fix fix;
        if (gga_parse(s, fix)) apply_gga(c, fix);
    } else if (text_equals(type, "RMC") && s.count >= rmc_fields_min) {
        if (s.field[2][0] != 'A') {
            if (s.field[2][0] == 'V') rmc_without_fix(c.gps.nmea_source);
            return false;
        }
        decode_rmc(c, s.field.data());
    }
    return true;
}

void nmea_line(gps_state& gps, bridge_state& bridge, log_state& log, os_api& os, uint32_t now_ms, const char* line) {
    size_t length = strnlen(line, log.record_text.size());
    nmea_context c{gps, bridge, log, os, now_ms};
    if (!decode_sentence(c, line, length)) return;
    log_text(log, line, static_cast<int>(length));
}
