// The line-tracking sequencer: taking up a target, its states, the line set-up, the
// corrections and pulses while following the line, and the fading of stale steering.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "autopilot/steering.h"
#include "tests/unit/pilot/autopilot_fixture.h"

namespace {

using record_list = std::vector<std::string>;

// Compares whole records, so "PSQS,3" does not match a longer record that starts the same. Neither
// the position nor the number of matches is checked.
bool has(const record_list& r, const std::string& text) {
    for (const auto& line : r)
        if (line == text) return true;
    return false;
}

TEST(Sequencer, ATargetIsTakenUpOnlyFreshWithAFirmwareThatTiltsEnough) {
    // The limit of 12 degrees is 0.2094395 rad and is inclusive: nextafter gives the next smaller
    // double, which is already refused. The refusals for the firmware, the stale step and the
    // missing target use 0.5 rad, well above the limit, so the tilt cannot be what causes them.
    const struct {
        const char* name;
        int fw2;
        double max_tilt;
        bool aim, fresh, line;
    } rows[] = {
        {"taken up", 1, 0.2617993877991494, true, true, true},
        {"exactly 12 degrees", 1, 0.20943951023931953, true, true, true},
        {"below 12 degrees", 1, std::nextafter(0.20943951023931953, 0.0), true, true, false},
        {"tilt not reported yet", 1, 0.0, true, true, false},
        {"first-generation firmware", 0, 0.5, true, true, false},
        {"stale", 1, 0.5, true, false, false},
        {"no target", 1, 0.5, false, true, false},
    };
    for (const auto& r : rows) {
        autopilot_harness h;
        h.s.frame.fw2 = r.fw2;
        h.s.at.max_tilt = r.max_tilt;
        if (r.aim) h.aim(0.0, 40.0);
        h.s.autopilot.track_snapshot.local_position = {0.0, 0.0};
        size_t m = h.mark();
        h.sequence(r.fresh ? freshness::fresh : freshness::stale);
        EXPECT_EQ(h.state(), r.line ? 2 : 0) << r.name;
        // The emptiness test comes first because a refused target may log nothing, and then there
        // is no first record to look at.
        EXPECT_EQ(!h.since(m).empty() && h.since(m)[0].rfind("PLIN,", 0) == 0, r.line) << r.name;
        EXPECT_EQ((h.s.autopilot.autopilot_flags & line_set_bit) != 0, r.line) << r.name;
    }
}

// PLIN holds the start, the target, the length and the radius; PLNV holds the unit direction (x,
// y) and then its left normal (-y, x). For the target (-28, -39) seen from (2, 1) the difference
// is (-30, -40) and the length 50, so the direction is (-0.6, -0.8) and the left normal (0.8,
// -0.6).
TEST(Sequencer, TheLineRunsFromTheSampleJustProcessedToTheTarget) {
    const struct {
        double east, north;  // the target; the vehicle is at (2, 1)
        const char* plin;
        const char* plnv;
    } rows[] = {
        {2.0, 41.0, "PLIN,2.0,1.0,2.0,41.0,40.0,5.0", "PLNV,0.000000,1.000000,-1.000000,0.000000"},
        {10.0, 1.0, "PLIN,2.0,1.0,10.0,1.0,8.0,5.0", "PLNV,1.000000,0.000000,-0.000000,1.000000"},
        {-28.0, -39.0, "PLIN,2.0,1.0,-28.0,-39.0,50.0,5.0", "PLNV,-0.600000,-0.800000,0.800000,-0.600000"},
        // Within one radius the line points north, whatever the direction.
        {5.0, 5.0, "PLIN,2.0,1.0,5.0,5.0,5.0,5.0", "PLNV,0.000000,1.000000,-1.000000,0.000000"},
        {0.0, -1.0, "PLIN,2.0,1.0,0.0,-1.0,2.8,5.0", "PLNV,0.000000,1.000000,-1.000000,0.000000"},
    };
    for (const auto& r : rows) {
        autopilot_harness h;
        // aim raises the target flag and sets the radius, but takes its point through degrees. The
        // target is then written directly, so that rounding cannot move the (5, 5) row, whose
        // distance of exactly 5 m lies on the limit.
        h.aim(0.0, 0.0);
        vec2_set(h.s.autopilot.target, r.east, r.north);
        h.s.autopilot.track_snapshot.local_position = {2.0, 1.0};
        // Set beforehand so that the check below shows the line set-up clearing it; filters primed
        // on an earlier line must not carry over to this one.
        h.s.autopilot.autopilot_flags |= filters_primed_bit;
        size_t m = h.mark();
        h.sequence(freshness::fresh);
        // The steering heads for the target from the line set-up on.
        auto got = h.since(m);
        // An ASSERT, because the next checks index the records and must not run with fewer.
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ((record_list{got[0], got[1], got[2]}), (record_list{r.plin, r.plnv, "PSQS,2"}));
        EXPECT_EQ(got[3].rfind("PSTK,", 0), 0u) << got[3];
        EXPECT_EQ(h.s.autopilot.steering_goal, steer_goal::target);
        EXPECT_EQ(h.s.autopilot.approach_distance, 10.0);
        EXPECT_EQ(h.s.autopilot.autopilot_flags & filters_primed_bit, 0u);
        // The whole command buffer is compared, so the line set-up may queue this one signal and
        // nothing else.
        EXPECT_EQ(h.commands(), "AT*LED=1,20,1065353216,0\r");
    }
}

// Both signalling steps are run, the line set-up and the reset. The states change as they do
// without led_quiet, and only the commands are missing.
TEST(Sequencer, LedQuietSuppressesTheSequencerSignals) {
    autopilot_harness h;
    h.s.rc.led_quiet = 1;
    h.aim(0.0, 40.0);
    h.sequence(freshness::fresh);
    EXPECT_EQ(h.state(), 2);
    h.aim(0.0, 40.0);  // busy: reset at the next step
    // State -1 does not wait for a sample: the reset is carried out on a stale step as well.
    h.sequence(freshness::stale);
    EXPECT_EQ(h.state(), 0);
    EXPECT_EQ(h.commands(), "");
}

// A target set while busy makes the next step reset; the target set then is dropped.
TEST(Sequencer, ATargetSetWhileBusyLeadsToTheResetAndIsNotFollowed) {
    for (auto busy : {sequencer_phase::fading, sequencer_phase::deciding, sequencer_phase::holding,
                      sequencer_phase::following, sequencer_phase::line_end}) {
        autopilot_harness h;
        h.set_state(busy);
        h.aim(0.0, 40.0);
        // set_target does not reset anything itself; it leaves -1 as a request, which the next
        // sequencer step carries out.
        EXPECT_EQ(h.state(), -1);
        // The new target is stored and flagged for now. The reset clears all the flags, this one
        // included, and that is how the target gets lost.
        EXPECT_TRUE(h.s.autopilot.autopilot_flags & target_set_bit);
        size_t m = h.mark();
        h.sequence(freshness::fresh);
        // The reset's records come in a fixed order: the track's zero records, the zero steering,
        // and the idle state last.
        EXPECT_EQ(h.since(m), (record_list{"PVEC,0,0,0", "PTRK,0,0,0,0,0", "PSTK,0,0,0,0", "PSQS,0"}))
            << static_cast<int>(busy);
        EXPECT_EQ(h.commands(), "AT*LED=1,20,1092616192,1\r");
        EXPECT_EQ(h.s.autopilot.autopilot_flags, 0u);
        m = h.mark();
        // Idle again with a fresh sample, the sequencer would lay a line if the target flag had
        // survived. The record looked for is the one that line would log, 40 m north from the
        // origin.
        h.fly_to(0.0, 0.0);
        EXPECT_FALSE(has(h.since(m), "PLIN,0.0,0.0,0.0,40.0,40.0,5.0"));
        EXPECT_EQ(h.state(), 0);
    }
}

// The target is 8 m away, inside the approach distance of 10 m but outside the radius of 5 m.
// Deciding therefore goes straight to arriving (3) and never to the line start (5), yet the
// vehicle still has to come closer before it counts as arrived.
TEST(Sequencer, ACloseTargetIsHeldWithoutLineFollowing) {
    autopilot_harness h;
    h.aim(8.0, 0.0);
    vec2_set(h.s.autopilot.target, 8.0, 0.0);
    // Each sample moves the sequencer on by one state here: the first lays the line (0 to 2), the
    // second decides (2 to 3).
    h.fly_to(0.0, 0.0);
    EXPECT_EQ(h.state(), 2);
    size_t m = h.mark();
    h.fly_to(0.0, 0.0);
    EXPECT_TRUE(has(h.since(m), "PSQS,3"));
    EXPECT_EQ(h.s.autopilot.autopilot_flags & filters_primed_bit, 0u);  // deciding clears it
    // Arriving steers at the target, but counts as arrived only within the radius.
    EXPECT_TRUE(h.s.autopilot.autopilot_flags & steer_valid_bit);
    EXPECT_EQ(h.s.autopilot.steering_goal, steer_goal::target);
    // 20 fixes of 200 ms are 4 s, twice the hold time, but all of it is spent 8 m from the target
    // and none of it counts.
    for (int i = 0; i < 20; i++) h.fly_to(0.0, 0.0);
    EXPECT_EQ(h.state(), 3);
    EXPECT_EQ(h.s.bridge.pending_event, status_event::none);
    // The first sample inside the radius, 4 m from the target, starts the hold time. The ten that
    // follow bring it to 2000 ms.
    h.fly_to(4.0, 0.0);
    EXPECT_EQ(h.state(), 3);
    m = h.mark();
    for (int i = 0; i < 10; i++) h.fly_to(4.0, 0.0);  // 2 s within it
    EXPECT_TRUE(has(h.since(m), "PSQS,4"));
    EXPECT_EQ(h.s.bridge.pending_event, status_event::arriving);
    EXPECT_TRUE(sequencer_holding(h.s.autopilot));
    // Now 7 m from the target and outside the radius again: holding does not fall back to
    // arriving, but keeps steering at the target.
    h.fly_to(1.0, 0.0);
    EXPECT_EQ(h.state(), 4);
    EXPECT_EQ(h.s.autopilot.steering_goal, steer_goal::target);
}

// Arriving counts the time within the hold radius by the distance alone: a vehicle that
// is 44 m from the target, or that leaves the radius again, does not count as arrived.
TEST(Sequencer, ArrivalNeedsTheDistanceWithinTheRadiusForTheHoldTime) {
    // The time runs from the first fix inside to the latest one, so n fixes span (n - 1) * 200 ms:
    // 10 give 1800 ms and 11 give 2000 ms. A fix at 6 m starts the count anew. The row with eight
    // fixes before it and six after has 14 inside but only 1000 ms in one stretch; with eleven
    // after it the 2000 ms are reached.
    const struct {
        std::vector<double> distances;  // one fix every 200 ms
        int state;
    } rows[] = {
        {std::vector<double>(30, 44.0), 3},
        {std::vector<double>(30, 5.1), 3},
        {std::vector<double>(10, 4.0), 3},   // 1.8 s within
        {std::vector<double>(11, 4.0), 4},   // 2.0 s within
        {std::vector<double>(11, 5.0), 4},   // the radius counts as within
        {{4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 6.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0}, 3},
        {{4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 6.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0, 4.0}, 4},
    };
    for (const auto& r : rows) {
        autopilot_harness h;
        h.aim(0.0, 0.0);
        h.fly_to(0.0, 8.0);  // the line set-up
        h.fly_to(0.0, 8.0);  // deciding: arriving
        // The rows rely on starting in the arriving state at 8 m, outside the radius, so that no
        // hold time has built up before their first distance.
        ASSERT_EQ(h.state(), 3);
        for (double d : r.distances) h.fly_to(0.0, d);
        EXPECT_EQ(h.state(), r.state) << r.distances.size() << " fixes, the first " << r.distances[0] << " m";
    }
}

TEST(Sequencer, AnEarlierArrivalEventIsNotOverwritten) {
    autopilot_harness h;
    h.s.bridge.pending_event = status_event::position_data;
    h.set_state(sequencer_phase::arriving);
    h.s.autopilot.target_polar = {1.0, 0.0};
    h.s.autopilot.target_radius = 5.0;
    // Exactly the hold time ago, so this one step completes the arrival. The sequencer goes on to
    // holding although its own event finds the place taken.
    h.s.autopilot.inside_since_ms = h.s.frame.now_ms - 2000;
    h.sequence(freshness::fresh);
    EXPECT_EQ(h.s.bridge.pending_event, status_event::position_data);
    EXPECT_EQ(h.state(), 4);
}

// States 2 and 5 wait for a fresh sample; 3, 4, 6 and 7 fade when samples go stale.
TEST(Sequencer, StaleStepsWaitOrFade) {
    const std::pair<sequencer_phase, int> rows[] = {
        {sequencer_phase::idle, 0},      {sequencer_phase::deciding, 2}, {sequencer_phase::arriving, 1},
        {sequencer_phase::holding, 1},   {sequencer_phase::line_start, 5}, {sequencer_phase::following, 1},
        {sequencer_phase::line_end, 1},
    };
    for (auto [from, to] : rows) {
        autopilot_harness h;
        h.aim(0.0, 40.0);
        // The state is set after aim on purpose: aim on a sequencer that is not idle would ask for
        // a reset, and the step would then start from -1.
        h.set_state(from);
        h.sequence(freshness::stale);
        EXPECT_EQ(h.state(), to) << static_cast<int>(from);
    }
}

TEST(Sequencer, StaleSteeringFadesByFourFifthsUntilAtMostFivePercent) {
    autopilot_harness h;
    autopilot_state& ap = h.s.autopilot;
    h.set_state(sequencer_phase::holding);
    ap.steer_command = {0.5, 0.0};
    ap.autopilot_flags = steer_valid_bit;
    size_t m = h.mark();
    // The step that enters fading only changes the state and logs the command at its old length;
    // the shortening starts with the next one.
    h.sequence(freshness::stale);
    EXPECT_EQ(h.since(m), (record_list{"PSQS,1", "PSTK,0.500,0.0,0.000,0.000"}));
    // Each value is 0.8 times the one before, starting from 0.5. 0.0537 is still above 0.05 and is
    // shortened once more; 0.0429 is not, so the step after it ends the fading instead of
    // shortening again.
    const double lengths[] = {0.4,         0.32,         0.256,         0.2048,         0.16384,       0.131072,
                              0.1048576,   0.08388608,   0.067108864,   0.0536870912,  0.04294967296};
    for (double expected : lengths) {
        h.sequence(freshness::stale);
        EXPECT_NEAR(ap.steer_command.length, expected, 1e-15);
        EXPECT_EQ(h.state(), 1);
    }
    EXPECT_EQ(h.records().back(), "PSTK,0.043,0.0,0.000,0.000");
    m = h.mark();
    h.sequence(freshness::stale);
    // Faded out, the command is zeroed and no longer valid. The sequencer goes to deciding and
    // waits there, since this step is stale.
    EXPECT_EQ(h.since(m), (record_list{"PSTK,0,0,0,0", "PSQS,2"}));
    EXPECT_EQ(ap.autopilot_flags & steer_valid_bit, 0u);
}

TEST(Sequencer, FadedOutWithAFreshSampleItDecidesInTheSameStep) {
    // The approach distance of 10 m is exclusive: 9.9 m means arriving, 10.0 m is far enough for a
    // line start.
    const std::pair<double, const char*> rows[] = {{9.9, "PSQS,3"}, {10.0, "PSQS,5"}};
    for (auto [distance, record] : rows) {
        autopilot_harness h;
        autopilot_state& ap = h.s.autopilot;
        h.set_state(sequencer_phase::fading);
        ap.approach_distance = 10.0;
        ap.target_polar.length = distance;
        // A negative length counts by its size, and exactly 0.05 already counts as faded out, so
        // this command ends at the first step.
        ap.steer_command = {-0.05, 1.0};
        ap.autopilot_flags = steer_valid_bit | filters_primed_bit;
        size_t m = h.mark();
        h.sequence(freshness::fresh);
        auto got = h.since(m);
        ASSERT_GE(got.size(), 2u) << distance;
        // No "PSQS,2" stands between the two records: the decision is made in the step that ends
        // the fading, without stopping in state 2. Records after these two are left open.
        EXPECT_EQ((record_list{got[0], got[1]}), (record_list{"PSTK,0,0,0,0", record})) << distance;
        // Arriving steers onto the target at once; the line start waits for the next sample.
        EXPECT_EQ(ap.autopilot_flags, distance < 10.0 ? steer_valid_bit : 0u) << distance;
    }
}

// A sequencer following a northward line, one second after joining it, with the
// corrections' inputs set directly.
struct following : autopilot_harness {
    following() {
        autopilot_state& ap = s.autopilot;
        set_state(sequencer_phase::following);
        ap.target_radius = 5.0;
        ap.approach_distance = 10.0;
        vec2_set(ap.line_direction, 0.0, 1.0);
        // Left of a line that runs north is west, so a positive cross offset lies on the west
        // side.
        vec2_set(ap.line_left, -1.0, 0.0);
        ap.autopilot_flags = target_set_bit | line_set_bit | filters_primed_bit | steer_valid_bit;
        ap.sequencer_clock = s.frame.now_ms - 1000;
        ap.steer_components = {0.2, 0.0};
        ap.track_offsets = {50.0, 0.0};
        ap.track_rates = {3.0, 0.0};
        ap.steering_goal = steer_goal::line;
    }
    void step() { sequence(freshness::fresh); }
};

// 50 m are left along the line, against an approach distance of 10 m.
TEST(LineFollowing, BeyondTheApproachDistanceItFliesTheLine) {
    following h;
    h.step();
    EXPECT_EQ(h.state(), 6);
    EXPECT_EQ(h.s.autopilot.steering_goal, steer_goal::line);
}

TEST(LineFollowing, WithinTheApproachDistanceTheLineEndsAndSteersAtTheTarget) {
    // The distance left along the line decides, not target_polar. 9.99 m is just within the
    // approach distance and not yet passed; 0.09 m already counts as passed, as does being 3 m
    // beyond the target.
    const std::pair<double, int> rows[] = {{9.99, 0}, {0.09, 1}, {-3.0, 1}};
    for (auto [along, passed] : rows) {
        following h;
        autopilot_state& ap = h.s.autopilot;
        ap.track_offsets.along = along;
        ap.target_polar = {5.0, 0.5};
        size_t m = h.mark();
        h.step();
        EXPECT_EQ(h.since(m).at(0), "PSQS,7") << along;
        EXPECT_EQ(ap.steering_goal, steer_goal::target) << along;
        EXPECT_EQ(ap.target_passed, passed) << along;
        // The clock restarts here because the line end measures its three seconds from this
        // moment.
        EXPECT_EQ(ap.sequencer_clock, h.s.frame.now_ms);
    }
}

TEST(LineEnd, ArrivesOncePassedAndSlowOrAfterThreeSeconds) {
    // The time limit is exclusive: 3000 ms still waits, 3001 ms arrives whatever the speed. Before
    // that, both conditions are needed: passed at 0.5 arrives and at 0.51 does not. An offset of
    // 0.0 marks the target as passed within the same step, while 0.1 does not.
    const struct {
        int passed;
        double along, closing_rate;
        uint32_t after_ms;
        int state;
    } rows[] = {
        {0, 5.0, 0.0, 3000, 7},  {0, 5.0, 0.0, 3001, 3},  {1, 5.0, 0.5, 10, 3},
        {1, 5.0, -0.5, 10, 3},   {1, 5.0, 0.51, 10, 7},   {0, 0.0, 0.2, 10, 3},  // reaches the target now
        {0, 0.1, 0.2, 10, 7},    {1, -2.0, 2.0, 3001, 3},
    };
    for (const auto& r : rows) {
        following h;
        autopilot_state& ap = h.s.autopilot;
        h.set_state(sequencer_phase::line_end);
        ap.sequencer_clock = h.s.frame.now_ms;
        ap.target_passed = r.passed;
        ap.track_offsets.along = r.along;
        ap.track_rates.closing_rate = r.closing_rate;
        ap.target_polar = {2.0, 0.0};
        // Moved on only after sequencer_clock was set, so the time spent at the line end is
        // exactly after_ms.
        h.at(h.s.frame.now_ms + r.after_ms);
        h.step();
        EXPECT_EQ(h.state(), r.state) << r.passed << " " << r.along << " " << r.closing_rate << " " << r.after_ms;
        EXPECT_EQ(ap.steering_goal, steer_goal::target);
    }
}

// The whole course with samples: a target 60 m north, flown at 5 m per fix, past the
// target to a stop 4 m beyond it, where it stays within the radius for the hold time.
TEST(Sequencer, FliesTheLineToTheTargetAndHoldsThere) {
    autopilot_harness h;
    h.aim(0.0, 60.0);
    std::vector<std::string> states;
    auto note = [&](size_t m) {
        // Keeps only the number behind "PSQS,", which gives the states in the order they were
        // entered.
        for (const auto& r : h.since(m))
            if (r.rfind("PSQS,", 0) == 0) states.push_back(r.substr(5));
    };
    size_t m = h.mark();
    double north = 0.0;
    for (int i = 0; i < 30; i++) {
        h.fly_to(0.3, north);
        // The 14th fix would be at 65 m and is held at 64 m. The remaining 16 intervals of 200 ms
        // give 3.2 s at the stop, enough for the speed to settle and the 2 s hold time to pass.
        north = std::min(north + 5.0, 64.0);
    }
    note(m);
    // The complete list is compared, so a fall into fading (1) or a reset (0) on the way would
    // fail the test.
    EXPECT_EQ(states, (std::vector<std::string>{"2", "5", "6", "7", "3", "4"}));
    EXPECT_TRUE(has(h.since(m), "PLIN,0.3,0.0,0.0,60.0,60.0,5.0"));
    EXPECT_TRUE(sequencer_holding(h.s.autopilot));
}

}  // namespace
