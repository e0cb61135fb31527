// The ground-station link: SHA-256 against the FIPS 180-4 examples, the frame checksum,
// truncation and extension of payloads, the signing rules, the key file's checks, the
// ground station's presence and the commands' answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include <arpa/inet.h>
#include <string>

#include "geo/point.h"
#include "mavlink/framing.h"
#include "mavlink/mavlink.h"
#include "mavlink/sha256.h"
#include "mavlink/signing.h"
#include "programs/program_pilot.h"
#include "rc/disconnection.h"
#include "tests/fake/harness.h"

namespace {

// Two lowercase digits a byte, high half first: 0xBA gives "ba". The digests below are written in
// this form, and the signing test also searches the records for the key in it.
std::string hex(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// A view, not a copy: the string has to outlive the span and whatever still points into it. A
// temporary serves only within the full expression that makes it.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Sha256, FipsExamples) {
    // The lengths exercise the padding, which needs one marker byte and eight length bytes. "abc"
    // fits one 64-byte block; 56 bytes need 56 + 1 + 8 = 65, so the padding spills into a second
    // block; a million bytes are exactly 15625 blocks, so the padding gets a block to itself.
    const std::pair<std::string, std::string> rows[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [input, digest] : rows) EXPECT_EQ(hex(sha256(bytes_of(input))), digest) << input.size();
}

TEST(Sha256, PiecesGiveTheSameDigestAsTheWhole) {
    std::string text(200, 'x');
    // 7 is odd, so i * 7 modulo 256 does not repeat within 200 bytes. With all bytes different, a
    // piece lost, doubled or put in the wrong place changes the digest, which a run of equal bytes
    // could hide.
    for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>(i * 7);
    // The cuts lie around the 64-byte block. 0 adds an empty piece first, 63 leaves one byte to
    // complete the block, 64 ends exactly on it, and 65 carries one byte over into the next.
    for (size_t cut : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 199u}) {
        sha256_context c;
        sha256_start(c);
        sha256_add(c, bytes_of(text).first(cut));
        sha256_add(c, bytes_of(text).subspan(cut));
        EXPECT_EQ(hex(sha256_finish(c)), hex(sha256(bytes_of(text)))) << cut;
    }
}

TEST(Framing, ChecksumIsMcrf4xx) {
    EXPECT_EQ(crc_mcrf4xx(bytes_of("123456789")), 0x6F91);  // the catalogue's check value
}

// COMMAND_LONG as it lies on the wire, widest fields first: seven floats fill bytes 0 to 27, the
// command number is at 28, the target system at 30, the target component at 31 and the
// confirmation at 32. A target other than 1 addresses another vehicle.
std::array<uint8_t, 33> command_payload(uint16_t command, float param1 = 0, uint8_t target = 1) {
    std::array<uint8_t, 33> p{};
    put_f32(p, 0, param1);
    put_u16(p, 28, command);
    p[30] = target;
    p[31] = 1;
    return p;
}

// A station's frame (system 255, component 190 unless told), signed with `key` if given.
std::string frame_of(message_id id, std::span<const uint8_t> payload, const std::array<uint8_t, 32>* key = nullptr,
                     uint8_t link = 1, uint64_t timestamp = 1000, uint8_t system = 255, uint8_t component = 190) {
    std::array<uint8_t, mavlink_frame_max> out{};
    // Whether the frame is signed has to be settled here, since the flag for it lies in the header
    // that the checksum covers. frame_sign comes second because the signature is computed over the
    // finished frame, and n already counts its bytes.
    size_t n = frame_build(out, message(id), payload, 7, key != nullptr, system, component);
    if (key) frame_sign(std::span(out).first(n), *key, link, timestamp);
    return std::string(reinterpret_cast<const char*>(out.data()), n);
}

TEST(Framing, TrailingZerosAreCutAndComeBackAsZeros) {
    auto p = command_payload(20);  // the last non-zero byte is target_component at 31
    std::string f = frame_of(message_id::command_long, p);
    // Byte 1 of a frame is the payload length. Of the 33 bytes only the last, the confirmation, is
    // zero, so 32 are sent; the check of payload[32] below reads a byte that was not on the wire.
    EXPECT_EQ(static_cast<uint8_t>(f[1]), 32);
    received_frame got;
    EXPECT_EQ(next_frame(bytes_of(f), 0, got), f.size());
    EXPECT_EQ(got.message->id, 76u);
    EXPECT_EQ(get_u16(got.payload, 28), 20);
    EXPECT_EQ(got.payload[32], 0);
}

