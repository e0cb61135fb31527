// The client command filter: datagram and line cutting, the busy handshake with the
// client, control requests served from the stores, key routing, presence and idle.
#include <gtest/gtest.h>

#include <tuple>

#include "tests/unit/shared/config_fixture.h"

namespace {

using entries = std::vector<std::pair<std::string, std::string>>;

// The stamp last_at_ms doubles as the presence mark: 0 stands for no client, and the first
// datagram that counts sets it and writes IDEV,1 once.
TEST(ClientFilter, DatagramsShorterThanTwoBytesAreNotAClient) {
    config_harness h;
    h.client("");
    h.client("A");
    EXPECT_TRUE(h.take_records().empty());
    EXPECT_EQ(h.s.client.last_at_ms, 0u);
    // Presence goes by length alone: these two bytes hold no command, yet they make the client
    // present.
    h.client("\r\n");
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"IDEV,1"});
    EXPECT_EQ(h.s.client.last_at_ms, h.s.frame.now_ms);
    // Moves the loop's clock on, so that the stamp checked below can only come from the second
    // datagram and not from the first.
    h.advance(50);
    h.client("AT*PCMD=5,0,0,0,0,0\r");
    EXPECT_TRUE(h.take_records().empty());  // present already
    EXPECT_EQ(h.s.client.last_at_ms, h.s.frame.now_ms);
}

// Only AT* lines naming an R or C command are read; separators are any control bytes.
TEST(ClientFilter, LinesAreCutAtControlBytesAndOnlyAtStarCommandsCount) {
    // An accepted line shows in two places, the busy bit as the sole flag and one queue entry; a
    // refused one must leave both untouched.
    struct row {
        const char* datagram;
        bool accepted;
    } rows[] = {
        {"AT*CONFIG=1,\"gps:x\",\"1\"\r", true},
        {"  \n\r\tAT*CONFIG=1,\"gps:x\",\"1\"", true},
        {"AT*PCMD=1,0\nAT*CONFIG=2,\"gps:x\",\"1\"\r\n", true},
        {"XT*CONFIG=1,\"gps:x\",\"1\"\r", false},
        {"at*CONFIG=1,\"gps:x\",\"1\"\r", false},
        {"AT*\rCONFIG=1,\"gps:x\",\"1\"\r", false},
        {"AT*CONFIG=1,\"gps:x\"\r", false},                 // three fields: no value
        {"AT*CONFIG=1,\"gps:x\",\"1\",\"2\"\r", false},     // five fields
        {"AT*CONFIG=1,\"gps:x\r\",\"1\"\r", false},         // a CR inside the quotes ends the line
        {"AT*CONFIGX=1,\"gps:x\",\"1\"\r", false},
    };
    // Each row needs a fresh state: an accepted CONFIG leaves the busy bit set, which would refuse
    // the CONFIG of the next row whatever its form.
    for (const auto& r : rows) {
        config_harness h;
        h.client(r.datagram);
        EXPECT_EQ(h.s.client.proxy_flags == proxy_busy_bit, r.accepted) << r.datagram;
        EXPECT_EQ(h.queued().size(), r.accepted ? 1u : 0u) << r.datagram;
    }
}

TEST(ClientFilter, QuotedValuesKeepTheirCommasAndLongTextsAreCutOnlyInTheQueue) {
    config_harness h;
    // Commas between the quotes do not split the field, and a doubled quote is kept as two
    // characters, not reduced to one.
    h.client("AT*CONFIG=7,\"gps:list\",\"a,b,\"\"c\"\r");
    EXPECT_EQ(h.queued(), entries({{"gps:list", "a,b,\"\"c"}}));

    config_harness l;
    std::string key = "video:" + std::string(34, 'k');  // 40 bytes
    std::string value(50, 'v');
    l.client("AT*CONFIG=8,\"" + key + "\",\"" + value + "\"\r");
    // The queue slot keeps 31 of the key's 40 bytes and 39 of the value's 50, while the stored
    // text below keeps both whole. The two copies of one setting may therefore differ.
    EXPECT_EQ(l.queued(), entries({{key.substr(0, 31), value.substr(0, 39)}}));
    EXPECT_EQ(l.config_text(), key + " = " + value + '\0');
}

// Reading stops at 1024 bytes: a line running past them is cut there.
TEST(ClientFilter, AnOverlongDatagramIsReadUpTo1024Bytes) {
    config_harness h;
    std::string head = "AT*CONFIG=1,\"gps:long\",\"";
    // The 1000 blanks and the 24 bytes of the head fill the 1024 exactly, so the cut falls right
    // behind the opening quote. None of the nines is read, and the entry is still taken, with an
    // empty value and no closing quote.
    std::string datagram = std::string(1000, ' ') + head + std::string(100, '9') + "\"\r";
    h.client(datagram);
    std::string expected_value(1024 - 1000 - head.size(), '9');
    EXPECT_EQ(h.queued(), entries({{"gps:long", expected_value}}));
    EXPECT_EQ(h.config_text(), "gps:long = " + expected_value + '\0');
}

