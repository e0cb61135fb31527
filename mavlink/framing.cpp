// Finding, checking and building MAVLink 2 frames.
#include "mavlink/framing.h"

#include <algorithm>
#include <cstring>

#include "mavlink/sha256.h"

// CRC-16/MCRF4XX (the X.25 polynomial, reflected, no final xor), a byte at a time.
uint16_t crc_mcrf4xx(std::span<const uint8_t> bytes, uint16_t crc) {
    // Works the shifts out for a whole byte, without a table. From 0xFFFF, a byte of 0x00 gives t
    // = 0xFF, then 0x0F, and a checksum of 0x0F87.
    for (uint8_t b : bytes) {
        uint8_t t = static_cast<uint8_t>(b ^ (crc & 0xFF));
        // The cast drops what the shift pushed above 8 bits; left in, it would spoil the steps
        // below.
        t = static_cast<uint8_t>(t ^ (t << 4));
        crc = static_cast<uint16_t>((crc >> 8) ^ (t << 8) ^ (t << 3) ^ (t >> 4));
    }
    return crc;
}

// The CRC_EXTRA goes in last, as if it were one more byte after the payload. Both ends must
// therefore hold the same value for a message, or the checksum fails.
static uint16_t frame_crc(std::span<const uint8_t> header_and_payload, uint8_t crc_extra) {
    uint16_t crc = crc_mcrf4xx(header_and_payload.subspan(1));  // the start byte is not counted
    return crc_mcrf4xx(std::span(&crc_extra, 1), crc);
}

// The three header bytes both versions have, though at different places: 4 to 6 in MAVLink 2, 2 to
// 4 in MAVLink 1.
struct frame_origin {
    uint8_t sequence, system_id, component_id;
};

// Fills `frame` for a checked frame, unsigned MAVLink 2 until told otherwise; the payload
// is zero-extended.
static void take_frame(received_frame& frame, const message_info* m, std::span<const uint8_t> whole,
                       std::span<const uint8_t> payload, frame_origin origin) {
    frame.message = m;
    frame.is_v1 = false;
    frame.sequence = origin.sequence;
    frame.system_id = origin.system_id;
    frame.component_id = origin.component_id;
    frame.is_signed = false;
    frame.link_id = 0;
    frame.timestamp = 0;
    // A view into the datagram, not a copy: the receive buffer must stay unchanged for as long as
    // these bytes are used.
    frame.bytes = whole;
    // Cleared first, so nothing of an earlier frame remains behind a shorter payload. The length
    // is a single byte, so at most 255 bytes are copied, which is the array's size.
    frame.payload = {};
    std::copy(payload.begin(), payload.end(), frame.payload.begin());
}

// A frame at `at` that passes every check, decoded into `frame`; its total length, or 0.
static size_t frame_at(std::span<const uint8_t> d, size_t at, received_frame& frame) {
    // next_frame keeps the offset below the size, so the subtraction cannot wrap.
    if (d.size() - at < frame_header_bytes + frame_checksum_bytes) return 0;
    auto f = d.subspan(at);
    size_t length = f[1];
    uint8_t flags = f[2];
    if ((flags & ~frame_flag_signed) != 0) return 0;  // a flag we cannot honour
    bool is_signed = (flags & frame_flag_signed) != 0;
    // A 9-byte payload makes 10 + 9 + 2 = 21 bytes, or 34 with the signature.
    size_t total = frame_header_bytes + length + frame_checksum_bytes + (is_signed ? frame_signature_bytes : 0);
    // Must come before the checksum and the signature block are read, since both lie behind a
    // length the sender chose.
    if (f.size() < total) return 0;
    uint32_t id = uint32_t{f[7]} | uint32_t{f[8]} << 8 | uint32_t{f[9]} << 16;
    const message_info* m = find_message(id);
    if (m == nullptr) return 0;  // bytes past the known fields are a newer version's: kept, unread
    // The checksum follows the payload directly and does not cover the signature block behind it.
    uint16_t crc = get_u16(f, frame_header_bytes + length);
    if (frame_crc(f.first(frame_header_bytes + length), m->crc_extra) != crc) return 0;

    // Filled only after the last check, so a rejected candidate leaves the caller's frame as it
    // was.
    take_frame(frame, m, f.first(total), f.subspan(frame_header_bytes, length), {f[4], f[5], f[6]});
    frame.is_signed = is_signed;
    if (is_signed) {
        size_t s = frame_header_bytes + length + frame_checksum_bytes;
        frame.link_id = f[s];
        // Six bytes, lowest first. The or-ing relies on take_frame having set the timestamp to 0.
        // The signature itself is not checked here.
        for (size_t i = 0; i < 6; i++) frame.timestamp |= uint64_t{f[s + 1 + i]} << (8 * i);
    }
    return total;
}

// A MAVLink 1 frame at `at`: 6 header bytes (start, length, sequence, system,
// component, one-byte id), the payload and the checksum.
static size_t frame_at_v1(std::span<const uint8_t> d, size_t at, received_frame& frame) {
    constexpr size_t header = 6;
    if (d.size() - at < header + frame_checksum_bytes) return 0;
    auto f = d.subspan(at);
    size_t length = f[1];
    size_t total = header + length + frame_checksum_bytes;
    if (f.size() < total) return 0;
    // The id is one byte here, so only messages up to 255 can arrive this way.
    const message_info* m = find_message(f[5]);
    if (m == nullptr) return 0;
    if (frame_crc(f.first(header + length), m->crc_extra) != get_u16(f, header + length)) return 0;
    take_frame(frame, m, f.first(total), f.subspan(header, length), {f[2], f[3], f[4]});
    frame.is_v1 = true;
    return total;
}

