// The limits' options at start-up: armed with a record, refused out of range with a
// record and a message, and no trace at all without them.
#include <gtest/gtest.h>

#include "base/variant.h"
#include "limits/limits.h"
#include "programs/command_line.h"
#include "programs/program_variant.h"
#include "programs/refusal.h"
#include "programs/startup.h"
#include "tests/fake/harness.h"

namespace {

// One start-up case: the words after the program's name and what limits_start must make of them.
// For a refused row, record is the first of the two records expected.
struct option_row {
    std::vector<std::string> args;
    int status;               // of limits_start
    const char* record;       // the record after BOOT, nullptr for none
    bool tether_refuses;      // the fence options: tether has none
};

TEST(LimitOptions, RangesAreCheckedAtStartUp) {
    // Each range is tried at both ends and one step outside: for -b, 5 and 80 arm, 4 and 81 are
    // refused. The last number of an armed battery record is the limit less 10, so 25 gives 15 and
    // 5 gives -5, not clamped at zero. A fence option left out shows as 0. In "-lb 3 30" the
    // joined letters take their values in order, so b gets 30.
    const option_row rows[] = {
        {{}, 0, nullptr, false},
        {{"-b", "25"}, 0, "LIMT,ARM,BATT,25,15", false},
        {{"-b", "5"}, 0, "LIMT,ARM,BATT,5,-5", false},
        {{"-b", "80"}, 0, "LIMT,ARM,BATT,80,70", false},
        {{"-b", "4"}, -1, "LIMT,BAD,b,5,80", false},
        {{"-b", "81"}, -1, "LIMT,BAD,b,5,80", false},
        {{"-b", "25%"}, -1, "LIMT,BAD,b,5,80", false},
        {{"-b", "0x19"}, -1, "LIMT,BAD,b,5,80", false},
        {{"-b", "-25"}, -1, "LIMT,BAD,b,5,80", false},
        {{"-b"}, -1, "LIMT,BAD,b,5,80", false},
        {{"-b25"}, -1, "LIMT,BAD,b,5,80", false},  // glued: the value is the next word, none
        {{"-lb", "3", "30"}, 0, "LIMT,ARM,BATT,30,20", false},
        {{"-f", "20"}, 0, "LIMT,ARM,FENC,20,0", true},
        {{"-f", "2000", "-a", "120"}, 0, "LIMT,ARM,FENC,2000,120", true},
        {{"-a", "5"}, 0, "LIMT,ARM,FENC,0,5", true},
        {{"-f", "19"}, -1, "LIMT,BAD,f,20,2000", true},
        {{"-f", "2001"}, -1, "LIMT,BAD,f,20,2000", true},
        {{"-a", "4"}, -1, "LIMT,BAD,a,5,120", true},
        {{"-a", "121"}, -1, "LIMT,BAD,a,5,120", true},
    };
    for (const auto& r : rows) {
        harness h;
        std::vector<std::string> args = r.args;
        // The name goes in before the pointers are taken, because an insertion can move the
        // strings that argv points into.
        args.insert(args.begin(), "program");
        std::vector<char*> argv;
        // By reference, so that argv points at the strings in args; pointers into a loop copy
        // would dangle after each turn.
        for (auto& a : args) argv.push_back(a.data());
        scan_command_line(h.s.frame, static_cast<int>(argv.size()), argv.data());
        char complaint[112] = "";
        int status = limits_start(h.s.limits, h.s.log, h.s.frame.limit_options, complaint);
        // Called for a refusal only: it adds the STOP record and the message on descriptor 2, so
        // an armed row ends with one record and no message.
        if (status != 0) refuse_start(h.s, refusal_cause::limit_option, -1, complaint, 0);
        std::string shown;
        for (auto& a : r.args) shown += a + " ";
        auto records = h.records();
        std::string message = h.os.written[2];
        // Tether refuses these rows even when the value is in range, so the row's own status and
        // record do not apply and only the starts of the two records are compared.
        if (tether_build && r.tether_refuses) {
            EXPECT_EQ(status, -1) << shown;
            ASSERT_EQ(records.size(), 2u) << shown;
            EXPECT_EQ(records[0].substr(0, 9), "LIMT,BAD,") << shown;
            EXPECT_EQ(records[1].substr(0, 11), "STOP,LIMIT,") << shown;
            EXPECT_NE(message.find("tether has no fence"), std::string::npos) << shown;
            continue;
        }
        EXPECT_EQ(status, r.status) << shown;
        if (r.record == nullptr) {
            EXPECT_TRUE(records.empty()) << shown;
            EXPECT_EQ(h.s.limits.battery.phase, battery_phase::off);
            EXPECT_EQ(h.s.limits.fence.phase, fence_phase::off);
            continue;
        }
        // An assertion that ends the test, since records[0] and records[1] are read below and must
        // exist.
        ASSERT_EQ(records.size(), status == 0 ? 1u : 2u) << shown;
        EXPECT_EQ(records[0], r.record) << shown;
        if (status == 0) {
            EXPECT_TRUE(message.empty()) << shown;
        } else {
            EXPECT_NE(message.find(": not started: -"), std::string::npos) << shown << message;
            EXPECT_NE(message.find("must be a whole number from"), std::string::npos) << shown;
            // The STOP record must quote the message from the option onwards. The text is cut at
            // the first hyphen, so this needs a program name without one, and the final -1 drops
            // the newline.
            EXPECT_EQ(records[1], "STOP,LIMIT,\"" + message.substr(message.find("-"), message.size() - message.find("-") - 1) + "\"")
                << shown;
        }
    }
}

// Runs the whole of program_main rather than limits_start alone, to pin the order: the log must
// already be open to take both records, while no terminal has been opened and no exit handler
// registered.
TEST(LimitOptions, ARefusalStopsBeforeTheTerminalOrTheFirewallIsTouched) {
    harness h(false);
    h.os.files["/update/version.txt"] = "2.0.4\n";
    std::vector<std::string> args = {"program", "-b", "95"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    int status = program_main(h.s, h.os, 3, argv.data(), nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(h.os.calls_starting("open /dev/tty").empty());
    EXPECT_EQ(h.os.atexit_fn, nullptr);
    std::string log = h.os.files["/data/video/P0.txt"];
    EXPECT_NE(log.find("LIMT,BAD,b,5,80"), std::string::npos) << log;
    EXPECT_NE(log.find("STOP,LIMIT,\"-b 95: the battery limit must be a whole number from 5 to 80 %\""),
              std::string::npos)
        << log;
    // Compared whole, so any further output on stderr fails the test too.
    EXPECT_EQ(h.os.written[2], std::string(program_name) +
                                   ": not started: -b 95: the battery limit must be a whole number from 5 to 80 %\n");
}

// The quote and the escape byte each become one question mark, so the word keeps its length. A raw
// quote would end the STOP record's quoted text early.
TEST(LimitOptions, AWordWithAQuoteOrControlBytesIsShownWithoutThem) {
    harness h;
    h.os.stderr_is_tty = true;  // started on the bridge's terminal: nothing goes to it
    std::vector<std::string> args = {"program", "-b", "2\"5\x1b"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    scan_command_line(h.s.frame, 3, argv.data());
    char complaint[112] = "";
    EXPECT_EQ(limits_start(h.s.limits, h.s.log, h.s.frame.limit_options, complaint), -1);
    refuse_start(h.s, refusal_cause::limit_option, -1, complaint, 0);
    auto records = h.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], "STOP,LIMIT,\"-b 2?5?: the battery limit must be a whole number from 5 to 80 %\"");
    // With stderr on a terminal the refusal is found in the log alone.
    EXPECT_TRUE(h.os.written[2].empty());
}

}  // namespace