TEST(Framing, DamagedCutOrUnknownFramesAreSkipped) {
    auto p = command_payload(20);
    std::string good = frame_of(message_id::command_long, p);
    std::string bad_crc = good;
    // The MAVLink 2 header is ten bytes long, so this flips a bit of payload byte 2 and leaves the
    // header intact.
    bad_crc[12] ^= 1;
    std::string unknown = good;
    unknown[7] = 5;  // an id the link does not know, its checksum otherwise right
    std::string odd_flags = good;
    // Byte 2 holds the incompatibility flags. The bit of value 1 marks a signed frame; a receiver
    // has to drop a frame with a flag it does not know, as it cannot tell how to read the rest.
    odd_flags[2] = 2;
    std::string cut = good.substr(0, good.size() - 1);
    for (const std::string& wrong : {bad_crc, unknown, odd_flags, cut, std::string("\xfd\x01", 2)}) {
        received_frame got;
        EXPECT_EQ(next_frame(bytes_of(wrong), 0, got), 0u);
        // The search has to resume just behind the rejected start byte, not behind the length the
        // bad frame claims. The cut frame lacks one byte, so its claimed length takes in the first
        // byte of the good frame, and a jump over all of it would lose that frame too.
        std::string both = "junk" + wrong + good;
        size_t end = next_frame(bytes_of(both), 0, got);
        EXPECT_EQ(end, both.size());  // the good frame behind it is still found
    }
}

TEST(Framing, MavlinkOneFramesAreTakenUnsigned) {
    // The lengths 6 and 9 are given because both pieces contain zero bytes, at which a plain
    // literal would end. The header is start, length 9, sequence 5, system 255, component 190 and
    // message 0; the payload's byte 4 is the type, 6.
    std::string f = std::string("\xfe\x09\x05\xff\xbe\x00", 6) + std::string("\x00\x00\x00\x00\x06\x08\xc0\x04\x03", 9);
    // The checksum leaves out the start byte and ends with one extra byte fixed for each message,
    // 50 for the heartbeat, which is not sent itself. Its low byte goes first.
    uint16_t crc = crc_mcrf4xx(bytes_of(f).subspan(1));
    const uint8_t extra = 50;
    crc = crc_mcrf4xx(std::span(&extra, 1), crc);
    f += static_cast<char>(crc & 0xFF);
    f += static_cast<char>(crc >> 8);
    received_frame got;
    EXPECT_EQ(next_frame(bytes_of(f), 0, got), f.size());
    EXPECT_TRUE(got.is_v1);
    EXPECT_FALSE(got.is_signed);
    EXPECT_EQ(got.system_id, 255);
    EXPECT_EQ(got.payload[4], 6);
    f[8] ^= 1;
    EXPECT_EQ(next_frame(bytes_of(f), 0, got), 0u);
}

