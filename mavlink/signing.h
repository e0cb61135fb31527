// The signing rules of the link: which received frames carry a good signature from a
// timestamp that is new for their link id, and the timestamps of this side's own frames.
#pragma once

#include <cstdint>

#include "mavlink/framing.h"
#include "mavlink/mavlink_state.h"

enum class signature_verdict : int { good, no_key, unsigned_frame, bad_signature, replayed };

// The text the command record shows for a verdict.
const char* signature_verdict_name(signature_verdict v);

// Checks a frame; only a good one moves its link id's timestamp on.
signature_verdict signature_check(mavlink_state& m, const received_frame& frame, uint32_t now_ms);

// The timestamp for the next own frame: above every earlier one, and following the
// ground station's clock (the vehicle may not know the date) as far as it has been seen.
uint64_t own_timestamp_next(mavlink_state& m, uint32_t now_ms);
