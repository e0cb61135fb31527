// Signature checks and timestamps, as the MAVLink signing rules set them.
#include "mavlink/signing.h"

#include <algorithm>

const char* signature_verdict_name(signature_verdict v) {
    switch (v) {
    case signature_verdict::good: return "SIGNED";
    case signature_verdict::no_key: return "NOKEY";
    case signature_verdict::unsigned_frame: return "UNSIGNED";
    case signature_verdict::bad_signature: return "BADSIG";
    case signature_verdict::replayed: return "REPLAY";
    case signature_verdict::future: return "FUTURE";
    }
    return "?";
}

static bool same_bytes(const std::array<uint8_t, 6>& a, std::span<const uint8_t> b) {
    uint8_t diff = 0;  // no early exit: the time taken tells nothing about the bytes
    for (size_t i = 0; i < a.size(); i++) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
    return diff == 0;
}

uint64_t timestamp_estimate(const mavlink_state& m, uint32_t now_ms) {
    return m.highest_timestamp + uint64_t{now_ms - m.highest_timestamp_ms} * 100;
}

void signing_start(mavlink_state& m, uint64_t stored, uint32_t now_ms) {
    m.stored_timestamp = m.saved_timestamp = m.newest_accepted = stored;
    m.highest_timestamp = stored;
    m.highest_timestamp_ms = now_ms;
}

static void estimate_at_least(mavlink_state& m, uint64_t timestamp, uint32_t now_ms) {
    if (timestamp <= timestamp_estimate(m, now_ms)) return;
    m.highest_timestamp = timestamp;
    m.highest_timestamp_ms = now_ms;
}

void signing_gps_time(mavlink_state& m, uint64_t gps_timestamp, uint32_t now_ms) {
    estimate_at_least(m, gps_timestamp, now_ms);
    m.clock_anchored = true;
}

static signing_stream* find_stream(mavlink_state& m, const received_frame& frame) {
    for (signing_stream& s : m.streams)
        if (s.used && s.system_id == frame.system_id && s.component_id == frame.component_id &&
            s.link_id == frame.link_id)
            return &s;
    return nullptr;
}

// A free entry, else the one heard longest ago.
static signing_stream& new_stream(mavlink_state& m, uint32_t now_ms) {
    signing_stream* oldest = &m.streams[0];
    for (signing_stream& s : m.streams) {
        if (!s.used) return s;
        if (now_ms - s.heard_ms > now_ms - oldest->heard_ms) oldest = &s;
    }
    return *oldest;
}

// A frame far ahead of a run without a clock, stamped within a minute of the one before
// it plus the time between, and after it: two frames of one clock.
static bool agrees_with_candidate(const mavlink_state& m, uint64_t timestamp, uint32_t now_ms) {
    if (m.clock_candidate == 0 || timestamp <= m.clock_candidate) return false;
    uint64_t expected = m.clock_candidate + uint64_t{now_ms - m.clock_candidate_ms} * 100;
    return timestamp + signing_window >= expected && timestamp <= expected + signing_window;
}

// Before this run has a clock of its own (no GPS date, no frame taken yet) its estimate is
// the stored mark plus the time since start, and the mark may be days old. A good frame
// within a minute of that estimate sets the clock; one further ahead sets it only when a
// second frame agrees with the one before it, so that one frame from a station whose clock
// jumped is refused, moves nothing and is never stored. From then on a frame more than a
// minute ahead of the estimate is refused and moves nothing.
static signature_verdict timestamp_check(mavlink_state& m, const received_frame& frame, const signing_stream* s,
                                         uint32_t now_ms) {
    uint64_t estimate = timestamp_estimate(m, now_ms);
    if (frame.timestamp <= m.stored_timestamp) return signature_verdict::replayed;
    if (s != nullptr ? frame.timestamp <= s->timestamp
                     : m.clock_anchored && frame.timestamp + signing_window < estimate)
        return signature_verdict::replayed;
    if (frame.timestamp <= estimate + signing_window) return signature_verdict::good;
    if (m.clock_anchored) return signature_verdict::future;
    if (agrees_with_candidate(m, frame.timestamp, now_ms)) return signature_verdict::good;
    m.clock_candidate = frame.timestamp;
    m.clock_candidate_ms = now_ms;
    return signature_verdict::future;
}

signature_verdict signature_check(mavlink_state& m, const received_frame& frame, uint32_t now_ms) {
    if (m.key_state != key_status::loaded) return signature_verdict::no_key;
    if (!frame.is_signed) return signature_verdict::unsigned_frame;
    auto sig = frame.bytes.last(6);
    if (!same_bytes(frame_signature(m.key, frame.bytes), sig)) return signature_verdict::bad_signature;
    signing_stream* s = find_stream(m, frame);
    signature_verdict v = timestamp_check(m, frame, s, now_ms);
    if (v != signature_verdict::good) return v;
    if (s == nullptr) {
        s = &new_stream(m, now_ms);
        *s = {true, frame.system_id, frame.component_id, frame.link_id, 0, 0};
    }
    s->timestamp = frame.timestamp;
    s->heard_ms = now_ms;
    m.newest_accepted = std::max(m.newest_accepted, frame.timestamp);
    estimate_at_least(m, frame.timestamp, now_ms);
    m.clock_anchored = true;
    return signature_verdict::good;
}

uint64_t own_timestamp_next(mavlink_state& m, uint32_t now_ms) {
    m.own_timestamp = std::max(m.own_timestamp + 1, timestamp_estimate(m, now_ms));
    return m.own_timestamp;
}