// A started link with one station on it. The key file and the option have to be in place before
// mavlink_start, which loads the key. Tests change gcs.sin_port to let a datagram come from
// another sender, and pass another key, link id or timestamp to frame_of to vary the signature.
struct link_harness : harness {
    std::array<uint8_t, 32> key{};
    sockaddr_in gcs{};
    link_harness(bool with_key = true) {
        for (size_t i = 0; i < key.size(); i++) key[i] = static_cast<uint8_t>(i + 1);
        if (with_key) os.files[mavlink_key_path] = std::string(key.begin(), key.end());
        s.net.mavlink_socket.fd = 9;
        s.frame.mavlink_link = true;
        s.frame.now_ms = 1000;
        mavlink_start(s);
        gcs.sin_family = AF_INET;
        gcs.sin_addr.s_addr = inet_addr("192.168.1.2");
        gcs.sin_port = htons(14550);
    }
    // A second after the one before on the log's clock, so that no record a flood's kind
    // shares is held back (log/log_flood.h); the link's own clock is s.frame.now_ms.
    void receive(const std::string& datagram) {
        os.advance_ms(1001);
        // The datagram and its sender go into two queues that are matched by position, so both are
        // pushed each time.
        os.incoming[9].push_back(datagram);
        os.incoming_from[9].push_back(gcs);
        mavlink_receive(s);
    }
    // The COMMAND_ACK results sent so far.
    std::vector<int> acks() {
        // Nothing is cleared here, so the list grows over a test unless the test empties os.sent.
        // Byte 2 of a COMMAND_ACK follows the 16-bit command number: 0 is accepted, 1 temporarily
        // rejected, 2 denied, 3 unsupported.
        std::vector<int> out;
        for (const auto& d : os.sent) {
            received_frame f;
            if (next_frame(bytes_of(d.bytes), 0, f) && f.message->id == 77) out.push_back(f.payload[2]);
        }
        return out;
    }
    // Moves the link's clock and leaves the log's alone, the reverse of receive(). Datagrams
    // received without a pass between them therefore share one moment on the link.
    void pass(uint32_t ms) {
        s.frame.now_ms += ms;
        mavlink_step(s);
    }
};

TEST(MavlinkCommands, OnlyASignedFreshReturnIsObeyed) {
    link_harness h;
    auto rtl = command_payload(20);
    // A single bit away from the right key, so the frame is well formed and only the signature
    // tells it apart.
    std::array<uint8_t, 32> wrong = h.key;
    wrong[0] ^= 1;
    h.receive(frame_of(message_id::command_long, rtl));               // unsigned
    h.receive(frame_of(message_id::command_long, rtl, &wrong, 1, 500));  // wrong key
    EXPECT_FALSE(disconnection_active(h.s.rc));
    h.receive(frame_of(message_id::command_long, rtl, &h.key, 1, 1000));
    EXPECT_TRUE(disconnection_active(h.s.rc));
    h.receive(frame_of(message_id::command_long, rtl, &h.key, 1, 1000));  // the same again
    EXPECT_EQ(h.acks(), (std::vector<int>{2, 2, 0, 2}));
    EXPECT_TRUE(h.has_record("MCMD,20,LONG,DENIED,UNSIGNED,192.168.1.2:14550"));
    EXPECT_TRUE(h.has_record("MCMD,20,LONG,DENIED,BADSIG,192.168.1.2:14550"));
    EXPECT_TRUE(h.has_record("MCMD,20,LONG,ACCEPTED,RTL,192.168.1.2:14550"));
    EXPECT_TRUE(h.has_record("MCMD,20,LONG,DENIED,REPLAY,192.168.1.2:14550"));
    EXPECT_TRUE(h.has_record("DISC,ALRM,"));
    for (const auto& r : h.records()) EXPECT_EQ(r.find(hex(h.key)), std::string::npos) << r;
}

TEST(MavlinkCommands, TimestampsRisePerLinkId) {
    link_harness h;
    auto home = command_payload(410);
    // Timestamps count units of 10 microseconds, so a minute is 6000000. The last row is 7000000 -
    // 500000 = 6500000 behind, 65 s and thus too old for a new link id, while the third is one
    // unit behind and passes. Result 1 means the signature was accepted and the command itself
    // could not be done yet.
    const std::tuple<uint8_t, uint64_t, int> rows[] = {
        {1, 7000000, 1},  // no home point yet: not now, but the timestamp is taken
        {1, 6999999, 2},  // older on the same link: refused
        {2, 6999999, 1},  // another link id, within a minute of the newest
        {3, 500000, 2},   // a new link id 65 s behind the newest: refused as a replay
    };
    std::array<uint8_t, 9> heartbeat{};  // the station's first frame: its clock, for the next to agree with
    h.receive(frame_of(message_id::heartbeat, heartbeat, &h.key, 1, 6990000));
    for (auto [link, stamp, result] : rows) {
        h.receive(frame_of(message_id::command_long, home, &h.key, link, stamp));
        EXPECT_EQ(h.acks().back(), result) << int(link) << " " << stamp;
    }
    auto r = h.records();
    EXPECT_EQ(std::count(r.begin(), r.end(), "MCMD,410,LONG,TEMPORARILY_REJECTED,NOHOME,192.168.1.2:14550"), 2);
    EXPECT_EQ(std::count(r.begin(), r.end(), "MCMD,410,LONG,DENIED,REPLAY,192.168.1.2:14550"), 2);
}

