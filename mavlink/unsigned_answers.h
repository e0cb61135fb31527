// Answers to frames that are not signed with the key (or to any frame while there is no
// key): anyone can send those with another's address, so at most a few are answered in
// any second and the rest are counted, one MUNS record a second at most.
#pragma once

#include <cstdint>

#include "mavlink/mavlink_state.h"
#include "mavlink/port.h"

// True when an answer worth `cost` of the second's answers may go out now (and books
// it); false counts the frame as left unanswered.
bool unsigned_answer_allowed(mavlink_state& m, uint32_t now_ms, int cost);
// Once a pass: the record of what was left unanswered, at most once a second.
void unsigned_answers_step(mavlink_state& m, const link_port& port);
