// Navdata forwarding and requests: the client's copies, its requests, the start
// request to the flight firmware and the loss of navdata.
#include <gtest/gtest.h>

#include "base/fdset.h"
#include "net/endpoints.h"
#include "programs/loop.h"
#include "tests/fake/navdata_harness.h"

namespace {

// The state word bits in which the client must see the program's own flags: 0x40000000 and 0x40 in
// both builds, and 0x20 as well in the pilot build. In the tether build 0x20 comes through from
// the firmware unchanged.
const uint32_t proxy_mask = tether_build ? 0x40000040u : 0x40000060u;
// The two builds record the same event, navdata lost, under different texts, so the loss tests
// compare against this constant and hold in either build.
const char* const loss_record = tether_build ? "LOOP,-1!" : "LOOP,NavData!";

std::string full_datagram(uint32_t word) {
    return navdata_builder().state(word).demo({.battery = 60, .altitude = 800}).storage(9000, 9000).build();
}

// Without a full request the client gets 24 bytes: the 16-byte header and an 8-byte checksum
// option. That option can't be copied from the original, because its sum there covers the demo and
// storage options too, so the test compares the first 16 bytes and checks the new sum separately.
TEST(NavdataForward, ClientGetsOnlyTheHeaderUntilItAsksForFullNavdata) {
    navdata_harness h;
    h.forward_to_client(ipv4("192.168.1.2", 40123));
    // The one bit set here, 0x400, lies outside proxy_mask, which lets the full copy further down
    // come out byte for byte equal to what was received.
    std::string d = full_datagram(0x00000400);
    h.feed(d);
    h.s.client.navdata_full = 1;
    h.feed(d);
    ASSERT_EQ(h.os.sent.size(), 2u);
    const auto& header_only = h.os.sent[0];
    EXPECT_EQ(header_only.fd, h.navdata_fd);
    EXPECT_EQ(ntohs(header_only.to.sin_port), 40123);
    EXPECT_EQ(header_only.to.sin_addr.s_addr, ipv4("192.168.1.2", 0).sin_addr.s_addr);
    ASSERT_EQ(header_only.bytes.size(), 24u);
    EXPECT_EQ(header_only.bytes.substr(0, 16), d.substr(0, 16));
    EXPECT_TRUE(checksum_valid(header_only.bytes));
    EXPECT_EQ(h.os.sent[1].bytes, d);  // nothing to change: the copy is as received
}

// The client sees the program's own flags in the masked bits and the firmware's
// everywhere else; the checksum is corrected, the program's state word is not touched.
TEST(NavdataForward, StateWordShowsTheProxyFlags) {
    // The rows cover a flag set on one side, on both or on neither. With proxy flags 0 and
    // firmware word 0x40000061, the pilot build sends 0x00000001 and the tether build 0x00000021,
    // since bit 0x20 is the firmware's there. With flags 0x40000060 and word 0x80000001 the
    // results are 0xc0000061 and 0xc0000041.
    struct row {
        uint32_t proxy_flags, firmware_word;
    } rows[] = {
        {0x40000000, 0x00000000}, {0x00000000, 0x40000061}, {0x00000040, 0x00000020},
        {0x40000060, 0x80000001}, {0x00000020, 0x00000000}, {0x40000040, 0x40000040},
    };
    for (const auto& r : rows) {
        // Both kinds of copy carry the state word at offset 4, so the header-only and the full
        // copy must each be patched and given a matching checksum.
        for (int full : {0, 1}) {
            navdata_harness h;
            h.forward_to_client();
            h.s.client.proxy_flags = r.proxy_flags;
            h.s.client.navdata_full = full;
            h.feed(full_datagram(r.firmware_word));
            ASSERT_EQ(h.os.sent.size(), 1u);
            const std::string& copy = h.os.sent[0].bytes;
            uint32_t expected = (r.firmware_word & ~proxy_mask) | (r.proxy_flags & proxy_mask);
            EXPECT_EQ(read32(copy, 4), expected) << std::hex << r.proxy_flags << " " << r.firmware_word;
            EXPECT_TRUE(checksum_valid(copy)) << std::hex << r.proxy_flags << " " << r.firmware_word;
            // Patching must happen in the copy alone: the stored word is what the next datagram is
            // compared with, and proxy flags in it would show up as changes the vehicle never
            // made.
            EXPECT_EQ(h.s.navdata.vehicle_state, r.firmware_word);
        }
    }
}

TEST(NavdataForward, NothingIsSentWhileForwardingIsOff) {
    navdata_harness h;
    // The datagram still counts as navdata; being forwarded and being taken are independent.
    h.feed(full_datagram(0));
    EXPECT_EQ(h.s.navdata.navdata_count, 1u);
    EXPECT_TRUE(h.os.sent.empty());
}

TEST(NavdataForward, AFailedSendStopsForwardingUntilTheClientAsksAgain) {
    struct row {
        long result;
        // A send that returns fewer bytes than asked for is a failure as well: 10 of 24 bytes
        // stops forwarding just as -1 does. No error code goes with a short send, hence the "?" in
        // place of the error text.
        const char* record;
    } rows[] = {{-1, "NFWD,24,-1,\"Message too long\""}, {10, "NFWD,24,10,\"?\""}};
    for (const auto& r : rows) {
        navdata_harness h;
        h.request(le32(1));
        h.os.send_results = {r.result};
        h.feed(full_datagram(0));
        // This second datagram must not be sent, which is why one send in all is expected after
        // two feeds.
        h.feed(full_datagram(0));
        EXPECT_EQ(h.sent_on(h.navdata_fd).size(), 1u) << r.record;
        EXPECT_TRUE(h.has_record(r.record)) << r.record;
        // Port 0 in the client's address is the mark for forwarding being off; the next valid
        // request fills in a port again.
        EXPECT_EQ(h.s.client.navdata_addr.sin_port, 0) << r.record;
        h.request(le32(1));
        h.feed(full_datagram(0));
        EXPECT_EQ(h.sent_on(h.navdata_fd).size(), 2u) << r.record;
    }
}

// Each request that is read leaves a record with its length and its value as a signed number, so
// 0xffffffff shows as -1. Forwarding changes only for exactly four bytes holding 0 or 1. A fifth
// byte makes the request void although its first four bytes still give the recorded value.
TEST(NavdataRequests, ClientRequestsAreRecordedAndOnlyExactZeroOrOneCount) {
    const sockaddr_in client = ipv4("192.168.1.2", 40123);
    const sockaddr_in other = ipv4("192.168.1.3", 5554);
    struct row {
        const char* name;
        std::string bytes;
        bool forwarding_before;
        const char* record;  // nullptr: nothing recorded
        // The expected port tells the outcomes apart: 40123 means the requester was taken, 5554
        // that the earlier destination stayed, and 0 that forwarding is off.
        uint16_t port_after;
    } rows[] = {
        {"nothing", "", true, nullptr, 5554},
        {"two bytes", std::string("\x01\x00", 2), false, "NRQI,2,1", 0},
        {"four bytes, 1", le32(1), false, "NRQI,4,1", 40123},
        {"four bytes, 0", le32(0), true, "NRQI,4,0", 0},
        {"four bytes, 2", le32(2), true, "NRQI,4,2", 5554},
        {"four bytes, -1", le32(0xffffffff), false, "NRQI,4,-1", 0},
        {"five bytes, 1", le32(1) + "x", false, "NRQI,5,1", 0},
        {"five bytes, 0", le32(0) + "x", true, "NRQI,5,0", 5554},
    };
    for (const auto& r : rows) {
        navdata_harness h;
        // The earlier destination differs from the requester, so the "four bytes, 0" row also
        // shows that a stop request needn't come from the address being served.
        if (r.forwarding_before) h.forward_to_client(other);
        if (r.bytes.empty()) {
            navdata_request_step(h.s);  // the read fails
        } else {
            h.request(r.bytes, client);
        }
        auto records = h.records();
        if (r.record) {
            EXPECT_EQ(records, std::vector<std::string>{r.record}) << r.name;
        } else {
            EXPECT_TRUE(records.empty()) << r.name;
        }
        EXPECT_EQ(ntohs(h.s.client.navdata_addr.sin_port), r.port_after) << r.name;
        EXPECT_TRUE(h.os.sent.empty()) << r.name;  // never passed on
    }
}

// There is a single destination, not a list: the second request replaces the first, and one
// datagram leads to one copy.
TEST(NavdataRequests, ForwardingFollowsTheLatestRequester) {
    navdata_harness h;
    h.request(le32(1), ipv4("192.168.1.2", 40123));
    h.request(le32(1), ipv4("192.168.1.9", 40999));
    h.feed(full_datagram(0));
    ASSERT_EQ(h.os.sent.size(), 1u);
    EXPECT_EQ(ntohs(h.os.sent[0].to.sin_port), 40999);
}

// The request is the number 1 in four little-endian bytes, the same form a client uses, sent from
// the navdata socket to port 5554 on the loopback address.
TEST(NavdataRequests, StartRequestGoesToTheFirmwareBeforeTheLoopStarts) {
    navdata_harness h;
    // The firmware's addresses have to be in place before loop_prepare, which sends to one of
    // them.
    build_firmware_endpoints(h.s.net);
    loop_prepare(h.s);
    auto requests = h.sent_on(h.navdata_fd);
    ASSERT_EQ(requests, std::vector<std::string>{std::string("\x01\x00\x00\x00", 4)});
    const auto& to = h.os.sent.back().to;
    EXPECT_EQ(ntohs(to.sin_port), 5554);
    EXPECT_EQ(ntohl(to.sin_addr.s_addr), INADDR_LOOPBACK);
    // The fake lists its calls in the order they were made, so comparing positions shows that the
    // request went out before LOOP,1 was written. If the send were missing, the search would give
    // end() and the comparison would fail.
    auto send = std::find_if(h.os.calls.begin(), h.os.calls.end(),
                             [](const std::string& c) { return c.rfind("send 7 ", 0) == 0; });
    auto loop1 = std::find_if(h.os.calls.begin(), h.os.calls.end(),
                              [](const std::string& c) { return c.find("LOOP,1") != std::string::npos; });
    EXPECT_LT(send, loop1);
}

// Calls the loss check directly at a chosen time, past the navdata_read condition that
// loop_timed_steps puts in front of it.
void pass_without_navdata(navdata_harness& h, uint32_t now) {
    h.s.frame.now_ms = now;
    navdata_loss_check(h.s.navdata, h.s.log, h.s.frame.now_ms);
}

int count_of(const navdata_harness& h, const std::string& text) {
    auto records = h.records();
    return static_cast<int>(std::count(records.begin(), records.end(), text));
}

// Step 8 of a pass: the loss check runs only when the previous pass read no navdata.
TEST(NavdataLoss, RunsOnlyInPassesWithoutANavdataRead) {
    navdata_harness h;
    h.feed(full_datagram(0));
    h.s.frame.now_ms = 6500;
    // The silence is already long enough at 6500, as the second half of the test proves; this flag
    // alone holds the check back for a pass.
    h.s.frame.navdata_read = 1;
    loop_timed_steps(h.s);
    EXPECT_EQ(count_of(h, loss_record), 0);
    h.s.frame.navdata_read = 0;
    loop_timed_steps(h.s);
    EXPECT_EQ(count_of(h, loss_record), 1);
}

// The limit is strict: with the last datagram at 5000, a silence of 1000 ms at 6000 is still
// accepted and 1001 ms at 6001 is a loss. Declaring it resets the count and the last time to 0, so
// the next datagram is treated as a first one.
TEST(NavdataLoss, DeclaredOnceAfterMoreThanASecond) {
    navdata_harness h;
    h.s.frame.now_ms = 5000;
    h.feed(full_datagram(0));
    h.take_records();
    pass_without_navdata(h, 6000);
    EXPECT_TRUE(h.take_records().empty());
    EXPECT_EQ(h.s.navdata.navdata_count, 1u);
    pass_without_navdata(h, 6001);
    EXPECT_EQ(h.take_records(), std::vector<std::string>{loss_record});
    EXPECT_EQ(h.s.navdata.navdata_count, 0u);
    EXPECT_EQ(h.s.navdata.navdata_last_ms, 0u);
    // Measured from the reset time of 0, these moments are all more than a second late, yet a loss
    // that was already declared must not be recorded again.
    for (uint32_t now : {6100u, 7002u, 60000u}) pass_without_navdata(h, now);
    EXPECT_TRUE(h.take_records().empty());

    // Navdata resumes (as a first datagram) and stops again: a second record.
    h.s.frame.now_ms = 70000;
    h.feed(full_datagram(0));
    // ESTP,0 appears although the state word is the same as before the loss, because a first
    // datagram counts its bits as changed.
    EXPECT_EQ(h.take_records().front(), "ESTP,0");
    pass_without_navdata(h, 71001);
    EXPECT_EQ(h.take_records(), std::vector<std::string>{loss_record});
}

// The loop starts its clock at 0 on this fake: a start time of 0 must not hide a
// firmware that never answers.
TEST(NavdataLoss, NoNavdataAtAllIsDeclaredASecondAfterTheStart) {
    // A last time of 0 can't by itself stand for a loss already declared: here the clock also
    // starts at 0, and the record must still come at 1001.
    navdata_harness h;
    loop_prepare(h.s);
    ASSERT_EQ(h.s.frame.now_ms, 0u);
    h.take_records();
    pass_without_navdata(h, 1000);
    EXPECT_TRUE(h.take_records().empty());
    pass_without_navdata(h, 1001);
    EXPECT_EQ(h.take_records(), std::vector<std::string>{loss_record});
}

TEST(NavdataLoss, ClockWrapStillMeasuresTheSilence) {
    navdata_harness h;
    // The clock is 0x100 ms short of wrapping. At 0x2e0 the silence is 0x100 + 0x2e0 = 0x3e0, or
    // 992 ms, which works out only if the two times are subtracted as unsigned 32-bit numbers;
    // comparing them directly would put the later one first.
    h.s.frame.now_ms = 0xffffff00u;
    h.feed(full_datagram(0));
    h.take_records();
    pass_without_navdata(h, 0x000002e0u);  // 992 ms later
    EXPECT_TRUE(h.take_records().empty());
    pass_without_navdata(h, 0x000002e9u);  // 1001 ms later
    EXPECT_EQ(h.take_records(), std::vector<std::string>{loss_record});
}

// Datagrams that fail the checks make the socket readable but count as nothing read:
// the loss check runs and declares the firmware's silence as it would without them,
// and no piloting command is composed for them.
TEST(NavdataLoss, RejectedDatagramsDriveNothing) {
    std::string corrupt = full_datagram(0);
    // Byte 20 follows the 16-byte header and the demo option's tag and size, so the layout stays
    // valid and the sum alone is wrong, by 16.
    corrupt[20] ^= 0x10;
    std::string good_from_afar = full_datagram(0);
    struct row {
        const char* name;
        std::string datagram;
        sockaddr_in from;
    } rows[] = {
        {"8 bytes of junk", std::string(8, 'x'), ipv4("127.0.0.1", 40000)},
        {"bad checksum", corrupt, ipv4("127.0.0.1", 5554)},
        {"from the Wi-Fi side", good_from_afar, ipv4("192.168.1.2", 5554)},
    };
    for (const auto& r : rows) {
        navdata_harness h;
        fd_register(h.s.frame.fds, h.navdata_fd);
        // One good datagram first, so that there is a running stream to lose and a time from which
        // to measure the silence.
        h.feed(full_datagram(0));
        fd_bits ready{};
        ready.words[0] = 1u << h.navdata_fd;
        // Thirty passes 100 ms apart, with a rejected datagram in each. If one of them refreshed
        // the last time, the silence would never exceed a second and no loss would be declared.
        for (uint32_t now = 5100; now <= 8000; now += 100) {
            h.s.frame.now_ms = now;
            // The timed steps come before the reading, as they judge by what the previous pass
            // read.
            loop_timed_steps(h.s);
            h.arrive(r.datagram, r.from);
            loop_serve_ready(h.s, ready, 1);
            EXPECT_EQ(h.s.frame.navdata_read, 0) << r.name;
        }
        EXPECT_EQ(count_of(h, loss_record), 1) << r.name;
        EXPECT_EQ(h.s.navdata.navdata_count, 0u) << r.name;
        // This test never calls loop_send_commands, which empties the buffer, so a PCMD composed
        // in an earlier pass would still be found.
        std::string composed(h.s.at.command_buffer.data(), static_cast<size_t>(h.s.at.command_length));
        EXPECT_EQ(composed.find("PCMD"), std::string::npos) << r.name;
    }
}

// A firmware whose navdata service restarted has forgotten us: while navdata is lost
// the loop asks again at the loss and then once a second, with no record of its own,
// and stops asking once a datagram is accepted.
TEST(NavdataLoss, TheStartRequestGoesAgainOnceASecondWhileNavdataIsLost) {
    navdata_harness h;
    h.s.net.firmware_navdata_port = ipv4("127.0.0.1", 5554);
    h.feed(full_datagram(0));
    h.take_records();
    std::vector<uint32_t> asked;
    auto passes = [&](uint32_t from, uint32_t to) {
        for (uint32_t now = from; now <= to; now += 100) {
            size_t before = h.sent_on(h.navdata_fd).size();
            h.s.frame.now_ms = now;
            h.s.frame.navdata_read = 0;
            loop_timed_steps(h.s);
            if (h.sent_on(h.navdata_fd).size() != before) asked.push_back(now);
        }
    };
    passes(5100, 8600);
    EXPECT_EQ(asked, (std::vector<uint32_t>{6100, 7100, 8100}));
    for (const auto& d : h.sent_on(h.navdata_fd)) EXPECT_EQ(d, std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(ntohs(h.os.sent.back().to.sin_port), 5554);
    EXPECT_EQ(count_of(h, loss_record), 1);

    h.s.frame.now_ms = 8650;
    h.feed(full_datagram(0));  // the stream is back
    asked.clear();
    passes(8700, 9600);
    EXPECT_TRUE(asked.empty());
    passes(9700, 12000);  // lost again: asked again from the new loss on
    EXPECT_EQ(asked, (std::vector<uint32_t>{9700, 10700, 11700}));
    EXPECT_EQ(count_of(h, loss_record), 2);
}

}  // namespace
