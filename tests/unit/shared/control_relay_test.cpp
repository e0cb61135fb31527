// The control-port relay: the two stores filled from answers that arrive in pieces,
// overflow and early close, the stored text's form, and the client's connection.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "tests/unit/shared/config_fixture.h"

namespace {

// The count is needed: a string made from the literal "\0" would stop at its first byte and be
// empty.
const std::string nul(1, '\0');

// A harness whose control connection is open with a request outstanding.
struct relay_harness : config_harness {
    // Apart from the fixture's 4, 6 and 9 and from the fake's new descriptors, which start at 20,
    // so "close 12" can only mean this connection.
    static constexpr int connection = 12;
    explicit relay_harness(control_mode request) {
        // Registering also puts the descriptor in the read set, which lets the early-close test
        // check that it is taken out again.
        s.control.firmware_control_connection.fd = fd_register(s.frame.fds, connection);
        s.control.control_request = request;
    }
};

TEST(ControlRelay, AConfigurationTextInTwoReadsCompletesOnceAndIsNormalised) {
    relay_harness h(control_mode::config_text);
    std::string body = "video:codec_fps = 25\r\n";
    while (body.size() < 2999) body += "general:key\t= v\r\n";
    // Cut to 2999 bytes, in the middle of a line, so that the NUL makes 3000: one read of 2048 and
    // one of 952.
    body.resize(2999);
    body += nul;
    h.answer(body.substr(0, 2048));
    // The first piece does not end in a NUL, so the request stays open and the next read adds to
    // the same answer.
    EXPECT_EQ(h.s.control.control_request, control_mode::config_text);
    h.answer(body.substr(2048));
    // The EOF record gives the mode, 4, and the 3000 bytes received, counted before normalisation
    // shortens the text.
    EXPECT_EQ(h.take_records(), (std::vector<std::string>{"D_DD,read,2048", "D_DD,read,952", "D_DD,EOF,4,3000"}));
    EXPECT_EQ(h.s.control.control_request, control_mode::none);
    std::string text = h.config_text();
    EXPECT_EQ(text.back(), '\0');
    EXPECT_EQ(text.find_first_of("\r\t"), std::string::npos);
    EXPECT_EQ(text.rfind("video:codec_fps = 25\ngeneral:key = v\n", 0), 0u);
}

TEST(ControlRelay, NormalisationKeepsLinesOfPrintableBytesAndOneFinalNul) {
    struct row {
        std::string answer, stored;
    } rows[] = {
        {"abcde\n" + nul, "abcde" + nul},
        {"a = 1\r\nb = 2\r\n" + nul, "a = 1\nb = 2" + nul},
        {"a\tb\rc" + nul, "a b\nc" + nul},  // TAB: space; a lone CR: LF
        {std::string("x\x01y\x1f\x7fz") + nul, "xy\x7fz" + nul},
        {"a" + nul + "b" + nul, "ab" + nul},  // a NUL inside is dropped
        {"\r\n\r\n" + nul, "\n" + nul},  // only the last line end becomes the NUL
        {"\x01\x02" + nul, ""},  // nothing left: empty
        {nul, ""},
    };
    for (const auto& r : rows) {
        relay_harness h(control_mode::config_text);
        h.answer(r.answer);
        EXPECT_EQ(h.config_text(), r.stored) << r.answer;
        // When no byte survives, the count is 0 and not 1: an empty store does not hold even the
        // final NUL.
        EXPECT_EQ(h.s.control.config_text_count, static_cast<int>(r.stored.size())) << r.answer;
    }
}

// An answer has to stay at least one byte under the capacity, although update_config_text may fill
// the configuration store to its last byte. Reaching the capacity drops the whole answer instead
// of keeping a cut one.
TEST(ControlRelay, AnAnswerThatWouldFillEitherStoreEmptiesItAndEndsTheRequest) {
    struct row {
        control_mode request;
        int capacity;
        const char* record;
    } rows[] = {{control_mode::config_text, 7168, "D_DD,CVB,overflow"},
                {control_mode::custom_list, 1024, "D_DD,CCB,overflow"}};
    for (const auto& r : rows) {
        relay_harness h(r.request);
        int left = r.capacity - 1;  // room for everything but a final byte
        while (left > 0) {
            // For the configuration text the 7167 bytes go as three pieces of 2048 and one of
            // 1023; for the custom list 1023 bytes go as one.
            int n = std::min(left, 2048);
            h.answer(std::string(static_cast<size_t>(n), 'x'));
            left -= n;
        }
        // One byte below the capacity is still no overflow, and without a NUL the answer is not
        // complete either.
        EXPECT_EQ(h.s.control.control_request, r.request);
        h.answer(nul);  // the final NUL would make the store full
        EXPECT_EQ(h.take_records().back(), r.record);
        EXPECT_EQ(h.s.control.control_request, control_mode::none);
        bool text = r.request == control_mode::config_text;
        EXPECT_EQ(text ? h.s.control.config_text_count : h.s.control.custom_list_count, 0);
    }
    relay_harness fits(control_mode::custom_list);
    // The longest custom list that is kept: 1022 bytes and the NUL make 1023, one below the
    // capacity of 1024.
    fits.answer(std::string(1022, 'x') + nul);
    EXPECT_EQ(fits.take_records().back(), "D_DD,EOF,6,1023");
    EXPECT_EQ(fits.s.control.custom_list_count, 1023);
}

TEST(ControlRelay, TheCustomListIsStoredAsReceived) {
    relay_harness h(control_mode::custom_list);
    std::string list = "[applis]\r\n078222bc\t" + nul;
    h.answer(list.substr(0, 5));
    h.answer(list.substr(5));
    // Built with the stored count, so the comparison covers the CR, the TAB and the final NUL,
    // which the configuration text would have changed or treated apart.
    EXPECT_EQ(std::string(h.s.control.stored_custom_list.data(), h.s.control.custom_list_count), list);
    EXPECT_EQ(h.take_records().back(), "D_DD,EOF,6," + std::to_string(list.size()));
}

// An answer cut by the end of the connection is thrown away, never served, and the
// request counts as a failed attempt.
TEST(ControlRelay, AConnectionClosingEarlyThrowsTheAnswerAway) {
    relay_harness h(control_mode::config_text);
    h.answer("general:navdata_demo");
    // The record quotes the text of errno, and a read that returns 0 does not set it, so a value
    // left from an earlier call would change the expected line.
    errno = 0;
    h.answer("");  // end of stream
    EXPECT_EQ(h.take_records().back(), std::string("D_DD,read,0,\"") + strerror(0) + "\",4");
    EXPECT_EQ(h.s.control.control_request, control_mode::none);
    // The request reads none after a complete answer too; this flag is what marks the attempt as
    // failed.
    EXPECT_TRUE(h.s.control.control_answer_cut);
    EXPECT_EQ(h.s.control.config_text_count, 0);
    EXPECT_EQ(h.s.control.firmware_control_connection.fd, -1);
    // The bit has to go together with the descriptor, because the system may give the same number
    // to a later connection.
    EXPECT_FALSE(fd_bits_test(h.s.frame.fds.read_set, relay_harness::connection));
    EXPECT_EQ(h.os.calls_starting("close ").back(), "close 12");

    relay_harness refused(control_mode::custom_list);
    // Nothing there: the fake's read fails with EAGAIN.
    read_control_answer(refused.s.control, *refused.s.os, refused.s.frame.fds, refused.s.log);
    EXPECT_EQ(refused.take_records().back(), std::string("D_DD,read,-1,\"") + strerror(EAGAIN) + "\",6");
    EXPECT_EQ(refused.s.control.firmware_control_connection.fd, -1);
    EXPECT_TRUE(refused.s.control.control_answer_cut);

    // The connection also ends in the normal course, after its answers are complete. With no
    // request outstanding, an end of stream must not mark a later attempt as failed.
    relay_harness idle(control_mode::none);
    idle.answer("");  // no request open: nothing fails
    EXPECT_FALSE(idle.s.control.control_answer_cut);
}

TEST(ClientControl, OneConnectionIsHeldAndANewerOneReplacesIt) {
    config_harness h;
    accept_client_control(h.s.control, h.s.net.control_listener.fd, *h.s.os, h.s.frame.fds, h.s.log);
    h.os.advance_ms(1001);  // a second apart: neither record is held back as a flood's
    accept_client_control(h.s.control, h.s.net.control_listener.fd, *h.s.os, h.s.frame.fds, h.s.log);
    EXPECT_EQ(h.take_records(), (std::vector<std::string>{"D_FD,conn,20", "D_FD,conn,21"}));
    EXPECT_EQ(h.s.control.client_control_connection.fd, 21);
    EXPECT_EQ(h.os.calls_starting("close "), std::vector<std::string>{"close 20"});
    EXPECT_FALSE(fd_bits_test(h.s.frame.fds.read_set, 20));
    EXPECT_TRUE(fd_bits_test(h.s.frame.fds.read_set, 21));

    h.os.incoming[21].push_back("anything the client says");
    drain_client_control(h.s.control, *h.s.os, h.s.frame.fds, h.s.log);
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"D_FD,disc,21,24,\"\""});
    EXPECT_EQ(h.s.control.client_control_connection.fd, 21);
    h.os.advance_ms(1001);
    drain_client_control(h.s.control, *h.s.os, h.s.frame.fds, h.s.log);  // a read error closes it too
    EXPECT_EQ(h.take_records(), std::vector<std::string>{std::string("D_FD,disc,21,-1,\"") + strerror(EAGAIN) + "\""});
    EXPECT_EQ(h.s.control.client_control_connection.fd, -1);
    EXPECT_EQ(h.s.frame.fds.max_fd_plus_one, 0);
}