// The busy bit lets one CONFIG through until the client acknowledges it with CTRL 5.
TEST(ClientFilter, OneConfigAtATimeUntilTheClientSendsCtrl5) {
    config_harness h;
    h.client("AT*CONFIG=1,\"gps:a\",\"1\"\rAT*CONFIG=2,\"gps:b\",\"2\"\r");
    EXPECT_EQ(h.queued(), entries({{"gps:a", "1"}}));
    EXPECT_EQ(h.take_records(), (std::vector<std::string>{"IDEV,1", "IDEV,CONFIG,BUSY"}));
    EXPECT_EQ(h.s.client.proxy_flags, proxy_busy_bit);

    // Commands take effect in their order within a datagram, so each CTRL 5 frees the CONFIG right
    // behind it. The refused gps:b was dropped, not kept for later: the client has to send it
    // again.
    h.client("AT*CTRL=3,5,0\rAT*CONFIG=4,\"gps:b\",\"2\"\rAT*CTRL=5,5,0\rAT*CONFIG=6,\"gps:c\",\"3\"\r");
    // No handshake step runs here, so entries stay in the queue and pile up in the order they were
    // accepted.
    EXPECT_EQ(h.queued(), entries({{"gps:a", "1"}, {"gps:b", "2"}, {"gps:c", "3"}}));
    EXPECT_TRUE(h.take_records().empty());
    EXPECT_EQ(h.config_text(), std::string("gps:a = 1\ngps:b = 2\ngps:c = 3") + '\0');
}

TEST(ClientFilter, ControlRequestsAreServedFromTheStores) {
    config_harness h;
    h.client("AT*CTRL=1,4,0\r");  // no connection ever accepted (0), nothing stored
    EXPECT_EQ(h.take_records().back(), "IDEV,CTRL,4,DATA?,0");

    accept_client_control(h.s.control, h.s.net.control_listener.fd, *h.s.os, h.s.frame.fds, h.s.log);
    int fd = h.s.control.client_control_connection.fd;
    ASSERT_GT(fd, 0);
    // Throws away what accepting the connection logged, so that the next check sees the request's
    // record alone.
    h.take_records();
    h.client("AT*CTRL=2,4,0\r");
    // An empty store is answered with DATA? and its byte count, 0, with or without a connection.
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"IDEV,CTRL,4,DATA?,0"});

    h.set_config_text("video:codec_fps = 25");
    const char list[] = "[applis]\n";
    std::copy(list, list + sizeof list, h.s.control.stored_custom_list.begin());
    // The count includes the closing NUL: 9 characters and the NUL make the 10 bytes sent for mode
    // 6, as 20 and the NUL make the 21 for mode 4.
    h.s.control.custom_list_count = sizeof list;
    for (const char* request : {"AT*CTRL=3,4,0\r", "AT*CTRL=4,6,0\r", "AT*CTRL=5,7,0\r"}) h.client(request);
    EXPECT_EQ(h.take_records(), (std::vector<std::string>{"D_FD,CTRL,4,send,21,21", "D_FD,CTRL,6,send,10,10",
                                                          "IDEV,CTRL,7,TYPE?"}));
    std::string sent;
    for (const auto& d : h.os.sent) sent += d.fd == fd ? d.bytes : "";
    EXPECT_EQ(sent, std::string("video:codec_fps = 25") + '\0' + "[applis]\n" + '\0');
    size_t sends = h.os.sent.size();
    // The fake socket takes only 5 of the 21 bytes on the next send.
    h.os.send_results = {5};
    h.client("AT*CTRL=3,4,0\r");
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"D_FD,CTRL,4,send,21,5"});
    EXPECT_EQ(h.os.sent.size(), sends + 1);  // a short send is not continued

    // The CONFIG sets the busy bit, and the control request behind it in the same datagram is
    // already refused for it.
    h.client("AT*CONFIG=6,\"gps:a\",\"1\"\rAT*CTRL=7,4,0\r");
    EXPECT_EQ(h.take_records().back(), "IDEV,CTRL,4,BUSY!");

    // An empty read stands for the end of the stream; draining the connection then gives it up and
    // logs its descriptor.
    h.os.incoming[fd].push_back("");  // the client closes its connection
    drain_client_control(h.s.control, *h.s.os, h.s.frame.fds, h.s.log);
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"D_FD,disc," + std::to_string(fd) + ",0,\"\""});
    // CTRL 5 has to come first, or the request would be answered BUSY! again instead of LINK?. The
    // count is 20 bytes of the first line, 10 for the line break and "gps:a = 1", and the NUL: 31.
    h.client("AT*CTRL=8,5,0\rAT*CTRL=9,4,0\r");
    // the text now holds the accepted gps:a line too
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"IDEV,CTRL,4,LINK?,31"});
}

