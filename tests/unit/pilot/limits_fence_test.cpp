// The fence on the fake clock: crossing the radius or the ceiling, far beyond it, no
// fix, no take-off point, and re-arming only well inside after the pilot is back.
#include <gtest/gtest.h>

#include "geo/point.h"
#include "tests/unit/shared/limits_fixture.h"

namespace {

struct fence_harness : limits_harness {
    explicit fence_harness(int radius = 100, int ceiling = 0, bool takeoff_point = true) {
        s.limits.fence = {radius, ceiling, fence_phase::ground, 0};
        s.gps.fix_level = 3;
        if (takeoff_point) point_fill(s.geo.takeoff_point, vec2{11.5, 48.1});
        line("RX,2,0,0,0,0");
        s.navdata.airborne = 1;
        s.navdata.vehicle_altitude = 10.0;
    }
    void at(double distance, double height = 10.0) {
        s.gps.position_sample.takeoff_distance = distance;
        s.navdata.vehicle_altitude = height;
    }
};

TEST(Fence, CrossingTheRadiusOrTheCeilingStartsTheProcedureWithItsOwnCause) {
    struct row {
        int radius, ceiling;
        double distance, height;
        const char* record;  // nullptr: inside
    };
    const row rows[] = {
        {100, 0, 100.0, 50.0, nullptr},
        {100, 0, 100.4, 10.0, "LIMT,FENC,100.4,10.0"},
        {100, 30, 50.0, 30.0, nullptr},
        {100, 30, 50.0, 30.5, "LIMT,FENC,50.0,30.5"},
        {0, 30, 1500.0, 31.0, "LIMT,FENC,1500.0,31.0"},  // a ceiling alone
        {100, 0, 119.9, 10.0, "LIMT,FENC,119.9,10.0"},
    };
    for (const auto& r : rows) {
        fence_harness h(r.radius, r.ceiling);
        h.fly(200, "RX,2,0,0,0,0");
        h.at(r.distance, r.height);
        auto records = h.fly(200, "RX,2,0,0,0,0");
        std::string shown = std::to_string(r.distance) + " m out, " + std::to_string(r.height) + " m up";
        if (r.record == nullptr) {
            EXPECT_FALSE(disconnection_active(h.s.rc)) << shown;
            continue;
        }
        EXPECT_TRUE(contains(records, r.record)) << shown;
        EXPECT_TRUE(contains(records, "LIMT,ACT,DISC")) << shown;
        EXPECT_TRUE(contains(records, "DISC,ALRM,2")) << shown;
        EXPECT_EQ(h.s.bridge.pending_event, status_event::fence_crossed) << shown;
        bool radius = r.radius > 0 && r.distance > r.radius;
        EXPECT_EQ(failsafe_reason_of(h.s.rc), radius ? failsafe_reason::fence : failsafe_reason::ceiling) << shown;
    }
}

TEST(Fence, FarBeyondOrWithoutAFixItLands) {
    {
        fence_harness h(100);
        h.fly(200);
        h.at(120.5);
        auto records = h.fly(200);
        EXPECT_TRUE(contains(records, "LIMT,FOUT,120.5,10.0"));
        EXPECT_TRUE(contains(records, "LIMT,ACT,LAND"));
        EXPECT_EQ(h.last_commands, land_ref);
    }
    {
        // Crossed, then drifting on beyond the 20 m during the hold: it lands.
        fence_harness h(100);
        h.fly(200);
        h.at(105.0);
        h.fly(500);
        h.at(121.0);
        auto records = h.fly(200);
        EXPECT_TRUE(contains(records, "LIMT,FOUT,121.0,10.0"));
        EXPECT_EQ(h.last_commands, land_ref);
    }
    {
        // The fix goes: one bad stretch under 3 s is tolerated, 3 s is not. A sample
        // without a fix carries no position (0, 0): its distance is no crossing.
        fence_harness h(100);
        h.fly(200);
        h.s.gps.fix_level = 1;
        h.at(11058942.7);
        h.fly(2800);
        EXPECT_FALSE(disconnection_active(h.s.rc));
        h.s.gps.fix_level = 3;
        h.at(50.0);
        h.fly(100);
        h.s.gps.fix_level = 1;
        auto records = h.fly(3100);
        EXPECT_TRUE(contains(records, "LIMT,FGPS,1"));
        EXPECT_EQ(h.last_commands, land_ref);
        EXPECT_EQ(limits_last_event(h.s.limits).event, limit_event::fence_land);
    }
}

TEST(Fence, WithoutATakeOffPointItIsInactiveForTheFlightAndSaysSo) {
    fence_harness h(100, 30, false);
    auto records = h.fly(200);
    EXPECT_TRUE(contains(records, "LIMT,FOFF"));
    h.at(500.0, 80.0);
    h.s.gps.fix_level = 0;  // no fix either: nothing to judge by, so nothing happens
    records = h.fly(5000);
    EXPECT_FALSE(disconnection_active(h.s.rc));
    EXPECT_EQ(h.count_records("LIMT,FOFF"), 1);
    // The next flight, from a known take-off point, is fenced.
    h.s.navdata.airborne = 0;
    h.fly(200);
    point_fill(h.s.geo.takeoff_point, vec2{11.5, 48.1});
    h.s.gps.fix_level = 3;
    h.s.navdata.airborne = 1;
    h.at(105.0, 80.0);
    records = h.fly(300);
    EXPECT_TRUE(contains(records, "LIMT,FENC,105.0,80.0"));
}

// After the pilot is back it re-arms only 10 m inside: 5 m inside and out again does
// nothing; 10 m inside re-arms it, and the next crossing starts the procedure again.
TEST(Fence, ReArmsOnlyTenMetresInsideAfterThePilotIsBack) {
    fence_harness h(100);
    h.fly(200, "RX,2,0,0,0,0");
    h.at(101.0);
    h.fly(300, "RX,2,0,0,0,0");
    EXPECT_TRUE(disconnection_active(h.s.rc));
    h.at(95.0);
    auto back = h.fly(300, "RX,1,0,0,0,0");
    EXPECT_TRUE(contains(back, "DISC,RECO,1"));
    h.at(110.0);
    auto out_again = h.fly(1000, "RX,1,0,0,0,0");
    EXPECT_FALSE(disconnection_active(h.s.rc));
    for (const auto& r : out_again) EXPECT_NE(r.rfind("LIMT", 0), 0u) << r;
    h.at(90.5);
    for (const auto& r : h.fly(200, "RX,1,0,0,0,0")) EXPECT_NE(r.rfind("LIMT", 0), 0u) << r;
    h.at(90.0);
    EXPECT_TRUE(contains(h.fly(200, "RX,1,0,0,0,0"), "LIMT,FARM,90.0,10.0"));
    h.at(100.5);
    auto crossed = h.fly(200, "RX,1,0,0,0,0");
    EXPECT_TRUE(contains(crossed, "LIMT,FENC,100.5,10.0"));
    EXPECT_TRUE(contains(crossed, "DISC,ALRM,1"));
}

TEST(Fence, TheCeilingReArmsBelowItByHalfWhenLow) {
    fence_harness h(0, 8);
    h.fly(200, "RX,2,0,0,0,0");
    h.at(0.0, 8.5);
    h.fly(200, "RX,2,0,0,0,0");
    h.at(0.0, 4.5);
    h.fly(300, "RX,1,0,0,0,0");
    EXPECT_FALSE(disconnection_active(h.s.rc));
    EXPECT_EQ(h.s.limits.fence.phase, fence_phase::rearming);
    h.at(0.0, 4.0);
    EXPECT_TRUE(contains(h.fly(200, "RX,1,0,0,0,0"), "LIMT,FARM,0.0,4.0"));
}

}  // namespace
