// The line-tracking sequencer: taking up a target, its states, the line set-up, the
// corrections and pulses while following the line, and the fading of stale steering.
#include <gtest/gtest.h>

#include <cmath>

#include "autopilot/steering.h"
#include "tests/unit/pilot/autopilot_fixture.h"

namespace {

using record_list = std::vector<std::string>;

bool has(const record_list& r, const std::string& text) {
    for (const auto& line : r)
        if (line == text) return true;
    return false;
}

TEST(Sequencer, ATargetIsTakenUpOnlyFreshWithAFirmwareThatTiltsEnough) {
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
        sequencer_step(h.s, r.fresh ? freshness::fresh : freshness::stale);
        EXPECT_EQ(h.state(), r.line ? 2 : 0) << r.name;
        EXPECT_EQ(!h.since(m).empty() && h.since(m)[0].rfind("PLIN,", 0) == 0, r.line) << r.name;
        EXPECT_EQ((h.s.autopilot.autopilot_flags & line_set_bit) != 0, r.line) << r.name;
    }
}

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
        h.aim(0.0, 0.0);
        vec2_set(h.s.autopilot.target, r.east, r.north);
        h.s.autopilot.track_snapshot.local_position = {2.0, 1.0};
        h.s.autopilot.autopilot_flags |= filters_primed_bit;
        size_t m = h.mark();
        sequencer_step(h.s, freshness::fresh);
        EXPECT_EQ(h.since(m), (record_list{r.plin, r.plnv, "PSQS,2"}));
        EXPECT_EQ(h.s.autopilot.approach_distance, 10.0);
        EXPECT_EQ(h.s.autopilot.autopilot_flags & filters_primed_bit, 0u);
        EXPECT_EQ(h.commands(), "AT*LED=1,20,1065353216,0\r");
    }
}

TEST(Sequencer, LedQuietSuppressesTheSequencerSignals) {
    autopilot_harness h;
    h.s.rc.led_quiet = 1;
    h.aim(0.0, 40.0);
    sequencer_step(h.s, freshness::fresh);
    EXPECT_EQ(h.state(), 2);
    h.aim(0.0, 40.0);  // busy: reset at the next step
    sequencer_step(h.s, freshness::stale);
    EXPECT_EQ(h.state(), 0);
    EXPECT_EQ(h.commands(), "");
}

// A target set while busy makes the next step reset; the target set then is dropped.
TEST(Sequencer, ATargetSetWhileBusyLeadsToTheResetAndIsNotFollowed) {
    for (auto busy : {sequencer_phase::fading, sequencer_phase::deciding, sequencer_phase::holding,
                      sequencer_phase::following, sequencer_phase::line_end}) {
        autopilot_harness h;
        h.set_state(busy);
        h.s.autopilot.damping_state = 2;
        h.aim(0.0, 40.0);
        EXPECT_EQ(h.state(), -1);
        EXPECT_TRUE(h.s.autopilot.autopilot_flags & target_set_bit);
        size_t m = h.mark();
        sequencer_step(h.s, freshness::fresh);
        EXPECT_EQ(h.since(m), (record_list{"PVEC,0,0,0", "PTRK,0,0,0,0,0", "PSTK,0,0,0,0", "PSQS,0"}))
            << static_cast<int>(busy);
        EXPECT_EQ(h.commands(), "AT*LED=1,20,1092616192,1\r");
        EXPECT_EQ(h.s.autopilot.autopilot_flags, 0u);
        EXPECT_EQ(h.s.autopilot.damping_state, 0);
        m = h.mark();
        h.fly_to(0.0, 0.0);
        EXPECT_FALSE(has(h.since(m), "PLIN,0.0,0.0,0.0,40.0,40.0,5.0"));
        EXPECT_EQ(h.state(), 0);
    }
}

