// Firewall rules: flush, blocking of listening ports, redirection and wired mode.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>

#include "net/endpoints.h"
#include "net/firewall.h"
#include "tests/fake/harness.h"

namespace {

const std::string listing = "netstat -ln | egrep \"^udp|^tcp\" | sed \"s= [ ]*= =g\" | cut -d ' ' -f 1,4 | sed \"s=0.0.0.0:==\"";
const std::string flush = "iptables -P INPUT ACCEPT ; iptables -F ; iptables -t nat -F";

std::string drop(const std::string& protocol, const std::string& port) {
    return "shell iptables -A INPUT -i ath0 -p " + protocol + " --dport " + port + " -j DROP";
}

std::vector<std::string> shells(const fake_os& os) {
    std::vector<std::string> out;
    for (const auto& c : os.calls)
        if (c.compare(0, 6, "shell ") == 0 || c.compare(0, 13, "shell_output ") == 0) out.push_back(c);
    return out;
}

// The socket records as the sockets left them, on ports the rules must name.
void bind_sockets(program_state& s) {
    build_firmware_endpoints(s.net);
    s.net.at_socket = {5, {}};
    s.net.at_socket.addr.sin_port = htons(40001);
    s.net.navdata_request_socket = {6, {}};
    s.net.navdata_request_socket.addr.sin_port = htons(40002);
    s.net.mavlink_socket = {7, {}};
    s.net.mavlink_socket.addr.sin_port = htons(40003);
    s.net.control_listener = {8, {}};
    s.net.control_listener.addr.sin_port = htons(40004);
}

TEST(Firewall, FlushResetsPolicyAndBothTables) {
    harness h;
    h.os.shell_results[flush] = 256;
    EXPECT_EQ(flush_firewall_rules(*h.s.os), 256);
    EXPECT_EQ(h.os.calls, std::vector<std::string>{"shell " + flush});
}

TEST(Firewall, ListingIsReadThroughAPipeWithoutATemporaryFile) {
    harness h;
    block_listening_ports(*h.s.os, h.s.log);
    EXPECT_EQ(shells(h.os), std::vector<std::string>{"shell_output " + listing});
    EXPECT_TRUE(h.os.calls_starting("open").empty());
    EXPECT_TRUE(h.records().empty());
}

// Each line of the listing, and what it must give: a DROP rule with its record, or nothing.
TEST(Firewall, BlocksPlainListenersAndSkipsEverythingElse) {
    struct row {
        const char* line;
        const char* protocol;  // null: nothing blocked
        const char* port;
    };
    const row rows[] = {
        {"tcp 22", "tcp", "22"},
        {"udp 68", "udp", "68"},
        {"udp 5559", "udp", "5559"},
        {"tcp 5554", "tcp", "5554"},
        {"tcp 5556", "tcp", "5556"},
        {"udp 5553", "udp", "5553"},
        {"tcp 22\r", "tcp", "22"},
        {"tcp 65536", "tcp", "65536"},            // not a port, but a number: iptables answers
        {"tcp 5555", nullptr, nullptr},
        {"udp 5555", nullptr, nullptr},
        {"udp 5554", nullptr, nullptr},
        {"udp 5556", nullptr, nullptr},
        {"tcp 5551", nullptr, nullptr},
        {"tcp 5553", nullptr, nullptr},
        {"tcp 5559", nullptr, nullptr},
        {"tcp 21", nullptr, nullptr},
        {"udp 67", nullptr, nullptr},
        {"tcp 23", nullptr, nullptr},
        {"udp 514", nullptr, nullptr},
        {"tcp6 21", nullptr, nullptr},            // any letter: the common exemptions
        {"tcp6 5555", nullptr, nullptr},          // begins with t
        {"udp6 5555", nullptr, nullptr},          // begins with u
        {"udp6 22", "udp6", "22"},
        {"raw 5555", "raw", "5555"},              // neither u nor t
        {"tcp 127.0.0.1:631", nullptr, nullptr},  // bound to one address
        {"tcp6 :::22", nullptr, nullptr},
        {"udp6 ::1:323", nullptr, nullptr},
        {"tcp 0", nullptr, nullptr},
        {"tcp +22", nullptr, nullptr},
        {"tcp -22", nullptr, nullptr},
        {"tcp 22x", nullptr, nullptr},
        {"tcp", nullptr, nullptr},
        {"tcp;rm 22", nullptr, nullptr},          // would be a second shell command
        {"tcp$(reboot) 22", nullptr, nullptr},
        {"t`x` 22", nullptr, nullptr},
        {"tcp|sh 22", nullptr, nullptr},
        {"\xe4tcp 22", nullptr, nullptr},
        {"1 22", "1", "22"},                      // digits are allowed; no letter, no exemption
        {"17 21", "17", "21"},
    };
    for (const auto& r : rows) {
        harness h;
        h.os.shell_outputs[listing] = std::string(r.line) + "\n";
        block_listening_ports(*h.s.os, h.s.log);
        auto rules = h.os.calls_starting("shell iptables");
        if (!r.protocol) {
            EXPECT_TRUE(rules.empty()) << r.line;
            EXPECT_TRUE(h.records().empty()) << r.line;
            continue;
        }
        EXPECT_EQ(rules, std::vector<std::string>{drop(r.protocol, r.port)}) << r.line;
        EXPECT_EQ(h.records(), std::vector<std::string>{std::string("BLCK,0,") + r.protocol + ":" + r.port})
            << r.line;
    }
}

TEST(Firewall, WalksAWholeListingInOrder) {
    harness h;
    h.os.shell_outputs[listing] =
        "tcp 22\n"
        "tcp 127.0.0.1:631\n"
        "tcp 5555\n"
        "tcp6 :::22\n"
        "udp 68\n"
        "udp;reboot 69\n"
        "udp 5555\n"
        "udp6 :::5353\n"
        "tcp 8080";  // no line end at the very end
    block_listening_ports(*h.s.os, h.s.log);
    EXPECT_EQ(h.os.calls_starting("shell iptables"),
              (std::vector<std::string>{drop("tcp", "22"), drop("udp", "68"), drop("tcp", "8080")}));
    EXPECT_EQ(h.records(), (std::vector<std::string>{"BLCK,0,tcp:22", "BLCK,0,udp:68", "BLCK,0,tcp:8080"}));
}

// The port token starts right after the byte that ended the protocol: two spaces
// leave it empty and shift the pairing, as the listing's cutter would.
TEST(Firewall, TokensAreCutAtEveryByteAtOrBelowSpace) {
    harness h;
    static const char text[] = "  \t\ntcp\t22\x01udp  80 99\n\0tcp 23";
    h.os.shell_outputs[listing] = std::string(text, sizeof text - 1);
    block_listening_ports(*h.s.os, h.s.log);
    EXPECT_EQ(h.records(), (std::vector<std::string>{"BLCK,0,tcp:22", "BLCK,0,80:99"}));
}

TEST(Firewall, ListingIsCutAt1022Bytes) {
    // 145 lines "tcp 1001\n".."tcp 1145\n" of 9 bytes: byte 1022 falls inside
    // line 114, whose port is cut to "1"; lines 115 on are never examined.
    std::string text;
    for (int port = 1001; port <= 1145; port++) text += "tcp " + std::to_string(port) + "\n";
    harness h;
    h.os.shell_outputs[listing] = text;
    block_listening_ports(*h.s.os, h.s.log);
    auto records = h.records();
    ASSERT_EQ(records.size(), 114u);
    EXPECT_EQ(records.front(), "BLCK,0,tcp:1001");
    EXPECT_EQ(records[112], "BLCK,0,tcp:1113");
    EXPECT_EQ(records.back(), "BLCK,0,tcp:1");

    // A single token that fills the whole listing is read to its end and no further.
    harness one;
    one.os.shell_outputs[listing] = "tcp " + std::string(2000, '7');
    block_listening_ports(*one.s.os, one.s.log);
    auto rules = one.os.calls_starting("shell iptables");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0], drop("tcp", std::string(1018, '7')));
}

