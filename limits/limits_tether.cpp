// tether has no GPS and so no fence: its options are refused rather than ignored, so
// that nobody flies believing a fence is there.
#include "limits/limits_variant.h"

#include "limits/limit_options.h"

int fence_start(fence_state&, log_state& log, const limit_words& words, std::span<char> complaint) {
    static constexpr char why[] = "tether has no fence (no GPS)";
    if (words.fence_radius) return limit_option_absent(log, 'f', why, complaint);
    if (words.fence_ceiling) return limit_option_absent(log, 'a', why, complaint);
    return 0;
}
