// Fixtures shared by the GPS tests: a fresh pilot state with the geodetic scale set,
// NMEA sentence builders and a GPS option builder.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geo/local_frame.h"
#include "gps/nmea.h"
#include "tests/fake/harness.h"

struct gps_harness : harness {
    gps_harness() { geo_start(s.geo); }
    void at(uint32_t now_ms) { s.frame.now_ms = now_ms; }
    bool shell_ran(const std::string& command) const {
        for (const auto& c : os.calls)
            if (c == "shell " + command) return true;
        return false;
    }
    size_t shell_count() const { return os.calls_starting("shell ").size(); }
    // A line from the RC bridge, as the line framing hands it on.
    void nmea(const char* line) { nmea_line(s.gps, s.bridge, s.log, *s.os, s.frame.now_ms, line); }
};

inline const std::string gga_example = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
inline const std::string rmc_example = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,200714,003.1,W,A*08";

// The sentence with the two checksum digits after its '*' made right for its text.
inline std::string with_checksum(const std::string& line) {
    size_t star = line.find('*');
    unsigned sum = 0;
    for (size_t i = 1; i < star; i++) sum ^= static_cast<unsigned char>(line[i]);
    char digits[3];
    snprintf(digits, sizeof digits, "%02X", sum);
    return line.substr(0, star + 1) + digits;
}

// The sentence with comma-separated field `index` replaced ("$GPGGA" is field 0, the
// checksum stays attached to the last field and is made right again).
inline std::string with_field(const std::string& line, size_t index, const std::string& value) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        parts.push_back(line.substr(start, comma - start));
    parts.push_back(line.substr(start));
    parts.at(index) = value;
    std::string out = parts[0];
    for (size_t i = 1; i < parts.size(); i++) out += "," + parts[i];
    return line.find('*') == std::string::npos ? out : with_checksum(out);
}

// A GPS option of the given size with the fields the firmware source reads.
struct gps_option_fields {
    double latitude = 48.1173;
    double longitude = 11.5166666;
    double altitude = 545.4;
    double hdop = 1.0;
    uint32_t fix_status = 1;
    uint32_t time_stamp = 1000;
    uint32_t satellites = 8;
    int32_t data_present = 1;
};

inline std::vector<uint8_t> gps_option(const gps_option_fields& f, size_t size = 216) {
    std::vector<uint8_t> b(size, 0);
    auto put = [&b](size_t at, const void* v, size_t n) {
        const auto* p = static_cast<const uint8_t*>(v);
        for (size_t i = 0; i < n; i++) b[at + i] = p[i];  // the test hosts are little-endian
    };
    uint16_t tag = 27, sz = static_cast<uint16_t>(size);
    put(0, &tag, 2);
    put(2, &sz, 2);
    put(4, &f.latitude, 8);
    put(12, &f.longitude, 8);
    put(20, &f.altitude, 8);
    put(28, &f.hdop, 8);
    put(36, &f.fix_status, 4);
    put(144, &f.time_stamp, 4);
    put(168, &f.satellites, 4);
    put(196, &f.data_present, 4);
    return b;
}
