// pilot's GPS side of navdata: the firmware's GPS option as a position source, the
// take-off and touchdown points at changes of the flying bit, and the client's copy
// of the GPS option rewritten with the NMEA fix.
#include <gtest/gtest.h>

#include <algorithm>

#include "gps/position_source.h"
#include "tests/fake/navdata_harness.h"

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::vector<std::string> point_records(const std::vector<std::string>& records) {
    std::vector<std::string> out;
    for (const auto& r : records)
        if (starts_with(r, "OICS,") || starts_with(r, "LNPT,") || starts_with(r, "TDPT,") || starts_with(r, "AIRB,"))
            out.push_back(r);
    return out;
}

struct navdata_gps : ::testing::Test {
    navdata_harness h;

    // One datagram with a GPS option at `now_ms`, then the selection step that opens
    // the next loop pass.
    std::vector<std::string> pass(uint32_t now_ms, uint32_t word, const gps_values& g) {
        h.s.frame.now_ms = now_ms;
        h.feed(navdata_builder().state(word).gps(g).build());
        select_position_source(h.s.gps, h.s.bridge, h.s.log, h.s.geo, {0.0, 0.0}, h.s.frame.now_ms);
        return h.take_records();
    }

    // The position in use, as the selection step leaves it after good samples.
    void fix(int level, double longitude = 0.0, double latitude = 0.0) {
        h.s.gps.fix_level = level;
        h.s.gps.position_sample.position = vec2{longitude, latitude};
    }

    std::vector<std::string> flying(uint32_t word) {
        h.feed(navdata_builder().state(word).build());
        return point_records(h.take_records());
    }
};

// The firmware's fix alone makes the position source: the first good sample gives the
// time to first fix, the second is graded up and makes the source current, the third
// fills the position; a take-off then sets the origin there, a landing the touchdown.
TEST_F(navdata_gps, FirmwareOptionBecomesThePositionSourceAndPlacesTheTakeOff) {
    auto first = pass(5000, 0, {.time_stamp = 1000});
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(first.end() - 2, first.end()),
              (std::vector<std::string>{"FLRC,TTFF,5", "FLRC,1,000001.000,8,1.0,48.1173000,11.5166666,545.4"}));
    EXPECT_EQ(h.s.gps.fix_level, 1);
    EXPECT_EQ(h.s.gps.current_source, source_choice::none);

    EXPECT_EQ(pass(5200, 0, {.time_stamp = 1200}),
              std::vector<std::string>{"FLRC,2,000001.200,8,1.0,48.1173000,11.5166666,545.4"});
    EXPECT_EQ(h.s.gps.current_source, source_choice::firmware);
    EXPECT_EQ(h.s.gps.nmea_in_use, 0);

    pass(5400, 0, {.latitude = 48.2, .longitude = -11.25, .time_stamp = 1400});
    EXPECT_EQ(h.s.gps.fix_level, 2);
    EXPECT_EQ(h.s.gps.position_sample.sample_time, 5400u);

    // The take-off datagram's own sample comes after the state word: the point is the
    // position in use before it.
    auto takeoff = pass(5600, 1, {.latitude = 48.20001, .longitude = -11.25, .time_stamp = 1600});
    EXPECT_EQ(takeoff, (std::vector<std::string>{"OICS,48.2000000,-11.2500000,111194.2,74336.5",
                                                 "LNPT,2,48.2000000,-11.2500000", "AIRB,1",
                                                 "FLRC,2,000001.600,8,1.0,48.2000100,-11.2500000,545.4"}));
    EXPECT_TRUE(point_is_valid(h.s.geo.takeoff_point));
    EXPECT_EQ(h.s.geo.local_origin.x, -11.25);
    EXPECT_EQ(h.s.geo.local_origin.y, 48.2);

    auto landing = pass(5800, 0, {.latitude = 48.20002, .longitude = -11.25, .time_stamp = 1800});
    EXPECT_EQ(point_records(landing), (std::vector<std::string>{"TDPT,2,48.2000100,-11.2500000", "AIRB,0"}));
    EXPECT_FALSE(point_is_valid(h.s.geo.takeoff_point));
    EXPECT_TRUE(point_is_valid(h.s.geo.touchdown_point));
}

