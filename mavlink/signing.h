// The signing rules of the link: which received frames carry a good signature with a
// timestamp that is new for their stream (system, component, link id), not from an
// earlier run and not far ahead of the vehicle's own estimate, and the timestamps of
// this side's own frames.
#pragma once

#include <cstdint>

#include "mavlink/framing.h"
#include "mavlink/mavlink_state.h"

enum class signature_verdict : int { good, no_key, unsigned_frame, bad_signature, replayed, future };

// One minute in signing units (10 us): how far a new stream may start behind the
// estimate, and how far any frame may be ahead of it.
inline constexpr uint64_t signing_window = 60ull * 100000ull;

// The text the command record shows for a verdict.
const char* signature_verdict_name(signature_verdict v);

// Checks a frame; only a good one moves its stream's timestamp on.
signature_verdict signature_check(mavlink_state& m, const received_frame& frame, uint32_t now_ms);

// The vehicle's estimate of the current timestamp: the base it last took (a frame, the
// GPS date or the stored mark) plus the time since.
uint64_t timestamp_estimate(const mavlink_state& m, uint32_t now_ms);
// At start: the mark kept from earlier runs; frames stamped at or before it are refused.
void signing_start(mavlink_state& m, uint64_t stored, uint32_t now_ms);
// The GPS date and time once known, as a timestamp: the estimate moves up to it and the
// future limit holds from then on.
void signing_gps_time(mavlink_state& m, uint64_t gps_timestamp, uint32_t now_ms);

// The timestamp for the next own frame: above every earlier one, and following the
// estimate.
uint64_t own_timestamp_next(mavlink_state& m, uint32_t now_ms);