TEST(ClientControl, ConnectionsThatCannotBeTakenAreLeftOrClosed) {
    config_harness h;
    h.os.failing_sockets.insert("accept");
    accept_client_control(h.s.control, h.s.net.control_listener.fd, *h.s.os, h.s.frame.fds, h.s.log);
    // A failed accept yields no descriptor, so there is nothing to record or close.
    EXPECT_TRUE(h.take_records().empty());
    // The assignment replaces the whole set: accept works again and only the step that makes the
    // new connection non-blocking fails. Descriptor 20 exists by then and must be closed, or it
    // would leak.
    h.os.failing_sockets = {"fionbio"};
    accept_client_control(h.s.control, h.s.net.control_listener.fd, *h.s.os, h.s.frame.fds, h.s.log);
    EXPECT_EQ(h.take_records(), std::vector<std::string>{std::string("D_ID,error,1,\"") + strerror(EINVAL) + "\""});
    EXPECT_EQ(h.os.calls_starting("close "), std::vector<std::string>{"close 20"});
    // Still the initial 0, so the connection was never stored; one that was held and then closed
    // leaves -1.
    EXPECT_EQ(h.s.control.client_control_connection.fd, 0);
    EXPECT_EQ(h.s.frame.fds.max_fd_plus_one, 0);
}

}  // namespace
