// The limits' command-line values, checked at start-up.
#pragma once

#include <span>

#include "limits/limits.h"

struct limit_range {
    char letter;       // the option
    int low, high;     // allowed values, both included
    const char* what;  // for the message, e.g. "the battery limit"
    const char* unit;  // "%" or "m"
};

// The ranges of -b, -f and -a (the fence's in pilot only); --help shows them too.
inline constexpr limit_range battery_range{'b', 5, 80, "the battery limit", "%"};
inline constexpr limit_range fence_radius_range{'f', 20, 2000, "the fence radius", "m"};
inline constexpr limit_range fence_ceiling_range{'a', 5, 120, "the fence ceiling", "m"};

// word is the option's value as given ("" when the option was the last word). Stores
// the value and returns 0, or logs "LIMT,BAD,<letter>,<low>,<high>", writes why into
// complaint and returns -1.
int limit_option_value(log_state& log, const limit_range& range, const char* word, int* value,
                       std::span<char> complaint);
// Refuses an option this program does not have, with "LIMT,BAD,<letter>".
int limit_option_absent(log_state& log, char letter, const char* why, std::span<char> complaint);
