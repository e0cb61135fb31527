// The start-up configuration and the configuration handshake: attempts, deadlines,
// the acknowledgement bit, and the CTRL entries with the program's control connection.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "at/startup_config.h"
#include "bridge/link_watchdog.h"
#include "tests/unit/shared/config_fixture.h"

namespace {

using entries = std::vector<std::pair<std::string, std::string>>;

// The commands of a pass that carry a given text, for counting.
bool has(const std::string& commands, const std::string& text) { return commands.find(text) != std::string::npos; }

TEST(StartupConfiguration, QueuesTheEntriesInOrderForBothFirmwareGenerations) {
    const std::string options = tether_build ? "0x02000001" : "0x0a000001";
    const entries head = {{"custom:session_id", "-all"}, {"CTRL", "6"}, {"CTRL", "4"}, {"CTRL", "-"},
                          {"custom:session_id", "00000001"}, {"custom:application_id", "078222bc"},
                          {"custom:profile_id", "6fb0c592"}};
    const entries tail = {{"detect:detect_type", "3"}, {"control:control_level", "0"}, {"general:navdata_demo", "1"}};
    entries fw2 = head;
    fw2.insert(fw2.end(), {{"video:codec_fps", "25"}, {"video:video_codec", "129"}, {"video:max_bitrate", "1500"},
                           {"video:bitrate_ctrl_mode", "1"}});
    fw2.insert(fw2.end(), tail.begin(), tail.end());
    fw2.push_back({"general:navdata_options", options});
    entries fw1 = head;
    fw1.push_back({"video:video_codec", "64"});
    fw1.insert(fw1.end(), tail.begin(), tail.end());

    for (int generation2 : {0, 1}) {
        config_harness h;
        h.s.frame.fw2 = generation2;
        queue_startup_configuration(h.s.at, h.s.frame.fw2 != 0);
        EXPECT_EQ(h.queued(), generation2 ? fw2 : fw1) << "fw2 " << generation2;
        EXPECT_EQ(unnumbered(h.take_commands()), "PMODE,2 MISC,2,20,2000,3000");
    }
}

TEST(ConfigHandshake, HoldsUntilTheWatchdogChecksAndSendsNothingWithoutNavdata) {
    config_harness h;
    config_queue_push(h.s.at.queue, "detect:detect_type", "3");
    h.s.bridge.watchdog_state = watchdog_step::after_start_byte;
    for (int i = 0; i < 5; i++) EXPECT_EQ(h.pass(), "");
    EXPECT_EQ(h.state(), handshake_step::hold);

    h.s.bridge.watchdog_state = watchdog_step::checking;
    h.s.navdata.navdata_count = 0;
    for (int i = 0; i < 5; i++) EXPECT_EQ(h.pass(), "");
    EXPECT_EQ(h.state(), handshake_step::next);
    EXPECT_EQ(h.queued().size(), 1u);

    h.s.navdata.navdata_count = 1;
    EXPECT_EQ(unnumbered(h.pass()),
              "CONFIG_IDS,\"00000001\",\"6fb0c592\",\"078222bc\" CONFIG,\"detect:detect_type\",\"3\"");
    EXPECT_EQ(h.take_records(), std::vector<std::string>{"DCFG,\"detect:detect_type\",\"3\""});
}

// The flight firmware never raises the bit: each attempt waits 500 ms, is acknowledged
// anyway, and the third failure drops the entry; the next entry follows.
TEST(ConfigHandshake, AnEntryNeverAcknowledgedIsTriedThreeTimesThenDropped) {
    config_harness h;
    config_queue_push(h.s.at.queue, "video:codec_fps", "25");
    config_queue_push(h.s.at.queue, "detect:detect_type", "3");
    h.s.at.handshake_state = handshake_step::next;
    std::vector<uint32_t> sent_at, released_at;
    bool next_sent = false;
    for (int i = 0; i < 40 && !next_sent; i++) {
        std::string c = h.pass();
        next_sent = has(c, "\"detect:detect_type\",\"3\"");
        if (next_sent) break;
        if (has(c, "CONFIG=")) sent_at.push_back(h.s.frame.now_ms);
        if (has(c, "CTRL=")) released_at.push_back(h.s.frame.now_ms);
    }
    EXPECT_TRUE(next_sent);
    ASSERT_EQ(sent_at.size(), 3u);
    ASSERT_EQ(released_at.size(), 3u);
    for (size_t i = 0; i < 3; i++) {
        EXPECT_GE(released_at[i] - sent_at[i], config_ack_wait_ms);
        EXPECT_LE(released_at[i] - sent_at[i], config_ack_wait_ms + 200);
    }
    EXPECT_EQ(h.s.at.config_retries, 0);
    int dcfg = 0;
    for (const auto& r : h.records()) dcfg += r == "DCFG,\"video:codec_fps\",\"25\"";
    EXPECT_EQ(dcfg, 3);
}

TEST(ConfigHandshake, AConfirmedEntryIsReleasedWithCtrl5RepeatedWhileTheBitStaysHigh) {
    config_harness h;
    config_queue_push(h.s.at.queue, "video:codec_fps", "25");
    config_queue_push(h.s.at.queue, "detect:detect_type", "3");
    h.s.at.handshake_state = handshake_step::next;
    h.s.at.config_retries = 1;  // a failed attempt before this one
    ASSERT_TRUE(has(h.pass(), "codec_fps"));
    h.set_ack(true);
    EXPECT_EQ(h.pass(), "");  // sees the bit
    EXPECT_EQ(unnumbered(h.pass()), "CTRL,5,0");  // confirmed and released in one pass
    EXPECT_EQ(h.queued(), entries({{"detect:detect_type", "3"}}));
    EXPECT_EQ(h.s.at.config_retries, 0);

    std::vector<uint32_t> repeats{h.s.frame.now_ms};
    for (int i = 0; i < 30; i++) {
        std::string c = h.pass();
        EXPECT_FALSE(has(c, "detect")) << "pass " << i;
        if (c.empty()) continue;
        EXPECT_EQ(unnumbered(c), "CTRL,5,0");
        repeats.push_back(h.s.frame.now_ms);
    }
    ASSERT_GE(repeats.size(), 5u);
    for (size_t i = 1; i < repeats.size(); i++) {
        EXPECT_GE(repeats[i] - repeats[i - 1], config_ack_wait_ms);
        EXPECT_LE(repeats[i] - repeats[i - 1], config_ack_wait_ms + 100);
    }

    h.set_ack(false);
    EXPECT_EQ(h.pass(), "");
    EXPECT_TRUE(has(h.pass(), "\"detect:detect_type\",\"3\""));
}

// Found set when the handshake starts over (after COMWDG), the bit confirms the entry
// at the head although it may never have been sent.
TEST(ConfigHandshake, TheBitFoundSetOnResumingConfirmsTheHead) {
    config_harness h;
    config_queue_push(h.s.at.queue, "detect:detect_type", "3");
    h.set_ack(true);
    EXPECT_EQ(h.pass(), "");
    EXPECT_EQ(h.state(), handshake_step::await_data);
    EXPECT_EQ(h.pass(), "");  // no control request open
    EXPECT_EQ(unnumbered(h.pass()), "CTRL,5,0");
    EXPECT_TRUE(h.queued().empty());
    EXPECT_TRUE(h.take_records().empty());
}

TEST(ConfigHandshake, ADrainedQueueTellsTheBridgeItsConfigurationIsDone) {
    config_harness h;
    h.s.at.handshake_state = handshake_step::next;
    h.s.rc.rc_config_pending = 1;
    EXPECT_EQ(unnumbered(h.pass()), "LED,1,1084227584,1");
    EXPECT_EQ(h.os.written[config_harness::tty], "\x01");
    EXPECT_EQ(h.s.rc.rc_config_pending, 0);
    EXPECT_EQ(h.pass(), "");
    EXPECT_EQ(h.os.written[config_harness::tty], "\x01");
}

// Every CONFIG command comes right after a CONFIG_IDS with the program's identifiers
// and the number before its own.
bool configs_follow_their_ids(const std::string& commands) {
    std::vector<std::string> list;
    for (size_t i = 0; i < commands.size();) {
        size_t cr = commands.find('\r', i);
        list.push_back(commands.substr(i, cr - i));
        i = cr + 1;
    }
    for (size_t i = 0; i < list.size(); i++) {
        unsigned n = 0, ids = 0;
        if (sscanf(list[i].c_str(), "AT*CONFIG=%u,", &n) != 1) continue;
        if (i == 0 || sscanf(list[i - 1].c_str(), "AT*CONFIG_IDS=%u,", &ids) != 1 || ids + 1 != n) return false;
        if (list[i - 1].find(",\"00000001\",\"6fb0c592\",\"078222bc\"") == std::string::npos) return false;
    }
    return true;
}

// A flight firmware that acknowledges every CONFIG and control request, answers the
// requests on the control connection in two pieces, and drops the bit on CTRL mode 5.
struct cooperative_firmware {
    explicit cooperative_firmware(config_harness& harness) : h(harness) {}
    config_harness& h;
    std::string config_text = std::string("general:navdata_demo = TRUE\r\nvideo:codec_fps = 30\r\n") + '\0';
    std::string custom_list = std::string("[applis]\n078222bc\n") + '\0';
    std::vector<std::string> received;  // CONFIG and CTRL commands, without CONFIG_IDS and CTRL 5
    int pending_answer = 0;

