// Start-up of the limits: each value is a whole decimal number in its range, or the
// program does not start ("LIMT,BAD,..." with the range, and a complaint that start-up
// turns into its refusal). Records "LIMT,ARM,..." for each limit armed.
#include "limits/limit_options.h"

#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "limits/limits.h"
#include "limits/limits_variant.h"
#include "log/log.h"

static bool whole_number(const char* word, long* value) {
    if (word[0] < '0' || word[0] > '9') return false;
    char* end = nullptr;
    *value = strtol(word, &end, 10);
    return *end == '\0';
}

int limit_option_value(log_state& log, const limit_range& range, const char* word, int* value,
                       std::span<char> complaint) {
    long v = 0;
    if (whole_number(word, &v) && v >= range.low && v <= range.high) {
        *value = static_cast<int>(v);
        return 0;
    }
    log_format(log, "LIMT,BAD,%c,%d,%d", range.letter, range.low, range.high);
    char shown[24];
    printable_word(word, shown);
    snprintf(complaint.data(), complaint.size(), "-%c %s: %s must be a whole number from %d to %d %s",
             range.letter, shown, range.what, range.low, range.high, range.unit);
    return -1;
}

int limit_option_absent(log_state& log, char letter, const char* why, std::span<char> complaint) {
    log_format(log, "LIMT,BAD,%c", letter);
    snprintf(complaint.data(), complaint.size(), "-%c: %s", letter, why);
    return -1;
}

int limits_start(limits_state& limits, log_state& log, const limit_words& words, std::span<char> complaint) {
    battery_limit_state& battery = limits.battery;
    if (const char* word = words.battery) {
        if (limit_option_value(log, battery_range, word, &battery.limit, complaint) != 0) return -1;
        battery.phase = battery_phase::ground;
        log_format(log, "LIMT,ARM,BATT,%d,%d", battery.limit, battery.limit - 10);
    }
    return fence_start(limits.fence, log, words, complaint);
}
