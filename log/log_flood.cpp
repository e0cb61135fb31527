// The flood gate of the event log (log/log_flood.h).
#include "log/log_flood.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>

#include "base/clock.h"
#include "base/text_format.h"
#include "base/timing.h"
#include "log/log.h"

static constexpr uint32_t flood_period_ms = 1000;

// A second is over: its summary, when something was held back (the kind stays quiet
// for another second), else the kind is open again.
static void flood_flush(log_state& log, size_t kind, uint32_t now_ms) {
    flood_counter& f = log.floods[kind];
    uint32_t bit = 1u << kind;
    if (!(log.floods_quiet & bit) || !ms_reached(now_ms, f.quiet_until_ms)) return;
    if (f.count == 0) {
        log.floods_quiet &= ~bit;
        return;
    }
    log_format(log, "FLOD,%u,%s", f.count, f.last.data());
    f.count = 0;
    f.quiet_until_ms = now_ms + flood_period_ms;
}

int log_flood(log_state& log, flood_kind kind, const char* format, ...) {
    if (log.os == nullptr) return -1;
    auto k = static_cast<size_t>(kind);
    flood_counter& f = log.floods[k];
    uint32_t now = clock_ms(*log.os, *log.start_time);
    flood_flush(log, k, now);
    va_list args;
    va_start(args, format);
    int n = text_vformat(log.record_text.data(), log.record_text.size(), format, args);
    va_end(args);
    if (n < 0) return -1;
    n = std::min(n, static_cast<int>(log.record_text.size()) - 1);
    if (!(log.floods_quiet & (1u << k))) {
        log.floods_quiet |= 1u << k;
        f.quiet_until_ms = now + flood_period_ms;
        return log_record(log, n);
    }
    f.count++;
    size_t keep = std::min(static_cast<size_t>(n), f.last.size() - 1);
    std::memcpy(f.last.data(), log.record_text.data(), keep);
    f.last[keep] = '\0';
    return 0;
}

void log_flood_step(log_state& log) {
    if (log.os == nullptr) return;
    if (log.floods_quiet == 0) return;  // most passes: no kind is held, no clock read
    uint32_t now = clock_ms(*log.os, *log.start_time);
    for (uint32_t held = log.floods_quiet; held != 0; held &= held - 1)
        flood_flush(log, static_cast<size_t>(std::countr_zero(held)), now);
}
