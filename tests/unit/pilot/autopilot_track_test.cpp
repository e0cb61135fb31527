// Track estimation: when the sequencer runs, what each new sample logs, the fix
// interval and the offsets from the line.
#include <gtest/gtest.h>

#include "autopilot/steering.h"
#include "programs/loop.h"
#include "tests/unit/pilot/autopilot_fixture.h"

namespace {

using record_list = std::vector<std::string>;

// A holding sequencer shows every stale step: it goes to fading at once.
TEST(Track, TheSequencerRunsStaleOnlyOnceTheSampleIsOlderThan1499ms) {
    const struct {
        uint32_t sample_time;
        // Milliseconds since the sample: 1499 is the last fresh age and 1500 the first stale one.
        uint32_t age;
        bool stale_step;
    } rows[] = {
        {20000, 0, false}, {20000, 1499, false}, {20000, 1500, true}, {20000, 60000, true},
        {0xffffff00u, 1499, false},  // the clock wraps during the wait
        {0xffffff00u, 1500, true},
    };
    for (const auto& r : rows) {
        autopilot_harness h;
        h.s.gps.position_sample.sample_time = r.sample_time;
        // Sample and snapshot carry the same stamp, so the step finds nothing new to take over and
        // the age alone decides.
        h.s.autopilot.track_snapshot.sample_time = r.sample_time;
        h.set_state(sequencer_phase::holding);
        // The sum wraps in 32 bits: 0xffffff00 + 1499 gives a clock of 1243. The age still comes
        // out as 1499 only if it is taken as an unsigned difference, not by comparing the two
        // times.
        h.at(r.sample_time + r.age);
        size_t m = h.mark();
        track_step(h.s.autopilot, h.s.at, h.s.bridge, h.s.log, h.s.gps.position_sample, autopilot_inputs_of(h.s));
        // 4 is the number of the holding state set above, 1 that of fading; the PSQS record
        // carries the state entered.
        EXPECT_EQ(h.state(), r.stale_step ? 1 : 4) << r.sample_time << " +" << r.age;
        EXPECT_EQ(h.since(m), r.stale_step ? record_list{"PSQS,1"} : record_list{}) << r.age;
    }
}

// Before any sample, sample_time 0 counts from start-up.
TEST(Track, WithoutAnySampleTheSequencerRunsStaleFrom1500msAfterStart) {
    autopilot_harness h;
    h.set_state(sequencer_phase::holding);
    // The fixture starts its clock at 10000 ms, which would already be stale, so it is set back
    // first.
    h.at(1499);
    track_step(h.s.autopilot, h.s.at, h.s.bridge, h.s.log, h.s.gps.position_sample, autopilot_inputs_of(h.s));
    EXPECT_EQ(h.state(), 4);
    h.at(1500);
    track_step(h.s.autopilot, h.s.at, h.s.bridge, h.s.log, h.s.gps.position_sample, autopilot_inputs_of(h.s));
    EXPECT_EQ(h.state(), 1);
}

TEST(Track, OnTheGroundASampleIsOnlyTakenOverAndRunsTheSequencerFresh) {
    autopilot_harness h;
    h.s.navdata.airborne = 0;
    set_target(h.s.autopilot, h.s.geo, h.s.log, nullptr);
    // Assigned whole after set_target, replacing the flags that call left. With target, line and
    // filters all marked as set, only being on the ground can keep the vector and track records
    // away.
    h.s.autopilot.autopilot_flags = target_set_bit | line_set_bit | filters_primed_bit;
    h.s.autopilot.approach_distance = 10.0;
    h.set_state(sequencer_phase::deciding);
    size_t m = h.mark();
    h.fly_to(3.0, 4.0);
    auto got = h.since(m);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], "PSQS,3");  // fresh: deciding went on
    // rfind from position 0 matches only at the start of a record, so a result other than 0 means
    // another kind of record.
    for (const auto& r : got)
        for (const char* tag : {"PPOS", "PVEC", "PTRK"}) EXPECT_NE(r.rfind(tag, 0), 0u) << r;
    EXPECT_EQ(h.s.autopilot.track_snapshot.local_position.y, 4.0);
    EXPECT_EQ(h.s.autopilot.track_snapshot.time_of_day, h.time_of_day);
}

