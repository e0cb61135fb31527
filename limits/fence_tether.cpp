// tether has no GPS and so no fence: its options are refused rather than ignored, so
// that nobody flies believing a fence is there.
#include "programs/state.h"
#include "limits/limit_options.h"

int fence_start(program_state& s, std::span<char> complaint) {
    static constexpr char why[] = "tether has no fence (no GPS)";
    if (s.frame.fence_radius_option) return limit_option_absent(s, 'f', why, complaint);
    if (s.frame.fence_ceiling_option) return limit_option_absent(s, 'a', why, complaint);
    return 0;
}