TEST(Sequencer, ACloseTargetIsHeldWithoutLineFollowing) {
    autopilot_harness h;
    h.aim(8.0, 0.0);
    vec2_set(h.s.autopilot.target, 8.0, 0.0);
    h.fly_to(0.0, 0.0);
    EXPECT_EQ(h.state(), 2);
    size_t m = h.mark();
    h.fly_to(0.0, 0.0);
    EXPECT_EQ(h.since(m).back(), "PSQS,3");
    EXPECT_EQ(h.s.autopilot.autopilot_flags & filters_primed_bit, 0u);  // deciding clears it
    m = h.mark();
    h.fly_to(0.0, 0.0);
    EXPECT_EQ(h.since(m).back(), "PSQS,4");
    EXPECT_EQ(h.s.rc.status_event, 3);
    EXPECT_EQ(h.s.autopilot.damping_state, 1);
    EXPECT_TRUE(sequencer_holding(h.s.autopilot));
    m = h.mark();
    h.fly_to(1.0, 0.0);
    // 2 x 0.05 x 7 m / 5 m towards the east
    EXPECT_EQ(h.since(m).back(), "PSTK,0.140,90.0,0.000,0.000");
    EXPECT_EQ(h.state(), 4);
}

TEST(Sequencer, AnEarlierArrivalEventIsNotOverwritten) {
    autopilot_harness h;
    h.s.rc.status_event = 1;
    h.set_state(sequencer_phase::arriving);
    sequencer_step(h.s, freshness::fresh);
    EXPECT_EQ(h.s.rc.status_event, 1);
    EXPECT_EQ(h.state(), 4);
}