TEST(Firewall, FailingBlockRuleIsLoggedAndTheWalkGoesOn) {
    harness h;
    h.os.shell_outputs[listing] = "tcp 22\nudp 68\n";
    h.os.shell_results[drop("tcp", "22").substr(6)] = 256;
    block_listening_ports(*h.s.os, h.s.log);
    EXPECT_EQ(h.records(), (std::vector<std::string>{"BLCK,256,tcp:22", "BLCK,0,udp:68"}));
}

TEST(Firewall, UnreadableListingBlocksNothing) {
    harness h;
    h.os.failing_shell_outputs.insert(listing);
    block_listening_ports(*h.s.os, h.s.log);
    EXPECT_TRUE(h.os.calls_starting("shell iptables").empty());
    EXPECT_TRUE(h.records().empty());
}

TEST(Firewall, RedirectRuleText) {
    harness h;
    EXPECT_EQ(add_redirect_rule(*h.s.os, 6, htons(5559), htons(40004)), 0);
    EXPECT_EQ(add_redirect_rule(*h.s.os, 17, htons(5556), htons(40001)), 0);
    EXPECT_EQ(add_redirect_rule(*h.s.os, 1, htons(14551), htons(65535)), 0);
    EXPECT_EQ(h.os.calls, (std::vector<std::string>{
        "shell iptables -t nat -A PREROUTING -p tcp ! -s 127.0.0.1 --dport 5559 -j DNAT --to :40004",
        "shell iptables -t nat -A PREROUTING -p udp ! -s 127.0.0.1 --dport 5556 -j DNAT --to :40001",
        "shell iptables -t nat -A PREROUTING -p udp ! -s 127.0.0.1 --dport 14551 -j DNAT --to :65535",
    }));
    h.os.shell_results["iptables -t nat"] = 512;
    EXPECT_EQ(add_redirect_rule(*h.s.os, 17, htons(5554), htons(40002)), 512);
}

