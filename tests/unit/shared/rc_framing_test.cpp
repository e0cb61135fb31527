// Line framing of the RC bridge's input and the status frame sent back to it.
#include <gtest/gtest.h>

#include "tests/unit/shared/rc_fixture.h"

namespace {

// Free-text lines (B, H, M) are recorded as they come, so the records show what the
// framing cut out of each read.
TEST(LineFraming, CutsReadsIntoLines) {
    struct row {
        std::string read;
        std::vector<std::string> lines;
    };
    const std::vector<row> rows = {
        {"Bhello\n", {"Bhello"}},
        {"Bhello\r\n", {"Bhello"}},                    // CR ends the line, LF is the excluded byte
        {"Babcde", {"Babcd"}},                         // no line feed: the last byte is lost
        {"Babc\n", {"Babc"}},                          // 4 bytes: a line
        {"Bab\n", {}},                                 // 3 bytes: noise
        {"Bab\rBcdef\n", {"Bcdef"}},                   // short line skipped, the next one taken
        {" \t  Bspace inside \n", {"Bspace inside "}},  // leading blanks skipped, inner ones kept
        {"Bone\x01Htwo\x1fMthree\n", {"Bone", "Htwo", "Mthree"}},  // any control byte ends a line
        {"B\x7f\x80\xff!\n", {"B\x7f\x80\xff!"}},      // bytes from 0x20 up belong to the line
        {"B%d%s%n%x\n", {"B%d%s%n%x"}},                // data, never a format
        {"Xother\n", {}},
        {"bsmall\n", {}},
        {"\r\r\r\n", {}},
    };
    for (const auto& r : rows) {
        rc_harness h;
        h.read(r.read);
        auto records = h.records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.front(), "LINK,1") << r.read;
        std::vector<std::string> lines(records.begin() + 1, records.end());
        EXPECT_EQ(lines, r.lines) << r.read;
    }
}

TEST(LineFraming, AnOverlongLineArrivesInPiecesEachFramedOnItsOwn) {
    rc_harness h;
    std::string first = "B" + std::string(511, 'x');  // a full 512-byte read without line end
    h.read(first);
    h.read("Btail of it\n");
    auto records = h.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], first.substr(0, log_line_text_max));  // the log keeps 128 bytes
    EXPECT_EQ(records[2], "Btail of it");
}

TEST(LineFraming, RxLinesGoToTheCommandHandler) {
    for (std::string read : {"RX,1,0,0,0,0\n", "RX,1,0,0,0,0\r\n", "  RX,1,0,0,0,0\n"}) {
        rc_harness h;
        h.read(read);
        EXPECT_EQ(h.s.rc.rc_mode, flight_mode::hover) << read;
        EXPECT_TRUE(h.has_record("FMOD,1")) << read;
    }
    rc_harness h;
    h.read("RX,1,0,0,0,");  // cut by the lost last byte: RX,1,0,0,0 has five fields
    EXPECT_EQ(h.s.rc.rc_mode, flight_mode::none);
}

TEST(LineFraming, OnlyReadsOfTwoBytesOrMoreAreSignsOfLife) {
    rc_harness h;
    h.read("\n");
    step_rc_receive(h.s);  // nothing there: the read fails with EAGAIN
    EXPECT_EQ(h.s.bridge.rc_last_ms, 0u);
    EXPECT_EQ(h.s.bridge.bridge_hung_up, 0);
    EXPECT_EQ(h.s.bridge.rc_link, rc_link_state::never_heard);
    EXPECT_TRUE(h.records().empty());

    h.read("\r\n");  // no line, but the bridge is talking
    EXPECT_EQ(h.s.bridge.rc_link, rc_link_state::up);
    EXPECT_EQ(h.s.bridge.rc_last_ms, h.s.frame.now_ms);
    h.advance(300);
    h.line("Bnext");
    EXPECT_EQ(h.s.bridge.rc_last_ms, h.s.frame.now_ms);
    EXPECT_EQ(h.count_records("LINK,1"), 1);
}

