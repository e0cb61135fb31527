// The trend filter: a six-sample ring estimating how fast a sampled quantity changes,
// and whether the smoothed quantity has just changed sign. Owned and reset by its user.
#pragma once

#include <array>
#include <cstdint>

struct trend_filter {
    int32_t index;     // ring slot of the oldest sample (0..5); -1: not primed
    int32_t crossing;  // +1 risen above zero, -1 fallen to or below zero, 0 no change of side
    double output;     // last estimate: mean of the two newest minus mean of those 4 and 5 back
    double newer_sum;  // running sum of the two newest samples
    double older_sum;  // running sum of the samples four and five steps back
    std::array<double, 6> ring;
};

// Clears every field and sets index to -1.
void trend_filter_reset(trend_filter& f);

// Adds one sample and returns the new output (four times the change per sample for a
// steady trend); leaves the new crossing in the record. The first sample after a reset
// fills the whole ring with itself. The sums move only by increments and are never
// recomputed from the ring.
double trend_filter_update(trend_filter& f, double sample);
