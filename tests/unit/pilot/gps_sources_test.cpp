// Grading, the choice of the position source, the fix level, the position sample and
// the flight firmware's GPS option as a source.
#include <gtest/gtest.h>

#include <cmath>

#include "gps/firmware_gps.h"
#include "gps/nmea.h"
#include "gps/position_source.h"
#include "programs/loop.h"
#include "tests/unit/pilot/gps_test_support.h"

namespace {

// Drives GPS samples from the firmware option and from NMEA lines into a pilot state whose clock
// the tests set by hand, then checks the grading, the chosen source and the resulting position
// sample. The fixture's sample helpers set the clock and feed one sample, while its pass helper
// runs one selection over what the samples left behind. A source therefore has to be fed before
// the pass that should see it, and a position needs another sample and pass after the choice. The
// FirmwareGps tests skip the selection and check decoding and sample spacing on a harness of their
// own.
struct sources : ::testing::Test {
    gps_harness h;
    gps_state& gps = h.s.gps;
    // Raised before each use and never reset within a test, so no two firmware samples share a
    // stamp and none is skipped as a repeat. The first sample carries 1100.
    uint32_t stamp = 1000;

    // One firmware GPS sample at now_ms, with a fresh time stamp.
    void firmware(uint32_t now_ms, gps_option_fields f = {}) {
        h.at(now_ms);
        // Overwrites any time_stamp the caller put in f.
        f.time_stamp = stamp += 100;
        auto option = gps_option(f);
        firmware_gps_sample(h.s.gps, h.s.bridge, h.s.log, h.s.frame.now_ms, option);
    }
    void nmea(uint32_t now_ms, const std::string& line = gga_example) {
        h.at(now_ms);
        h.nmea(line.c_str());
    }
    void pass(uint32_t now_ms) {
        h.at(now_ms);
        select_position_source(h.s.gps, h.s.bridge, h.s.log, h.s.geo, {0.0, 0.0}, h.s.frame.now_ms);
    }
};

TEST_F(sources, GradingNeedsAFirstFixBeforeItRaisesTheLevel) {
    struct row {
        const char* name;
        int quality, satellites;
        double hdop;
        bool first_fix;  // the first sample records TTFF
        // Level expected from the second grading, once a first fix time is set.
        int later_level;
    };
    // The rows bracket two hdop limits: a first fix is recorded at 1.0 but not at 3.0, while a
    // later sample still gains level at 3.9 but not at 4.0.
    const row rows[] = {
        {"good", 1, 8, 1.0, true, 2},
        {"quality 2", 2, 5, 3.9, false, 3},  // hdop 3.9: no first fix yet
        {"4 satellites", 1, 4, 1.0, false, 1},
        {"quality 0", 0, 9, 1.0, false, 1},
        {"negative quality", -1, 9, 1.0, false, 1},
        {"hdop 3.0 is no first fix", 1, 8, 3.0, false, 2},
        {"hdop 4.0 never good", 1, 8, 4.0, false, 1},
    };
    for (const auto& r : rows) {
        // A new state for each row keeps the TTFF record and pending event of one row from
        // satisfying the next.
        gps_harness fresh;
        position_source& src = fresh.s.gps.nmea_source;
        src.quality = r.quality;
        src.satellites = r.satellites;
        src.hdop = r.hdop;
        src.level = 1;
        // TTFF is written in whole seconds. 2499 ms lies just below the half second and gives 2.
        fresh.at(2499);
        grade_sample(fresh.s.gps, fresh.s.bridge, fresh.s.log, fresh.s.frame.now_ms, src);
        // Even the good row stays at level 1 here: the sample that records the first fix does not
        // raise the level itself.
        EXPECT_EQ(src.level, 1) << r.name;
        EXPECT_EQ(src.first_fix_ms != 0, r.first_fix) << r.name;
        EXPECT_EQ(fresh.has_record("NMEA,TTFF,2"), r.first_fix) << r.name;
        EXPECT_EQ(fresh.s.bridge.pending_event, r.first_fix ? status_event::first_fix : status_event::none) << r.name;
        if (!r.first_fix) src.first_fix_ms = 1;  // as if an earlier sample had the fix
        src.level = 1;
        grade_sample(fresh.s.gps, fresh.s.bridge, fresh.s.log, fresh.s.frame.now_ms, src);
        EXPECT_EQ(src.level, r.later_level) << r.name;
    }
}

TEST_F(sources, TimeToFirstFixIsRecordedOncePerSourceWithItsName) {
    position_source other{};
    for (position_source* src : {&gps.nmea_source, &gps.firmware_source, &other}) {
        src->quality = 1;
        src->satellites = 8;
        src->hdop = 1.0;
    }
    h.s.bridge.pending_event = status_event::arriving;  // an earlier event is kept
    h.at(12345);
    grade_sample(h.s.gps, h.s.bridge, h.s.log, h.s.frame.now_ms, gps.firmware_source);
    grade_sample(h.s.gps, h.s.bridge, h.s.log, h.s.frame.now_ms, gps.firmware_source);
    // The clock may go back here because each source keeps its own first fix time. 500 ms rounds
    // up to 1 second, where 12345 ms gave 12.
    h.at(500);
    grade_sample(h.s.gps, h.s.bridge, h.s.log, h.s.frame.now_ms, gps.nmea_source);
    grade_sample(h.s.gps, h.s.bridge, h.s.log, h.s.frame.now_ms, other);
    EXPECT_EQ(h.records(), (std::vector<std::string>{"FLRC,TTFF,12", "NMEA,TTFF,1", "????,TTFF,1"}));
    EXPECT_EQ(h.s.bridge.pending_event, status_event::arriving);
    EXPECT_EQ(gps.firmware_source.first_fix_ms, 12345u);
}

// A good firmware fix: TTFF, then level 2 from the second sample; the source becomes
// current in the pass after it, and its third sample is the first position taken over.
TEST_F(sources, FirmwareSourceBecomesCurrentAfterItsSecondGoodSample) {
    firmware(1000);
    EXPECT_EQ(h.records(),
              (std::vector<std::string>{"FLRC,TTFF,1", "FLRC,1,000001.100,8,1.0,48.1173000,11.5166666,545.4"}));
    EXPECT_EQ(h.s.bridge.pending_event, status_event::first_fix);
    pass(1100);
    EXPECT_EQ(gps.fix_level, 1);
    EXPECT_EQ(gps.current_source, source_choice::none);
    firmware(1300);
    EXPECT_EQ(gps.firmware_source.level, 2);
    EXPECT_EQ(h.records().back(), "FLRC,2,000001.200,8,1.0,48.1173000,11.5166666,545.4");
    pass(1400);
    EXPECT_EQ(gps.current_source, source_choice::firmware);
    EXPECT_EQ(gps.nmea_in_use, 0);
    // The pass that picks a source takes no position from it, so the fix level stays at 1 and the
    // sample time at 0 until a newer sample arrives.
    EXPECT_EQ(gps.fix_level, 1);
    EXPECT_EQ(gps.position_sample.sample_time, 0u);
    firmware(1600);
    pass(1700);
    EXPECT_EQ(gps.fix_level, 2);
    // The sample time is the clock of the pass (1700), not the arrival of the sample (1600). The
    // time of day comes from the source: 1000 plus three steps of 100.
    EXPECT_EQ(gps.position_sample.sample_time, 1700u);
    EXPECT_EQ(gps.position_sample.time_of_day, 1300);
    EXPECT_EQ(gps.position_sample.position.y, 48.1173);
}

TEST_F(sources, NmeaWithoutAFixNeverBecomesCurrent) {
    // Field 6 is the fix quality. with_field also corrects the checksum, so the sentence differs
    // from the good example only in having no fix.
    std::string no_fix = with_field(gga_example, 6, "0");
    for (uint32_t t = 1000; t < 20000; t += 1000) {
        nmea(t, no_fix);
        pass(t + 50);
        EXPECT_EQ(gps.nmea_source.level, 1);
        EXPECT_EQ(gps.fix_level, 1);
        EXPECT_EQ(gps.current_source, source_choice::none);
    }
    EXPECT_EQ(h.s.bridge.pending_event, status_event::position_data);  // position data became present
    EXPECT_EQ(gps.position_sample.sample_time, 0u);
}

TEST_F(sources, NmeaWinsWhenBothQualifyInTheSamePass) {
    // With first fix times preset, one good sample is enough to reach level 2, and both sources
    // can qualify before the same pass.
    gps.nmea_source.first_fix_ms = 1;
    gps.firmware_source.first_fix_ms = 1;
    firmware(1000);
    nmea(1000);
    EXPECT_EQ(gps.nmea_source.level, 2);
    EXPECT_EQ(gps.firmware_source.level, 2);
    pass(1050);
    EXPECT_EQ(gps.current_source, source_choice::nmea);
    EXPECT_EQ(gps.nmea_in_use, 1);
    // The choice clears the sample counts of both sources, so samples that arrived before it are
    // not taken over as positions.
    EXPECT_EQ(gps.nmea_source.new_samples, 0);
    EXPECT_EQ(gps.firmware_source.new_samples, 0);
    // While NMEA is in use the firmware option is left to the client rewrite.
    firmware(1300);
    EXPECT_EQ(gps.firmware_source.new_samples, 0);
}

// The current source keeps its place until it has been silent for 5000 ms.
TEST_F(sources, CurrentSourceIsDroppedAfter5000MsOfSilence) {
    gps.nmea_source.first_fix_ms = 1;
    gps.firmware_source.first_fix_ms = 1;
    firmware(1000);
    pass(1050);
    ASSERT_EQ(gps.current_source, source_choice::firmware);
    // The last firmware sample of this test: the silence is counted from 1300, not from the passes
    // that follow.
    firmware(1300);
    pass(1350);
    ASSERT_EQ(gps.fix_level, 2);
    // The last pass of the loop runs at 6201, 4901 ms after the firmware sample and so still
    // inside the limit.
    for (uint32_t t = 1400; t <= 6200; t += 400) {
        nmea(t);  // a good NMEA stream does not displace the current source
        pass(t + 1);
    }
    EXPECT_EQ(gps.current_source, source_choice::firmware);
    EXPECT_GT(gps.nmea_source.new_samples, 0);
    pass(1300 + 4999);
    EXPECT_EQ(gps.current_source, source_choice::firmware);
    pass(1300 + 5000);
    EXPECT_EQ(gps.current_source, source_choice::none);
    EXPECT_EQ(gps.fix_level, 2);  // kept in the pass that drops the source
    // Dropping and choosing take separate passes. NMEA, last heard at 6200, is picked only now,
    // and the fix level returns to 1 until its next sample.
    pass(1300 + 5001);
    EXPECT_EQ(gps.current_source, source_choice::nmea);
    EXPECT_EQ(gps.nmea_in_use, 1);
    EXPECT_EQ(gps.fix_level, 1);
}

TEST_F(sources, SilenceIsMeasuredAcrossTheClockWrap) {
    gps.firmware_source.first_fix_ms = 1;
    // 256 ms before the 32-bit clock wraps. The passes below run at 4743 and 4744 after the wrap,
    // so only an unsigned difference yields 4999 and 5000.
    firmware(0xFFFFFF00u);
    pass(0xFFFFFF10u);
    ASSERT_EQ(gps.current_source, source_choice::firmware);
    pass(0xFFFFFF00u + 4999u);
    EXPECT_EQ(gps.current_source, source_choice::firmware);
    pass(0xFFFFFF00u + 5000u);
    EXPECT_EQ(gps.current_source, source_choice::none);
}

TEST_F(sources, NmeaInUseEndsWithTheNmeaSource) {
    gps.nmea_source.first_fix_ms = 1;
    nmea(1000);
    pass(1001);
    ASSERT_EQ(gps.nmea_in_use, 1);
    pass(6000);
    EXPECT_EQ(gps.current_source, source_choice::none);
    // The flag has to fall together with the source, because firmware samples are not taken while
    // it is set.
    EXPECT_EQ(gps.nmea_in_use, 0);
}

TEST_F(sources, FixLevelIsZeroWithoutDataAndFallsBackWhenDataEnds) {
    pass(100);
    EXPECT_EQ(gps.fix_level, 0);
    EXPECT_EQ(h.s.bridge.pending_event, status_event::none);
    // An hdop of 9.0 is too poor for a fix, yet the data counts as present and gives level 1.
    firmware(1000, {.hdop = 9.0});
    pass(1100);
    EXPECT_EQ(gps.fix_level, 1);
    EXPECT_EQ(h.s.bridge.pending_event, status_event::position_data);
    auto absent = gps_option({.data_present = 0});
    // The clock still stands at 1100, so absent data clears the level at once, without waiting for
    // the 5000 ms of silence.
    firmware_gps_sample(h.s.gps, h.s.bridge, h.s.log, h.s.frame.now_ms, absent);
    EXPECT_EQ(gps.firmware_source.level, 0);
    pass(1200);
    EXPECT_EQ(gps.fix_level, 0);
}

TEST_F(sources, PositionSampleIsConvertedToTheLocalFrame) {
    gps.firmware_source.first_fix_ms = 1;
    // Points hold longitude in x and latitude in y.
    h.s.geo.local_origin = {11.5, 48.1};
    firmware(1000);
    pass(1001);
    firmware(1300);
    pass(1301);
    // A reference, so the checks further down see what later passes write.
    const position_sample_record& p = gps.position_sample;
    // EXPECT_EQ compares doubles exactly, so the expected value repeats the arithmetic step by
    // step; regrouping it could fail on rounding. The result is about 1549.3 east and 1918.7
    // north.
    EXPECT_EQ(p.local_position.x, (11.5166666 - 11.5) * 92958.0);
    EXPECT_EQ(p.local_position.y, (48.1173 - 48.1) * 110908.0);
    EXPECT_EQ(p.takeoff_distance, 0.0);  // no take-off point

    point_fill(h.s.geo.takeoff_point, vec2{11.5, 48.1});
    firmware(1600);
    pass(1601);
    double east = (11.5 - 11.5166666) * 92958.0, north = (48.1 - 48.1173) * 110908.0;
    EXPECT_EQ(p.takeoff_distance, std::sqrt(east * east + north * north));
    // Clearing the flags unsets the point. The distance then goes back to 0 with the next sample
    // instead of keeping its last value.
    h.s.geo.takeoff_point.flags = 0;
    firmware(1900);
    pass(1901);
    EXPECT_EQ(p.takeoff_distance, 0.0);
}

TEST_F(sources, WithoutAnOriginTheLocalPositionIsDegreesTimesTheScale) {
    gps.nmea_source.first_fix_ms = 1;
    nmea(1000);
    pass(1001);
    nmea(1300);
    pass(1301);
    // NMEA degrees are whole units of 1e-7, cut off rather than rounded: 11 degrees 31 minutes is
    // 11.51666666..., which becomes 115166666.
    EXPECT_EQ(gps.position_sample.local_position.x, 115166666 * 1e-7 * 92958.0);
    EXPECT_EQ(gps.position_sample.local_position.y, 481173000 * 1e-7 * 110908.0);
    // 12:35:19 in milliseconds: (12 * 3600 + 35 * 60 + 19) * 1000.
    EXPECT_EQ(gps.position_sample.time_of_day, 45319000);
}

TEST_F(sources, EveryLoopPassRunsTheSelection) {
    gps.nmea_source.first_fix_ms = 1;
    nmea(1000);
    // No pass() here: the loop's own timed steps must run the selection.
    loop_timed_steps(h.s);
    EXPECT_EQ(gps.current_source, source_choice::nmea);
    EXPECT_EQ(gps.nmea_in_use, 1);
}

TEST(FirmwareGps, OptionFieldsAreDecodedAndGraded) {
    struct row {
        uint32_t fix_status;
        int quality;
    };
    // Both ends of each range: 0 is no fix, 1 to 6 give quality 1, and 7 upwards gives 2. The
    // largest value would be negative if read as signed.
    for (row r : {row{0, 0}, row{1, 1}, row{6, 1}, row{7, 2}, row{0xFFFFFFFFu, 2}}) {
        gps_harness h;
        h.at(4321);
        auto option = gps_option({.latitude = -33.8688, .longitude = 151.2093, .altitude = -12.25, .hdop = 0.75,
                                  .fix_status = r.fix_status, .time_stamp = 86399999, .satellites = 11},
                                 480);
        firmware_gps_sample(h.s.gps, h.s.bridge, h.s.log, h.s.frame.now_ms, option);
        const position_source& src = h.s.gps.firmware_source;
        EXPECT_EQ(src.quality, r.quality) << r.fix_status;
        EXPECT_EQ(src.level, 1);
        EXPECT_EQ(src.satellites, 11);
        EXPECT_EQ(src.time_of_day, 86399999);
        EXPECT_EQ(src.hdop, 0.75);
        EXPECT_EQ(src.position.x, 151.2093);
        EXPECT_EQ(src.position.y, -33.8688);
        EXPECT_EQ(src.gps_altitude, -12.25);
        EXPECT_EQ(src.updated_ms, 4321u);
        EXPECT_EQ(src.new_samples, 1);
        // The record rounds to one decimal while the source keeps full values. 0.75 and -12.25 are
        // exact ties and go to the even digit, 0.8 and -12.2.
        EXPECT_EQ(h.records().back(), "FLRC,1,235959.999,11,0.8,-33.8688000,151.2093000,-12.2");
    }
}

TEST(FirmwareGps, RepeatedStampsAndSamplesCloserThan200MsAreSkipped) {
    gps_harness h;
    // Returns the running count, which no selection pass clears here, so an unchanged number means
    // the sample was skipped.
    auto feed = [&](uint32_t now, uint32_t stamp) {
        h.at(now);
        auto option = gps_option({.time_stamp = stamp});
        firmware_gps_sample(h.s.gps, h.s.bridge, h.s.log, h.s.frame.now_ms, option);
        return h.s.gps.firmware_source.new_samples;
    };
    EXPECT_EQ(feed(1000, 5000), 1);
    EXPECT_EQ(feed(1100, 5000), 1);  // same stamp: no new sample
    EXPECT_EQ(feed(1150, 5150), 1);  // 150 ms after the last sample
    EXPECT_EQ(feed(1199, 5150), 1);  // 199 ms
    EXPECT_EQ(feed(1200, 5150), 2);  // 200 ms: the skipped stamp is taken now
    EXPECT_EQ(feed(1500, 5150), 2);
    EXPECT_EQ(h.records(), (std::vector<std::string>{"FLRC,TTFF,1", "FLRC,1,000005.000,8,1.0,48.1173000,11.5166666,545.4",
                                                     "FLRC,2,000005.150,8,1.0,48.1173000,11.5166666,545.4"}));
}

// A stamp of 0 equals the zeroed record: the very first sample must differ from it.
TEST(FirmwareGps, StampZeroAtStartIsNoNewSample) {
    gps_harness h;
    // Far enough from 0 that the 200 ms spacing cannot be what holds the sample back; only the
    // equal stamp can.
    h.at(1000);
    auto option = gps_option({.time_stamp = 0});
    firmware_gps_sample(h.s.gps, h.s.bridge, h.s.log, h.s.frame.now_ms, option);
    EXPECT_EQ(h.s.gps.firmware_source.new_samples, 0);
}

TEST(FirmwareGps, DataAbsentOrShortOptionsTakeNoSample) {
    for (int32_t present : {0, -1}) {
        gps_harness h;
        // Preset so that the fall to 0 is visible.
        h.s.gps.firmware_source.level = 2;
        auto option = gps_option({.data_present = present});
        firmware_gps_sample(h.s.gps, h.s.bridge, h.s.log, h.s.frame.now_ms, option);
        EXPECT_EQ(h.s.gps.firmware_source.level, 0) << present;
        EXPECT_EQ(h.s.gps.firmware_source.new_samples, 0);
        EXPECT_TRUE(h.records().empty());
    }
    gps_harness h;
    auto option = gps_option({});
    // data_present occupies bytes 196 to 199, so 199 bytes cut off its last byte and the option is
    // one byte too short to be read.
    firmware_gps_sample(h.s.gps, h.s.bridge, h.s.log, h.s.frame.now_ms, std::span<const uint8_t>(option).first(199));
    EXPECT_EQ(h.s.gps.firmware_source.new_samples, 0);
    EXPECT_EQ(h.s.gps.firmware_source.level, 0);
}

TEST(FirmwareGps, TimeStringKeepsHoursPast24) {
    char text[32];
    time_string(text, 45319000);
    EXPECT_STREQ(text, "123519.000");
    // One millisecond short of 30 hours: the hours are not reduced modulo 24.
    time_string(text, 107999999);
    EXPECT_STREQ(text, "295959.999");
    time_string(text, 0);
    EXPECT_STREQ(text, "000000.000");
}

}  // namespace
