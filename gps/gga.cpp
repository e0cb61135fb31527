// GGA fields into a fix record.
#include "gps/gga.h"

#include "gps/nmea_fields.h"

static constexpr int gga_fields_min = 15;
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
bool gga_parse(const nmea_sentence& sentence, gga_fix& fix) {
    if (sentence.count < gga_fields_min) return false;
    char* const* f = sentence.field.data();
    fix = {};
    fix.time_of_day = parse_nmea_time(f[1]);
    if (fix.time_of_day < 0) return false;
    if (!read_whole_int(f[6], fix.quality) || !read_whole_int(f[7], fix.satellites) ||
        !read_whole_double(f[8], fix.hdop))
        return false;
    if (fix.quality <= 0) return true;
    return read_hemisphere_angle(f[2], f[3], 'N', 'S', most_latitude, fix.latitude) &&
           read_hemisphere_angle(f[4], f[5], 'E', 'W', most_longitude, fix.longitude) &&
           read_whole_double(f[9], fix.altitude);
}
