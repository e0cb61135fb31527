// The MAVLink link as real ground stations meet it: the requests of a connection each
// answered, a station's Return and Land that hold while the RC bridge repeats its mode
// line, and the signing rules across runs, against reflection, a clock that jumped and
// a flood of unsigned commands.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

#include "mavlink/framing.h"
#include "mavlink/mavlink.h"
#include "mavlink/modes.h"
#include "mavlink/parameters.h"
#include "programs/program_pilot.h"
#include "tests/unit/shared/rc_fixture.h"

namespace {

using enum message_id;

constexpr uint64_t second = 100000;  // in signing units
constexpr uint64_t week = 7ull * 86400ull * second;

struct station_harness : rc_harness {
    std::array<uint8_t, 32> key{};
    sockaddr_in gcs{};
    uint64_t stamp = 1000 * second;

    explicit station_harness(const std::string& stored = "") {
        for (size_t i = 0; i < key.size(); i++) key[i] = static_cast<uint8_t>(0x40 + i);
        os.files[mavlink_key_path] = std::string(key.begin(), key.end());
        if (!stored.empty()) os.files[mavlink_timestamp_path] = stored;
        s.net.mavlink_socket.fd = 9;
        s.frame.mavlink_link = true;
        mavlink_start(s);
        gcs.sin_family = AF_INET;
        gcs.sin_addr.s_addr = inet_addr("192.168.1.2");
        gcs.sin_port = htons(14550);
        heartbeat(stamp - second);
    }