// States 2, 3 and 5 wait for a fresh sample; 4, 6 and 7 fade when samples go stale.
TEST(Sequencer, StaleStepsWaitOrFade) {
    const std::pair<sequencer_phase, int> rows[] = {
        {sequencer_phase::idle, 0},      {sequencer_phase::deciding, 2}, {sequencer_phase::arriving, 3},
        {sequencer_phase::holding, 1},   {sequencer_phase::line_start, 5}, {sequencer_phase::following, 1},
        {sequencer_phase::line_end, 1},
    };
    for (auto [from, to] : rows) {
        autopilot_harness h;
        h.aim(0.0, 40.0);
        h.set_state(from);
        sequencer_step(h.s, freshness::stale);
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
    sequencer_step(h.s, freshness::stale);
    EXPECT_EQ(h.since(m), (record_list{"PSQS,1", "PSTK,0.500,0.0,0.000,0.000"}));
    const double lengths[] = {0.4,         0.32,         0.256,         0.2048,         0.16384,       0.131072,
                              0.1048576,   0.08388608,   0.067108864,   0.0536870912,  0.04294967296};
    for (double expected : lengths) {
        sequencer_step(h.s, freshness::stale);
        EXPECT_NEAR(ap.steer_command.length, expected, 1e-15);
        EXPECT_EQ(h.state(), 1);
    }
    EXPECT_EQ(h.records().back(), "PSTK,0.043,0.0,0.000,0.000");
    m = h.mark();
    sequencer_step(h.s, freshness::stale);
    EXPECT_EQ(h.since(m), (record_list{"PSTK,0,0,0,0", "PSQS,2"}));
    EXPECT_EQ(ap.autopilot_flags & steer_valid_bit, 0u);
}

TEST(Sequencer, FadedOutWithAFreshSampleItDecidesInTheSameStep) {
    const std::pair<double, const char*> rows[] = {{9.9, "PSQS,3"}, {10.0, "PSQS,5"}};
    for (auto [distance, record] : rows) {
        autopilot_harness h;
        autopilot_state& ap = h.s.autopilot;
        h.set_state(sequencer_phase::fading);
        ap.approach_distance = 10.0;
        ap.target_polar.length = distance;
        ap.steer_command = {-0.05, 1.0};
        ap.autopilot_flags = steer_valid_bit | filters_primed_bit;
        size_t m = h.mark();
        sequencer_step(h.s, freshness::fresh);
        EXPECT_EQ(h.since(m), (record_list{"PSTK,0,0,0,0", record})) << distance;
        EXPECT_EQ(ap.autopilot_flags, 0u);
    }
}

TEST(Sequencer, HoldSteeringIsProportionalToTheDistance) {
    autopilot_state ap{};
    ap.target_polar = {7.5, -2.0};
    ap.target_radius = 5.0;
    hold_steering(ap, 1.5);
    EXPECT_DOUBLE_EQ(ap.steer_command.length, 0.1125);
    EXPECT_EQ(ap.steer_command.bearing, -2.0);
    EXPECT_TRUE(ap.autopilot_flags & steer_valid_bit);
}

TEST(Sequencer, LineSteeringLimitsEachComponentAndSumsThemAlongTheLine) {
    const struct {
        double a, b;
        double limited_a, limited_b;
        double length, bearing_deg;
    } rows[] = {
        {0.3, 0.0, 0.3, 0.0, 0.3, 90.0},  // the line runs east
        {0.3, 0.4, 0.3, 0.4, 0.5, 90.0 - 53.13010235415598},
        {2.5, -1.5, 1.0, -1.0, std::sqrt(2.0), 135.0},
        {-4.0, 0.0, -1.0, 0.0, 1.0, -90.0},
    };
    for (const auto& r : rows) {
        autopilot_state ap{};
        vec2_set(ap.line_direction, 1.0, 0.0);
        vec2_set(ap.line_left, 0.0, 1.0);
        ap.steer_components = {r.a, r.b};
        line_steering(ap);
        EXPECT_EQ(ap.steer_components.a, r.limited_a) << r.a;
        EXPECT_EQ(ap.steer_components.b, r.limited_b) << r.b;
        EXPECT_DOUBLE_EQ(ap.steer_command.length, r.length) << r.a;
        EXPECT_NEAR(degrees_of(ap.steer_command.bearing), r.bearing_deg, 1e-9) << r.a;
        EXPECT_TRUE(ap.autopilot_flags & steer_valid_bit);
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
        vec2_set(ap.line_left, -1.0, 0.0);
        ap.autopilot_flags = target_set_bit | line_set_bit | filters_primed_bit | steer_valid_bit;
        ap.sequencer_clock = s.frame.now_ms - 1000;
        ap.steer_components = {0.2, 0.0};
        ap.track_offsets = {50.0, 0.0};
        ap.track_rates = {3.0, 0.0};  // closing as desired: no forward nudge
        ap.correction_state = static_cast<int32_t>(correction_phase::watching);
        ap.correction_step = 0.2;
        ap.correction_deadline = s.frame.now_ms - 5000;
    }
    void step() { sequencer_step(s, freshness::fresh); }
};

TEST(LineFollowing, TheStartTiltsForwardAlongTheLineAndKeepsItForASecond) {
    following h;
    autopilot_state& ap = h.s.autopilot;
    h.set_state(sequencer_phase::line_start);
    ap.steer_components = {0.7, 0.7};
    ap.track_rates = {0.0, 0.0};  // would nudge forward once the second is over
    size_t m = h.mark();
    h.step();
    EXPECT_EQ(h.since(m), (record_list{"PSQS,6", "PSTK,0.200,0.0,0.200,0.000"}));
    EXPECT_EQ(ap.sequencer_clock, h.s.frame.now_ms);
    EXPECT_EQ(ap.correction_state, 0);
    uint32_t joined = h.s.frame.now_ms;
    h.at(joined + 999);
    h.step();
    EXPECT_EQ(ap.steer_components.a, 0.2);
    EXPECT_EQ(ap.correction_state, 0);
    h.at(joined + 1000);
    h.step();
    EXPECT_DOUBLE_EQ(ap.steer_components.a, 0.201);
    EXPECT_EQ(ap.correction_state, 1);
    EXPECT_DOUBLE_EQ(ap.correction_step, 0.2);
    EXPECT_EQ(ap.correction_deadline, joined + 1000);
}

// Forward: towards a closing rate of |along| / radius, at most 3. Sideways: back
// towards the line beyond a fifth of a radius off it.
TEST(LineFollowing, NudgesTheForwardAndLeftComponents) {
    const struct {
        double along, closing_rate, cross;
        double a, b;
    } rows[] = {
        {50.0, 3.0, 0.0, 0.2, 0.0},     {50.0, 2.85, 0.0, 0.201, 0.0},  {50.0, 3.2, 0.0, 0.199, 0.0},
        {50.0, 3.05, 0.0, 0.2, 0.0},    {12.5, 2.5, 0.0, 0.2, 0.0},    {12.5, 2.0, 0.0, 0.201, 0.0},
        {50.0, 3.0, 1.0, 0.2, 0.0},     {50.0, 3.0, 1.5, 0.2, -0.004}, {50.0, 3.0, -1.5, 0.2, 0.004},
    };
    for (const auto& r : rows) {
        following h;
        autopilot_state& ap = h.s.autopilot;
        ap.correction_state = static_cast<int32_t>(correction_phase::start);  // no pulse this step
        ap.track_offsets = {r.along, r.cross};
        ap.track_rates.closing_rate = r.closing_rate;
        h.step();
        EXPECT_DOUBLE_EQ(ap.steer_components.a, r.a) << r.along << " " << r.closing_rate;
        EXPECT_NEAR(ap.steer_components.b, r.b, 1e-15) << r.cross;
    }
}

TEST(LineFollowing, PulsesCounterFastCrossingsAndPullBackFromFarOff) {
    const struct {
        const char* name;
        int crossing;
        double cross_rate, cross;
        uint32_t since_last_ms;
        int state, sign, length;
    } rows[] = {
        {"counter 1.0", 1, 1.0, 0.5, 5000, 3, -1, 800},
        {"counter 0.45: lower limit", 1, 0.45, 0.5, 5000, 3, -1, 400},
        {"counter 0.4", -1, -0.4, 0.5, 5000, 3, 1, 400},
        {"counter 3.0: upper limit", -1, 3.0, 0.5, 5000, 3, 1, 2200},
        {"counter 2.75", 1, 2.75, 0.5, 500, 3, -1, 2200},
        {"counter 2.7", 1, -2.7, 0.5, 500, 3, -1, 2160},
        {"counter huge", 1, 1e300, 0.5, 5000, 3, -1, 2200},
        {"crossing too slow", 1, 0.39, 6.0, 5000, 1, 0, 0},
        {"crossing too soon", 1, 1.0, 0.5, 499, 1, 0, 0},
        {"pull r 1.0", 0, 0.0, 5.0, 2000, 2, -1, 1500},
        {"pull r 2.0", 0, 0.0, -10.0, 5000, 2, 1, 2200},
        {"pull r 0.9", 0, 0.0, -4.5, 5000, 2, 1, 1350},
        {"pull r 0.8", 0, 0.0, 4.0, 5000, 1, 0, 0},
        {"pull too soon", 0, 0.0, 5.0, 1999, 1, 0, 0},
        {"pull huge", 0, 0.0, -1e300, 5000, 2, 1, 2200},
    };
    for (const auto& r : rows) {
        following h;
        autopilot_state& ap = h.s.autopilot;
        ap.cross_filter.crossing = r.crossing;
        ap.track_rates.cross_rate = r.cross_rate;
        ap.track_offsets.cross = r.cross;
        ap.correction_deadline = h.s.frame.now_ms - r.since_last_ms;
        h.step();
        EXPECT_EQ(ap.correction_state, r.state) << r.name;
        if (r.state == 1) {
            EXPECT_EQ(ap.correction_deadline, h.s.frame.now_ms - r.since_last_ms) << r.name;
            continue;
        }
        EXPECT_EQ(ap.correction_sign, r.sign) << r.name;
        EXPECT_EQ(ap.correction_length, r.length) << r.name;
        EXPECT_EQ(ap.correction_deadline, h.s.frame.now_ms + static_cast<uint32_t>(r.length)) << r.name;
        double nudge = std::fabs(r.cross) / 5.0 > 0.2 ? (r.cross > 0 ? -0.004 : 0.004) : 0.0;
        EXPECT_NEAR(ap.steer_components.b, std::fmax(-1.0, std::fmin(1.0, nudge + 0.2 * r.sign)), 1e-15) << r.name;
    }
}

TEST(LineFollowing, APulseIsTakenBackWhenItEndsAndACrossingEndsAPullAtOnce) {
    following h;
    autopilot_state& ap = h.s.autopilot;
    ap.track_rates.cross_rate = 1.0;
    ap.cross_filter.crossing = 1;
    uint32_t start = h.s.frame.now_ms;
    h.step();
    ASSERT_EQ(ap.correction_state, 3);
    EXPECT_DOUBLE_EQ(ap.steer_components.b, -0.2);
    h.at(start + 799);
    h.step();
    EXPECT_EQ(ap.correction_state, 3);
    h.at(start + 800);
    h.step();
    EXPECT_EQ(ap.correction_state, 1);
    EXPECT_EQ(ap.steer_components.b, 0.0);

    // Far right of the line: a pull to the left, ended by the next crossing.
    ap.cross_filter.crossing = 0;
    ap.track_offsets.cross = -5.0;
    h.at(start + 2800);
    h.step();
    ASSERT_EQ(ap.correction_state, 2);
    EXPECT_EQ(ap.correction_length, 1500);
    EXPECT_NEAR(ap.steer_components.b, 0.204, 1e-15);
    h.at(start + 3000);
    ap.cross_filter.crossing = 1;
    ap.track_offsets.cross = 0.5;
    h.step();
    EXPECT_EQ(ap.correction_state, 1);
    EXPECT_EQ(ap.correction_deadline, start + 3000);
    EXPECT_NEAR(ap.steer_components.b, 0.004, 1e-15);
}

TEST(LineFollowing, WithinTheApproachDistanceTheLineEndsAndSteersAtTheTarget) {
    const std::pair<double, int> rows[] = {{9.99, 0}, {0.09, 1}, {-3.0, 1}};
    for (auto [along, passed] : rows) {
        following h;
        autopilot_state& ap = h.s.autopilot;
        ap.track_offsets.along = along;
        ap.target_polar = {5.0, 0.5};
        size_t m = h.mark();
        h.step();
        EXPECT_EQ(h.since(m), (record_list{"PSQS,7", "PSTK,0.100,28.6,0.000,0.000"})) << along;
        EXPECT_EQ(ap.target_passed, passed) << along;
        EXPECT_EQ(ap.sequencer_clock, h.s.frame.now_ms);
    }
}

TEST(LineEnd, ArrivesOncePassedAndSlowOrAfterThreeSeconds) {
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
        h.at(h.s.frame.now_ms + r.after_ms);
        h.step();
        EXPECT_EQ(h.state(), r.state) << r.passed << " " << r.along << " " << r.closing_rate << " " << r.after_ms;
        EXPECT_DOUBLE_EQ(ap.steer_command.length, 0.04);
    }
}

// The whole course with samples: a target 60 m north, flown at 5 m per fix, past the
// target to a stop 5 m beyond it.
TEST(Sequencer, FliesTheLineToTheTargetAndHoldsThere) {
    autopilot_harness h;
    h.aim(0.0, 60.0);
    std::vector<std::string> states;
    auto note = [&](size_t m) {
        for (const auto& r : h.since(m))
            if (r.rfind("PSQS,", 0) == 0) states.push_back(r.substr(5));
    };
    size_t m = h.mark();
    double north = 0.0;
    for (int i = 0; i < 24; i++) {
        h.fly_to(0.3, north);
        if (north < 61.0) north += 5.0;
    }
    note(m);
    EXPECT_EQ(states, (std::vector<std::string>{"2", "5", "6", "7", "3", "4"}));
    EXPECT_TRUE(has(h.since(m), "PLIN,0.3,0.0,0.0,60.0,60.0,5.0"));
    EXPECT_TRUE(sequencer_holding(h.s.autopilot));
    EXPECT_EQ(h.s.autopilot.damping_state, 1);
}

}  // namespace
