// NMEA decoding: time and angle fields, the GGA parser's fix record, GGA into the NMEA
// source, the raw line records, and the one-time clock setting from RMC.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "gps/gga.h"
#include "gps/nmea.h"
#include "gps/nmea_fields.h"
#include "gps/nmea_sentence.h"
#include "tests/unit/pilot/gps_test_support.h"

namespace {

// The result is milliseconds since midnight, with -1 for a refused text: 123519 is 12 * 3600 + 35
// * 60 + 19 = 45319 s, so 45319000. Fraction digits count as hundreds, tens and ones of a
// millisecond, so .12 adds 120, not 12.
TEST(NmeaTime, SixDigitsWithLimitsAndUpToThreeFractionDigits) {
    struct row {
        const char* text;
        int ms;
    };
    // The limits apply to the tens digits, which is why 295959 passes as 107999 s. A caller must
    // therefore not assume that an accepted time lies below 86400000, the length of a day.
    const row rows[] = {
        {"123519", 45319000},
        {"000000", 0},
        {"235959.600", 86399600},
        {"295959", 107999000},  // hours up to 29 pass
        {"323519", -1},         // hour tens digit 3
        {"126019", -1},         // minute tens digit 6
        {"123560", -1},         // second tens digit 6
        {"12351", -1},          // too short
        {"12a519", -1},
        {"", -1},
        {"123519.1", 45319100},
        {"123519.12", 45319120},
        {"123519.1234", 45319123},  // further digits ignored
        {"123519.1x9", 45319100},   // stops at the first non-digit
        {"123519.", 45319000},
        {"123519xyz", 45319000},  // after six digits without '.', the rest is ignored
    };
    for (const auto& r : rows) EXPECT_EQ(parse_nmea_time(r.text), r.ms) << r.text;
}

// Angles are integers in units of 1e-7 degree. 4807.038 is 48 degrees and 7.038 minutes; 7.038 /
// 60 = 0.1173, which gives 481173000. The sign is not part of this field, since the hemisphere
// letter is a field of its own, so -1 is free to mean refused.
TEST(NmeaAngle, DegreesAndMinutesExpandedDigitByDigit) {
    struct row {
        const char* text;
        int angle;
    };
    // The rows around 180 degrees guard the integer range as well as the meaning: 180 degrees is
    // 1800000000 and fits a 32-bit int, while 430 degrees would be 4300000000 and does not.
    // Wrapped to 32 bits that would be 5032704, about half a degree, which a later range check
    // could not tell from a real position.
    const row rows[] = {
        {"4807.038", 481173000},
        {"01131.000", 115166666},  // truncated, not rounded
        {"4807", -1},              // no point
        {"", -1},
        {"0000.0000", 0},
        {"0059.9999999", 9999999},
        {"0059.99999999", 9999999},  // minute digits past the seventh are ignored
        {"17959.9999999", 1799999999},
        {"18000.0", 1800000000},
        {"18000.00001", 1800000001},    // the caller limits longitude to 180 degrees
        {"18100.0", -1},                // beyond 180 degrees
        {"21400.0", -1},
        {"9500.0000", 950000000},       // a latitude too far for the caller, a longitude in range
        {"43000.0000", -1},
        {"4860.000", -1},               // minutes of 60
        {".5", -1},                     // no degree digits
        {"4807.", 481166666},
        {"6553612.5", -1},              // too many digits for degrees and minutes
        {"48a7.038", -1},               // digits only
        {"4807.0-8", -1},
        {"+4807.038", -1},
        {"4807.03.8", -1},
    };
    for (const auto& r : rows) EXPECT_EQ(parse_nmea_angle(r.text), r.angle) << r.text;
}

// The parser alone: a sentence either gives this fix record or is refused (null).
TEST(GgaParse, SentencesIntoFixRecords) {
    // In field order: time of day in ms, quality, satellites, hdop, latitude and longitude in 1e-7
    // degree, altitude. The rows below that expect a fix either edit a copy of this record or
    // spell out one with a zero position.
    const gga_fix example = {45319000, 1, 8, 0.9, 481173000, 115166666, 545.4};
    // Takes the record by copy and returns it, so an edit in one row cannot leak into the next. A
    // row thus names just the fields in which its fix differs from the example.
    auto changed = [&](auto edit) {
        gga_fix f = example;
        edit(f);
        return f;
    };
    struct row {
        std::string name;
        std::string line;
        // Empty means that gga_parse must refuse the sentence. This differs from a sentence
        // without a fix, which is accepted and gives a record with quality 0 or below and zeros
        // for the position.
        std::optional<gga_fix> fix;
    };
    // Whether the position is read depends on the quality: at 0 or below, fields such as a
    // latitude of 4807 without a point are skipped, while the same text in a sentence with a fix
    // is a refusal. Time, satellites and hdop are still filled in when there is no fix.
    const std::vector<row> rows = {
        {"the example", gga_example, example},
        {"south and west", with_field(with_field(gga_example, 3, "S"), 5, "W"),
         changed([](gga_fix& f) { f.latitude = -f.latitude, f.longitude = -f.longitude; })},
        {"time with a fraction", with_field(gga_example, 1, "123519.250"),
         changed([](gga_fix& f) { f.time_of_day += 250; })},
        {"quality 2, 12 satellites", with_field(with_field(gga_example, 6, "2"), 7, "12"),
         changed([](gga_fix& f) { f.quality = 2, f.satellites = 12; })},
        {"no fix: position and altitude are zeros", with_field(gga_example, 6, "0"),
         gga_fix{45319000, 0, 8, 0.9, 0, 0, 0.0}},
        {"no fix: bad position fields are not read",
         with_field(with_field(with_field(with_field(gga_example, 6, "0"), 2, "4807"), 3, "X"), 9, "?"),
         gga_fix{45319000, 0, 8, 0.9, 0, 0, 0.0}},
        {"negative quality counts as no fix", with_field(with_field(gga_example, 6, "-1"), 2, ""),
         gga_fix{45319000, -1, 8, 0.9, 0, 0, 0.0}},
        {"empty quality reads as 0", with_field(gga_example, 6, ""), gga_fix{45319000, 0, 8, 0.9, 0, 0, 0.0}},
        {"latitude 90 exactly", with_field(gga_example, 2, "9000.0000"),
         changed([](gga_fix& f) { f.latitude = 900000000; })},
        {"longitude 180 exactly", with_field(gga_example, 4, "18000.0000"),
         changed([](gga_fix& f) { f.longitude = 1800000000; })},
        {"latitude beyond 90", with_field(gga_example, 2, "9000.0001"), std::nullopt},
        {"longitude beyond 180", with_field(gga_example, 4, "18000.00001"), std::nullopt},
        {"hemisphere letter wrong", with_field(gga_example, 5, "N"), std::nullopt},
        {"bad time", with_field(gga_example, 1, "323519"), std::nullopt},
        {"quality not whole", with_field(gga_example, 6, "1x"), std::nullopt},
        {"satellites not whole", with_field(gga_example, 7, "08 "), std::nullopt},
        {"hdop not whole", with_field(gga_example, 8, "0.9a"), std::nullopt},
        {"altitude not whole", with_field(gga_example, 9, "545.4M"), std::nullopt},
        {"14 fields", with_checksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,*47"),
         std::nullopt},
    };
    for (const auto& r : rows) {
        nmea_sentence s;
        // The split has to succeed for the refused rows too, so that their refusal comes from
        // gga_parse and not from a bad checksum or a malformed line. A failed ASSERT leaves the
        // whole test, so the rows after it are not run.
        ASSERT_TRUE(nmea_sentence_split(r.line.c_str(), r.line.size(), s)) << r.name;
        gga_fix fix;
        bool parsed = gga_parse(s, fix);
        ASSERT_EQ(parsed, r.fix.has_value()) << r.name;
        // A refused row has no expected record, and reading through the empty optional below would
        // be undefined behaviour.
        if (!parsed) continue;
        EXPECT_EQ(fix.time_of_day, r.fix->time_of_day) << r.name;
        EXPECT_EQ(fix.quality, r.fix->quality) << r.name;
        EXPECT_EQ(fix.satellites, r.fix->satellites) << r.name;
        EXPECT_EQ(fix.hdop, r.fix->hdop) << r.name;
        EXPECT_EQ(fix.latitude, r.fix->latitude) << r.name;
        EXPECT_EQ(fix.longitude, r.fix->longitude) << r.name;
        EXPECT_EQ(fix.altitude, r.fix->altitude) << r.name;
    }
}

// Follows one sentence from the raw line to the source record. The harness clock is set to 7000 ms
// first, because that time shows up twice: as updated_ms, and in seconds in the TTFF record.
TEST(NmeaLine, TheGgaExampleFillsTheNmeaSource) {
    gps_harness h;
    h.at(7000);
    h.nmea(gga_example.c_str());
    const position_source& src = h.s.gps.nmea_source;
    EXPECT_EQ(src.time_of_day, 45319000);
    // Longitude goes to x and latitude to y. The comparison is exact, so the decoder has to
    // multiply the integer angle by 1e-7 as done here; dividing by 1e7 can round the last bit
    // differently.
    EXPECT_EQ(src.position.y, 481173000 * 1e-7);
    EXPECT_EQ(src.position.x, 115166666 * 1e-7);
    char text[64];
    // Seven decimals show exactly one integer unit of the parsed angle, so the truncated
    // 11.5166666 stays visible and is not rounded up to 11.5166667.
    snprintf(text, sizeof text, "%.7f,%.7f", src.position.y, src.position.x);
    EXPECT_STREQ(text, "48.1173000,11.5166666");
    EXPECT_EQ(src.satellites, 8);
    EXPECT_EQ(src.hdop, 0.9);
    EXPECT_EQ(src.gps_altitude, 545.4);
    EXPECT_EQ(src.quality, 1);
    EXPECT_EQ(src.level, 1);
    EXPECT_EQ(src.updated_ms, 7000u);
    EXPECT_EQ(src.new_samples, 1);
    // The first good sample records the time to first fix before the line itself.
    EXPECT_EQ(h.records(), (std::vector<std::string>{"NMEA,TTFF,7", gga_example}));
}

TEST(NmeaLine, WithoutAFixTheSampleIsZerosButStillCounts) {
    gps_harness h;
    // Start from a position other than zero, so that the zeros expected below must have been
    // written by the decoder and are not just left over from the initial state.
    h.s.gps.nmea_source.position = {1, 2};
    std::string line = with_field(gga_example, 6, "0");
    h.nmea(line.c_str());
    const position_source& src = h.s.gps.nmea_source;
    EXPECT_EQ(src.position.x, 0.0);
    EXPECT_EQ(src.position.y, 0.0);
    EXPECT_EQ(src.gps_altitude, 0.0);
    EXPECT_EQ(src.quality, 0);
    // The level is 1 here just as after the example with a good fix, so after a single sentence it
    // does not tell the two apart; the quality does.
    EXPECT_EQ(src.level, 1);
    EXPECT_EQ(src.new_samples, 1);
    EXPECT_EQ(src.first_fix_ms, 0u);
    // Without a fix the position fields are not read, so bad ones do not matter.
    std::string bad = with_field(with_field(with_field(line, 2, "4807"), 3, "X"), 9, "?");
    // The reference src still points at the live source, so the next check sees this second
    // sample. The records hold the two lines alone: without a fix there is no TTFF record, and
    // first_fix_ms stays 0.
    h.nmea(bad.c_str());
    EXPECT_EQ(src.new_samples, 2);
    EXPECT_EQ(h.records(), (std::vector<std::string>{line, bad}));
}

// Every row is recorded exactly as received; only `decoded` rows change the NMEA source.
TEST(NmeaLine, MalformedSentencesAreOnlyRecorded) {
    // Pads the last field with zeros up to 127 characters. No comma is added, so the field count
    // stays the same and the length is the one thing that differs from a good sentence. The
    // checksum is renewed after each insertion, or the longer line would be refused for that
    // reason instead.
    std::string at_limit = gga_example;
    at_limit.insert(at_limit.find('*'), std::string(127 - at_limit.size(), '0'));
    at_limit = with_checksum(at_limit);
    std::string over_limit = at_limit;
    over_limit.insert(over_limit.find('*'), "0");
    over_limit = with_checksum(over_limit);
    struct row {
        std::string name;
        std::string line;
        bool decoded;
    };
    // Rows that change the text renew the checksum, so that each one fails for the reason it
    // names. The lower case row has 10 satellites instead of 08 to get a letter into the checksum:
    // the two changed digits differ by 1 and 8, and 47 xor 01 xor 08 is 4E.
    const std::vector<row> rows = {
        {"the example", gga_example, true},
        {"127 characters", at_limit, true},
        {"128 characters", over_limit, false},
        {"no star", gga_example.substr(0, gga_example.find('*')), false},
        {"14 fields", with_checksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,*47"), false},
        {"16 fields", with_checksum("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,,*47"), true},
        {"talker GN", with_checksum("$GNGGA" + gga_example.substr(6)), true},
        {"talker G with any third character", with_checksum("$GxGGA" + gga_example.substr(6)), true},
        {"second character not G", with_checksum("$PGGGA" + gga_example.substr(6)), false},
        {"type not exactly GGA", with_checksum("$GPGGAX" + gga_example.substr(6)), false},
        {"one field only", with_checksum("$GPGGA*47"), false},
        {"checksum of another text", "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*46", false},
        {"checksum in lower case", "$GPGGA,123519,4807.038,N,01131.000,E,1,10,0.9,545.4,M,46.9,M,,*4e", true},
        {"checksum without digits", gga_example.substr(0, gga_example.size() - 2), false},
        {"checksum of one digit", gga_example.substr(0, gga_example.size() - 1), false},
        {"checksum with a third digit", gga_example + "7", false},
        {"checksum not hexadecimal", gga_example.substr(0, gga_example.size() - 2) + "4G", false},
        {"latitude beyond 90", with_field(gga_example, 2, "9000.0001"), false},
        {"latitude of 95 degrees", with_field(gga_example, 2, "9500.0000"), false},
        {"latitude 90 exactly", with_field(gga_example, 2, "9000.0000"), true},
        {"longitude of 430 degrees", with_field(gga_example, 4, "43000.0000"), false},
        {"longitude beyond 180", with_field(gga_example, 4, "18000.00001"), false},
        {"longitude 180 exactly", with_field(gga_example, 4, "18000.0000"), true},
        {"minutes of 60", with_field(gga_example, 2, "4860.000"), false},
        {"minutes of 59.9", with_field(gga_example, 2, "4859.999"), true},
        {"letter among the degrees", with_field(gga_example, 2, "48O7.038"), false},
        {"letter among the minutes", with_field(gga_example, 4, "01131.0x0"), false},
        {"sign before the angle", with_field(gga_example, 2, "-4807.038"), false},
        {"nothing before the point", with_field(gga_example, 2, ".5"), false},
        {"second point", with_field(gga_example, 2, "4807.03.8"), false},
        {"hour digit 3", with_field(gga_example, 1, "323519"), false},
        {"empty time", with_field(gga_example, 1, ""), false},
        {"latitude without point", with_field(gga_example, 2, "4807"), false},
        {"longitude without point", with_field(gga_example, 4, "01131"), false},
        {"hemisphere n", with_field(gga_example, 3, "n"), false},
        {"hemisphere empty", with_field(gga_example, 3, ""), false},
        {"hemisphere X for east", with_field(gga_example, 5, "X"), false},
        {"hemisphere N for east", with_field(gga_example, 5, "N"), false},
        {"quality with trailing letter", with_field(gga_example, 6, "1x"), false},
        {"satellites with trailing space", with_field(gga_example, 7, "08 "), false},
        {"hdop with trailing letter", with_field(gga_example, 8, "0.9a"), false},
        {"altitude with unit glued", with_field(gga_example, 9, "545.4M"), false},
        {"empty quality reads as 0", with_field(gga_example, 6, ""), true},
        {"a percent sign stays data", with_field(gga_example, 11, "%s%n"), true},
        {"not a sentence type", "$GPGSV,3,1,11,03,03,111,00,04,15,270,00*74", false},
    };
    for (const auto& r : rows) {
        // A fresh harness for each row, so that the sample count is 0 or 1 for this row alone and
        // an earlier good row cannot hide a failure.
        gps_harness h;
        h.nmea(r.line.c_str());
        EXPECT_EQ(h.s.gps.nmea_source.new_samples, r.decoded ? 1 : 0) << r.name;
        auto records = h.records();
        ASSERT_FALSE(records.empty()) << r.name;
        // The last record is compared because a first good fix writes its TTFF record ahead of the
        // line. The longest row has 128 characters, so the cut at 128 leaves the rows whole.
        EXPECT_EQ(records.back(), r.line.substr(0, 128)) << r.name;
    }
}

TEST(NmeaLine, SouthAndWestAreNegative) {
    gps_harness h;
    std::string line = with_field(with_field(gga_example, 3, "S"), 5, "W");
    h.nmea(line.c_str());
    EXPECT_EQ(h.s.gps.nmea_source.position.y, -481173000 * 1e-7);
    EXPECT_EQ(h.s.gps.nmea_source.position.x, -115166666 * 1e-7);
}

TEST(NmeaLine, AFailedSentenceKeepsThePreviousSample) {
    gps_harness h;
    h.nmea(gga_example.c_str());
    position_source before = h.s.gps.nmea_source;
    h.at(5000);
    h.nmea(with_field(gga_example, 5, "Q").c_str());
    // Apart from the hemisphere letter the refused sentence carries the same values as the first,
    // so a wrong write would hardly show in the position. Comparing all bytes also covers
    // updated_ms, for which the clock was moved, and new_samples.
    EXPECT_EQ(std::memcmp(&before, &h.s.gps.nmea_source, sizeof before), 0);
}

// Puts the NMEA source in use before each test, since RMC sets the clock only in that state. Each
// test gets its own fixture object, so the one-time setting starts out unused.
struct clock_fixture : ::testing::Test {
    gps_harness h;
    void SetUp() override {
        h.s.gps.current_source = source_choice::nmea;
        h.s.gps.nmea_in_use = 1;
    }
    // Field 0 is the sentence type, so 1 is the time and 9 the date, written ddmmyy. The default
    // time is the one in the example.
    void rmc(const std::string& date, const std::string& time = "123519") {
        h.nmea(with_field(with_field(rmc_example, 1, time), 9, date).c_str());
    }
};

TEST_F(clock_fixture, ValidRmcSetsTheClockOnce) {
    rmc("200714");
    EXPECT_TRUE(h.shell_ran("date -s 2014.07.20-12:35:19"));
    // The date is kept as the number yyyymmdd: 200714 becomes 20140720. Once it is not 0, later
    // sentences leave the clock alone, even with a newer date such as the 21st below.
    EXPECT_EQ(h.s.gps.clock_set_date, 20140720);
    EXPECT_EQ(h.records(), (std::vector<std::string>{"DATE,\"date -s 2014.07.20-12:35:19\",\"ok\"", rmc_example}));
    rmc("210714");
    EXPECT_EQ(h.shell_count(), 1u);
    EXPECT_EQ(h.s.gps.clock_set_date, 20140720);
}

TEST_F(clock_fixture, StatusOtherThanALeavesNoRecord) {
    h.nmea(with_field(rmc_example, 2, "V").c_str());
    h.nmea(with_field(rmc_example, 2, "").c_str());
    EXPECT_TRUE(h.records().empty());
    EXPECT_EQ(h.shell_count(), 0u);
    // Without the 13 fields the status is not looked at: the line is recorded.
    std::string old_form = "$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,200714,003.1,W*6A";
    // This older form has 12 fields, one fewer than the check of the status needs. Its V is
    // therefore not acted on, and the line is recorded where the two sentences above left nothing.
    h.nmea(old_form.c_str());
    EXPECT_EQ(h.records(), (std::vector<std::string>{old_form}));
}

// Years 2014 to 2099 set the clock; ddmmyy is read as yymmdd, so 000020 is 200000.
TEST_F(clock_fixture, DatesOutsideTheAcceptedYearsAreRefused) {
    struct row {
        std::string date;
        const char* command;  // null: refused
    };
    // The swapped date is compared as one number: 311213 becomes 131231 and is too early, 321299
    // becomes 991232 and is just past 991231, while 320099 becomes 990032 and lies within the
    // range. Texts that are not exactly six digits are refused before any of that matters.
    const row rows[] = {
        {"200714", "date -s 2014.07.20-12:35:19"},
        {"311213", nullptr},  // 2013
        {"010114", "date -s 2014.01.01-12:35:19"},
        {"010120", "date -s 2020.01.01-12:35:19"},
        {"000020", "date -s 2020.00.00-12:35:19"},
        {"221226", "date -s 2026.12.22-12:35:19"},
        {"311299", "date -s 2099.12.31-12:35:19"},
        {"321299", nullptr},  // 991232
        {"320099", "date -s 2099.00.32-12:35:19"},  // a range, not a calendar
        {"010100", nullptr},  // 2000
        {"20071", nullptr},
        {"2007144", nullptr},
        {"20 714", nullptr},
        {"2007-4", nullptr},
        {"", nullptr},
    };
    for (const auto& r : rows) {
        h.os.calls.clear();
        // The rows share one harness, so the stored date must go back to 0. Otherwise the first
        // accepted row would keep all later ones from running a command.
        h.s.gps.clock_set_date = 0;
        rmc(r.date);
        if (r.command) {
            EXPECT_TRUE(h.shell_ran(r.command)) << r.date;
        } else {
            EXPECT_EQ(h.shell_count(), 0u) << r.date;
            // A refused date leaves the stored value at 0, so a later valid sentence can still set
            // the clock.
            EXPECT_EQ(h.s.gps.clock_set_date, 0) << r.date;
        }
    }
}

TEST_F(clock_fixture, TimeIsRoundedToTheSecondWithoutWrappingTheHour) {
    // 86399600 ms rounds to 86400 s, which splits into 24:00:00. The hour is not taken modulo 24
    // and the date does not move on to the 21st.
    rmc("200714", "235959.600");
    EXPECT_TRUE(h.shell_ran("date -s 2014.07.20-24:00:00"));
}

TEST_F(clock_fixture, BadTimeRefusesTheSentence) {
    rmc("200714", "303519");
    EXPECT_EQ(h.shell_count(), 0u);
    EXPECT_EQ(h.s.gps.clock_set_date, 0);
    // The one record is the line itself; no DATE record is written, because no command was tried.
    EXPECT_EQ(h.records().size(), 1u);
}

TEST_F(clock_fixture, OnlyWhileTheNmeaSourceIsInUse) {
    // Both marks of the source in use are cleared together, as SetUp sets them together, so this
    // test does not show which of the two the decoder looks at.
    h.s.gps.current_source = source_choice::none;
    h.s.gps.nmea_in_use = 0;
    rmc("200714");
    EXPECT_EQ(h.shell_count(), 0u);
    EXPECT_EQ(h.s.gps.clock_set_date, 0);
}

TEST_F(clock_fixture, AShellThatCannotStartIsRecordedAndNotRetried) {
    // A result of -1 means that the shell itself could not be started, and the record then carries
    // the errno text in place of ok. The date is stored all the same, which is what stops the
    // second sentence from trying again.
    h.os.shell_results["date"] = -1;
    h.os.shell_errors["date"] = ENOMEM;
    rmc("200714");
    EXPECT_EQ(h.records().front(), "DATE,\"date -s 2014.07.20-12:35:19\",\"" + std::string(strerror(ENOMEM)) + "\"");
    EXPECT_EQ(h.s.gps.clock_set_date, 20140720);
    rmc("200714");
    EXPECT_EQ(h.shell_count(), 1u);
}

// The command's exit status is not looked at: a failing date still counts as set.
TEST_F(clock_fixture, AFailingDateCommandStillCountsAsSet) {
    // 256 is the wait status of a command that exited with 1. It differs from -1, so the record
    // says ok and the next day's sentence runs nothing.
    h.os.shell_results["date"] = 256;
    rmc("200714");
    EXPECT_TRUE(h.has_record("DATE,\"date -s 2014.07.20-12:35:19\",\"ok\""));
    rmc("210714");
    EXPECT_EQ(h.shell_count(), 1u);
}

}  // namespace
