// Builds navdata datagrams for unit tests: a header with the state word, options in
// the order added, and a checksum option over everything before it.
//     std::string d = navdata_builder().state(0x40).demo({.battery = 80}).build();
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

    std::string header() const { return le32(0x55667788) + le32(state_word) + le32(sequence) + le32(0); }

    std::string build() const {
        std::string d = header() + options;
        return d + le16(0xffff) + le16(8) + le32(byte_sum(d, 0, d.size()));
    }
};
