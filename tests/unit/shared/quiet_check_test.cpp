// The AT port quiet check: the logging rule, the 100 ms wait, its removal and the verdict.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "net/quiet_check.h"
#include "tests/fake/harness.h"

namespace {

const std::string add_rule = "iptables -A INPUT -p udp --dport 5556 -j LOG --log-prefix \"CK5556_4242 \"";
const std::string remove_rule = "iptables -D INPUT -p udp --dport 5556 -j LOG --log-prefix \"CK5556_4242 \"";
const std::string search = "dmesg | grep \"CK5556_4242 \" | tail -1";

TEST(QuietCheck, LogsFor100msRemovesTheRuleThenReadsTheKernelLog) {
    harness h;
    h.os.wait_forever = true;
    uint32_t before = clock_ms(*h.s.os, h.s.frame.start_time);
    EXPECT_EQ(check_at_port_quiet(*h.s.os), 0);
    std::vector<std::string> expected = {"shell " + add_rule};
    for (int i = 0; i < 10; i++) expected.push_back("select 0 10000");
    expected.push_back("shell " + remove_rule);
    expected.push_back("shell_output " + search);
    EXPECT_EQ(h.os.calls, expected);
    EXPECT_EQ(clock_ms(*h.s.os, h.s.frame.start_time) - before, 100u);
    EXPECT_TRUE(h.os.calls_starting("open").empty());  // no result file in /tmp
}

TEST(QuietCheck, Verdicts) {
    struct row {
        const char* what;
        const char* output;  // null: the pipe cannot be opened
        int result;
    };
    const row rows[] = {
        {"nothing logged", "", 0},
        {"a logged datagram", "[ 12.345] CK5556_4242 IN=ath0 OUT= SRC=192.168.1.2 DPT=5556\n", -1},
        {"a single byte", "x", -1},
        {"kernel log unreadable", nullptr, -1},
    };
    for (const auto& r : rows) {
        harness h;
        if (r.output)
            h.os.shell_outputs[search] = r.output;
        else
            h.os.failing_shell_outputs.insert(search);
        EXPECT_EQ(check_at_port_quiet(*h.s.os), r.result) << r.what;
        // The rule is gone again whatever the kernel log says, and before it is read.
        auto& calls = h.os.calls;
        auto removed = std::find(calls.begin(), calls.end(), "shell " + remove_rule);
        auto read = std::find(calls.begin(), calls.end(), "shell_output " + search);
        ASSERT_NE(removed, calls.end()) << r.what;
        EXPECT_LT(removed, read) << r.what;
    }
}

// The failures of the shell commands themselves are not examined.
TEST(QuietCheck, FailingRuleCommandsStillGiveQuiet) {
    harness h;
    h.os.shell_results["iptables"] = 256;
    EXPECT_EQ(check_at_port_quiet(*h.s.os), 0);
    EXPECT_EQ(h.os.calls_starting("shell " + remove_rule).size(), 1u);
}

TEST(QuietCheck, TagCarriesTheProcessId) {
    harness h;
    h.os.pid = 7;
    check_at_port_quiet(*h.s.os);
    EXPECT_EQ(h.os.calls_starting("shell_output"),
              std::vector<std::string>{"shell_output dmesg | grep \"CK5556_7 \" | tail -1"});
    EXPECT_EQ(h.os.calls_starting("shell iptables -D"),
              std::vector<std::string>{
                  "shell iptables -D INPUT -p udp --dport 5556 -j LOG --log-prefix \"CK5556_7 \""});
}

}  // namespace