    // A station's frame, signed with the key at `timestamp` (the next one if 0), or unsigned.
    std::string frame(message_id id, std::span<const uint8_t> payload, bool sign = true, uint64_t timestamp = 0,
                      uint8_t system = 255, uint8_t component = 190) {
        std::array<uint8_t, mavlink_frame_max> out{};
        size_t n = frame_build(out, message(id), payload, 0, sign, system, component);
        if (sign) frame_sign(std::span(out).first(n), key, 1, timestamp != 0 ? timestamp : ++stamp);
        return std::string(reinterpret_cast<const char*>(out.data()), n);
    }
    // A second after the one before on the log's clock, so that no record a flood's kind
    // shares is held back (log/log_flood.h); the link's own clock is s.frame.now_ms.
    void receive(const std::string& datagram) {
        os.advance_ms(1001);
        os.incoming[9].push_back(datagram);
        os.incoming_from[9].push_back(gcs);
        mavlink_receive(s);
    }
    void send(message_id id, std::span<const uint8_t> payload, bool sign = true, uint64_t timestamp = 0) {
        receive(frame(id, payload, sign, timestamp));
    }
    // A station's signed heartbeat, as it sends one each second from the start: without a
    // clock of its own, the vehicle takes a station's clock once a second frame agrees.
    void heartbeat(uint64_t timestamp) {
        std::array<uint8_t, 9> payload{};
        send(message_id::heartbeat, payload, true, timestamp);
    }
    void link_pass(uint32_t ms) {
        advance(ms);
        mavlink_step(s);
    }
    // Every frame sent since the last call, decoded.
    std::vector<received_frame> take_sent() {
        std::vector<received_frame> out;
        for (const auto& d : os.sent) {
            received_frame f;
            auto bytes = std::span(reinterpret_cast<const uint8_t*>(d.bytes.data()), d.bytes.size());
            if (next_frame(bytes, 0, f) == bytes.size()) out.push_back(f);
        }
        os.sent.clear();
        return out;
    }
    std::vector<uint32_t> sent_ids() {
        std::vector<uint32_t> ids;
        for (const auto& f : take_sent()) ids.push_back(f.message->id);
        return ids;
    }
    // The results of the COMMAND_ACKs sent since the last call.
    std::vector<int> acks() {
        std::vector<int> out;
        for (const auto& f : take_sent())
            if (f.message->id == 77) out.push_back(f.payload[2]);
        return out;
    }
};

std::array<uint8_t, 33> command(uint16_t number, float param1 = 0, float param2 = 0) {
    std::array<uint8_t, 33> p{};
    put_f32(p, field_offset(command_long, "param1"), param1);
    put_f32(p, field_offset(command_long, "param2"), param2);
    put_u16(p, field_offset(command_long, "command"), number);
    p[field_offset(command_long, "target_system")] = 1;
    p[field_offset(command_long, "target_component")] = 1;
    return p;
}

std::array<uint8_t, 2> targeted() { return {1, 1}; }

std::string name_of(const received_frame& f, size_t at, size_t max) {
    const char* p = reinterpret_cast<const char*>(&f.payload[at]);
    return std::string(p, strnlen(p, max));
}

TEST(MavlinkStation, EveryRequestOfAConnectionIsAnswered) {
    station_harness h;
    h.s.limits.battery.limit = 25;
    h.line("RX,C,TRUE,FALSE,0.25,700,1.5,25,0,1,15");

    h.send(command_long, command(512, 300));
    auto sent = h.take_sent();
    ASSERT_EQ(sent.size(), 2u);  // the answer, then the message
    EXPECT_EQ(sent[0].message->id, 77u);
    EXPECT_EQ(sent[0].payload[2], 0);
    EXPECT_EQ(sent[1].message->id, 300u);
    EXPECT_EQ(get_u16(sent[1].payload, 0), 200);
    EXPECT_EQ(get_u16(sent[1].payload, 2), 100);
    EXPECT_EQ(get_u16(sent[1].payload, 4), 200);

    for (uint16_t ask : {uint16_t{512}, uint16_t{520}}) {
        h.send(command_long, command(ask, ask == 512 ? 148 : 1));
        sent = h.take_sent();
        ASSERT_EQ(sent.size(), 2u) << ask;
        EXPECT_EQ(sent[1].message->id, 148u);
        uint64_t caps = get_u32(sent[1].payload, 0) | uint64_t{get_u32(sent[1].payload, 4)} << 32;
        EXPECT_EQ(caps, 2u | 8u | 8192u | 131072u);  // PARAM_FLOAT, COMMAND_INT, MAVLINK2, PARAM_ENCODE_C_CAST
        EXPECT_EQ(get_u32(sent[1].payload, 16), 0x001600FFu);  // 0.22, official
    }

    h.send(param_request_list, targeted());
    sent = h.take_sent();
    ASSERT_EQ(sent.size(), param_names.size());
    for (size_t i = 0; i < sent.size(); i++) {
        EXPECT_EQ(get_u16(sent[i].payload, 4), param_names.size());
        EXPECT_EQ(get_u16(sent[i].payload, 6), i);
        EXPECT_EQ(name_of(sent[i], 8, 16), param_names[i]);
        EXPECT_EQ(sent[i].payload[24], 9);  // REAL32
    }
    auto value = [&](const std::string& name) {
        for (const auto& f : sent)
            if (name_of(f, 8, 16) == name) return get_f32(f.payload, 0);
        return -1.0f;
    };
    EXPECT_EQ(value("LIM_BATT_PCT"), 25.0f);
    EXPECT_EQ(value("LIM_FENCE_M"), 0.0f);  // off
    EXPECT_FLOAT_EQ(value("RC_TILT_MAX"), 0.25f);
    EXPECT_EQ(value("RC_VZ_MAX"), 700.0f);
    EXPECT_FLOAT_EQ(value("RC_YAW_SPEED"), 1.5f);
    EXPECT_EQ(value("RC_ALT_MAX_M"), 25.0f);
    EXPECT_EQ(value("RC_HOLD_S"), 15.0f);
    EXPECT_EQ(value("RTL_SPEED"), 5.0f);
    EXPECT_FLOAT_EQ(value("SYS_VERSION"), 0.22f);

    // One by index, one by name, an unknown name (no answer), and a refused set.
    std::array<uint8_t, 20> read{};
    put_i16(read, 0, 3);
    read[2] = read[3] = 1;
    h.send(param_request_read, read);
    put_i16(read, 0, -1);
    std::memcpy(&read[4], "RTL_RADIUS_M", 12);
    h.send(param_request_read, read);
    std::memcpy(&read[4], "NO_SUCH", 8);
    h.send(param_request_read, read);
    std::array<uint8_t, 23> set{};
    put_f32(set, 0, 50);
    set[4] = set[5] = 1;
    std::memcpy(&set[6], "LIM_BATT_PCT", 12);
    h.send(param_set, set);
    sent = h.take_sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(name_of(sent[0], 8, 16), "RC_TILT_MAX");
    EXPECT_EQ(name_of(sent[1], 8, 16), "RTL_RADIUS_M");
    EXPECT_EQ(get_f32(sent[1].payload, 0), 5.0f);
    EXPECT_EQ(name_of(sent[2], 8, 16), "LIM_BATT_PCT");
    EXPECT_EQ(get_f32(sent[2].payload, 0), 25.0f);  // unchanged: the set is refused
    EXPECT_EQ(h.s.limits.battery.limit, 25);
    EXPECT_TRUE(h.has_record("MPAR,SET,LIM_BATT_PCT,REFUSED,192.168.1.2:14550"));

    // Missions of each type: an empty list, an upload refused, clearing accepted.
    for (uint8_t type : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
        std::array<uint8_t, 3> list = {1, 1, type};
        h.send(mission_request_list, list);
        std::array<uint8_t, 9> count{};
        put_u16(count, 0, 3);
        count[2] = count[3] = 1;
        count[4] = type;
        h.send(mission_count, count);
        h.send(mission_clear_all, list);
        sent = h.take_sent();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[0].message->id, 44u);
        EXPECT_EQ(get_u16(sent[0].payload, 0), 0);
        EXPECT_EQ(sent[0].payload[4], type);
        EXPECT_EQ((std::vector<int>{sent[1].payload[2], sent[2].payload[2]}), (std::vector<int>{3, 0}));
        EXPECT_EQ((std::vector<int>{sent[1].payload[3], sent[2].payload[3]}), (std::vector<int>{type, type}));
        EXPECT_EQ(sent[0].payload[2], 255);  // to the station that asked
    }