// While the firmware's answer is still coming in, its store holds a part of it: the
// client is never served that part, and its own settings do not splice into it.
TEST(ClientFilter, AnAnswerStillComingInIsNeitherServedNorEdited) {
    config_harness h;
    accept_client_control(h.s.control, h.s.net.control_listener.fd, *h.s.os, h.s.frame.fds, h.s.log);
    int fd = h.s.control.client_control_connection.fd;
    ASSERT_GT(fd, 0);
    // A complete answer ends with a NUL. This one has none, and the copy below leaves out the
    // literal's own terminator to keep it so.
    const char part[] = "k = v\nk = ";
    for (auto [request, mode, store, count] :
         {std::tuple{control_mode::config_text, "4", h.s.control.stored_config_text.data(),
                     &h.s.control.config_text_count},
          std::tuple{control_mode::custom_list, "6", h.s.control.stored_custom_list.data(),
                     &h.s.control.custom_list_count}}) {
        SCOPED_TRACE(mode);
        std::copy(part, part + sizeof part - 1, store);
        *count = sizeof part - 1;
        // The open request is what marks the store as still filling: its 10 bytes are then
        // reported as DATA?,0, as if nothing were there.
        h.s.control.control_request = request;
        h.take_records();
        h.client(std::string("AT*CTRL=1,") + mode + ",0\r");
        EXPECT_EQ(h.take_records().back(), std::string("IDEV,CTRL,") + mode + ",DATA?,0");
        for (const auto& d : h.os.sent) EXPECT_NE(d.fd, fd);
    }
    // The loop ended with the custom list's request open, so the configuration text's request is
    // opened again; it is the one that keeps the client's setting out of that text.
    h.s.control.control_request = control_mode::config_text;
    h.client("AT*CTRL=2,5,0\rAT*CONFIG=3,\"gps:a\",\"1\"\r");
    EXPECT_EQ(std::string(h.s.control.stored_config_text.data(), h.s.control.config_text_count), part);
}

TEST(ClientFilter, AcceptedKeysAreRoutedByTheirPrefix) {
    struct row {
        const char* key;
        const char* value;
        int video_on_usb;
        entries queued;
    };
    // What the rows show: video: and userbox: keys are queued only while video is not on USB,
    // except keys starting with video:video_chan, which pass either way with their value replaced
    // by the next channel. A gps: key passes, and of the general: keys here only navdata_options
    // and localtime do. Prefixes are case-sensitive, so VIDEO: matches none.
    const row rows[] = {
        {"video:video_channel", "2", 0, {{"video:video_channel", "1"}}},
        {"video:video_chan", "2", 1, {{"video:video_chan", "1"}}},
        {"video:codec_fps", "30", 0, {{"video:codec_fps", "30"}}},
        {"video:codec_fps", "30", 1, {}},
        {"userbox:userbox_cmd", "1", 0, {{"userbox:userbox_cmd", "1"}}},
        {"userbox:userbox_cmd", "1", 1, {}},
        {"gps:latitude", "1.5", 1, {{"gps:latitude", "1.5"}}},
        {"general:navdata_demo", "FALSE", 0, {}},
        {"general:navdata_options", "65537", 0, {{"general:navdata_options", "65537"}}},
        {"general:localtime", "0", 0, {{"general:localtime", "0"}}},
        {"general:ardrone_name", "x", 0, {}},
        {"control:euler_angle_max", "0.5", 0, {}},
        {"control:flying_camera_mode", "1,2,3", 0, {}},
        {"control:flying_camera_enable", "TRUE", 0, {}},
        {"custom:application_id", "-all", 0, {}},
        {"network:ssid_single_player", "x", 0, {}},
        {"VIDEO:codec_fps", "30", 0, {}},
    };
    for (const auto& r : rows) {
        config_harness h;
        h.s.rc.rc_video_on_usb = r.video_on_usb;
        h.client(std::string("AT*CONFIG=1,\"") + r.key + "\",\"" + r.value + "\"\r");
        EXPECT_EQ(h.queued(), r.queued) << r.key << " usb " << r.video_on_usb;
        // The navdata_demo key is kept from the queue but still has an effect: it sets
        // navdata_full, which no other key here does.
        EXPECT_EQ(h.s.client.navdata_full, std::string(r.key) == "general:navdata_demo") << r.key;
        // The stored text takes the client's value, whatever goes to the flight firmware.
        EXPECT_EQ(h.config_text(), std::string(r.key) + " = " + r.value + '\0') << r.key;
    }
}