// To walk a datagram, pass the returned offset back in as the next start. Since a found frame is
// never empty, 0 cannot be mistaken for an offset.
size_t next_frame(std::span<const uint8_t> datagram, size_t at, received_frame& frame) {
    for (; at < datagram.size(); at++) {
        // A candidate that fails moves the search on by one byte only, so a real frame that begins
        // inside a false one is still found.
        size_t n = datagram[at] == frame_start      ? frame_at(datagram, at, frame)
                   : datagram[at] == frame_start_v1 ? frame_at_v1(datagram, at, frame)
                                                    : 0;
        if (n > 0) return at + n;
    }
    return 0;
}

size_t frame_build(std::span<uint8_t> out, const message_info& m, std::span<const uint8_t> payload,
                   uint8_t sequence, bool signed_frame, uint8_t system_id, uint8_t component_id) {
    size_t length = std::min<size_t>(payload.size(), m.length);
    while (length > 1 && payload[length - 1] == 0) length--;  // a payload keeps at least one byte
    // A 10-byte payload that ends in 6 zeros is cut to 4, which makes 16 bytes, or 29 with the
    // signature.
    size_t total = frame_header_bytes + length + frame_checksum_bytes + (signed_frame ? frame_signature_bytes : 0);
    // Checked before the first write, so a buffer that is too small is left untouched.
    if (out.size() < total) return 0;
    out[0] = frame_start;
    out[1] = static_cast<uint8_t>(length);
    out[2] = signed_frame ? frame_flag_signed : 0;
    out[3] = 0;
    out[4] = sequence;
    out[5] = system_id;
    out[6] = component_id;
    out[7] = static_cast<uint8_t>(m.id);
    out[8] = static_cast<uint8_t>(m.id >> 8);
    out[9] = static_cast<uint8_t>(m.id >> 16);
    std::copy_n(payload.begin(), length, out.begin() + frame_header_bytes);
    // Has to follow the header and payload writes, as it covers them, the signed flag included.
    // Changing any of those bytes afterwards makes the frame invalid.
    put_u16(out, frame_header_bytes + length, frame_crc(out.first(frame_header_bytes + length), m.crc_extra));
    if (signed_frame) std::fill_n(out.begin() + frame_header_bytes + length + 2, frame_signature_bytes, 0);
    return total;
}

// SHA-256 over the key, then the frame up to and including the signature's timestamp.
std::array<uint8_t, 6> frame_signature(std::span<const uint8_t> key, std::span<const uint8_t> frame) {
    sha256_context c;
    sha256_start(c);
    sha256_add(c, key);
    // Unlike the checksum, this counts the start byte. Only the last 6 bytes, the signature's own
    // place, are left out, so the frame must end exactly with its signature block.
    sha256_add(c, frame.first(frame.size() - 6));
    sha256_digest d = sha256_finish(c);
    std::array<uint8_t, 6> out;
    std::copy_n(d.begin(), 6, out.begin());
    return out;
}

// The frame must be cut to the length frame_build returned, because the block is found from the
// end. In a 29-byte frame the link id is at 16, the timestamp at 17 to 22 and the signature at 23
// to 28.
void frame_sign(std::span<uint8_t> frame, std::span<const uint8_t> key, uint8_t link_id, uint64_t timestamp) {
    size_t s = frame.size() - frame_signature_bytes;
    frame[s] = link_id;
    for (size_t i = 0; i < 6; i++) frame[s + 1 + i] = static_cast<uint8_t>(timestamp >> (8 * i));
    // The link id and timestamp must be in place by now, since the hash covers them.
    std::array<uint8_t, 6> sig = frame_signature(key, frame);
    std::copy(sig.begin(), sig.end(), frame.begin() + static_cast<std::ptrdiff_t>(s + 7));
}

// None of these accessors checks the range: the caller makes sure that the offset plus the field's
// width fits the span.
void put_u8(std::span<uint8_t> p, size_t at, uint8_t v) { p[at] = v; }
void put_u16(std::span<uint8_t> p, size_t at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(std::span<uint8_t> p, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; i++) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u64(std::span<uint8_t> p, size_t at, uint64_t v) {
    for (size_t i = 0; i < 8; i++) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF.
void put_i16(std::span<uint8_t> p, size_t at, int16_t v) { put_u16(p, at, static_cast<uint16_t>(v)); }
void put_i32(std::span<uint8_t> p, size_t at, int32_t v) { put_u32(p, at, static_cast<uint32_t>(v)); }
void put_f32(std::span<uint8_t> p, size_t at, float v) {
    uint32_t bits;
    // Copies the bit pattern without converting the value: 1.0f is 0x3F800000 and is stored as 00
    // 00 80 3F.
    std::memcpy(&bits, &v, sizeof bits);
    put_u32(p, at, bits);
}
uint16_t get_u16(std::span<const uint8_t> p, size_t at) {
    return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}
uint32_t get_u32(std::span<const uint8_t> p, size_t at) {
    // Each byte is widened before its shift; as a plain int, a high byte shifted by 24 would reach
    // the sign bit.
    return uint32_t{p[at]} | uint32_t{p[at + 1]} << 8 | uint32_t{p[at + 2]} << 16 | uint32_t{p[at + 3]} << 24;
}
// Any bit pattern comes through, NaN and infinity included, so a caller that needs a number in
// range has to check it.
float get_f32(std::span<const uint8_t> p, size_t at) {
    uint32_t bits = get_u32(p, at);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
