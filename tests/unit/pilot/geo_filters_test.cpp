// The trend filter's sequences and the regulator's clamped integral.
#include <gtest/gtest.h>

#include <vector>

#include "geo/regulator.h"
#include "geo/trend_filter.h"

namespace {

// The three vectors run in parallel: outputs[i] and crossings[i] are read for each index of
// samples, so they must be as long as it.
struct trend_case {
    const char* name;
    std::vector<double> samples;
    std::vector<double> outputs;
    std::vector<int> crossings;
};

TEST(TrendFilter, SequencesGiveTheirOutputsAndCrossings) {
    // The output is half the difference between the sum of the two newest samples and the sum of
    // the two oldest of the six kept. Falling from 10, the sixth sample gives ((5 + 6) - (10 + 9))
    // / 2 = -4, and a steady slope holds that value. A crossing is reported while just one of the
    // two sums is above zero: from 3 down to -5 it starts at 0 + -1 against 3 + 3 and ends when
    // the older sum is 0 + -1.
    const trend_case cases[] = {
        {"falling above zero",
         {10, 9, 8, 7, 6, 5, 4},
         {0, -0.5, -1.5, -2.5, -3.5, -4, -4},
         {0, 0, 0, 0, 0, 0, 0}},
        {"falling through zero",
         {3, 2, 1, 0, -1, -2, -3, -4, -5},
         {0, -0.5, -1.5, -2.5, -3.5, -4, -4, -4, -4},
         {0, 0, 0, 0, -1, -1, -1, -1, 0}},
        {"rising through zero",
         {-3, -2, -1, 0, 1, 2, 3, 4, 5},
         {0, 0.5, 1.5, 2.5, 3.5, 4, 4, 4, 4},
         {0, 0, 0, 0, 1, 1, 1, 1, 0}},
        {"constant", {2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"constant negative", {-1, -1, -1}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        trend_filter f;
        trend_filter_reset(f);
        for (size_t i = 0; i < c.samples.size(); i++) {
            double out = trend_filter_update(f, c.samples[i]);
            EXPECT_EQ(out, c.outputs[i]) << c.name << " sample " << i;
            EXPECT_EQ(f.output, out) << c.name << " sample " << i;
            EXPECT_EQ(f.crossing, c.crossings[i]) << c.name << " sample " << i;
        }
    }
}

// A sum of exactly zero is not above zero: rising from zero to positive crosses.
TEST(TrendFilter, ZeroSumCountsAsNotAboveZero) {
    trend_filter f;
    trend_filter_reset(f);
    trend_filter_update(f, 0.0);
    EXPECT_EQ(f.crossing, 0);
    trend_filter_update(f, 1.0);  // newer 1 > 0, older 0 not above
    EXPECT_EQ(f.crossing, 1);
    EXPECT_EQ(f.output, 0.5);
}

TEST(TrendFilter, FirstSampleAfterResetFillsTheRing) {
    trend_filter f;
    trend_filter_reset(f);
    EXPECT_EQ(f.index, -1);
    EXPECT_EQ(f.output, 0.0);
    // The first sample takes all six slots, so both sums start at 2 * 7.25 and the output is 0
    // instead of a jump from an empty ring.
    trend_filter_update(f, 7.25);
    for (double slot : f.ring) EXPECT_EQ(slot, 7.25);
    EXPECT_EQ(f.newer_sum, 14.5);
    EXPECT_EQ(f.older_sum, 14.5);
    EXPECT_GE(f.index, 0);
    EXPECT_LE(f.index, 5);
    // A reset after use starts over from the next sample.
    trend_filter_update(f, 100.0);
    trend_filter_reset(f);
    EXPECT_EQ(trend_filter_update(f, -3.0), 0.0);
    EXPECT_EQ(f.newer_sum, -6.0);
}

// The sums move by increments only, so their rounding carries on from sample to sample.
TEST(TrendFilter, SumsAreKeptByIncrementsNotRecomputed) {
    trend_filter f;
    trend_filter_reset(f);
    // Near 1e16 doubles are 2 apart, so small terms are lost: when 1e16 leaves, the newer sum
    // falls to 0 where 0.3 + 0.1 would give 0.4, and the error stays.
    const double samples[] = {0.1, 0.2, 0.7, 1e16, 0.3, 0.1, 0.4, 0.9, 0.2, 0.6, 0.5};
    double newer = 0, older = 0, ring[6] = {};
    // Six rounds with the first sample bring this model to the state the filter has after its
    // fill.
    for (int i = 0; i < 6; i++) {
        int b = i;
        older += ring[(b + 2) % 6] - ring[b];
        ring[b] = samples[0];
        newer += samples[0] - ring[(b + 4) % 6];
    }
    int b = 0;
    for (double x : samples) {
        // ring[b] must leave the older sum before the new sample overwrites it. Slot b + 2 holds
        // the sample four steps back, which joins the older pair; b + 4 holds the one two steps
        // back, which leaves the newer pair.
        older += ring[(b + 2) % 6] - ring[b];
        ring[b] = x;
        newer += x - ring[(b + 4) % 6];
        b = b + 1 > 5 ? 0 : b + 1;
        trend_filter_update(f, x);
        EXPECT_EQ(f.newer_sum, newer) << x;
        EXPECT_EQ(f.older_sum, older) << x;
        EXPECT_EQ(f.output, (newer - older) * 0.5) << x;
    }
    // After the huge sample has left, recomputed sums would be exact; the running ones are not.
    EXPECT_NE(f.newer_sum, 0.6 + 0.5);
}

TEST(Regulator, InitStoresTheGainsAndBounds) {
    regulator r{9, 9, 9, 9, 9, 9, 9};
    regulator_init(r);
    EXPECT_EQ(r.kp, 1.0);
    EXPECT_EQ(r.ki, 0.001);
    EXPECT_EQ(r.kd, 0.0);
    EXPECT_EQ(r.previous, 0.0);
    EXPECT_EQ(r.integral, 0.0);
    EXPECT_EQ(r.integral_min, -1.0);
    EXPECT_EQ(r.integral_max, 1.0);
}

// A step adds x / 15 to the integral before it forms the output, so the first gives 1 + 0.001 *
// 0.0667. Fifteen rounded additions stay just below 1; the sixteenth would reach about 1.067 and
// is held at 1, which leaves 1 + 0.001.
TEST(Regulator, ConstantInputClampsTheIntegralFromTheSixteenthStep) {
    for (double x : {1.0, -1.0}) {
        regulator r;
        regulator_init(r);
        EXPECT_EQ(regulator_step(r, x), x * 1.0000666666666667) << x;
        double expected_integral = x * 0.06666666666666667;
        for (int step = 2; step <= 15; step++) {
            regulator_step(r, x);
            expected_integral += x * 0.06666666666666667;
            EXPECT_EQ(r.integral, expected_integral) << x << " step " << step;
        }
        EXPECT_LT(std::abs(r.integral), 1.0) << "step 15 is still inside the bounds";
        for (int step = 16; step <= 40; step++) {
            EXPECT_EQ(regulator_step(r, x), x * 1.001) << x << " step " << step;
            EXPECT_EQ(r.integral, x) << x << " step " << step;
        }
        EXPECT_EQ(r.previous, x);
    }
}

TEST(Regulator, DerivativeUsesTheFixedStep) {
    regulator r;
    regulator_init(r);
    // With kp and ki at 0 the output is the derivative alone, (input - previous) / step, and
    // previous starts at 0. The three calls give about 7.5, 0 and -3.75.
    r.kp = 0.0;
    r.ki = 0.0;
    r.kd = 1.0;
    EXPECT_EQ(regulator_step(r, 0.5), 0.5 / 0.06666666666666667);
    EXPECT_EQ(regulator_step(r, 0.5), 0.0);
    EXPECT_EQ(regulator_step(r, 0.25), -0.25 / 0.06666666666666667);
}

}  // namespace