TEST(ClientFilter, EachVideoChannelRequestStepsTheChannelByOne) {
    config_harness h;
    // Starting from 2 the channel goes to 3, wraps to 0 and then reaches 1; the 3 the client asks
    // for each time plays no part.
    h.s.rc.video_channel = 2;
    for (const char* expected : {"3", "0", "1"}) {
        // The leading CTRL 5 clears the busy bit left by the round before, without which only the
        // first request would be queued.
        h.client("AT*CTRL=1,5,0\rAT*CONFIG=2,\"video:video_channel\",\"3\"\r");
        EXPECT_EQ(h.queued().back(), (std::pair<std::string, std::string>{"video:video_channel", expected}));
    }
}

TEST(ClientFilter, ComwdgClearsTheIdleBitOnlyAsAWatchdogCommand) {
    // The bare name and one or two fields are accepted; three fields or a longer name, in the
    // second list, are not.
    for (const char* line : {"AT*COMWDG=1\r", "AT*COMWDG\r", "AT*COMWDG=1,2\r"}) {
        config_harness h;
        h.s.client.proxy_flags = proxy_idle_bit;
        h.client(line);
        EXPECT_EQ(h.s.client.proxy_flags, 0u) << line;
    }
    // The last line is a well-formed command of another kind: being heard from does not clear the
    // idle bit by itself.
    for (const char* line : {"AT*COMWDG=1,2,3\r", "AT*COMWDGX=1\r", "AT*CTRL=1\r"}) {
        config_harness h;
        h.s.client.proxy_flags = proxy_idle_bit;
        h.client(line);
        EXPECT_EQ(h.s.client.proxy_flags, proxy_idle_bit) << line;
    }
}

TEST(ClientIdle, ThirtySecondsOfSilenceMakeTheClientIdle) {
    config_harness h;
    // The port and navdata_full get values other than zero so that their reset on going idle can
    // be seen.
    h.s.client.navdata_addr.sin_port = htons(40123);
    h.s.client.navdata_full = 1;
    h.client("AT*PCMD=1,0\r");
    h.take_records();
    // One millisecond short of the limit nothing happens; at exactly 30000 ms the client is idle.
    // Only the loop's clock counts here, not the log's clock that client() moves on.
    h.advance(29999);
    check_client_idle(h.s.client, h.s.log, h.s.frame.now_ms);
    EXPECT_TRUE(h.take_records().empty());
    h.advance(1);
    check_client_idle(h.s.client, h.s.log, h.s.frame.now_ms);
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"IDEV,0"});
    EXPECT_EQ(h.s.client.last_at_ms, 0u);
    EXPECT_EQ(h.s.client.proxy_flags, proxy_idle_bit);
    EXPECT_EQ(h.s.client.navdata_full, 0);
    EXPECT_EQ(h.s.client.navdata_addr.sin_port, 0);
    // With the stamp back at 0 there is no client left to time out, so a further minute of silence
    // writes no second IDEV,0.
    h.advance(60000);
    check_client_idle(h.s.client, h.s.log, h.s.frame.now_ms);
    EXPECT_TRUE(h.take_records().empty());
    h.client("AT*COMWDG=1\r");
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"IDEV,1"});
    EXPECT_EQ(h.s.client.proxy_flags, 0u);
}

// A client that starts in the loop's first millisecond still counts as present.
TEST(ClientIdle, AClientHeardAtClockZeroIsPresent) {
    config_harness h;
    // A stamp of 0 would read as no client, and the second datagram would then announce the client
    // again.
    h.s.frame.now_ms = 0;
    h.client("AT*REF=1,0\r");
    EXPECT_NE(h.s.client.last_at_ms, 0u);
    h.client("AT*REF=1,0\r");
    int idev = 0;
    for (const auto& r : h.records()) idev += r == "IDEV,1";
    EXPECT_EQ(idev, 1);
    // In unsigned arithmetic 0 - 1 gives 4294967295 ms, far over the 30000 limit, so the check has
    // to cope with a stamp ahead of the clock.
    check_client_idle(h.s.client, h.s.log, h.s.frame.now_ms);  // its stamp of 1 read at 0 is no silence
    EXPECT_FALSE(h.has_record("IDEV,0"));
    EXPECT_EQ(h.s.client.proxy_flags & proxy_idle_bit, 0u);
}

}  // namespace