    // The modes: all of them for index 0, numbered from 1; one by its index.
    h.send(command_long, command(512, 435, 0));
    sent = h.take_sent();
    ASSERT_EQ(sent.size(), 1 + mode_table.size());
    for (size_t i = 1; i < sent.size(); i++) {
        EXPECT_EQ(sent[i].message->id, 435u);
        EXPECT_EQ(sent[i].payload[8], mode_table.size());
        EXPECT_EQ(sent[i].payload[9], i);
    }
    EXPECT_EQ(get_u32(sent[1].payload, 0), 6u);  // the return
    EXPECT_EQ(sent[1].payload[10], 5);          // SAFE_RECOVERY
    EXPECT_EQ(get_u32(sent[1].payload, 4), 0u);  // selectable
    EXPECT_EQ(get_u32(sent[4].payload, 4), 2u);  // mode 2 is the bridge's: shown only
    EXPECT_EQ(name_of(sent[4], 11, 35), "Fly");
    h.send(command_long, command(512, 435, 2));
    h.send(command_long, command(512, 435, 9));
    EXPECT_EQ(h.sent_ids(), (std::vector<uint32_t>{77, 435, 77}));
}

// A station's return or landing by any of its commands holds while the bridge repeats
// the mode line it sent when the station asked; a change of mode ends it.
TEST(MavlinkStation, AStationsReturnHoldsWhileTheBridgeRepeatsItsModeLine) {
    struct row {
        std::array<uint8_t, 33> ask;
        std::string started;
        std::string end_line;
    };
    const row rows[] = {
        {command(262, 5), "DISC,ALRM,1", "RX,2,0,0,0,0"},    // standard mode SAFE_RECOVERY
        {command(176, 1, 6), "DISC,ALRM,1", "RX,2,0,0,0,0"},  // custom mode 6
        {command(20), "DISC,ALRM,1", "RX,3,0,0,0,0"},
        {command(262, 7), "DISC,LAND,GCS", "RX,0,0,0,0,0"},   // standard mode LAND: ends on mode 0
        {command(21), "DISC,LAND,GCS", "RX,0,0,0,0,0"},
    };
    for (const row& r : rows) {
        station_harness h;
        h.line("RX,C,TRUE,FALSE,0.25,700,1.5,25,0,1,15");  // a hold of 15 s: the return has not begun
        for (int i = 0; i < 5; i++) {
            h.line("RX,1,0,0,0,0");
            h.pass();
            h.advance(100);
        }
        h.send(command_long, r.ask);
        EXPECT_EQ(h.acks(), (std::vector<int>{0})) << r.started;
        EXPECT_TRUE(h.has_record(r.started)) << r.started;
        for (int i = 0; i < 30; i++) {
            h.line("RX,1,0,0,0,0");
            h.pass();
            h.advance(100);
        }
        EXPECT_TRUE(disconnection_active(h.s.rc)) << r.started;
        EXPECT_EQ(h.count_records("DISC,RECO,1"), 0) << r.started;
        h.line(r.end_line);
        h.pass();
        EXPECT_FALSE(disconnection_active(h.s.rc)) << r.started;
        EXPECT_EQ(h.count_records("DISC,RECO," + r.end_line.substr(3, 1)), 1) << r.started;
    }
}

