// Field readers for NMEA sentences: whole-field numbers, time of day and angles.
#include "gps/nmea_fields.h"

#include <climits>
#include <cstdint>

#include "base/text.h"

bool read_whole_int(const char* field, int& value) {
    long v = 0;
    bool out_of_range = false;
    const char* end = text_to_long(field, v, out_of_range);
    if (*end != '\0' || out_of_range || v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

bool read_whole_double(const char* field, double& value) {
    double v = 0.0;
    if (*text_to_double(field, v) != '\0') return false;
    value = v;
    return true;
}

static bool digit_up_to(char c, char highest) {
    return c >= '0' && c <= highest;
}

// 123519 -> 45 319 000; 235959.600 -> 86 399 600
int parse_nmea_time(const char* text) {
    static constexpr char highest[6] = {'2', '9', '5', '9', '5', '9'};
    static constexpr int weight[6] = {36000000, 3600000, 600000, 60000, 10000, 1000};
    int value = 0;
    for (int i = 0; i < 6; i++) {
        if (!digit_up_to(text[i], highest[i])) return -1;
        value += (text[i] - '0') * weight[i];
    }
    if (text[6] != '.') return value;
    static constexpr int fraction_weight[3] = {100, 10, 1};
    const char* p = text + 7;
    for (int i = 0; i < 3 && p[i] >= '0' && p[i] <= '9'; i++) value += (p[i] - '0') * fraction_weight[i];
    return value;
}

static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// 4807.038 -> 481 173 000 (48 deg 07.038 min). Digits only, at least one before the
// point, whole minutes below 60 and at most 180 degrees; each of the seven minute digits
// shifts the degrees one decimal place and carries whole sixties of minutes into them, so
// the fraction minutes / 60 is expanded digit by digit and truncated.
int parse_nmea_angle(const char* text) {
    static constexpr uint32_t most_degrees = 180;
    uint32_t acc = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* first = p;
    for (; *p != '.'; p++) {
        if (!is_digit(*p)) return -1;  // also the end of the text before any point
        acc = acc * 10u + static_cast<uint32_t>(*p - '0');
        if (acc > most_degrees * 100u + 59u) return -1;
    }
    if (p == first) return -1;
    p++;  // past the point
    uint32_t degrees = acc / 100u;
    uint32_t minutes = acc % 100u;
    if (minutes >= 60u || degrees > most_degrees) return -1;
    for (const auto* q = p; *q != '\0'; q++)
        if (!is_digit(*q)) return -1;
    for (int i = 0; i < 7; i++) {
        uint32_t digit = 0;
        if (*p != '\0') digit = static_cast<uint32_t>(*p++ - '0');
        minutes = minutes * 10u + digit;
        degrees *= 10u;
        while (minutes >= 60u) {
            minutes -= 60u;
            degrees += 1u;
        }
    }
    return static_cast<int32_t>(degrees);  // at most 180 degrees and 59.99999 minutes: fits
}