    void serve(const std::string& commands) {
        for (const std::string& c : split(unnumbered(commands))) {
            if (c.rfind("CONFIG_IDS", 0) == 0) continue;
            if (c == "CTRL,5,0") {
                h.set_ack(false);
                continue;
            }
            received.push_back(c);
            h.set_ack(true);
            if (c == "CTRL,4,0") pending_answer = 4;
            if (c == "CTRL,6,0") pending_answer = 6;
        }
        if (pending_answer != 0 && h.s.control.firmware_control_connection.fd > 0) {
            const std::string& a = pending_answer == 4 ? config_text : custom_list;
            h.answer(a.substr(0, 10));
            h.answer(a.substr(10));
            pending_answer = 0;
        }
    }
    static std::vector<std::string> split(const std::string& text) {
        std::vector<std::string> out;
        size_t i = 0;
        while (i < text.size()) {
            size_t sp = text.find(" C", i);  // every command name here begins with C
            out.push_back(text.substr(i, sp == std::string::npos ? std::string::npos : sp - i));
            i = sp == std::string::npos ? text.size() : sp + 1;
        }
        return out;
    }
};

TEST(ConfigHandshake, TheStartupEntriesFetchTheControlAnswersThenSetTheIdentifiers) {
    config_harness h;
    h.s.frame.fw2 = 0;
    queue_startup_configuration(h.s.at, h.s.frame.fw2 != 0);
    h.take_commands();
    cooperative_firmware fw(h);
    std::vector<int> connection_fds;
    for (int i = 0; i < 200 && !h.queued().empty(); i++) {
        std::string c = h.pass();
        EXPECT_TRUE(configs_follow_their_ids(c)) << c;
        fw.serve(c);
        connection_fds.push_back(h.s.control.firmware_control_connection.fd);
    }
    EXPECT_EQ(fw.received, (std::vector<std::string>{
                               "CONFIG,\"custom:session_id\",\"-all\"", "CTRL,6,0", "CTRL,4,0",
                               "CONFIG,\"custom:session_id\",\"00000001\"",
                               "CONFIG,\"custom:application_id\",\"078222bc\"",
                               "CONFIG,\"custom:profile_id\",\"6fb0c592\"", "CONFIG,\"video:video_codec\",\"64\"",
                               "CONFIG,\"detect:detect_type\",\"3\"", "CONFIG,\"control:control_level\",\"0\"",
                               "CONFIG,\"general:navdata_demo\",\"1\""}));
    EXPECT_EQ(h.s.control.firmware_control_connection.fd, -1);  // the "-" entry closed it
    EXPECT_EQ(h.os.calls_starting("socket stream").size(), 1u);
    EXPECT_EQ(h.os.calls_starting("connect ").size(), 1u);
    EXPECT_EQ(h.os.calls_starting("connect ")[0], "connect 20 5559");
    EXPECT_EQ(h.config_text(), std::string("general:navdata_demo = TRUE\nvideo:codec_fps = 30") + '\0');
    EXPECT_EQ(h.s.control.custom_list_count, static_cast<int>(fw.custom_list.size()));
    for (const char* r : {"CTRL=,6,0", "CTRL=,4,0", "D_DD,EOF,6,19", "D_DD,EOF,4,52",
                          "DCFG,\"custom:session_id\",\"-all\"", "DCFG,\"general:navdata_demo\",\"1\""})
        EXPECT_TRUE(h.has_record(r)) << r;
}

// The request is acknowledged but its answer never completes: the 3000 ms deadline
// fails the attempt, the part stored is thrown away with the connection (so that no
// late part of it can complete the next attempt), and after three the entry is dropped.
TEST(ConfigHandshake, AControlRequestWithoutAnswerTimesOutAndIsDropped) {
    config_harness h;
    config_queue_push(h.s.at.queue, "CTRL", "6");
    h.s.at.handshake_state = handshake_step::next;
    int requests = 0;
    uint32_t asked_at = 0;
    for (int i = 0; i < 200 && !h.queued().empty(); i++) {
        std::string c = h.pass();
        if (has(c, "CTRL=") && !has(c, ",5,0")) {
            requests++;
            asked_at = h.s.frame.now_ms;
            h.set_ack(true);
            h.answer("partial");  // no NUL: more would be to come
        } else if (has(c, ",5,0")) {
            if (asked_at != 0) {
                EXPECT_GE(h.s.frame.now_ms - asked_at, control_answer_wait_ms);
                EXPECT_LE(h.s.frame.now_ms - asked_at, control_answer_wait_ms + 300);
                asked_at = 0;  // the next CTRL 5 follows a new opening
            }
            h.set_ack(false);
        }
    }
    EXPECT_EQ(requests, 3);
    EXPECT_TRUE(h.queued().empty());
    EXPECT_EQ(h.s.control.control_request, control_mode::none);
    EXPECT_EQ(h.s.control.custom_list_count, 0);
    EXPECT_EQ(h.s.control.firmware_control_connection.fd, -1);
    EXPECT_EQ(h.os.calls_starting("connect ").size(), 3u);
}

// A connection reset in the middle of the answer fails the attempt at once; the entry
// is tried again on a new connection and only the complete answer is stored.
TEST(ConfigHandshake, AnAnswerCutByAResetIsAskedForAgain) {
    config_harness h;
    config_queue_push(h.s.at.queue, "CTRL", "4");
    h.s.at.handshake_state = handshake_step::next;
    const std::string text = std::string("a = 1\r\nb = 2\r\n") + '\0';
    int requests = 0;
    for (int i = 0; i < 60 && !h.queued().empty(); i++) {
        std::string c = h.pass();
        if (has(c, "CTRL=") && !has(c, ",5,0")) {
            requests++;
            h.set_ack(true);
            if (requests == 1) {
                h.answer("a = 1\r\nb =");
                errno = ECONNRESET;
                h.os.read_ends[h.s.control.firmware_control_connection.fd] = ECONNRESET;
                read_control_answer(h.s.control, *h.s.os, h.s.frame.fds, h.s.log);
                EXPECT_EQ(h.s.control.config_text_count, 0);  // nothing of it is kept
            } else {
                h.answer(text);
            }
        } else if (has(c, ",5,0")) {
            h.set_ack(false);
        }
    }
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(h.s.at.config_retries, 0);
    EXPECT_EQ(h.config_text(), std::string("a = 1\nb = 2") + '\0');
    EXPECT_TRUE(h.has_record(std::string("D_DD,read,-1,\"") + strerror(ECONNRESET) + "\",4"));
}

TEST(ConfigHandshake, ASocketThatCannotBeMadeCountsAsAFailedAttempt) {
    config_harness h;
    config_queue_push(h.s.at.queue, "CTRL", "4");
    h.s.at.handshake_state = handshake_step::next;
    h.os.failing_sockets.insert("socket");
    EXPECT_EQ(h.pass(), "");
    EXPECT_EQ(h.state(), handshake_step::failed_attempt);
    EXPECT_EQ(h.s.control.firmware_control_connection.fd, -1);
    EXPECT_TRUE(h.os.calls_starting("connect").empty());
    // tether reports it; pilot shows it only as failed attempts
    std::vector<std::string> expected;
    if (tether_build) expected.push_back(std::string("D_DD,sock,") + strerror(EMFILE));
    EXPECT_EQ(h.take_records(), expected);
    EXPECT_EQ(h.pass(), "");
    EXPECT_EQ(h.s.at.config_retries, 1);
}

}  // namespace
