// The loop's millisecond clock, counted from the start of the program.
#pragma once

#include <cstdint>
#include <ctime>

struct os_api;

// The clock counts whole seconds since start-up plus the current sub-second part,
// so it starts somewhere between 0 and 999 rather than at exactly 0.
uint32_t clock_ms(os_api& os, const timespec& start_time);
