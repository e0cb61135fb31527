// The low-battery limit on the fake clock: the 3 s filter, once per flight, the
// land-now level, the pilot taking control back, and the status frame's event.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unit/shared/limits_fixture.h"

namespace {

// Level steps (duration, level) flown in order; the limit is 25.
struct filter_row {
    std::vector<std::pair<uint32_t, int>> steps;
    bool fires;
};

// A level counts as reached once the flight has 3 s of readings and most of those of
// the last 3 s are at or below it; the passes come every 100 ms.
TEST(BatteryLimit, FiresWhenMostReadingsOfTheLastThreeSecondsAreAtOrBelowTheLimit) {
    const filter_row rows[] = {
        {{{2900, 25}}, false},  // not yet 3 s of readings
        {{{3100, 25}}, true},
        {{{3100, 24}}, true},
        {{{3100, 26}}, false},
        {{{2000, 25}, {100, 26}, {2000, 25}}, true},  // one reading above does not start it over
        {{{1900, 22}, {100, 60}, {1900, 22}, {100, 60}, {1900, 22}, {100, 60}}, true},  // glitches every 2 s
        {{{3000, 26}, {100, 25}, {3000, 26}}, false},  // one low reading is noise
        {{{5000, 26}, {1400, 25}}, false},  // a fall: less than half of the last 3 s
        {{{5000, 26}, {1700, 25}}, true},   // more than half
        {{{2800, 25}, {300, 60}}, false},  // the pass that fires reads at or below it too
    };
    for (const auto& r : rows) {
        limits_harness h;
        h.arm_battery(25);
        h.line("RX,1,0,0,0,0");
        h.s.navdata.airborne = 1;
        std::vector<std::string> seen;
        for (auto [ms, level] : r.steps) {
            h.s.navdata.battery_level = static_cast<int16_t>(level);
            auto got = h.fly(ms);
            seen.insert(seen.end(), got.begin(), got.end());
        }
        std::string shown = std::to_string(r.steps.size()) + " steps, last level " +
                            std::to_string(r.steps.back().second);
        EXPECT_EQ(contains(seen, "LIMT,ACT,DISC"), r.fires) << shown;
        EXPECT_EQ(disconnection_active(h.s.rc), r.fires) << shown;
    }
}

TEST(BatteryLimit, OnTheGroundNothingFires) {
    limits_harness h;
    h.arm_battery(25);
    h.s.navdata.battery_level = 10;
    auto records = h.fly(5000, "RX,0,0,0,0,0");
    for (const auto& r : records) EXPECT_NE(r.rfind("LIMT", 0), 0u) << r;
    EXPECT_FALSE(disconnection_active(h.s.rc));
}

TEST(BatteryLimit, WithoutTheOptionNothingChanges) {
    limits_harness h;
    h.s.navdata.airborne = 1;
    h.s.navdata.battery_level = 0;
    auto records = h.fly(5000);
    for (const auto& r : records) EXPECT_NE(r.rfind("LIMT", 0), 0u) << r;
    EXPECT_EQ(h.tty_bytes().find("$00000000000000*") != std::string::npos, true);
}

// The bridge goes on repeating the pilot's mode: that does not take control back, a
// change of mode does. The limit then stays quiet for the rest of the flight, but the
// land-now level still fires; after a landing the next flight is watched afresh.
TEST(BatteryLimit, FiresOncePerFlightAndTheLandNowLevelStillFiresAfterTheTakeBack) {
    limits_harness h;
    h.flying_with_battery(25, "RX,2,0,0,0,0", 24);
    auto first = h.fly(3500, "RX,2,0,0,0,0");
    EXPECT_TRUE(contains(first, "LIMT,BATT,24"));
    EXPECT_TRUE(contains(first, "DISC,ALRM,2"));
    EXPECT_TRUE(disconnection_active(h.s.rc));  // the repeated mode 2 lines did not end it

    auto back = h.fly(1000, "RX,1,0,0,0,0");
    EXPECT_TRUE(contains(back, "DISC,RECO,1"));
    auto still_low = h.fly(10000, "RX,1,0,0,0,0");
    for (const auto& r : still_low) EXPECT_NE(r.rfind("LIMT", 0), 0u) << r;

    h.s.navdata.battery_level = 15;
    auto lower = h.fly(3500, "RX,1,0,0,0,0");
    EXPECT_TRUE(contains(lower, "LIMT,BLND,15"));
    EXPECT_TRUE(contains(lower, "LIMT,ACT,LAND"));
    EXPECT_EQ(h.last_commands, land_ref);

    // Landed; the pilot takes back with mode 0 and flies again on a fresh battery.
    h.s.navdata.airborne = 0;
    h.fly(500, "RX,0,0,0,0,0");
    EXPECT_FALSE(disconnection_active(h.s.rc));
    h.s.navdata.airborne = 1;
    h.s.navdata.battery_level = 25;
    auto next_flight = h.fly(3500);
    EXPECT_TRUE(contains(next_flight, "LIMT,BATT,25"));
}

// The procedure starts in the pass the limit fires, right after the limit's records.
TEST(BatteryLimit, TheProcedureStartsRightAfterTheLimitsRecords) {
    using records = std::vector<std::string>;
    const std::pair<int, records> rows[] = {
        {24, {"LIMT,BATT,24", "LIMT,ACT,DISC", "DISC,ALRM,2"}},
        {14, {"LIMT,BLND,14", "LIMT,ACT,LAND", "DISC,ALRM,2"}},
    };
    for (const auto& [level, expected] : rows) {
        limits_harness h;
        h.flying_with_battery(25, "RX,2,0,0,0,0", level);
        records r = h.fly(3500, "RX,2,0,0,0,0");
        auto at = std::find(r.begin(), r.end(), expected[0]);
        ASSERT_GE(r.end() - at, 3) << level;
        EXPECT_EQ(records(at, at + 3), expected) << level;
        EXPECT_EQ(failsafe_reason_of(h.s.rc), failsafe_reason::battery) << level;
    }
}

TEST(BatteryLimit, LandNowLandsWhateverTheProcedureIsDoing) {
    limits_harness h;
    h.flying_with_battery(30, "RX,1,0,0,0,0", 19);
    h.line("RX,D");  // the pilot's own D: holding
    auto records = h.fly(3500, "");
    // Both levels are under the limit at once: only the lower one's action is taken.
    EXPECT_TRUE(contains(records, "LIMT,BLND,19"));
    EXPECT_TRUE(contains(records, "LIMT,ACT,LAND"));
    EXPECT_FALSE(contains(records, "LIMT,BATT,19"));
    EXPECT_EQ(h.last_commands, land_ref);
    EXPECT_EQ(h.count_records("DISC,ALRM,1"), 1);  // the running procedure, not a new one
    EXPECT_EQ(failsafe_reason_of(h.s.rc), failsafe_reason::battery);  // it lands for the limit now
}

TEST(BatteryLimit, AProcedureAlreadyRunningIsLeftAlone) {
    limits_harness h;
    h.flying_with_battery(25, "RX,1,0,0,0,0", 22);
    h.line("RX,D");
    auto records = h.fly(3500, "");
    EXPECT_TRUE(contains(records, "LIMT,BATT,22"));
    EXPECT_TRUE(contains(records, "LIMT,ACT,BUSY"));
    EXPECT_EQ(h.count_records("DISC,ALRM,1"), 1);
}

TEST(BatteryLimit, TheStatusFrameAndTheLastEventShowIt) {
    limits_harness h;
    h.flying_with_battery(25, "RX,1,0,0,0,0", 20);
    uint32_t before = limits_last_event(h.s.limits).count;
    h.fly(3600);
    const auto& last = limits_last_event(h.s.limits);
    EXPECT_EQ(last.count, before + 1);
    EXPECT_EQ(last.event, limit_event::battery_low);
    EXPECT_STREQ(last.text.data(), "battery low 20%");
    // Battery 0x14, event 4 in byte 5, once.
    std::string tty = h.tty_bytes();
    EXPECT_EQ(tty.find("$00000000140400*\n") != std::string::npos, true) << tty;
    EXPECT_EQ(tty.find("0400*"), tty.rfind("0400*"));
}

}  // namespace
