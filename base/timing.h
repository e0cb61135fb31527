// Millisecond stamps and deadlines of the RC link, on the loop's 32-bit clock.
#pragma once

#include <cstdint>

// Several stamps double as "has happened" flags (0 = never). The clock can read 0 in
// its first millisecond, so a stamp taken then is moved to 1.
inline uint32_t ms_stamp(uint32_t now_ms) { return now_ms != 0 ? now_ms : 1u; }

// Deadlines are compared as signed differences, which stay right across the wrap of
// the clock after 49 days; a plain unsigned "now >= deadline" would then hold early or
// never. Periods must stay below 2^31 ms.
inline bool ms_reached(uint32_t now_ms, uint32_t deadline) {
    return static_cast<int32_t>(now_ms - deadline) >= 0;
}
inline bool ms_passed(uint32_t now_ms, uint32_t deadline) {
    return static_cast<int32_t>(now_ms - deadline) > 0;
}