TEST(MavlinkCommands, WithoutAKeyEveryCommandIsDeniedAndOthersAreUnsupported) {
    link_harness none(false);
    EXPECT_TRUE(none.has_record("MKEY,NONE"));
    none.receive(frame_of(message_id::command_long, command_payload(20)));
    EXPECT_EQ(none.acks(), (std::vector<int>{2}));
    EXPECT_TRUE(none.has_record("MCMD,20,LONG,DENIED,NOKEY,192.168.1.2:14550"));

    link_harness h;
    h.receive(frame_of(message_id::command_long, command_payload(400), &h.key, 1, 10));
    h.receive(frame_of(message_id::command_long, command_payload(512, 33.0f), &h.key, 1, 11));
    // Addressed to system 7, so it is logged as ignored but gets no answer: four commands are sent
    // and three results come back.
    h.receive(frame_of(message_id::command_long, command_payload(20, 0, 7), &h.key, 1, 12));  // another vehicle
    // COMMAND_INT has 35 bytes but keeps the command at 28 and the target system at 30. The target
    // component stays 0, which in MAVLink addresses all components, and the landing is accepted.
    std::array<uint8_t, 35> land{};
    put_u16(land, 28, 21);
    land[30] = 1;
    h.receive(frame_of(message_id::command_int, land, &h.key, 1, 13));
    EXPECT_EQ(h.acks(), (std::vector<int>{3, 3, 0}));
    EXPECT_TRUE(h.has_record("MCMD,20,LONG,IGNORED,TARGET,192.168.1.2:14550"));
    EXPECT_TRUE(h.has_record("MCMD,21,INT,ACCEPTED,LAND,192.168.1.2:14550"));
    EXPECT_TRUE(h.has_record("DISC,LAND,GCS"));
    EXPECT_EQ(h.s.rc.disc_state, disc_step::landing);
}

// A return or a landing starts before the command is answered: the procedure's records
// come first, and then the command's own; the procedure keeps the command as its reason.
TEST(MavlinkCommands, TheProcedureStartsBeforeTheAnswer) {
    using records = std::vector<std::string>;
    struct row {
        uint16_t command;
        records tail;
        failsafe_reason reason;
    };
    // The tails are compared whole and in order, so a record between the procedure's and the
    // answer's would fail the test. Records from the start of the link, such as the key's, come
    // before them and are not compared.
    const row rows[] = {
        {20, {"DISC,ALRM,", "MCMD,20,LONG,ACCEPTED,RTL,192.168.1.2:14550"}, failsafe_reason::ground_station_return},
        {21, {"DISC,ALRM,", "DISC,LAND,GCS", "MCMD,21,LONG,ACCEPTED,LAND,192.168.1.2:14550"},
         failsafe_reason::ground_station_land},
    };
    for (const auto& [command, tail, reason] : rows) {
        link_harness h;
        h.receive(frame_of(message_id::command_long, command_payload(command), &h.key, 1, 10));
        records r = h.records();
        ASSERT_GE(r.size(), tail.size()) << command;
        EXPECT_EQ(records(r.end() - static_cast<long>(tail.size()), r.end()), tail) << command;
        EXPECT_EQ(failsafe_reason_of(h.s.rc), reason) << command;
    }
}

TEST(MavlinkKey, RefusedUnlessRootOnlyAndThirtyTwoBytes) {
    // Owner, mode, size and the record expected. One read bit for the group (0640) or for others
    // (0604) is enough to refuse the key, while a file its owner can only read (0400) is taken.
    // The size must be exact: 31 and 33 bytes both fail.
    const std::tuple<unsigned, unsigned, size_t, std::string> rows[] = {
        {0, 0600, 32, "MKEY,LOADED"}, {0, 0400, 32, "MKEY,LOADED"},
        {1000, 0600, 32, "MKEY,REFUSED,OWNER"}, {0, 0640, 32, "MKEY,REFUSED,MODE"},
        {0, 0604, 32, "MKEY,REFUSED,MODE"}, {0, 0600, 31, "MKEY,REFUSED,SIZE"},
        {0, 0600, 33, "MKEY,REFUSED,SIZE"},
    };
    for (const auto& [uid, mode, size, record] : rows) {
        // The plain harness, since link_harness would already have started the link with a key of
        // its own before the owner and mode could be set.
        harness h;
        h.os.files[mavlink_key_path] = std::string(size, 'k');
        h.os.owners[mavlink_key_path] = {uid, mode};
        h.s.frame.mavlink_link = true;
        mavlink_start(h.s);
        EXPECT_TRUE(h.has_record(record)) << uid << " " << mode << " " << size;
        EXPECT_EQ(h.s.mavlink.key_state == key_status::loaded, record == "MKEY,LOADED");
    }
}

