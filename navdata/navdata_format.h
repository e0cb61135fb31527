// The navdata datagram as far as the programs read or write it: a 16-byte header with
// the state word at offset 4, options of (tag, size, data) one after another, and a
// closing checksum option (tag 0xffff, size 8, the byte sum of everything before it).
// All integers are little-endian; fields are read and written in place, byte by byte,
// so no alignment or host byte order is assumed.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

inline constexpr size_t navdata_header_bytes = 16;
inline constexpr size_t navdata_state_offset = 4;
inline constexpr size_t navdata_checksum_option_bytes = 8;
inline constexpr size_t navdata_min_bytes = navdata_header_bytes + navdata_checksum_option_bytes;
inline constexpr uint16_t navdata_checksum_tag = 0xffff;
inline constexpr size_t navdata_option_head_bytes = 4;  // tag and size

inline constexpr uint16_t demo_option_tag = 0;
inline constexpr uint16_t demo_option_bytes = 148;
inline constexpr size_t demo_battery = 8;    // signed 16-bit
inline constexpr size_t demo_heading = 20;   // float, millidegrees
inline constexpr size_t demo_altitude = 24;  // signed 32-bit, millimetres
inline constexpr size_t demo_speed_x = 28;   // float, mm/s
inline constexpr size_t demo_speed_y = 32;   // float, mm/s
inline constexpr uint16_t storage_option_tag = 25;
inline constexpr uint16_t storage_option_bytes = 32;
inline constexpr uint16_t gps_option_tag = 27;
inline constexpr uint16_t gps_option_short_bytes = 216;  // the two sizes share one layout;
inline constexpr uint16_t gps_option_long_bytes = 480;   // the longer one has more trailing data

// State word bits with a meaning here.
inline constexpr uint32_t state_flying = 1u << 0;
inline constexpr uint32_t state_command_ack = 1u << 6;
inline constexpr uint32_t state_watchdog = 1u << 30;
inline constexpr uint32_t state_emergency = 1u << 31;

// Callers check the bounds; these only assemble bytes.
inline uint16_t read_le16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
inline uint32_t read_le32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}
inline float read_le_float(std::span<const uint8_t> bytes, size_t at) {
    uint32_t bits = read_le32(bytes, at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline void write_le32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; i++) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void write_le64(std::span<uint8_t> bytes, size_t at, uint64_t value) {
    for (size_t i = 0; i < 8; i++) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline void write_le_double(std::span<uint8_t> bytes, size_t at, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    write_le64(bytes, at, bits);
}
inline void write_le_float(std::span<uint8_t> bytes, size_t at, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    write_le32(bytes, at, bits);
}

// Each byte as an unsigned value, added modulo 2^32. Eight bytes are taken at a time:
// their even and odd bytes are added into four 16-bit lanes, which are folded into the
// sum before they can overflow (128 words add at most 128 * 2 * 255 to a lane). The
// byte order of the load does not matter to a sum.
inline uint32_t navdata_byte_sum(std::span<const uint8_t> bytes) {
    constexpr uint64_t low_bytes = 0x00ff00ff00ff00ffull;
    constexpr size_t words_per_fold = 128;
    uint32_t sum = 0;
    const uint8_t* p = bytes.data();
    size_t words = bytes.size() / 8;
    while (words > 0) {
        size_t block = words < words_per_fold ? words : words_per_fold;
        words -= block;
        uint64_t lanes = 0;
        for (; block > 0; block--, p += 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            lanes += (word & low_bytes) + ((word >> 8) & low_bytes);
        }
        sum += static_cast<uint32_t>((lanes & 0xffff) + ((lanes >> 16) & 0xffff) + ((lanes >> 32) & 0xffff) +
                                     (lanes >> 48));
    }
    for (; p < bytes.data() + bytes.size(); p++) sum += *p;
    return sum;
}