TEST(Track, AFlyingSampleLogsPositionAndWithATargetTheVector) {
    autopilot_harness h;
    h.s.navdata.vehicle_heading = -1.5707963267948966;
    h.s.gps.position_sample.takeoff_distance = 12.34;
    size_t m = h.mark();
    h.fly_to(10.0, -20.0);
    // The whole list is compared: without a target no vector record may follow. The heading of
    // -pi/2 is logged in degrees.
    EXPECT_EQ(h.since(m), (record_list{"PPOS,10.0,-20.0,-90.0,12.3"}));

    h.aim(0.0, 0.0);
    h.s.gps.position_sample.takeoff_distance = 0.0;
    m = h.mark();
    h.fly_to(30.0, 40.0);  // the target (the origin) lies south-west, 50 m away
    ASSERT_GE(h.since(m).size(), 2u);
    EXPECT_EQ(h.since(m)[0], "PPOS,30.0,40.0,-90.0,0.0");
    // From (30, 40) to the origin is (-30, -40): length 50, bearing atan2(-30, -40) = -143.1
    // degrees, clockwise from north. The last value is the second that fly_to adds to the fix
    // time.
    EXPECT_EQ(h.since(m)[1], "PVEC,50.0,-143.1,1.000");
}

TEST(Track, OnlyFixIntervalsFrom1To2000msCount) {
    const struct {
        int32_t previous, now;
        // Past midnight a day is added: 200 - 86399500 + 86400000 = 700 ms. The same rule turns
        // 5000 to 4000 into 86399000 ms, far above 2000, so it counts as 0.
        const char* interval;
    } rows[] = {
        {86399500, 200, "0.700"},  // past midnight
        {5000, 5000, "0.000"},     {5000, 5001, "0.001"}, {5000, 7000, "2.000"},
        {5000, 7001, "0.000"},     {5000, 4000, "0.000"},  // backwards: a day less a second
        {0, 86400000, "0.000"},
    };
    for (const auto& r : rows) {
        autopilot_harness h;
        h.aim(0.0, 50.0);
        h.s.autopilot.track_snapshot.time_of_day = r.previous;
        // fly_to adds 1000 before it stores the fix time, so the sample arrives with exactly the
        // row's value.
        h.time_of_day = r.now - 1000;
        size_t m = h.mark();
        h.fly_to(0.0, 0.0);
        ASSERT_GE(h.since(m).size(), 2u);
        EXPECT_EQ(h.since(m)[1], std::string("PVEC,50.0,0.0,") + r.interval) << r.previous << " " << r.now;
    }
}

// A line north from (0, 0) to (0, 30): along is the distance left, cross positive left.
TEST(Track, OffsetsFromTheLineAndTheFirstTrendsAfterTheReset) {
    const struct {
        double east, north;
        // Compared as text, so the minus sign of the zero closing rate matters too. At (4, 10) the
        // line has 30 - 10 = 20 m left, and the cross offset is 4 x -1 = -4.
        const char* ptrk;
    } rows[] = {
        {0.0, 0.0, "PTRK,30.0,-0.000,0.0,0.000,0"},
        {4.0, 10.0, "PTRK,20.0,-0.000,-4.0,0.000,0"},  // right of the line
        {-2.5, 35.0, "PTRK,-5.0,-0.000,2.5,0.000,0"},  // passed, left of the line
    };
    for (const auto& r : rows) {
        autopilot_harness h;
        h.aim(0.0, 30.0);
        vec2_set(h.s.autopilot.target, 0.0, 30.0);
        vec2_set(h.s.autopilot.line_direction, 0.0, 1.0);
        // Left is the line direction turned a quarter counterclockwise; both are unit vectors, so
        // the offsets come out in metres.
        vec2_set(h.s.autopilot.line_left, -1.0, 0.0);
        // Added to the target bit that aim left. The primed bit stays clear, so this first sample
        // has to prime the filters, which is why both rates are zero.
        h.s.autopilot.autopilot_flags |= line_set_bit;
        h.set_state(sequencer_phase::line_end);  // not idle: no new line is laid
        size_t m = h.mark();
        h.fly_to(r.east, r.north);
        ASSERT_GE(h.since(m).size(), 3u);
        EXPECT_EQ(h.since(m)[2], r.ptrk) << r.east << "," << r.north;
        EXPECT_TRUE(h.s.autopilot.autopilot_flags & filters_primed_bit);
    }
}