TEST(MavlinkLink, WithoutOptionOnlyCountsAndNeverSends) {
    harness h;
    h.s.net.mavlink_socket.fd = 9;
    mavlink_start(h.s);
    h.os.incoming[9].push_back(frame_of(message_id::command_long, command_payload(20)));
    mavlink_receive(h.s);
    for (int i = 0; i < 20; i++) {
        h.s.frame.now_ms += 100;
        mavlink_step(h.s);
    }
    // The whole log is compared, so neither a key record nor a command record may appear. 44 is
    // the unsigned frame's size: 10 bytes of header, 32 of payload after the cut and 2 of
    // checksum.
    EXPECT_EQ(h.records(), (std::vector<std::string>{"MAVI,44"}));
    EXPECT_TRUE(h.os.sent.empty());
    EXPECT_FALSE(disconnection_active(h.s.rc));
}

TEST(MavlinkLink, GroundStationComesAndGoesAndGetsSignedTelemetry) {
    link_harness h;
    std::array<uint8_t, 9> heartbeat{};
    heartbeat[4] = 6;  // a ground station
    h.pass(100);
    EXPECT_TRUE(h.os.sent.empty());  // nothing before a ground station has spoken
    h.gcs.sin_port = htons(14560);
    h.receive(frame_of(message_id::heartbeat, heartbeat));  // unsigned: a station until one signs
    EXPECT_TRUE(h.has_record("MGCS,1,192.168.1.2:14560"));
    h.gcs.sin_port = htons(14550);
    h.receive(frame_of(message_id::heartbeat, heartbeat, &h.key, 0, 100));
    EXPECT_TRUE(h.has_record("MGCS,1,192.168.1.2:14550"));
    h.gcs.sin_port = htons(14560);
    h.receive(frame_of(message_id::heartbeat, heartbeat));  // cannot take over from the signed one
    h.gcs.sin_port = htons(14550);
    // The heartbeat's last non-zero byte is the type at 4, so 5 payload bytes are sent: 10 + 5 + 2
    // = 17.
    EXPECT_EQ(h.records().back(), "MAVI,17");  // counted, and nothing more
    EXPECT_EQ(h.s.mavlink.gcs_addr.sin_port, htons(14550));
    h.os.sent.clear();
    // The passes run from 1200 to 4100 ms on the link's clock. Four heartbeats fit only if the due
    // times keep their own beat: a second counted anew from the first pass would give 1200, 2200
    // and 3200, and just three.
    for (int i = 0; i < 30; i++) h.pass(100);  // 3 s
    std::map<uint32_t, int> count;
    for (const auto& d : h.os.sent) {
        received_frame f;
        ASSERT_NE(next_frame(bytes_of(d.bytes), 0, f), 0u);
        EXPECT_TRUE(f.is_signed);
        EXPECT_EQ(signature_check(h.s.mavlink, f, h.s.frame.now_ms), signature_verdict::good);
        EXPECT_EQ(d.to.sin_port, htons(14550));
        count[f.message->id]++;
    }
    EXPECT_EQ(count[0], 4);   // heartbeat at 1 Hz: at 0, 1, 2 and 3 s
    EXPECT_EQ(count[1], 4);   // system status
    EXPECT_EQ(count[74], 7);  // HUD at 2 Hz
    EXPECT_EQ(count[33], 0);  // no position without GPS
    h.os.sent.clear();
    // The station last spoke at 1100 ms. These passes take the clock from 4100 to 6100, exactly
    // 5000 ms later, and the station counts as gone on the last of them. The pass after that has
    // to send nothing more.
    for (int i = 0; i < 20; i++) h.pass(100);  // 5 s after the last frame
    EXPECT_TRUE(h.has_record("MGCS,0,192.168.1.2:14550"));
    size_t after = h.os.sent.size();
    h.pass(1000);
    EXPECT_EQ(h.os.sent.size(), after);
}