// Every change of the flying bit clears the take-off point; a point is recorded only
// with a good fix, and a landing without one reports the touchdown point it keeps.
TEST_F(navdata_gps, PointsFollowTheFixAtEachChangeOfTheFlyingBit) {
    flying(0);
    struct step {
        int fix_level;
        vec2 position;
        uint32_t word;
        std::vector<std::string> records;
        bool takeoff_valid;
        vec2 origin;
        vec2 touchdown;
    } steps[] = {
        {1, {7.0, 45.0}, 1, {"LNPT,1,0.0000000,0.0000000", "AIRB,1"}, false, {0, 0}, {0, 0}},
        {2, {7.5, 45.5}, 0, {"TDPT,2,45.5000000,7.5000000", "AIRB,0"}, false, {0, 0}, {7.5, 45.5}},
        {3, {-0.1234567, 51.4769}, 1,
         {"OICS,51.4769000,-0.1234567,111257.4,69475.6", "LNPT,3,51.4769000,-0.1234567", "AIRB,1"}, true,
         {-0.1234567, 51.4769}, {7.5, 45.5}},
        {1, {8.0, 46.0}, 0, {"TDPT,1,45.5000000,7.5000000", "AIRB,0"}, false, {-0.1234567, 51.4769}, {7.5, 45.5}},
        {0, {0.0, 0.0}, 1, {"LNPT,0,0.0000000,0.0000000", "AIRB,1"}, false, {-0.1234567, 51.4769}, {7.5, 45.5}},
    };
    int n = 0;
    for (const auto& st : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        fix(st.fix_level, st.position.x, st.position.y);
        EXPECT_EQ(flying(st.word), st.records);
        EXPECT_EQ(point_is_valid(h.s.geo.takeoff_point), st.takeoff_valid);
        if (st.takeoff_valid) {
            EXPECT_EQ(h.s.geo.takeoff_point.position.x, st.position.x);
            EXPECT_EQ(h.s.geo.takeoff_point.position.y, st.position.y);
        }
        EXPECT_EQ(h.s.geo.local_origin.x, st.origin.x);
        EXPECT_EQ(h.s.geo.local_origin.y, st.origin.y);
        EXPECT_EQ(h.s.geo.touchdown_point.position.x, st.touchdown.x);
        EXPECT_EQ(h.s.geo.touchdown_point.position.y, st.touchdown.y);
    }
}

// Flying when navdata starts, or when it resumes after a loss, is no take-off.
TEST_F(navdata_gps, FirstDatagramRecordsNoPoints) {
    fix(2, 7.0, 45.0);
    EXPECT_EQ(flying(1), std::vector<std::string>{"AIRB,0"});
    h.s.navdata.navdata_count = 0;
    EXPECT_EQ(flying(0), std::vector<std::string>{"AIRB,0"});
    EXPECT_FALSE(point_is_valid(h.s.geo.takeoff_point));
    EXPECT_FALSE(point_is_valid(h.s.geo.touchdown_point));
    EXPECT_EQ(h.s.geo.local_origin.x, 0.0);
}

// Only GPS options of size 216 or 480 are looked at, only while NMEA is not in use,
// and a sample only with data present; the walk goes on after the option either way.
TEST_F(navdata_gps, GpsOptionIsTakenOnlyWithTheRightSizeAndData) {
    struct row {
        const char* name;
        gps_values gps;
        int nmea_in_use;
        int level;  // firmware_source.level after the datagram, 3 before it
        bool sampled;
    } rows[] = {
        {"size 216", {}, 0, 1, true},
        {"size 480", {.size = 480}, 0, 1, true},
        {"data present 0", {.data_present = 0}, 0, 0, false},
        {"data present negative", {.data_present = -1}, 0, 0, false},
        {"size 215", {.size = 215}, 0, 3, false},
        {"size 217", {.size = 217}, 0, 3, false},
        {"size 479", {.size = 479}, 0, 3, false},
        {"nmea in use", {}, 1, 3, false},
    };
    for (const auto& r : rows) {
        navdata_harness fresh;
        fresh.s.gps.firmware_source.level = 3;
        fresh.s.gps.nmea_in_use = r.nmea_in_use;
        fresh.feed(navdata_builder().gps(r.gps).demo({.battery = 7}).build());
        const position_source& src = fresh.s.gps.firmware_source;
        EXPECT_EQ(src.level, r.level) << r.name;
        EXPECT_EQ(src.new_samples, r.sampled ? 1 : 0) << r.name;
        EXPECT_EQ(fresh.has_record("FLRC,1,000001.000,8,1.0,48.1173000,11.5166666,545.4"), r.sampled) << r.name;
        EXPECT_TRUE(fresh.has_record("VBAT,7")) << r.name;
    }
}

// The walk hands each GPS option on where it lies: its records fall between those of
// the options around it, in the datagram's order.
TEST_F(navdata_gps, GpsOptionRecordsKeepTheirPlaceAmongTheOptions) {
    const std::string sample = "FLRC,1,000001.000,8,1.0,48.1173000,11.5166666,545.4";
    h.feed(navdata_builder().demo({.battery = 7}).gps({}).demo({.battery = 8}).build());
    auto r = h.take_records();
    auto at = [&r](const std::string& text) { return std::find(r.begin(), r.end(), text) - r.begin(); };
    ASSERT_LT(at(sample), static_cast<long>(r.size()));
    EXPECT_LT(at("VBAT,7"), at(sample));
    EXPECT_LT(at(sample), at("VBAT,8"));
}

// --- the client's copy while NMEA is the position source

position_source nmea_fix(int level, int quality) {
    position_source n{};
    n.level = level;
    n.quality = quality;
    n.satellites = 9;
    n.time_of_day = 45296789;  // 12:34:56.789
    n.hdop = 0.8;
    n.position = vec2{-11.5166666, 48.1173};
    n.gps_altitude = 520.25;
    return n;
}

