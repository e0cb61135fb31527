// The RC command set: mode and stick lines and the single-letter commands.
#include <gtest/gtest.h>

#include <array>

#include "at/config_queue.h"
#include "tests/unit/shared/rc_fixture.h"

namespace {

using entries = std::vector<std::pair<std::string, std::string>>;

// Lists the pending configuration entries as key and value pairs, oldest first. Popping is the
// only way through the queue, so it drains a copy; the harness keeps its entries, and a test can
// call this again after a further line and see the earlier entries still there.
entries queued(const rc_harness& h) {
    entries out;
    config_queue q = h.s.at.queue;
    while (const config_entry* e = config_queue_head(q)) {
        // The strings are built before the pop because e points into the queue that the pop
        // changes.
        out.emplace_back(e->key.data(), e->value.data());
        config_queue_pop(q);
    }
    return out;
}

// Stick values arrive in thousandths and are stored as fractions limited to -1 to 1, so -250
// becomes -0.25 and 5000 becomes 1. The comparison is exact, with no tolerance, so a change in how
// the division is done can fail these rows.
TEST(ModeLine, TakesModeAndSticksOnlyFromCompleteLines) {
    struct row {
        const char* line;
        // This is the number zero, which is what mode_char gives while no mode has been set. It
        // differs from the character '0', which is a real mode and has its own row.
        int mode;  // 0: the line is dropped
        std::array<float, 4> sticks;
    };
    const row rows[] = {
        {"RX,1,0,0,0,0", '1', {0, 0, 0, 0}},
        {"RX,1,1000,-250,500,-1000", '1', {1.0f, -0.25f, 0.5f, -1.0f}},
        {"RX,2,100,-100,0,,7", '2', {0.1f, -0.1f, 0, 0}},  // empty value reads 0, field 6 ignored
        {"RX,12,0,0,0,0", '1', {0, 0, 0, 0}},              // only the first character counts
        {"RX,3,5000,0,0,0", '3', {1.0f, 0, 0, 0}},         // limited to full deflection
        {"RX,1,5000,-99999999999,2500,0", '1', {1.0f, -1.0f, 1.0f, 0}},
        {"RX,1,-1001,1001,999,-999", '1', {-1.0f, 1.0f, 0.999f, -0.999f}},
        {"RX,1,99999999999999999999999,-99999999999999999999999,0,0", '1', {1.0f, -1.0f, 0, 0}},
        {"RX,0,7,0,0,0", '0', {0.007f, 0, 0, 0}},
        {"RX,2,100,-100,0,abc", 0, {}},
        {"RX,2,100,-100,0,5x", 0, {}},
        {"RX,2,1.5,0,0,0", 0, {}},
        {"RX,3,0,0,0", 0, {}},  // five fields
        {"RX=1,0,0,0,0", '1', {0, 0, 0, 0}},  // the name ends at "=" as at ","
        {"RXX,1,0,0,0,0", 0, {}},
        {"RY,1,0,0,0,0", 0, {}},
        {"RX,4,0,0,0,0", 0, {}},
    };
    for (const auto& r : rows) {
        rc_harness h;
        h.line(r.line);
        EXPECT_EQ(mode_char(h.s.rc.rc_mode), r.mode) << r.line;
        EXPECT_EQ(h.s.rc.rc_sticks, r.sticks) << r.line;  // a dropped line leaves the zeros
    }
}

// The second line is good up to its last field. Neither its mode nor its three valid zeros may be
// stored, so the whole line has to be checked before anything is written.
TEST(ModeLine, ADroppedLineKeepsThePreviousModeAndSticks) {
    rc_harness h;
    h.line("RX,2,100,200,300,400");
    h.line("RX,1,0,0,0,abc");
    EXPECT_EQ(h.s.rc.rc_mode, flight_mode::fly);
    EXPECT_EQ(h.s.rc.rc_sticks, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST(ModeLine, ReportsOnlyModeChanges) {
    rc_harness h;
    h.line("RX,1,0,0,0,0");
    // Same mode with a different stick: the stick is taken over, but no second FMOD,1 may appear
    // in the list below.
    h.line("RX,1,0,0,500,0");
    EXPECT_EQ(h.s.rc.rc_sticks[2], 0.5f);
    h.line("RX,2,0,0,0,0");
    h.line("RX,0,0,0,0,0");
    auto r = h.records();
    EXPECT_EQ(r, (std::vector<std::string>{"LINK,1", "FMOD,1", "FMOD,2", "FMOD,0"}));
}

// A mode '0' line moves two phases on: entered to in_force, and left to idle. In the other phases
// tried here it changes the mode and leaves the phase alone.
TEST(ModeLine, DuringTheEmergencySequenceOnlyModeZeroMovesIt) {
    using enum emergency_phase;
    struct row {
        emergency_phase phase;
        const char* line;
        emergency_phase phase_after;
    };
    const row rows[] = {
        {entered, "RX,1,0,0,0,0", entered}, {entered, "RX,0,0,0,0,0", in_force}, {left, "RX,2,0,0,0,0", left},
        {left, "RX,0,0,0,0,0", idle},       {entering, "RX,0,0,0,0,0", entering}, {in_force, "RX,0,0,0,0,0", in_force},
        {leaving, "RX,0,0,0,0,0", leaving},
    };
    for (const auto& r : rows) {
        rc_harness h;
        h.s.rc.emergency = r.phase;
        h.line(r.line);
        EXPECT_EQ(h.s.rc.emergency, r.phase_after) << static_cast<int>(r.phase) << " " << r.line;
        // Index 3 is the mode digit, just after "RX,".
        EXPECT_EQ(mode_char(h.s.rc.rc_mode), r.line[3]) << r.line;  // the mode changes silently
        EXPECT_EQ(h.records().size(), 1u) << r.line;     // LINK,1 only: no FMOD
    }
    rc_harness h;  // changes made meanwhile are not reported later either
    h.s.rc.emergency = emergency_phase::left;
    // The first line moves the phase from left to idle and stores mode '0' silently. The second
    // arrives in idle, but the mode is then unchanged, so there is still nothing to report.
    h.line("RX,0,0,0,0,0");
    h.line("RX,0,0,0,0,0");
    EXPECT_FALSE(h.has_record("FMOD,0"));
}

TEST(ModeLine, WhileDisconnectedCountsAsThePilotBeingBack) {
    rc_harness h;
    h.line("RX,1,0,0,0,0");
    start_disconnection(h.s.rc, h.s.log, h.s.frame.now_ms, failsafe_reason::bridge_d);
    h.advance(40);
    h.line("RX,0,0,0,0,0");
    EXPECT_EQ(h.s.rc.rc_back_ms, h.s.frame.now_ms);
    EXPECT_EQ(h.s.rc.rc_mode, flight_mode::land);
    EXPECT_FALSE(h.has_record("FMOD,0"));
}

// "RX" and "RX," are under the four bytes that the framing needs for a line, so they are dropped
// before the command handler; the longer ones reach the end of the framing and must be refused
// later. The single record expected is LINK,1, which the read itself causes.
TEST(RxCommands, LinesOfUnknownFormAreIgnoredWithoutRecord) {
    for (const char* line : {"RX", "RX,", "RX,X,1", "RX,A", "RX,A,5", "RX,A,0", "RX,B", "RX,V",
                             "RX,V,", "RX,V,ZZ", "RX,V,2", "Rubbish"}) {
        rc_harness h;
        h.line(line);
        EXPECT_EQ(h.records().size(), 1u) << line;
        EXPECT_EQ(h.s.at.command_length, 0) << line;
        EXPECT_TRUE(queued(h).empty()) << line;
    }
}

// The same digit gives unrelated animation numbers in the two generations, with no fixed offset
// between them: 1 is 3 or 17, and 2 is 0 or 18. The number after the comma depends on the
// generation alone. As "4x" shows, just the first character of the argument is looked at.
TEST(RxCommands, AnimationQueuesTheFlightAnimationOfTheFirmwareGeneration) {
    struct row {
        int fw2;
        const char* line;
        const char* value;
    };
    const row rows[] = {
        {0, "RX,A,1", "3,1000"}, {0, "RX,A,2", "0,1000"}, {0, "RX,A,3", "2,1000"}, {0, "RX,A,4", "1,1000"},
        {1, "RX,A,1", "17,15"},  {1, "RX,A,2", "18,15"},  {1, "RX,A,3", "16,15"},  {1, "RX,A,4x", "19,15"},
    };
    for (const auto& r : rows) {
        rc_harness h(r.fw2);
        h.line(r.line);
        EXPECT_EQ(queued(h), (entries{{"control:flight_anim", r.value}})) << r.fw2 << " " << r.line;
    }
}

// An argument starting with '1' means quiet and puts 0 in the command's last place; the other
// arguments here, even an empty one, put 1 there. The "%d%s%n" row would give a different command,
// or crash, if the argument were ever used as a format string.
TEST(RxCommands, LedCommandTreatsItsArgumentAsDataOnly) {
    struct row {
        const char* line;
        const char* command;
        int quiet;
    };
    const row rows[] = {
        {"RX,B,1", "AT*LED=1,2,1084227584,0\r", 1},
        {"RX,B,10", "AT*LED=1,2,1084227584,0\r", 1},
        {"RX,B,0", "AT*LED=1,2,1084227584,1\r", 0},
        {"RX,B,", "AT*LED=1,2,1084227584,1\r", 0},
        {"RX,B,%d%s%n", "AT*LED=1,2,1084227584,1\r", 0},
    };
    for (const auto& r : rows) {
        // A new harness for each row restarts the sequence numbers, which is why each expected
        // command carries number 1.
        rc_harness h;
        h.line(r.line);
        EXPECT_EQ(h.commands(), r.command) << r.line;
        EXPECT_EQ(h.records().size(), 1u) << r.line;
#if !PROGRAM_TETHER
        EXPECT_EQ(h.s.rc.led_quiet, r.quiet) << r.line;
#endif
    }
}

TEST(RxCommands, FlatTrimComposesLedThenTrimAndLogs) {
    rc_harness h;
    h.line("RX,T");
    // Both commands share one buffer and one sequence counter, so the order of composing shows in
    // the numbers: LED takes 1 and FTRIM takes 2.
    EXPECT_EQ(h.commands(), "AT*LED=1,1,1084227584,1\rAT*FTRIM=2\r");
    EXPECT_EQ(h.last_record(), "TRIM");
}

// The command acts in two phases: idle goes to entering and in_force goes to leaving. Repeating it
// in any other phase has no effect, so a pilot pressing twice does not undo the first press.
TEST(RxCommands, EmergencyCommandStepsTheSequence) {
    using enum emergency_phase;
    const std::pair<emergency_phase, emergency_phase> rows[] = {
        {idle, entering}, {entering, entering}, {entered, entered}, {in_force, leaving}, {leaving, leaving}, {left, left}};
    for (auto [before, after] : rows) {
        rc_harness h;
        h.s.rc.emergency = before;
        h.line("RX,E");
        EXPECT_EQ(h.s.rc.emergency, after) << static_cast<int>(before);
    }
}

// The first RX,D keeps a copy of the current mode and sticks (100 thousandths is 0.1) and notes
// the time. The second comes 100 ms later and must not move that time, or repeated commands would
// keep restarting the procedure's clock.
TEST(RxCommands, DisconnectionCommandStartsTheProcedureOnce) {
    rc_harness h;
    h.line("RX,1,100,0,0,0");
    h.line("RX,D");
    EXPECT_TRUE(disconnection_active(h.s.rc));
    EXPECT_EQ(h.s.rc.disc_mode, flight_mode::hover);
    EXPECT_EQ(h.s.rc.disc_sticks[0], 0.1f);
    uint32_t started = h.s.rc.disc_started_ms;
    h.advance(100);
    h.line("RX,D");
    EXPECT_EQ(h.s.rc.disc_started_ms, started);
    EXPECT_EQ(h.count_records("DISC,ALRM,1"), 1);
}

// The nine values after "C" are taken by position. The sixth, 25, is queued as 25000; the seventh,
// 0, leaves no entry; the eighth is video_on_usb; the ninth is the delay, which is stored here and
// not queued.
TEST(VehicleConfig, QueuesTheGivenFieldsAndSetsTheDelay) {
    rc_harness h(1);
    h.line("RX,C,TRUE,FALSE,0.25,700,1.5,25,0,1,15");
    EXPECT_EQ(queued(h), (entries{{"control:outdoor", "TRUE"},
                                  {"control:flight_without_shell", "FALSE"},
                                  {"control:euler_angle_max", "0.25"},
                                  {"control:control_vz_max", "700"},
                                  {"control:control_yaw", "1.5"},
                                  {"control:altitude_max", "25000"},
                                  {"video:video_on_usb", "1"}}));
    EXPECT_EQ(h.s.rc.disc_delay_s, 15);
    EXPECT_EQ(h.s.rc.rc_video_on_usb, 1);
    EXPECT_EQ(h.s.rc.rc_config_pending, 1);
    EXPECT_EQ(h.records().size(), 1u);

    h.line("RX,C,FALSE,,,,,,,,3");  // until the queue has drained, further C lines are ignored
    EXPECT_EQ(queued(h).size(), 7u);
    EXPECT_EQ(h.s.rc.disc_delay_s, 15);
}

TEST(VehicleConfig, FirstGenerationHasNoVideoOnUsb) {
    rc_harness h(0);
    // The eighth value asks for video on USB and must be ignored. The two extra values at the end
    // show that the delay is read from the ninth place, not from the last one.
    h.line("RX,C,TRUE,FALSE,0.25,700,1.5,25,0,1,15,99,98");
    auto q = queued(h);
    ASSERT_EQ(q.size(), 6u);
    EXPECT_EQ(q.back(), (std::pair<std::string, std::string>{"control:altitude_max", "25000"}));
    EXPECT_EQ(h.s.rc.rc_video_on_usb, 0);
    EXPECT_EQ(h.s.rc.disc_delay_s, 15);
}

// Values from 1 to 1000 count as metres and are multiplied by 1000, while larger ones are taken as
// millimetres already: 1000 gives 1000000, but 1001 stays 1001. Empty, zero, negative and
// non-numeric values fall back to a limit set by the generation, 1000000 or 10000. Hexadecimal is
// accepted, so 0x10 is 16 and gives 16000, and a number too big for an int is held at 2147483647.
TEST(VehicleConfig, AltitudeLimitIsAlwaysQueuedInMillimetres) {
    struct row {
        int fw2;
        const char* value;
        const char* queued_mm;
    };
    const row rows[] = {
        {1, "", "1000000"}, {0, "", "10000"},     {1, "0", "1000000"},  {0, "-5", "10000"},
        {1, "1", "1000"},   {1, "1000", "1000000"}, {1, "1001", "1001"}, {1, "0x10", "16000"},
        {1, "abc", "1000000"}, {1, "99999999999", "2147483647"},
    };
    for (const auto& r : rows) {
        rc_harness h(r.fw2);
        h.line(std::string("RX,C,,,,,,") + r.value);
        EXPECT_EQ(queued(h), (entries{{"control:altitude_max", r.queued_mm}})) << r.fw2 << " " << r.value;
    }
}

TEST(VehicleConfig, EmptyFieldsSetTheirValuesToZero) {
    rc_harness h(1);
    // Both fields start non-zero so that the zeros checked below can come only from the command.
    h.s.rc.disc_delay_s = 9;
    h.s.rc.rc_video_on_usb = 1;
    h.line("RX,C,,,,,,,,,");
    EXPECT_EQ(queued(h), (entries{{"control:altitude_max", "1000000"}}));
    EXPECT_EQ(h.s.rc.disc_delay_s, 0);
    EXPECT_EQ(h.s.rc.rc_video_on_usb, 0);

    // With no fields at all, not even the altitude default is queued, yet the command still counts
    // as pending.
    rc_harness bare(1);
    bare.line("RX,C");
    EXPECT_TRUE(queued(bare).empty());
    EXPECT_EQ(bare.s.rc.rc_config_pending, 1);
}

TEST(VehicleConfig, AFullQueueDropsEntriesButTheCommandStillCounts) {
    rc_harness h(1);
    // 29 fillers leave room for two more entries, so of the three values sent the third, 0.25, is
    // lost.
    for (int i = 0; i < 29; i++) config_queue_push(h.s.at.queue, "filler", "1");
    h.line("RX,C,TRUE,FALSE,0.25");
    auto q = queued(h);
    ASSERT_EQ(q.size(), 31u);
    EXPECT_EQ(q[29].first, "control:outdoor");
    EXPECT_EQ(q[30].first, "control:flight_without_shell");
    EXPECT_EQ(h.s.rc.rc_config_pending, 1);
}

// The channel is counted in rc.video_channel and each step queues the new value, so four steps
// give 1, 2, 3 and then 0 again.
TEST(Video, ChannelStepsRoundFour) {
    rc_harness h(0);
    for (int i = 0; i < 4; i++) h.line("RX,V,Z");
    EXPECT_EQ(h.s.rc.video_channel, 0);
    EXPECT_EQ(queued(h), (entries{{"video:video_channel", "1"},
                                  {"video:video_channel", "2"},
                                  {"video:video_channel", "3"},
                                  {"video:video_channel", "0"}}));
}

// Starting needs all three conditions, and dropping any one of them queues nothing. Stopping needs
// just the second generation, so a recording can still be ended once USB video or storage has
// gone. In both cases the codec entry goes ahead of the userbox command.
TEST(Video, RecordingNeedsSecondGenerationUsbAndStorage) {
    struct row {
        int fw2, on_usb, storage;
        const char* line;
        entries expected;
    };
#if !PROGRAM_TETHER
    const std::string on = "1,20140720_170205";  // named after the local date and time
#else
    const std::string on = "1";
#endif
    const std::vector<row> rows = {
        {1, 1, 1, "RX,V,1", {{"video:video_codec", "130"}, {"userbox:userbox_cmd", on}}},
        {1, 0, 1, "RX,V,1", {}},
        {1, 1, 0, "RX,V,1", {}},
        {0, 1, 1, "RX,V,1", {}},
        {1, 0, 0, "RX,V,0", {{"video:video_codec", "129"}, {"userbox:userbox_cmd", "0"}}},
        {0, 1, 1, "RX,V,0", {}},
    };
    for (const auto& r : rows) {
        rc_harness h(r.fw2);
        h.s.rc.rc_video_on_usb = r.on_usb;
        h.s.navdata.storage_ready = r.storage;
        // struct tm counts years from 1900 and months from 0, so 114 and 6 stand for July 2014.
        // The single-digit minute and second check the zero padding in 170205.
        h.os.wall_time.tm_year = 114;
        h.os.wall_time.tm_mon = 6;
        h.os.wall_time.tm_mday = 20;
        h.os.wall_time.tm_hour = 17;
        h.os.wall_time.tm_min = 2;
        h.os.wall_time.tm_sec = 5;
        h.line(r.line);
        EXPECT_EQ(queued(h), r.expected) << r.fw2 << r.on_usb << r.storage << " " << r.line;
    }
}

}  // namespace