TEST(Firewall, WiredModeOnlyDropsWifiInput) {
    harness h;
    bind_sockets(h.s);
    h.s.frame.wired_mode = true;
    h.os.shell_results["iptables -A INPUT -i ath0 -j DROP"] = 256;  // not examined
    EXPECT_EQ(install_redirection(*h.s.os, h.s.log, h.s.net, h.s.frame.wired_mode), 0);
    EXPECT_EQ(h.os.calls_starting("shell"), std::vector<std::string>{"shell iptables -A INPUT -i ath0 -j DROP"});
    // The lockout is on record, with the rule's shell status.
    EXPECT_EQ(h.records(), std::vector<std::string>{"WIRE,256"});
}

// The first rule that fails ends the sequence; the error is what system() left in
// errno, or EIO when the shell ran and iptables refused.
TEST(Firewall, RedirectionStopsAtTheFirstFailingRule) {
    const std::string navdata_rule =
        "iptables -t nat -A PREROUTING -p udp ! -s 127.0.0.1 --dport 5554 -j DNAT --to :40002";
    for (bool shell_starts : {true, false}) {
        harness h;
        bind_sockets(h.s);
        if (shell_starts) {
            h.os.shell_results[navdata_rule] = 256;
        } else {
            h.os.shell_results[navdata_rule] = -1;
            h.os.shell_errors[navdata_rule] = EAGAIN;
        }
        errno = ENOENT;  // left over from something earlier: not the rule's error
        EXPECT_EQ(install_redirection(*h.s.os, h.s.log, h.s.net, h.s.frame.wired_mode), shell_starts ? EIO : EAGAIN);
        EXPECT_EQ(h.os.calls, (std::vector<std::string>{
            "shell iptables -t nat -A PREROUTING -p udp ! -s 127.0.0.1 --dport 5556 -j DNAT --to :40001",
            "shell " + navdata_rule,
        })) << shell_starts;
    }
}

}  // namespace