// The frames of one id the link sent, decoded.
std::vector<received_frame> sent_frames(const fake_os& os, uint32_t id) {
    std::vector<received_frame> out;
    for (const auto& d : os.sent) {
        received_frame f;
        // next_frame returns 0 if it finds no frame, so it is tested first and f.message is read
        // only from a decoded one.
        if (next_frame(bytes_of(d.bytes), 0, f) && f.message->id == id) out.push_back(f);
    }
    return out;
}

TEST(MavlinkTelemetry, HeartbeatShowsStateAndProcedureStep) {
    struct row {
        int airborne;
        std::optional<disc_step> disc_state;  // none: the procedure is off
        emergency_phase emergency;
        flight_mode rc_mode;
        uint8_t status, base_mode;
        uint32_t custom_mode;
    };
    // The base mode is a sum of flags: 1 says that the custom mode is valid, 128 that the vehicle
    // is armed, so 129 is both. The last row shows that an emergency changes the status alone: the
    // custom mode remains 6, the return.
    const row rows[] = {
        {0, std::nullopt, emergency_phase::idle, flight_mode::none, 3, 1, 9},      // on the ground before any mode line: standby, land
        {1, std::nullopt, emergency_phase::idle, flight_mode::fly, 4, 129, 2},     // flying in mode 2: active, armed
        {1, std::nullopt, emergency_phase::idle, flight_mode::hover, 4, 129, 5},   // mode 1: hover
        {1, disc_step::returning, emergency_phase::idle, flight_mode::hover, 5, 129, 6},  // returning: critical, return
        {1, disc_step::landing, emergency_phase::idle, flight_mode::hover, 5, 129, 9},    // the failsafe lands: land
        {1, disc_step::returning, emergency_phase::in_force, flight_mode::hover, 6, 129, 6},  // emergency wins
    };
    for (const row& r : rows) {
        link_harness h;
        h.s.navdata.airborne = r.airborne;
        h.s.rc.rc_mode = r.rc_mode;
        h.s.rc.emergency = r.emergency;
        if (r.disc_state) {
            // The procedure's fields are set by hand to put it at the wanted step at once, without
            // going through the alarm and hold before it.
            h.s.rc.disc_started_ms = 1;
            h.s.rc.disc_state = *r.disc_state;
            h.s.rc.disc_mode = flight_mode::autopilot;
        }
        std::array<uint8_t, 9> heartbeat{};
        h.receive(frame_of(message_id::heartbeat, heartbeat, &h.key, 0, 100));
        h.pass(10);
        auto beats = sent_frames(h.os, 0);
        ASSERT_EQ(beats.size(), 1u);
        const auto& p = beats[0].payload;
        EXPECT_EQ(get_u32(p, 0), r.custom_mode) << r.custom_mode;
        EXPECT_EQ(p[4], 2);  // quadrotor
        EXPECT_EQ(p[5], 0);  // generic autopilot
        EXPECT_EQ(p[6], r.base_mode) << r.custom_mode;
        EXPECT_EQ(p[7], r.status) << r.custom_mode;
        EXPECT_EQ(p[8], 3);
    }
}