TEST(LineFraming, ALostLinkIgnoresTheBridgeForGood) {
    rc_harness h;
    h.line("RX,1,0,0,0,0");
    uint32_t last = h.s.bridge.rc_last_ms;
    h.s.bridge.rc_link = rc_link_state::lost;
    h.advance(50);
    h.line("RX,2,0,0,0,0");
    h.line("Bstill there");
    EXPECT_EQ(h.s.rc.rc_mode, flight_mode::hover);
    EXPECT_EQ(h.s.bridge.rc_last_ms, last);
    EXPECT_FALSE(h.has_record("Bstill there"));
}

TEST(LineFraming, TheFirstReadAtClockZeroStillCounts) {
    rc_harness h;
    h.s.frame.now_ms = 0;
    h.line("Bhello");
    EXPECT_NE(h.s.bridge.rc_last_ms, 0u);  // 0 would mean "never heard" to the watchdog
    h.line("Bagain");
    EXPECT_EQ(h.count_records("LINK,1"), 1);
}

TEST(StatusFrame, SendsStateBatteryEventAndFixLeastSignificantFirst) {
    rc_harness h;
    h.line("Bhi");
    h.line("Bhello");
    h.s.navdata.vehicle_state = 0x4D1;
    h.s.navdata.battery_level = 73;
#if !PROGRAM_TETHER
    h.s.bridge.pending_event = status_event::first_fix;
    h.s.gps.fix_level = 3;
    const std::string expected = "$D1040000490203*\n";
#else
    const std::string expected = "$D1040000490000*\n";  // tether has no events and no fix
#endif
    step_status_frame(h.s);
    EXPECT_EQ(h.tty_bytes(), expected);
    EXPECT_EQ(h.tty_bytes().size(), 17u);
    auto writes = h.os.calls_starting("write 4 ");
    EXPECT_EQ(writes.size(), 1u);  // one write call
#if !PROGRAM_TETHER
    EXPECT_EQ(h.s.bridge.pending_event, status_event::none);
#endif
    h.s.navdata.vehicle_state = 0xC0000040;
    h.s.navdata.battery_level = 0x1FF;  // low 8 bits only
    h.advance(500);
    step_status_frame(h.s);
#if !PROGRAM_TETHER
    EXPECT_EQ(h.tty_bytes(), expected + "$400000C0FF0003*\n");
#else
    EXPECT_EQ(h.tty_bytes(), expected + "$400000C0FF0000*\n");
#endif
}

TEST(StatusFrame, GoesOutEvery500msOnlyWhileTheLinkIsUp) {
    rc_harness h;
    step_status_frame(h.s);
    EXPECT_TRUE(h.tty_bytes().empty());  // never heard: no frames
    h.line("Bhello");
    h.advance(100);
    int frames = 0;
    for (int i = 0; i < 21; i++) {  // 2 s in passes of 100 ms
        size_t before = h.tty_bytes().size();
        step_status_frame(h.s);
        frames += h.tty_bytes().size() > before;
        if (i == 0) {
            EXPECT_EQ(frames, 1);  // the first pass after LINK,1
        }
        h.advance(100);
    }
    EXPECT_EQ(frames, 5);  // at 0, 500, 1000, 1500, 2000 ms
    h.s.bridge.rc_link = rc_link_state::lost;
    h.advance(1000);
    size_t before = h.tty_bytes().size();
    step_status_frame(h.s);
    EXPECT_EQ(h.tty_bytes().size(), before);
}

TEST(StatusFrame, KeepsItsPeriodAcrossTheClockWrap) {
    rc_harness h;
    h.s.frame.now_ms = 0xFFFFFF00u;
    h.line("Bhello");
    step_status_frame(h.s);
    h.advance(500);  // now past the wrap
    step_status_frame(h.s);
    h.advance(100);
    step_status_frame(h.s);
    EXPECT_EQ(h.tty_bytes().size(), 2u * status_frame_length);
}

}  // namespace
