// Start-up's network preparation: quiet check, flush, blocking, redirection, and the
// exit handler's flush when any of it ends the program.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>

#include "programs/startup.h"
#include "tests/fake/harness.h"

namespace {

// An exit handler takes no arguments, so the state it works on is reached through this pointer. It
// points into the current test's harness, and the handler must be run while that harness exists.
program_state* armed = nullptr;
void run_exit_handler() { exit_handler(*armed); }

// Has the "shell " prefix of the fake's call list. The next string has none, because it also
// serves as the key for a canned output.
const std::string flush = "shell iptables -P INPUT ACCEPT ; iptables -F ; iptables -t nat -F";
const std::string search = "dmesg | grep \"CK5556_4242 \" | tail -1";

int run_program(harness& h, std::vector<std::string> args = {}) {
    h.os.files["/update/version.txt"] = "1.7.3\n";
    args.insert(args.begin(), "pilot");
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so the program name has to be inserted before
    // they are collected.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    armed = &h.s;
    return program_main(h.s, h.os, static_cast<int>(args.size()), argv.data(), run_exit_handler);
}

std::vector<std::string> shell_calls(const fake_os& os) {
    std::vector<std::string> out;
    for (const auto& c : os.calls)
        if (c.compare(0, 5, "shell") == 0) out.push_back(c);
    return out;
}

std::string rule(const char* protocol, int client_port, const socket_record& target) {
    return std::string("shell iptables -t nat -A PREROUTING -p ") + protocol + " ! -s 127.0.0.1 --dport " +
           std::to_string(client_port) + " -j DNAT --to :" + std::to_string(ntohs(target.addr.sin_port));
}

TEST(NetworkStartup, RunsInOrderBeforeTheLoop) {
    harness h(false);
    h.os.shell_outputs["netstat"] = "tcp 22\n";
    run_program(h);
    const net_state& net = h.s.net;
    // The quiet check adds its log rule, removes it and then searches the kernel log. After the
    // flush, the listening port 22 is blocked, and the redirections come last.
    std::vector<std::string> expected = {
        "shell iptables -A INPUT -p udp --dport 5556 -j LOG --log-prefix \"CK5556_4242 \"",
        "shell iptables -D INPUT -p udp --dport 5556 -j LOG --log-prefix \"CK5556_4242 \"",
        "shell_output " + search,
        flush,
        "shell_output netstat -ln | egrep \"^udp|^tcp\" | sed \"s= [ ]*= =g\" | cut -d ' ' -f 1,4 | sed \"s=0.0.0.0:==\"",
        "shell iptables -A INPUT -i ath0 -p tcp --dport 22 -j DROP",
        rule("udp", 5556, net.at_socket),
        rule("udp", 5554, net.navdata_request_socket),
        rule("tcp", 5559, net.control_listener),
    };
    if (!tether_build) expected.push_back(rule("udp", 14551, net.mavlink_socket));
    EXPECT_EQ(shell_calls(h.os), expected);
    auto records = h.records();
    auto blck = std::find(records.begin(), records.end(), "BLCK,0,tcp:22");
    auto loop = std::find(records.begin(), records.end(), "LOOP,1");
    // A missing BLCK record would be found at end() and fail here; the line after this covers a
    // missing LOOP,1.
    EXPECT_LT(blck, loop);
    EXPECT_NE(loop, records.end());
}

TEST(NetworkStartup, WiredModeAddsOnlyTheDropRule) {
    harness h(false);
    run_program(h, {"-w"});
    auto calls = shell_calls(h.os);
    // One rule drops everything arriving on ath0, so there is no redirection to set up for clients
    // there.
    EXPECT_EQ(calls.back(), "shell iptables -A INPUT -i ath0 -j DROP");
    EXPECT_TRUE(h.os.calls_starting("shell iptables -t nat -A").empty());
    EXPECT_TRUE(h.has_record("LOOP,1"));
}

TEST(NetworkStartup, BusyAtPortEndsBeforeAnyRuleChanges) {
    harness h(false);
    // A line found in the kernel log means that something is sending to port 5556, and start-up
    // ends with -1.
    h.os.shell_outputs[search] = "CK5556_4242 IN=ath0\n";
    EXPECT_EQ(run_program(h), -1);
    EXPECT_EQ(shell_calls(h.os).size(), 3u);  // the check's own three commands
    EXPECT_FALSE(h.has_record("LOOP,1"));
    h.os.atexit_fn();
    EXPECT_EQ(shell_calls(h.os).back(), flush);
}

// The exit handler's flush takes away the rule that did get in.
TEST(NetworkStartup, FailingRedirectionEndsStartupAndTheExitFlushUndoesIt) {
    harness h(false);
    // 256 is the wait status of a command that exited with code 1.
    h.os.shell_results["iptables -t nat -A PREROUTING -p udp ! -s 127.0.0.1 --dport 5554"] = 256;
    EXPECT_EQ(run_program(h), EIO);
    // The rule for 5556 went in, the one for 5554 failed, and 5559 was never tried.
    EXPECT_EQ(h.os.calls_starting("shell iptables -t nat -A").size(), 2u);
    EXPECT_FALSE(h.has_record("LOOP,1"));
    int tty = h.s.frame.tty_fd;
    // Forgets the flush made during start-up, so the one found below must come from the exit
    // handler.
    h.os.calls.clear();
    h.os.atexit_fn();
    EXPECT_EQ(shell_calls(h.os), std::vector<std::string>{flush});
    EXPECT_EQ(h.os.written[tty], "\x04");
}

}  // namespace
