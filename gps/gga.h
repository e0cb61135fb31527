// The GGA sentence read into a fix record, with no effect on any state.
#pragma once

#include "gps/nmea_sentence.h"

// What one GGA sentence says. Without a fix (quality 0 or less) the position and the
// altitude are not read and are zeros.
struct gga_fix {
    int time_of_day;  // ms since midnight
    int quality;      // the raw fix quality field
    int satellites;
    double hdop;
    int latitude;     // 1e-7 degree, north positive
    int longitude;    // 1e-7 degree, east positive
    double altitude;  // metres
};

// Reads a sentence of type GGA with at least 15 fields into fix; false (fix then not to
// be read) for too few fields, a bad time, a number field that is not whole, or, with a
// fix, an angle beyond 90 (latitude) or 180 degrees (longitude), a hemisphere letter other
// than N/S or E/W, or an altitude that is not whole.
bool gga_parse(const nmea_sentence& sentence, gga_fix& fix);