TEST(MavlinkStation, ResultsSayNotNowOrWhyNot) {
    station_harness h;
    h.line("RX,1,0,0,0,0");
    h.send(command_long, command(410));      // no home point yet
    h.send(command_long, command(20));       // a return
    h.send(command_long, command(262, 5));   // again, while it runs
    h.send(command_long, command(21));       // a landing
    h.send(command_long, command(21));       // again, while it lands
    h.send(command_long, command(176, 1, 5));  // the bridge's hover: not for a station
    h.send(command_long, command(176, 0, 6));  // no custom-mode flag
    h.send(command_long, command(262, 1));     // position hold: the bridge's
    h.send(command_long, command(189));        // a mission's landing sequence: there is none
    EXPECT_EQ(h.acks(), (std::vector<int>{1, 0, 1, 0, 1, 2, 2, 2, 3}));
    EXPECT_TRUE(h.has_record("MCMD,410,LONG,TEMPORARILY_REJECTED,NOHOME,192.168.1.2:14550"));
    EXPECT_TRUE(h.has_record("MCMD,262,LONG,TEMPORARILY_REJECTED,BUSY,192.168.1.2:14550"));
    EXPECT_TRUE(h.has_record("MCMD,176,LONG,DENIED,MODE,192.168.1.2:14550"));
}

TEST(MavlinkStation, HeartbeatAndCurrentModeNameTheModeInForce) {
    station_harness h;
    std::array<uint8_t, 9> heartbeat{};
    h.send(message_id::heartbeat, heartbeat);
    h.line("RX,1,0,0,0,0");
    h.link_pass(10);
    auto mode_of = [](const std::vector<received_frame>& frames, uint32_t id) {
        for (const auto& f : frames)
            if (f.message->id == id) return get_u32(f.payload, 0);
        return 0xFFFFFFFFu;
    };
    auto sent = h.take_sent();
    EXPECT_EQ(mode_of(sent, 0), 5u);
    EXPECT_EQ(mode_of(sent, 436), 5u);
    h.send(command_long, command(262, 5));
    h.take_sent();
    h.link_pass(100);  // a change is told at once, before the next heartbeat
    sent = h.take_sent();
    EXPECT_EQ(mode_of(sent, 436), 6u);
    for (const auto& f : sent)
        if (f.message->id == 436) {
            EXPECT_EQ(f.payload[8], 5);  // SAFE_RECOVERY
        }
}

