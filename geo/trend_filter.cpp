// The six-sample trend filter.
#include "geo/trend_filter.h"

#include <cstddef>

void trend_filter_reset(trend_filter& f) {
    f = trend_filter{};
    f.index = -1;
}

// With b the oldest slot: ring[b] is six steps back, ring[b+2] four, ring[b+4] two.
static double trend_filter_add(trend_filter& f, double x) {
    int b = f.index;
    auto slot = [b](int ahead) { return static_cast<std::size_t>((b + ahead) % 6); };
    f.older_sum += f.ring[slot(2)] - f.ring[slot(0)];
    f.ring[slot(0)] = x;
    f.newer_sum += x - f.ring[slot(4)];
    f.index = b + 1 > 5 ? 0 : b + 1;
    f.output = (f.newer_sum - f.older_sum) * 0.5;
    // A sum of exactly zero counts as not above zero.
    bool newer_above = f.newer_sum > 0;
    bool older_above = f.older_sum > 0;
    if (newer_above == older_above) {
        f.crossing = 0;
    } else {
        f.crossing = f.output > 0 ? 1 : -1;
    }
    return f.output;
}

// Priming from a reset record leaves every slot at x and both sums at 2x; the sample is
// then added once more, which changes neither.
double trend_filter_update(trend_filter& f, double sample) {
    if (f.index < 0) {
        f.index = 0;
        for (int i = 0; i < 6; i++) trend_filter_update(f, sample);
    }
    return trend_filter_add(f, sample);
}