TEST(MavlinkTelemetry, HomeIsAnnouncedOnceAndSentOnRequest) {
    link_harness h;
    std::array<uint8_t, 9> heartbeat{};
    h.receive(frame_of(message_id::heartbeat, heartbeat, &h.key, 0, 100));
    h.pass(10);
    EXPECT_TRUE(sent_frames(h.os, 242).empty());
    // The point takes longitude first, the message latitude first. Both are sent in units of 1e-7
    // degree as signed numbers: 33.4484 becomes 334484000, and the western longitude is negative,
    // hence the casts below.
    point_fill(h.s.geo.takeoff_point, {-112.074, 33.4484});
    h.pass(100);
    h.pass(100);
    auto homes = sent_frames(h.os, 242);
    ASSERT_EQ(homes.size(), 1u);
    EXPECT_EQ(static_cast<int32_t>(get_u32(homes[0].payload, 0)), 334484000);
    EXPECT_EQ(static_cast<int32_t>(get_u32(homes[0].payload, 4)), -1120740000);
    h.receive(frame_of(message_id::command_long, command_payload(512, 242.0f), &h.key, 0, 200));
    h.receive(frame_of(message_id::command_long, command_payload(410), &h.key, 0, 201));
    // One from the announcement, one for the request by message id and one for command 410, which
    // succeeds now that there is a takeoff point.
    EXPECT_EQ(sent_frames(h.os, 242).size(), 3u);
    EXPECT_EQ(h.acks(), (std::vector<int>{0, 0}));
}

TEST(MavlinkTelemetry, EventsBecomeTextsForThePresentStation) {
    link_harness h;
    h.s.bridge.rc_link = rc_link_state::up;
    h.pass(10);  // no ground station yet: the change is seen, the text dropped
    std::array<uint8_t, 9> heartbeat{};
    h.receive(frame_of(message_id::heartbeat, heartbeat, &h.key, 0, 100));
    // Everything from here to the pass changes between two passes, so one step has to find it all.
    // The procedure goes from off straight to landing, and both its start and its landing are
    // told.
    h.s.bridge.rc_link = rc_link_state::lost;
    h.s.rc.disc_started_ms = 1;
    h.s.rc.disc_reason = failsafe_reason::link_lost;
    h.s.rc.disc_state = disc_step::landing;
    h.s.navdata.vehicle_state = 0x80000000u;
    h.pass(10);
    std::vector<std::pair<int, std::string>> texts;
    // The severity is byte 0 and the text starts at 1. Reading up to the first zero works because
    // these texts are shorter than the field; a text that fills all 50 characters has no zero at
    // its end.
    for (const auto& f : sent_frames(h.os, 253))
        texts.emplace_back(f.payload[0], std::string(reinterpret_cast<const char*>(&f.payload[1])));
    EXPECT_EQ(texts, (std::vector<std::pair<int, std::string>>{
                         {2, "RC link lost"}, {2, "Failsafe: RC link lost"}, {2, "Landing: RC link lost"},
                         {0, "Emergency: motors cut"}}));
}

// A limit reached is told once, and it names the cause of the procedure it starts.
TEST(MavlinkTelemetry, ALimitReachedBecomesItsTextAndTheFailsafeCause) {
    link_harness h;
    std::array<uint8_t, 9> heartbeat{};
    h.receive(frame_of(message_id::heartbeat, heartbeat, &h.key, 0, 100));
    h.pass(10);
    h.os.sent.clear();
    // A limit event is told when its count moves on, so the count is raised along with the event
    // and its text. It stays at 1 over the next two passes and gives one text, then 2 gives the
    // second.
    last_limit_event& last = h.s.limits.last;
    last.count = 1;
    last.event = limit_event::battery_low;
    std::snprintf(last.text.data(), last.text.size(), "battery low 29%%");
    h.s.rc.disc_started_ms = 1;
    h.s.rc.disc_reason = failsafe_reason::battery;
    h.s.rc.disc_state = disc_step::entry;
    h.pass(10);
    h.pass(10);  // the same event again is not told twice
    last.count = 2;
    last.event = limit_event::battery_land;
    std::snprintf(last.text.data(), last.text.size(), "battery 19%%, landing");
    h.pass(10);
    std::vector<std::pair<int, std::string>> texts;
    for (const auto& f : sent_frames(h.os, 253))
        texts.emplace_back(f.payload[0], std::string(reinterpret_cast<const char*>(&f.payload[1])));
    // The failsafe text appears once although the battery event changes from low to landing, since
    // the procedure and its reason stay the same. The severity follows the event: 4, a warning,
    // for the low battery and 2, critical, for the landing.
    EXPECT_EQ(texts, (std::vector<std::pair<int, std::string>>{
                         {4, "Limit: battery low 29%"}, {4, "Failsafe: safety limit"},
                         {2, "Limit: battery 19%, landing"}}));
}

}  // namespace
