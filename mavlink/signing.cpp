// Signature checks and timestamps, as the MAVLink signing rules set them.
#include "mavlink/signing.h"

#include <algorithm>

// A link id heard for the first time may start at most a minute behind the newest
// timestamp accepted on any link (10 us units).
static constexpr uint64_t new_link_window = 60ull * 100000ull;

const char* signature_verdict_name(signature_verdict v) {
    switch (v) {
    case signature_verdict::good: return "SIGNED";
    case signature_verdict::no_key: return "NOKEY";
    case signature_verdict::unsigned_frame: return "UNSIGNED";
    case signature_verdict::bad_signature: return "BADSIG";
    case signature_verdict::replayed: return "REPLAY";
    }
    return "?";
}

static bool same_bytes(const std::array<uint8_t, 6>& a, std::span<const uint8_t> b) {
    uint8_t diff = 0;  // no early exit: the time taken tells nothing about the bytes
    for (size_t i = 0; i < a.size(); i++) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

signature_verdict signature_check(mavlink_state& m, const received_frame& frame, uint32_t now_ms) {
    if (m.key_state != key_status::loaded) return signature_verdict::no_key;
    if (!frame.is_signed) return signature_verdict::unsigned_frame;
    auto sig = frame.bytes.last(6);
    if (!same_bytes(frame_signature(m.key, frame.bytes), sig)) return signature_verdict::bad_signature;
    uint64_t& last = m.link_timestamps[frame.link_id];
    if (last != 0 ? frame.timestamp <= last
                  : frame.timestamp + new_link_window < m.highest_timestamp)
        return signature_verdict::replayed;
    last = frame.timestamp;
    if (frame.timestamp > m.highest_timestamp) {
        m.highest_timestamp = frame.timestamp;
        m.highest_timestamp_ms = now_ms;
    }
    return signature_verdict::good;
}

uint64_t own_timestamp_next(mavlink_state& m, uint32_t now_ms) {
    uint64_t followed = m.highest_timestamp + uint64_t{now_ms - m.highest_timestamp_ms} * 100;
    m.own_timestamp = std::max(m.own_timestamp + 1, followed);
    return m.own_timestamp;
}
