// Builds navdata datagrams for unit tests: a header with the state word, options in
// the order added, and a checksum option over everything before it.
//     std::string d = navdata_builder().state(0x40).demo({.battery = 80}).build();
//     std::string g = navdata_builder().gps({.time_stamp = 1200, .satellites = 9}).build();
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

inline std::string le16(uint16_t v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
}
inline std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; i++) out += static_cast<char>((v >> (8 * i)) & 0xff);
    return out;
}
inline std::string le_float(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return le32(bits);
}
inline std::string le64(uint64_t v) { return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32)); }
inline std::string le_double(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return le64(bits);
}
inline uint32_t read32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
    return v;
}
inline uint32_t byte_sum(const std::string& bytes, size_t from, size_t to) {
    uint32_t sum = 0;
    for (size_t i = from; i < to; i++) sum += static_cast<uint8_t>(bytes[i]);
    return sum;
}
// The last 8 bytes are a checksum option that matches the bytes before it.
inline bool checksum_valid(const std::string& d) {
    size_t n = d.size();
    return n >= 24 && d.compare(n - 8, 4, std::string("\xff\xff\x08\x00", 4)) == 0 &&
           byte_sum(d, 0, n - 8) == read32(d, n - 4);
}

struct demo_values {
    int16_t battery = 0;
    float heading = 0.0f;   // millidegrees
    int32_t altitude = 0;   // millimetres
    float speed_x = 0.0f;   // mm/s
    float speed_y = 0.0f;
    uint16_t size = 148;    // another size makes the option one to skip
};

// The fields of the GPS option (tag 27) that the firmware position source reads.
struct gps_values {
    double latitude = 48.1173;     // degrees
    double longitude = 11.5166666;
    double altitude = 545.4;       // metres
    double hdop = 1.0;
    uint32_t fix_status = 1;       // 0 none, 1..6 quality 1, above 6 quality 2
    uint32_t time_stamp = 1000;    // ms, time of day
    uint32_t satellites = 8;
    int32_t data_present = 1;
    uint16_t size = 216;           // 216 and 480 are taken; the body is cut or padded
    char filler = '\0';            // every byte the firmware source does not read
};

struct navdata_builder {
    uint32_t state_word = 0;
    uint32_t sequence = 1;
    std::string options;

    navdata_builder& state(uint32_t word) {
        state_word = word;
        return *this;
    }

    // An option with the given tag and declared size; the body is padded with zeros
    // (or cut) to size - 4 bytes unless the size is smaller than the head.
    navdata_builder& option(uint16_t tag, uint16_t size, std::string body = {}) {
        if (size >= 4) body.resize(size - 4u, '\0');
        options += le16(tag) + le16(size) + body;
        return *this;
    }

    // Bytes as they are, for options that lie about their size.
    navdata_builder& raw(const std::string& bytes) {
        options += bytes;
        return *this;
    }

    navdata_builder& demo(const demo_values& v) {
        std::string body(144, '\0');  // offsets below are from the option start, minus the head
        body.replace(8 - 4, 2, le16(static_cast<uint16_t>(v.battery)));
        body.replace(20 - 4, 4, le_float(v.heading));
        body.replace(24 - 4, 4, le32(static_cast<uint32_t>(v.altitude)));
        body.replace(28 - 4, 4, le_float(v.speed_x));
        body.replace(32 - 4, 4, le_float(v.speed_y));
        return option(0, v.size, body);
    }

    navdata_builder& storage(uint32_t first, uint32_t second, uint16_t size = 32) {
        std::string body(28, '\0');
        body.replace(16 - 4, 4, le32(first));
        body.replace(20 - 4, 4, le32(second));
        return option(25, size, body);
    }

    navdata_builder& gps(const gps_values& v) {
        size_t body_bytes = v.size >= 200 ? v.size - 4u : 196u;  // room for every field, then cut
        std::string body(body_bytes, v.filler);
        auto put = [&body](size_t at, const std::string& bytes) { body.replace(at - 4, bytes.size(), bytes); };
        put(4, le_double(v.latitude));
        put(12, le_double(v.longitude));
        put(20, le_double(v.altitude));
        put(28, le_double(v.hdop));
        put(36, le32(v.fix_status));
        put(144, le32(v.time_stamp));
        put(168, le32(v.satellites));
        put(196, le32(static_cast<uint32_t>(v.data_present)));
        return option(27, v.size, body);
    }

    std::string header() const { return le32(0x55667788) + le32(state_word) + le32(sequence) + le32(0); }

    std::string build() const {
        std::string d = header() + options;
        return d + le16(0xffff) + le16(8) + le32(byte_sum(d, 0, d.size()));
    }
};