TEST(MavlinkSigning, AFrameFromAnEarlierRunIsRefusedAfterARestart) {
    std::string stored;
    {
        station_harness h;
        EXPECT_TRUE(h.has_record("MTSF,NONE"));
        h.heartbeat(3999 * second);
        h.send(command_long, command(410), true, 4000 * second);
        EXPECT_EQ(h.acks(), (std::vector<int>{1}));
        h.link_pass(10000);  // saved at least every ten seconds while it moves on
        EXPECT_EQ(h.os.files[mavlink_timestamp_path], std::to_string(4000 * second) + "\n");
        h.send(command_long, command(410), true, 4001 * second);
        mavlink_stop(h.s);  // and at exit
        stored = h.os.files[mavlink_timestamp_path];
        EXPECT_EQ(stored, std::to_string(4001 * second) + "\n");
        EXPECT_FALSE(h.os.files.count(mavlink_timestamp_new_path));
        std::vector<std::string> steps;
        for (const auto& c : h.os.calls)
            if (c.find("mavlink.timestamp") != std::string::npos || c.rfind("fsync", 0) == 0) steps.push_back(c.substr(0, 6));
        ASSERT_GE(steps.size(), 4u);  // a new file, written and synced, then renamed over the old one
        EXPECT_EQ(std::vector<std::string>(steps.end() - 4, steps.end()),
                  (std::vector<std::string>{"unlink", "open /", "fsync ", "rename"}));
    }
    station_harness later(stored);
    EXPECT_TRUE(later.has_record("MTSF,LOADED," + std::to_string(4001 * second)));
    later.send(command_long, command(21), true, 4001 * second);  // the last one of the earlier run
    later.send(command_long, command(21), true, 3000 * second);  // a week-old capture
    EXPECT_EQ(later.acks(), (std::vector<int>{2, 2}));
    EXPECT_EQ(later.count_records("MCMD,21,LONG,DENIED,REPLAY,192.168.1.2:14550"), 2);
    EXPECT_FALSE(disconnection_active(later.s.rc));
    // A station whose clock is a week on from the stored mark is taken once a second frame
    // agrees with its first: this run has no clock of its own before then.
    later.send(command_long, command(410), true, 4001 * second + week);
    later.send(command_long, command(410), true, 4002 * second + week);
    EXPECT_EQ(later.acks(), (std::vector<int>{2, 1}));
    EXPECT_EQ(later.count_records("MCMD,410,LONG,DENIED,FUTURE,192.168.1.2:14550"), 1);
}

// Without a clock of its own, a run cannot tell a station a week on from one whose clock
// jumped ten years: one frame far ahead is refused, moves nothing and is never stored, so
// neither this run nor a later one locks the station out.
TEST(MavlinkSigning, OneFarAheadFrameDoesNotBecomeTheStoredMark) {
    constexpr uint64_t jump = 10ull * 365 * 86400 * second;
    std::string stored;
    {
        station_harness h(std::to_string(900 * second) + "\n");
        h.send(command_long, command(410), true, 1000 * second + jump);
        h.send(command_long, command(410), true, 1000 * second + jump);  // the same frame again
        h.send(command_long, command(410), true, 1001 * second);  // the station, its clock right
        h.send(command_long, command(410), true, 1002 * second);  // agrees: the run's clock
        h.send(command_long, command(410), true, 1003 * second + jump);  // and now plainly ahead
        h.send(command_long, command(410), true, 1004 * second);
        EXPECT_EQ(h.acks(), (std::vector<int>{2, 2, 2, 1, 2, 1}));
        h.link_pass(10000);
        mavlink_stop(h.s);
        stored = h.os.files[mavlink_timestamp_path];
        EXPECT_EQ(stored, std::to_string(1004 * second) + "\n");
    }
    station_harness later(stored);
    later.send(command_long, command(410), true, 1100 * second);
    later.send(command_long, command(410), true, 1101 * second);
    EXPECT_EQ(later.acks(), (std::vector<int>{2, 1}));
}

TEST(MavlinkSigning, AStoredTimestampThatOthersCouldWriteIsNotTaken) {
    for (unsigned mode : {0644u, 0660u}) {
        station_harness h;
        h.os.files[mavlink_timestamp_path] = "9000000000\n";
        h.os.owners[mavlink_timestamp_path] = {0, mode};
        h.s.mavlink = {};
        mavlink_start(h.s);
        EXPECT_TRUE(h.has_record("MTSF,REFUSED,MODE")) << mode;
        EXPECT_EQ(h.s.mavlink.stored_timestamp, 0u);
    }
    station_harness text("12ab\n");
    EXPECT_TRUE(text.has_record("MTSF,REFUSED,TEXT"));
}

