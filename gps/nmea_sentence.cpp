// Checking an NMEA line's form and checksum and splitting it into fields.
#include "gps/nmea_sentence.h"

#include "base/text.h"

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

// The copy is the one pass that finds the '*'.
bool nmea_sentence_split(const char* line, size_t length, nmea_sentence& out) {
    if (length < 3 || length > nmea_line_max || line[1] != 'G') return false;
    size_t n = 0;
    for (const char* p = line + 3; p < line + length && *p != '*'; p++) out.body[n++] = *p;
    if (3 + n == length || !checksum_matches(line, line + 3 + n)) return false;
    out.body[n] = '\0';  // n is at most 124 for a line within the limit
    out.count = split_fields(out.body.data(), out.field);
    return true;
}
