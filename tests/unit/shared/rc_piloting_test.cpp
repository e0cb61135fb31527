// Piloting output: REF and PCMD / PCMD_MAG with float bit patterns, the hover flag,
// the logged command text and the emergency sequence.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "at/compose.h"
#include "tests/unit/shared/rc_fixture.h"

namespace {

TEST(PilotingOutput, SendsTheSticksAsFloatBitPatterns) {
    struct row {
        int fw2;
        int mode;
        std::array<float, 4> sticks;
        const char* record;  // also the first command's arguments; "" for none
        const char* commands;
    };
    const row rows[] = {
        {1, '1', {0, 0, 0, 0}, "PCMD_MAG=,0,0,0,0,0,0,0",
         "AT*PCMD_MAG=1,0,0,0,0,0,0,0\rAT*REF=2,290718208\r"},
        {1, '1', {0, 0, 0.5f, 0}, "PCMD_MAG=,0,0,0,1056964608,0,0,0",
         "AT*PCMD_MAG=1,0,0,0,1056964608,0,0,0\rAT*REF=2,290718208\r"},
        {0, '2', {0, 0, 0, 0}, "PCMD=,1,0,0,0,0", "AT*PCMD=1,1,0,0,0,0\rAT*REF=2,290718208\r"},
        {0, '1', {1.0f, -0.5f, 0, 0.25f}, "PCMD=,1,1065353216,-1090519040,0,1048576000",
         "AT*PCMD=1,1,1065353216,-1090519040,0,1048576000\rAT*REF=2,290718208\r"},
        {0, '1', {-0.0f, 0, 0, 0}, "PCMD=,1,-2147483648,0,0,0",  // a negative zero is a value
         "AT*PCMD=1,1,-2147483648,0,0,0\rAT*REF=2,290718208\r"},
        {0, '1', {0, 0, -1.0f, 1.0f}, "PCMD=,0,0,0,-1082130432,1065353216",
         "AT*PCMD=1,0,0,0,-1082130432,1065353216\rAT*REF=2,290718208\r"},
        {1, '0', {0.3f, 0, 0, 0}, "", "AT*REF=1,290717696\r"},
        {0, 0, {0, 0, 0, 0}, "", "AT*REF=1,290717696\r"},  // no mode line yet: stay landed
        {0, '4', {0, 0, 0, 0}, "", "AT*REF=1,290717696\r"},
#if !PROGRAM_TETHER
        // Without a steering command mode '3' flies as mode '1' with zero roll and pitch.
        {1, '3', {0.3f, 0.2f, 0.5f, 0.1f}, "PCMD_MAG=,0,0,0,1056964608,1036831949,0,0",
         "AT*PCMD_MAG=1,0,0,0,1056964608,1036831949,0,0\rAT*REF=2,290718208\r"},
#else
        // tether's mode '3' sends the block's own four values, like mode '2'.
        {1, '3', {0.3f, 0.2f, 0.5f, 0.1f}, "PCMD_MAG=,1,1050253722,1045220557,1056964608,1036831949,0,0",
         "AT*PCMD_MAG=1,1,1050253722,1045220557,1056964608,1036831949,0,0\rAT*REF=2,290718208\r"},
        {0, '3', {0, 0, 0, 0}, "PCMD=,1,0,0,0,0", "AT*PCMD=1,1,0,0,0,0\rAT*REF=2,290718208\r"},
#endif
    };
    for (const auto& r : rows) {
        rc_harness h(r.fw2);
        h.s.rc.rc_mode = static_cast<flight_mode>(r.mode);  // '4': no mode of the bridge's
        h.s.rc.rc_sticks = r.sticks;
        step_piloting(h.s);
        EXPECT_EQ(h.commands(), r.commands) << r.fw2 << " " << r.mode << " " << r.record;
        std::vector<std::string> expected;
        if (*r.record) expected.push_back(r.record);
        EXPECT_EQ(h.records(), expected) << r.fw2 << " " << r.mode;
    }
}

TEST(PilotingOutput, UsesTheDisconnectionBlockWhileItRuns) {
    rc_harness h(0);
    h.line("RX,2,100,0,0,0");
    h.s.rc.disc_started_ms = 1;
    h.s.rc.disc_mode = flight_mode::hover;
    h.s.rc.disc_sticks = {0, 0, 0.5f, 0};
    h.line("RX,2,300,300,300,300");  // whatever the bridge sends meanwhile
    h.take_commands();
    step_piloting(h.s);
    EXPECT_EQ(h.commands(), "AT*PCMD=1,0,0,0,1056964608,0\rAT*REF=2,290718208\r");
}

TEST(EmergencySequence, TakesOverRefUntilTheVehicleShowsTheChange) {
    using enum emergency_phase;
    struct row {
        emergency_phase phase;
        bool vehicle_in_emergency;
        uint32_t ref;
        emergency_phase phase_after;
    };
    const row rows[] = {
        {entering, false, 290717952, entering}, {entering, true, 290717696, entered},
        {entered, true, 290717696, entered},    {in_force, true, 290717696, in_force},
        {leaving, true, 290717952, leaving},    {leaving, false, 290717696, left},
        {left, false, 290717696, left},
    };
    for (const auto& r : rows) {
        rc_harness h(1);
        h.s.rc.rc_mode = flight_mode::fly;  // flying sticks: the sequence still sends REF only
        h.s.rc.emergency = r.phase;
        h.s.navdata.vehicle_state = r.vehicle_in_emergency ? vehicle_emergency_bit : 0;
        step_piloting(h.s);
        int shown = static_cast<int>(r.phase);
        EXPECT_EQ(h.commands(), "AT*REF=1," + std::to_string(r.ref) + "\r") << shown;
        EXPECT_EQ(h.s.rc.emergency, r.phase_after) << shown;
        EXPECT_TRUE(h.records().empty()) << shown;
    }
}

TEST(EmergencySequence, RunsFromCommandToRecoveryWithTheSticksAtZero) {
    rc_harness h(1);
    h.line("RX,1,0,0,0,0");
    h.line("RX,E");
    EXPECT_EQ(h.pass(), "AT*REF=1,290717952\r");
    EXPECT_EQ(h.pass(), "AT*REF=2,290717952\r");  // not acknowledged yet: again
    h.s.navdata.vehicle_state = vehicle_emergency_bit;
    EXPECT_EQ(h.pass(), "AT*REF=3,290717696\r");
    h.line("RX,0,0,0,0,0");
    EXPECT_EQ(h.s.rc.emergency, emergency_phase::in_force);
    h.line("RX,E");
    EXPECT_EQ(h.pass(), "AT*REF=4,290717952\r");
    h.s.navdata.vehicle_state = 0;
    EXPECT_EQ(h.pass(), "AT*REF=5,290717696\r");
    h.line("RX,1,0,0,0,0");  // only mode '0' ends the sequence
    EXPECT_EQ(h.pass(), "AT*REF=6,290717696\r");
    h.line("RX,0,0,0,0,0");
    h.line("RX,1,0,0,0,0");
    EXPECT_EQ(h.pass(), "AT*PCMD_MAG=7,0,0,0,0,0,0,0\rAT*REF=8,290718208\r");
    EXPECT_EQ(h.count_records("FMOD,1"), 2);  // the first line, and the one after the sequence
}

// A burst of RC command lines composes only up to the handlers' mark, so the piloting
// commands of the next pass always have room.
TEST(CommandRoom, AFloodOfRcCommandsLeavesRoomForPiloting) {
    rc_harness h(1);
    h.line("RX,1,-1000,-1000,-1000,-1000");
    std::string flood;
    while (flood.size() + 5 <= 511) flood += "RX,T\n";
    for (int read = 0; read < 3; read++) h.read(flood + "\n");
    EXPECT_LE(h.s.at.command_length, command_buffer_size - command_piloting_reserve);
    h.s.at.command_sequence = 4000000000u;  // the longest sequence numbers
    h.s.navdata.vehicle_state = firmware_watchdog_bit;
    std::string sent = h.pass();
    EXPECT_LE(sent.size(), static_cast<size_t>(command_buffer_size));
    const std::string tail = "AT*PCMD_MAG=1,1,-1082130432,-1082130432,-1082130432,-1082130432,0,0\r"
                             "AT*REF=2,290718208\r";
    ASSERT_GE(sent.size(), tail.size());
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
    EXPECT_NE(sent.find("AT*COMWDG=4000000001\r"), std::string::npos);
}

}  // namespace
