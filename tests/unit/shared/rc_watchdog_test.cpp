// The link watchdog: the start byte to a silent bridge, the firmware's watchdog
// condition, and the loss of the bridge.
#include <gtest/gtest.h>

#include "at/compose.h"
#include "tests/unit/shared/rc_fixture.h"

namespace {

TEST(LinkWatchdog, CallsASilentBridgeWithTheStartByte) {
    rc_harness h;
    std::vector<uint32_t> calls;
    for (int i = 0; i < 12; i++) {  // passes 50 ms apart
        size_t before = h.tty_bytes().size();
        step_link_watchdog(h.s);
        if (h.tty_bytes().size() > before) calls.push_back(h.s.frame.now_ms);
        h.advance(50);
    }
    EXPECT_EQ(h.tty_bytes(), std::string(calls.size(), '\x02'));
    EXPECT_EQ(h.count_records("C_SC"), static_cast<int>(calls.size()));
    ASSERT_GE(calls.size(), 3u);
    for (size_t i = 1; i < calls.size(); i++) EXPECT_GT(calls[i] - calls[i - 1], 100u) << i;

    h.line("Bhello");  // heard: the calls stop, the watchdog rests in checking
    for (int i = 0; i < 6; i++) {
        step_link_watchdog(h.s);
        h.advance(50);
    }
    EXPECT_EQ(h.s.bridge.watchdog_state, watchdog_step::checking);
    EXPECT_EQ(h.tty_bytes(), std::string(calls.size(), '\x02'));
}

TEST(LinkWatchdog, DeclaresTheBridgeLostAfterMoreThanASecond) {
    struct row {
        uint32_t gap;
        bool lost;
    };
    for (auto r : {row{900, false}, row{1000, false}, row{1001, true}}) {
        rc_harness h;
        h.line("RX,2,100,0,0,0");
        step_link_watchdog(h.s);
        h.advance(r.gap);
        step_link_watchdog(h.s);
        EXPECT_EQ(h.s.bridge.rc_link, r.lost ? rc_link_state::lost : rc_link_state::up) << r.gap;
        EXPECT_EQ(h.has_record("LINK,-1"), r.lost) << r.gap;
        EXPECT_EQ(h.has_record("DISC,ALRM,2"), r.lost) << r.gap;
        EXPECT_EQ(failsafe_reason_of(h.s.rc), r.lost ? failsafe_reason::link_lost : failsafe_reason::none) << r.gap;
        if (r.lost) {  // the procedure starts in the same pass, before any other record
            auto records = h.records();
            ASSERT_GE(records.size(), 2u);
            EXPECT_EQ(records[records.size() - 2], "LINK,-1");
            EXPECT_EQ(records.back(), "DISC,ALRM,2");
        }
    }
}

// A bridge heard in the loop's first millisecond is stamped 1; at clock 0 that is no silence.
TEST(LinkWatchdog, ABridgeHeardAtClockZeroIsUp) {
    rc_harness h;
    h.s.frame.now_ms = 0;
    h.line("RX,1,0,0,0,0");
    step_link_watchdog(h.s);
    EXPECT_EQ(h.s.bridge.rc_link, rc_link_state::up);
    EXPECT_FALSE(h.has_record("LINK,-1"));
    h.advance(1002);  // more than a second after the stamp
    step_link_watchdog(h.s);
    EXPECT_EQ(h.s.bridge.rc_link, rc_link_state::lost);
}

TEST(LinkWatchdog, DataEvery900msKeepsTheLinkUp) {
    rc_harness h;
    for (int i = 0; i < 30; i++) {
        if (i % 9 == 0) h.line("RX,1,0,0,0,0");
        step_link_watchdog(h.s);
        h.advance(100);
    }
    EXPECT_EQ(h.s.bridge.rc_link, rc_link_state::up);
    EXPECT_FALSE(h.has_record("LINK,-1"));
}

TEST(LinkWatchdog, LossDuringARunningProcedureOnlyRecordsIt) {
    rc_harness h;
    h.line("RX,1,0,0,0,0");
    h.line("RX,D");
    h.advance(1500);
    step_link_watchdog(h.s);
    EXPECT_TRUE(h.has_record("LINK,-1"));
    EXPECT_EQ(h.count_records("DISC,ALRM,1"), 1);
}

TEST(LinkWatchdog, AnswersTheFirmwareWatchdogAndNumbersAfresh) {
    rc_harness h;
    h.line("Bhello");
    h.s.at.command_sequence = 41;
    h.s.at.handshake_state = handshake_step::confirmed;
    h.s.navdata.vehicle_state = firmware_watchdog_bit;
    step_link_watchdog(h.s);
    EXPECT_EQ(h.last_record(), "CWDG,RESET");
    EXPECT_EQ(h.take_commands(), "AT*COMWDG=42\r");
    EXPECT_EQ(h.s.at.handshake_state, handshake_step::hold);
    EXPECT_EQ(h.s.at.shared_deadline, h.s.frame.now_ms + 300);
    compose_command(h.s.at, "FTRIM=");
    EXPECT_EQ(h.take_commands(), "AT*FTRIM=1\r");

    h.s.navdata.vehicle_state = 0;  // cleared: back to checking, the handshake from its hold
    h.s.at.handshake_state = handshake_step::await_ack;
    h.advance(100);
    step_link_watchdog(h.s);
    EXPECT_EQ(h.s.bridge.watchdog_state, watchdog_step::checking);
    EXPECT_EQ(h.s.at.handshake_state, handshake_step::hold);
    EXPECT_EQ(h.count_records("CWDG,RESET"), 1);
}

TEST(LinkWatchdog, AStuckConditionRepeatsTheResetAndHoldsBackTheSilenceTest) {
    rc_harness h;
    h.line("RX,1,0,0,0,0");
    h.s.navdata.vehicle_state = firmware_watchdog_bit;
    std::vector<uint32_t> resets;
    for (int i = 0; i < 20; i++) {  // 2 s of bridge silence
        size_t before = h.records().size();
        step_link_watchdog(h.s);
        if (h.records().size() > before) resets.push_back(h.s.frame.now_ms);
        h.advance(100);
    }
    EXPECT_FALSE(h.has_record("LINK,-1"));
    ASSERT_GE(resets.size(), 5u);
    // 300 ms of waiting, then the pass that goes back to checking
    for (size_t i = 1; i < resets.size(); i++) EXPECT_EQ(resets[i] - resets[i - 1], 400u);
    h.s.navdata.vehicle_state = 0;
    step_link_watchdog(h.s);  // leaves its wait
    step_link_watchdog(h.s);
    EXPECT_TRUE(h.has_record("LINK,-1"));
}

TEST(LinkWatchdog, StillAnswersTheFirmwareAfterTheLinkIsLost) {
    rc_harness h;
    h.line("RX,0,0,0,0,0");
    h.advance(2000);
    step_link_watchdog(h.s);
    ASSERT_EQ(h.s.bridge.rc_link, rc_link_state::lost);
    size_t records = h.records().size();
    h.advance(2000);
    step_link_watchdog(h.s);
    EXPECT_EQ(h.records().size(), records);  // nothing more for the bridge
    h.s.navdata.vehicle_state = firmware_watchdog_bit;
    step_link_watchdog(h.s);
    EXPECT_EQ(h.last_record(), "CWDG,RESET");
}

}  // namespace
