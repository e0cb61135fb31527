// The RC link flying with the autopilot: the disconnection procedure's return flight
// (climb, return in mode '3', descent steering over the target, landing), the pilot taking over on the way, a
// bridge lost during the return, mode '3' flying to the take-off point, and the H
// command storing the home point. A point vehicle answers the piloting commands.
#include <gtest/gtest.h>

#include <algorithm>

#include "autopilot/sequencer.h"
#include "tests/unit/pilot/flight_fixture.h"

namespace {

const int32_t climb = bits_of(0.5f);      // 1056964608
const int32_t descent = bits_of(-0.15f);

// The states the procedure went through, each once per stay.
std::vector<disc_step> states_of(const flight_harness& h) {
    std::vector<disc_step> out;
    for (const auto& p : h.passes)
        if (p.disc_state && (out.empty() || out.back() != *p.disc_state)) out.push_back(*p.disc_state);
    return out;
}

std::vector<flight_harness::pass_record> passes_in(const flight_harness& h, disc_step state) {
    std::vector<flight_harness::pass_record> out;
    for (const auto& p : h.passes)
        if (p.disc_state == state) out.push_back(p);
    return out;
}

TEST(ReturnFlight, CommandDClimbsFliesBackToTheTakeOffPointDescendsAndLands) {
    flight_harness h;
    fly_out_north(h);
    h.passes.clear();
    h.line("RX,D");
    ASSERT_TRUE(h.run_until([&] { return h.s.rc.disc_state == disc_step::landing; }));
    h.run(2000);

    EXPECT_EQ(states_of(h), (std::vector<disc_step>{disc_step::holding, disc_step::climb_start, disc_step::climbing,
                                                     disc_step::returning, disc_step::descending, disc_step::holding,
                                                     disc_step::landing}));

    // The climb: mode '1' holding its position with the vertical value 0.5, for 3 s.
    std::vector<uint32_t> climbing;
    for (const auto& p : h.passes) {
        auto c = pcmd_of(p.commands);
        if (c.size() == 5 && c[3] == climb) {
            EXPECT_EQ(c, (std::vector<int32_t>{0, 0, 0, climb, 0})) << p.at_ms;
            climbing.push_back(p.at_ms);
        }
    }
    ASSERT_FALSE(climbing.empty());
    EXPECT_EQ(climbing.back() + flight_harness::pass_ms - climbing.front(), 3000u);
    EXPECT_EQ(climbing.size(), 30u);  // no gap

    // The return: mode '3' steering (flag 1) at vertical 0; the descent: hovering at -0.15.
    int steered = 0;
    for (const auto& p : passes_in(h, disc_step::returning)) {
        auto c = pcmd_of(p.commands);
        ASSERT_EQ(c.size(), 5u);
        EXPECT_EQ(c[3], 0);
        steered += c[0] == 1 && (c[1] != 0 || c[2] != 0);
    }
    EXPECT_GT(steered, 10);
    // The descent keeps steering over the take-off point (flag 1) at the vertical -0.15.
    for (const auto& p : passes_in(h, disc_step::descending)) {
        auto c = pcmd_of(p.commands);
        ASSERT_EQ(c.size(), 5u);
        EXPECT_EQ(c[0], 1);
        EXPECT_EQ(c[3], descent);
    }

    // The records: the target is the take-off point, the autopilot holds over it before
    // the descent, and the decision after it finds the vehicle home.
    long target = h.find_record("STGT,");
    ASSERT_GE(target, 0);
    EXPECT_EQ(h.records()[static_cast<size_t>(target)], "STGT,48.1000000,11.5000000,0.0,0.0");
    long held = h.find_record("PSQS,4", target);
    long decision = h.find_record("DISC,LAND", target);
    ASSERT_GT(held, target);
    ASSERT_GT(decision, held);
    EXPECT_EQ(h.find_record("DISC,LAND"), decision);  // the first decision flew back
    const std::string d = h.records()[static_cast<size_t>(decision)];
    ASSERT_EQ(d.rfind("DISC,LAND,DIS?,", 0), 0u) << d;
    EXPECT_LT(std::stod(d.substr(15)), 10.0) << d;

    const std::string& last = h.passes.back().commands;
    EXPECT_EQ(last.find("AT*PCMD"), std::string::npos) << last;
    EXPECT_NE(last.find(",290717696\r"), std::string::npos) << last;
    EXPECT_FALSE(h.v.flying);
    EXPECT_LT(h.distance_from_start(), 10.0);
    EXPECT_EQ(h.s.autopilot.autopilot_flags & target_set_bit, 0u);
}

TEST(ReturnFlight, AModeLineInAnyReturnStateHandsTheVehicleBack) {
    for (disc_step state : {disc_step::climb_start, disc_step::climbing, disc_step::returning, disc_step::descending}) {
        flight_harness h;
        fly_out_north(h);
        h.line("RX,D");
        ASSERT_TRUE(h.run_until([&] { return h.s.rc.disc_state == state; })) << static_cast<int>(state);
        h.line("RX,2,100,0,0,0");
        h.pass();
        EXPECT_FALSE(disconnection_active(h.s.rc)) << static_cast<int>(state);
        EXPECT_EQ(h.count_records("DISC,RECO,2"), 1) << static_cast<int>(state);
        EXPECT_EQ(h.s.autopilot.autopilot_flags & target_set_bit, 0u) << static_cast<int>(state);  // the return point is let go
        h.pass();
        EXPECT_EQ(pcmd_of(h.passes.back().commands), (std::vector<int32_t>{1, bits_of(0.1f), 0, 0, 0})) << static_cast<int>(state);
    }
}

TEST(ReturnFlight, ABridgeLostOnTheWayHomeLandsAtTheNextHold) {
    flight_harness h;
    fly_out_north(h);
    h.line("RX,D");
    ASSERT_TRUE(h.run_until([&] { return h.s.rc.disc_state == disc_step::returning; }));
    h.talking = false;
    ASSERT_TRUE(h.run_until([&] { return h.s.rc.disc_state == disc_step::landing; }));
    h.run(2000);

    long lost = h.find_record("LINK,-1");
    long held = h.find_record("PSQS,4", h.find_record("STGT,"));
    long land = h.find_record("DISC,LAND");
    ASSERT_GE(lost, 0);
    ASSERT_GT(held, lost);  // the return went on without the bridge
    ASSERT_GT(land, held);
    EXPECT_EQ(h.records()[static_cast<size_t>(land)], "DISC,LAND");
    EXPECT_EQ(h.count_records("DISC,ALRM,1"), 1);
    EXPECT_FALSE(h.v.flying);
    EXPECT_LT(h.distance_from_start(), 10.0);

    h.line("RX,0,0,0,0,0");  // a lost bridge is not heard again
    h.run(500);
    EXPECT_TRUE(disconnection_active(h.s.rc));
}

TEST(ModeThree, FliesToTheTakeOffPointWithFlagOneAndHoldsThereUntilTheModeChanges) {
    flight_harness h;
    h.take_off();
    h.fly("0,-500,0,0", 8000);
    ASSERT_GT(h.s.gps.position_sample.takeoff_distance, 30.0);
    h.line("RX,3,0,0,0,250");
    EXPECT_EQ(h.find_record("STGT,"), h.find_record("FMOD,3") + 1);
    ASSERT_TRUE(h.run_until([&] { return sequencer_holding(h.s.autopilot); }, 60000));
    h.run(5000);
    EXPECT_LT(h.distance_from_start(), 5.0);
    EXPECT_TRUE(sequencer_holding(h.s.autopilot));
    for (const char* tag : {"PLIN,", "PLNV,", "PSTK,"}) EXPECT_GE(h.find_record(tag, h.find_record("STGT,")), 0) << tag;

    // Steering roll and pitch with flag 1; the pilot's vertical and yaw values go along.
    auto c = pcmd_of(h.passes.back().commands);
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[3], 0);
    EXPECT_EQ(c[4], bits_of(0.25f));