// What the client should see in place of the firmware's option, built field by field.
std::string nmea_option(uint16_t size, const position_source& n) {
    std::string o(size, '\0');
    auto put = [&o](size_t at, const std::string& bytes) { o.replace(at, bytes.size(), bytes); };
    put(0, le16(27) + le16(size));
    if (n.level <= 0) return o;
    double lat = n.position.y, lon = n.position.x;
    put(4, le_double(lat) + le_double(lon) + le_double(n.gps_altitude) + le_double(n.hdop));
    put(36, le32(n.quality > 1 ? 7 : 1) + le32(1));
    put(48, le_double(lat) + le_double(lon) + le_double(lat) + le_double(lon));
    put(80, le32(1));
    put(144, le32(static_cast<uint32_t>(n.time_of_day)));
    put(156, std::string("\x00\x00\x20\x41", 4));  // 10.0f
    put(168, le32(static_cast<uint32_t>(n.satellites)));
    put(196, le32(1));
    return o;
}

struct client_copy : ::testing::Test {
    navdata_harness h;
    void SetUp() override {
        h.forward_to_client();
        h.s.client.navdata_full = 1;
        h.s.gps.nmea_in_use = 1;
    }
    std::string forwarded(const std::string& datagram) {
        size_t before = h.os.sent.size();
        h.feed(datagram);
        EXPECT_EQ(h.os.sent.size(), before + 1);
        return h.os.sent.empty() ? std::string() : h.os.sent.back().bytes;
    }
};

// The option is replaced over its whole size, the rest of the datagram is left as it
// was (but for the client's flags in the state word) and the checksum still verifies.
TEST_F(client_copy, GpsOptionCarriesTheNmeaFix) {
    struct row {
        const char* name;
        uint16_t size;
        position_source nmea;
    } rows[] = {
        {"216, quality 2 shown as 7", 216, nmea_fix(2, 2)},
        {"480, quality 1 shown as 1", 480, nmea_fix(3, 1)},
        {"no NMEA data: zeros", 216, nmea_fix(0, 2)},
        {"no NMEA data, 480: zeros", 480, nmea_fix(0, 2)},
    };
    for (const auto& r : rows) {
        h.os.sent.clear();
        h.s.gps.nmea_source = r.nmea;
        h.s.client.proxy_flags = 0x40000000;  // corrected in the same checksum
        navdata_builder b;
        b.demo({.battery = 60}).gps({.fix_status = 3, .size = r.size, .filler = '\x5a'}).storage(9000, 9000);
        std::string d = b.build();
        std::string copy = forwarded(d);
        ASSERT_EQ(copy.size(), d.size()) << r.name;
        const size_t at = 16 + 148;
        EXPECT_EQ(copy.substr(at, r.size), nmea_option(r.size, r.nmea)) << r.name;
        EXPECT_EQ(copy.substr(0, 4), d.substr(0, 4)) << r.name;
        EXPECT_EQ(read32(copy, 4), 0x40000000u) << r.name;
        EXPECT_EQ(copy.substr(8, at - 8), d.substr(8, at - 8)) << r.name;
        EXPECT_EQ(copy.substr(at + r.size, 32), d.substr(at + r.size, 32)) << r.name;
        EXPECT_TRUE(checksum_valid(copy)) << r.name;
        // The firmware's own fix is neither decoded nor kept while NMEA is in use.
        EXPECT_EQ(h.s.gps.firmware_source.level, 0) << r.name;
        for (const auto& rec : h.records()) EXPECT_FALSE(starts_with(rec, "FLRC")) << r.name << ": " << rec;
    }
}

// Only the last GPS option of a datagram is rewritten, its place is not carried over
// to the next datagram, and header-only copies and copies while NMEA is not in use
// keep what they had.
TEST_F(client_copy, OnlyTheLastGpsOptionOfThisDatagramIsRewritten) {
    h.s.gps.nmea_source = nmea_fix(2, 2);
    std::string two = navdata_builder().gps({.time_stamp = 1}).gps({.time_stamp = 2}).build();
    std::string copy = forwarded(two);
    EXPECT_EQ(copy.substr(16, 216), two.substr(16, 216));
    EXPECT_EQ(copy.substr(16 + 216, 216), nmea_option(216, h.s.gps.nmea_source));
    EXPECT_TRUE(checksum_valid(copy));

    // Long enough to hold an option where the last one lay.
    std::string plain = navdata_builder().option(27, 215).demo({.battery = 5}).option(99, 400).build();
    EXPECT_EQ(forwarded(plain), plain);

    h.s.client.navdata_full = 0;
    EXPECT_EQ(forwarded(two), two.substr(0, 16) + le16(0xffff) + le16(8) + le32(byte_sum(two, 0, 16)));

    h.s.client.navdata_full = 1;
    h.s.gps.nmea_in_use = 0;
    EXPECT_EQ(forwarded(two), two);
}

}  // namespace