// Closing in at 2 m per sample and drifting left at 1 m per sample: rates of four samples.
TEST(Track, TrendsFollowTheOffsetsOnceThePrimedFiltersFill) {
    autopilot_harness h;
    set_target(h.s.autopilot, h.s.geo, h.s.log, nullptr);
    vec2_set(h.s.autopilot.target, 0.0, 100.0);
    h.s.autopilot.target_radius = 5.0;
    vec2_set(h.s.autopilot.line_direction, 0.0, 1.0);
    vec2_set(h.s.autopilot.line_left, -1.0, 0.0);
    h.s.autopilot.autopilot_flags = target_set_bit | line_set_bit;
    h.set_state(sequencer_phase::line_end);
    std::vector<std::string> ptrk;
    // The first pass, at (0, 0), primes the filters; the six after it each change the offsets by 2
    // m and 1 m.
    for (int i = 0; i < 7; i++) {
        size_t m = h.mark();
        h.fly_to(-1.0 * i, 2.0 * i);
        ptrk.push_back(h.since(m)[2]);
    }
    // One step after priming, the rates show only half a sample's change: 2 / 2 = 1.000 and 1 / 2
    // = 0.500.
    EXPECT_EQ(ptrk[1], "PTRK,98.0,1.000,1.0,0.500,1");  // left of the line now: crossing +1
    // With the filters full, the rates are the change over four samples, 4 x 2 = 8 and 4 x 1 = 4,
    // not metres per second. The offsets are 100 - 12 = 88 and 6.
    EXPECT_EQ(ptrk[6], "PTRK,88.0,8.000,6.0,4.000,0");
}

TEST(Track, TheResetClearsTrackAndTargetAndLogsZeroRecords) {
    autopilot_harness h;
    autopilot_state& ap = h.s.autopilot;
    ap.autopilot_flags = steer_valid_bit | target_set_bit | line_set_bit | filters_primed_bit;
    ap.target_polar = {12.0, 1.0};
    ap.track_offsets = {3.0, 4.0};
    ap.track_rates = {5.0, 6.0};
    size_t m = h.mark();
    track_reset(h.s.autopilot, h.s.log);
    EXPECT_EQ(h.since(m), (record_list{"PVEC,0,0,0", "PTRK,0,0,0,0,0"}));
    // Steering's own bit must survive, since the track reset clears only the target, line and
    // filter bits.
    EXPECT_EQ(ap.autopilot_flags, steer_valid_bit);
    EXPECT_EQ(ap.target_polar.length, 0.0);
    EXPECT_EQ(ap.track_offsets.cross, 0.0);
    EXPECT_EQ(ap.track_rates.closing_rate, 0.0);
}

TEST(Track, TheLoopResetsSteeringAndTrackBeforeItsFirstPass) {
    autopilot_harness h;
    loop_prepare(h.s);
    auto r = h.records();
    // Stops the test here if there are fewer records, as end() - 4 would then point before the
    // list.
    ASSERT_GE(r.size(), 4u);
    // Only the last four records are fixed, in order: the steering record comes before the two of
    // the track reset.
    EXPECT_EQ(record_list(r.end() - 4, r.end()), (record_list{"LOOP,1", "PSTK,0,0,0,0", "PVEC,0,0,0", "PTRK,0,0,0,0,0"}));
}

}  // namespace