    h.line("RX,1,0,0,0,0");  // another mode cancels the target at once
    EXPECT_EQ(h.s.autopilot.autopilot_flags, 0u);
    h.pass();
    EXPECT_EQ(pcmd_of(h.passes.back().commands), (std::vector<int32_t>{0, 0, 0, 0, 0}));
}

TEST(HomeCommand, StoresThePositionWithAGoodFixAndSaysSoWithTheLeds) {
    flight_harness h;
    h.line("RX,H");  // no fix yet
    EXPECT_FALSE(point_is_valid(h.s.autopilot.home_point));
    EXPECT_EQ(h.find_record("HOME,"), -1);
    std::string refused(h.s.at.command_buffer.data(), static_cast<size_t>(h.s.at.command_length));
    EXPECT_NE(refused.find(",2,1084227584,1\r"), std::string::npos) << refused;

    h.run(1500);
    h.line("RX,H");
    EXPECT_EQ(h.records().back(), "HOME,2,48.1000000,11.5000000");
    EXPECT_TRUE(point_is_valid(h.s.autopilot.home_point));
    std::string stored(h.s.at.command_buffer.data(), static_cast<size_t>(h.s.at.command_length));
    EXPECT_NE(stored.find(",0,1084227584,2\r"), std::string::npos) << stored;
}

}  // namespace