TEST(MavlinkSigning, AFrameWithTheVehiclesOwnSystemIdIsNeverAStation) {
    station_harness h;
    std::array<uint8_t, 9> heartbeat{};
    h.send(message_id::heartbeat, heartbeat);
    h.send(command_long, command(410));  // the station: an answer signed by the vehicle
    ASSERT_FALSE(h.os.sent.empty());
    // The answer sent back as it is (a copy: the decoded frames only view the fake's buffers),
    // and a signed command with the vehicle's ids.
    std::string reflected = h.os.sent.back().bytes;
    h.take_sent();
    h.gcs.sin_port = htons(4444);
    h.receive(reflected);
    h.receive(h.frame(command_long, command(20), true, 0, 1, 1));
    EXPECT_TRUE(h.take_sent().empty());
    EXPECT_FALSE(disconnection_active(h.s.rc));
    EXPECT_EQ(h.count_records("MGCS,1,192.168.1.2:4444"), 0);
    EXPECT_EQ(h.s.mavlink.gcs_addr.sin_port, htons(14550));
}

TEST(MavlinkSigning, AStampFarAheadIsRefusedWithoutLockingTheStationOut) {
    station_harness h;
    h.send(command_long, command(410), true, 1000 * second);
    h.send(command_long, command(410), true, 1000 * second + 10ull * 365 * 86400 * second);  // ten years on
    h.send(command_long, command(410), true, 1000 * second + 61 * second);   // a minute and a second ahead
    h.send(command_long, command(410), true, 1000 * second + 30 * second);   // within the minute
    h.send(command_long, command(410), true, 1000 * second + 31 * second);   // and the station goes on
    EXPECT_EQ(h.acks(), (std::vector<int>{1, 2, 2, 1, 1}));
    EXPECT_EQ(h.count_records("MCMD,410,LONG,DENIED,FUTURE,192.168.1.2:14550"), 2);
    // Streams are kept per system, component and link id: another component of the same
    // station may run a little behind on the same link id.
    std::array<uint8_t, mavlink_frame_max> out{};
    auto p = command(410);
    size_t n = frame_build(out, message(command_long), p, 0, true, 255, 191);
    frame_sign(std::span(out).first(n), h.key, 1, 1000 * second + 20 * second);
    h.receive(std::string(reinterpret_cast<const char*>(out.data()), n));
    EXPECT_EQ(h.acks(), (std::vector<int>{1}));
}

TEST(MavlinkSigning, TheGpsDateSetsTheEstimateTheFutureLimitHoldsFrom) {
    station_harness h;
    h.s.gps.clock_set_date = 20250101;  // 3653 days after 2015-01-01
    h.s.gps.nmea_source.time_of_day = 0;
    h.s.gps.nmea_source.updated_ms = h.s.frame.now_ms;
    h.link_pass(100);
    uint64_t gps = 3653ull * 86400 * second + 100 * 100;  // and the 100 ms since
    EXPECT_EQ(timestamp_estimate(h.s.mavlink, h.s.frame.now_ms), gps);
    h.send(command_long, command(410), true, gps + 2 * 60 * second);  // two minutes ahead of the GPS
    h.send(command_long, command(410), true, gps - 2 * 60 * second);  // two minutes behind: a new stream too old
    h.send(command_long, command(410), true, gps + 10 * second);
    EXPECT_EQ(h.acks(), (std::vector<int>{2, 2, 1}));
}

// One datagram of 31 unsigned commands: a few answers, the rest counted in one record.
TEST(MavlinkSigning, UnsignedCommandsAreAnsweredAFewTimesASecond) {
    station_harness h;
    std::string flood;
    for (int i = 0; i < 31; i++) flood += h.frame(command_long, command(20), false);
    h.receive(flood);
    EXPECT_EQ(h.acks().size(), 4u);
    h.link_pass(10);
    EXPECT_TRUE(h.has_record("MUNS,27"));
    h.receive(flood);
    EXPECT_TRUE(h.acks().empty());  // the same second
    h.link_pass(1000);
    EXPECT_TRUE(h.has_record("MUNS,31"));
    h.receive(flood);
    EXPECT_EQ(h.acks().size(), 4u);
    // A signed command is answered whatever the flood.
    h.send(command_long, command(410));
    EXPECT_EQ(h.acks(), (std::vector<int>{1}));
    // An unsigned parameter list takes the whole second's answers.
    h.link_pass(1000);
    h.take_sent();  // the telemetry
    h.send(param_request_list, targeted(), false);
    h.send(param_request_list, targeted(), false);
    EXPECT_EQ(h.take_sent().size(), param_names.size());
}

}  // namespace
