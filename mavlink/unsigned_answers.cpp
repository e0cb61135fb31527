// The last few answers' times: a new one may go out when the oldest of them is a second
// old, so no second holds more than mavlink_unsigned_answers.
#include "mavlink/unsigned_answers.h"

#include <algorithm>

#include "base/timing.h"
#include "log/log.h"

static constexpr uint32_t answer_window_ms = 1000;
static constexpr uint32_t quiet_record_period_ms = 1000;

// An entry of 0 was never used (ms_stamp keeps a used one off 0).
static bool slot_free(uint32_t sent_ms, uint32_t now_ms) { return sent_ms == 0 || now_ms - sent_ms >= answer_window_ms; }

bool unsigned_answer_allowed(mavlink_state& m, uint32_t now_ms, int cost) {
    auto& sent = m.unsigned_answer_ms;
    int free = static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](uint32_t t) { return slot_free(t, now_ms); }));
    if (free < cost) {
        m.unsigned_quiet++;
        return false;
    }
    for (uint32_t& t : sent)
        if (cost > 0 && slot_free(t, now_ms)) {
            t = ms_stamp(now_ms);
            cost--;
        }
    return true;
}

void unsigned_answers_step(mavlink_state& m, const link_port& port) {
    if (m.unsigned_quiet == 0) return;
    if (m.unsigned_quiet_logged_ms != 0 && port.now_ms - m.unsigned_quiet_logged_ms < quiet_record_period_ms) return;
    log_format(port.log, "MUNS,%u", m.unsigned_quiet);
    m.unsigned_quiet = 0;
    m.unsigned_quiet_logged_ms = ms_stamp(port.now_ms);
}
