// MAVLink 2 frames: the CRC-16/MCRF4XX checksum seeded with each message's CRC_EXTRA,
// payloads with their trailing zeros cut on send and zero-extended on receipt, and the
// 13-byte signature block (link id, 48-bit timestamp, first 6 bytes of a SHA-256).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mavlink/messages.h"

inline constexpr uint8_t frame_start = 0xFD;
inline constexpr uint8_t frame_start_v1 = 0xFE;  // MAVLink 1: taken in, never signed, never sent
inline constexpr size_t frame_header_bytes = 10;
inline constexpr size_t frame_checksum_bytes = 2;
inline constexpr size_t frame_signature_bytes = 13;
inline constexpr uint8_t frame_flag_signed = 0x01;

// The vehicle's own ids, in every frame it sends; a frame that carries its system id is
// never a ground station's.
inline constexpr uint8_t own_system_id = 1;
inline constexpr uint8_t own_component_id = 1;

// A target (system, component) that names this vehicle: its ids, or 0 for any.
constexpr bool addressed_to_us(uint8_t system, uint8_t component) {
    return (system == 0 || system == own_system_id) && (component == 0 || component == own_component_id);
}

uint16_t crc_mcrf4xx(std::span<const uint8_t> bytes, uint16_t crc = 0xFFFF);

// One frame as found in a datagram. The payload is zero-extended to the message's full
// length, so a decoder can read every field of it.
struct received_frame {
    const message_info* message;
    uint8_t sequence;
    uint8_t system_id;
    uint8_t component_id;
    bool is_v1;
    bool is_signed;
    uint8_t link_id;
    uint64_t timestamp;
    std::span<const uint8_t> bytes;  // the whole frame as received, signature included
    std::array<uint8_t, 255> payload;
};

// Looks for the next frame from `at` on: skips bytes up to a start byte, and past a
// frame that is cut short, has unknown flags, an unknown message id or a bad checksum.
// MAVLink 1 frames are found too (a ground station may speak it until it hears us).
// Returns the offset after the frame found, or 0 when none is left.
size_t next_frame(std::span<const uint8_t> datagram, size_t at, received_frame& frame);

// Writes the frame for a payload (full length; its trailing zeros are cut) into `out`.
// With `signed_frame` the signature flag is set and room is left for the signature,
// which frame_sign fills. Returns the frame's length (0 if it does not fit). The sender
// is the vehicle unless told (the tests play stations with it).
size_t frame_build(std::span<uint8_t> out, const message_info& m, std::span<const uint8_t> payload,
                   uint8_t sequence, bool signed_frame, uint8_t system_id = own_system_id,
                   uint8_t component_id = own_component_id);

// The 6 signature bytes of a frame whose signature block holds its link id and timestamp.
std::array<uint8_t, 6> frame_signature(std::span<const uint8_t> key, std::span<const uint8_t> frame);
// Fills the signature block of a frame built with signed_frame.
void frame_sign(std::span<uint8_t> frame, std::span<const uint8_t> key, uint8_t link_id, uint64_t timestamp);

// Little-endian field access into a payload.
void put_u8(std::span<uint8_t> p, size_t at, uint8_t v);
void put_u16(std::span<uint8_t> p, size_t at, uint16_t v);
void put_u32(std::span<uint8_t> p, size_t at, uint32_t v);
void put_u64(std::span<uint8_t> p, size_t at, uint64_t v);
void put_i16(std::span<uint8_t> p, size_t at, int16_t v);
void put_i32(std::span<uint8_t> p, size_t at, int32_t v);
void put_f32(std::span<uint8_t> p, size_t at, float v);
uint16_t get_u16(std::span<const uint8_t> p, size_t at);
uint32_t get_u32(std::span<const uint8_t> p, size_t at);
float get_f32(std::span<const uint8_t> p, size_t at);
