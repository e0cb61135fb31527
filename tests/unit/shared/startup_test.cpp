// Start-up order, command line, version gate, terminal and the exit handler.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>

#include "base/fdset.h"
#include "programs/command_line.h"
#include "programs/program_variant.h"
#include "programs/startup.h"
#include "tests/fake/harness.h"

namespace {

// The exit handler that the program registers takes no arguments, so it finds its state through
// this pointer. The pointer aims into a harness on a test's stack: a stored handler may only be
// called while that harness still lives, and it acts on the harness of the latest run_program.
program_state* armed = nullptr;
void run_exit_handler() { exit_handler(*armed); }

// What a run leaves for the checks: the value program_main returned, and the log's lines without
// their first nine characters, so that expected records can be written without that prefix.
struct run_result {
    int status;
    std::vector<std::string> records;
};

// Runs the whole program on the fake until its first wait fails.
run_result run_program(harness& h, std::vector<std::string> args, const char* version = "1.7.3\n",
                       const char* log_path = "/data/video/P0.txt") {
    // A null version leaves the file out altogether, which is a different case from "", an
    // existing but empty file.
    if (version) h.os.files["/update/version.txt"] = version;
    // This has to come before the pointers are taken. Inserting at the front moves the strings,
    // and pointers into them taken earlier would dangle.
    args.insert(args.begin(), "pilot");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    armed = &h.s;
    int status = program_main(h.s, h.os, static_cast<int>(args.size()), argv.data(), run_exit_handler);
    // The log is read when program_main has returned but before anyone calls the exit handler, so
    // these records never hold its EXIT. Use run_records after calling the handler. A line shorter
    // than nine characters makes substr throw.
    run_result r{status, {}};
    std::istringstream in(h.os.files[log_path]);
    for (std::string line; std::getline(in, line);) r.records.push_back(line.substr(9));
    return r;
}

// The start of the first record. The log number from the command line follows the last comma, so a
// run with -l 7 begins with this text and then 7.
const std::string boot = std::string("BOOT,\"") + version_text + "\",";

// The records of /data/video/P0.txt as they stand now (after the exit handler, say).
std::vector<std::string> run_records(harness& h) {
    // Reads only P0.txt, so it fits runs whose log number leads to that file, such as those
    // without -l.
    std::vector<std::string> out;
    std::istringstream in(h.os.files["/data/video/P0.txt"]);
    for (std::string line; std::getline(in, line);) out.push_back(line.substr(9));
    return out;
}

TEST(CommandLine, ScansOptionsAsTheShellGivesThem) {
    struct row {
        std::vector<std::string> args;
        int log_number;
        bool wired;
        std::string fault;  // "" when the words are good
    };
    const row rows[] = {
        {{}, 0, false, ""},
        {{"-l", "7"}, 7, false, ""},
        {{"-l", "0x10"}, 16, false, ""},
        {{"-l", "010"}, 8, false, ""},
        {{"-l", "abc"}, 0, false, ""},
        {{"-l"}, 0, false, ""},
        {{"-l", "-w"}, 0, false, ""},  // -l takes the next word, whatever it is
        {{"-lw", "12"}, 12, true, ""},
        {{"-l", "-3"}, -3, false, ""},
        {{"-w", "--check-options"}, 0, true, ""},
        // A start-up script whose run number came out empty: the 30 is left over.
        {{"-l", "-b", "30"}, 0, false, "stray word '30': -l took '-b' as its value"},
        {{"x", "-w", "-q"}, 0, true, "stray word 'x': neither an option nor an option's value"},
        {{"-w", "-"}, 0, true, "stray word '-': neither an option nor an option's value"},
        {{""}, 0, false, "stray word '': neither an option nor an option's value"},
        {{"-q"}, 0, false, "no such option '-q' (see --help)"},
        {{"-wq"}, 0, true, "no such option -q in '-wq' (see --help)"},
        {{"--bridge", "/dev/ttyS1"}, 0, false, "no such option '--bridge' (see --help)"},  // the first fault counts
        {{"-l5", "9"}, 9, false, "'-l5': the value of -l is the next word, not glued to it"},
    };
    for (const auto& r : rows) {
        frame_state f{};
        std::vector<std::string> args = r.args;
        args.insert(args.begin(), "pilot");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        scan_command_line(f, static_cast<int>(argv.size()), argv.data());
        std::string shown;
        for (auto& a : r.args) shown += a + " ";
        EXPECT_EQ(f.log_number, r.log_number) << shown;
        EXPECT_EQ(f.wired_mode, r.wired) << shown;
        EXPECT_EQ(std::string(f.option_fault.data()), r.fault) << shown;
    }
}

TEST(CommandLine, AStrayWordRefusesTheStartLikeABadLimit) {
    harness h(false);
    auto result = run_program(h, {"-l", "-b", "30"});
    EXPECT_EQ(result.status, -1);
    ASSERT_EQ(result.records.size(), 2u);
    EXPECT_EQ(result.records[0], boot + "0");
    EXPECT_EQ(result.records[1], "STOP,OPTION,\"stray word '30': -l took '-b' as its value\"");
    EXPECT_EQ(h.os.written[2], std::string(program_name) + ": not started: stray word '30': -l took '-b' as its value\n");
    EXPECT_TRUE(h.os.calls_starting("open /dev/tty").empty());
    EXPECT_EQ(h.os.atexit_fn, nullptr);
}

// The digit in the file name is the log number's remainder by 5: 7 gives P2 and 16 gives P1. C++
// division rounds toward zero, so -3 keeps its sign and gives P-3. The BOOT record carries the
// whole number, which tells apart runs that share a file name.
TEST(Startup, LogFileNameKeepsTheSignOfTheRemainder) {
    struct row {
        std::vector<std::string> args;
        std::string path;
        std::string boot_tail;
    };
    const row rows[] = {
        {{}, "/data/video/P0.txt", "0"},
        {{"-l", "7"}, "/data/video/P2.txt", "7"},
        {{"-l", "0x10"}, "/data/video/P1.txt", "16"},
        {{"-l", "-3"}, "/data/video/P-3.txt", "-3"},
    };
    for (const auto& r : rows) {
        harness h(false);
        auto result = run_program(h, r.args, "1.7.3\n", r.path.c_str());
        ASSERT_FALSE(result.records.empty()) << r.path;
        EXPECT_EQ(result.records[0], boot + r.boot_tail);
        EXPECT_EQ(result.records[1], "DFMW,1.7.3");
    }
}

TEST(Startup, VersionGate) {
    struct row {
        const char* file;
        bool goes_on;
        int fw2;
        const char* dfmw;
        const char* stop;  // the refusal's record, when refused
    };
    // Major and minor are compared as numbers, so 1.10.0 passes where a text comparison with 1.7
    // would refuse it. A number, a dot and a second number are required: "1" and "1,7" count as no
    // version at all, not as an old one. Major 2 sets fw2. The DFMW record is written before the
    // decision, also for refused versions, and holds at most the first 15 characters, as the last
    // row shows.
    const row rows[] = {
        {"1.7.3\n", true, 0, "DFMW,1.7.3", nullptr},
        {"1.10.0\n", true, 0, "DFMW,1.10.0", nullptr},
        {"2.0.4\n", true, 1, "DFMW,2.0.4", nullptr},
        {"1.7.3\r\n", true, 0, "DFMW,1.7.3", nullptr},
        {"1. 8", true, 0, "DFMW,1. 8", nullptr},  // strtol skips the blank
        {"1.6.9\n", false, 0, "DFMW,1.6.9", "STOP,FW_OLD,\"flight firmware 1.6.9 is older than 1.7\""},
        {"0.9\n", false, 0, "DFMW,0.9", "STOP,FW_OLD,\"flight firmware 0.9 is older than 1.7\""},
        {"1", false, 0, "DFMW,1", "STOP,FW_TEXT,\"no version number in /update/version.txt: \"1\"\""},
        {"1,7", false, 0, "DFMW,1,7", "STOP,FW_TEXT,\"no version number in /update/version.txt: \"1,7\"\""},
        {"", false, 0, "DFMW,", "STOP,FW_TEXT,\"no version number in /update/version.txt: \"\"\""},
        {"abc", false, 0, "DFMW,abc", "STOP,FW_TEXT,\"no version number in /update/version.txt: \"abc\"\""},
        // Control bytes of the file never reach the record or standard error.
        {"1.6\x1b[2J", false, 0, "DFMW,1.6\x1b[2J", "STOP,FW_OLD,\"flight firmware 1.6?[2J is older than 1.7\""},
        {"2.0.10-release-candidate-7\n", true, 1, "DFMW,2.0.10-release-", nullptr},
    };
    for (const auto& r : rows) {
        harness h(false);
        auto result = run_program(h, {}, r.file);
        ASSERT_GE(result.records.size(), 2u) << r.file;
        EXPECT_EQ(result.records[1], r.dfmw);
        EXPECT_EQ(h.s.frame.fw2, r.fw2) << r.file;
        if (r.goes_on) {
            EXPECT_EQ(result.records[2], "LOOP,1") << r.file;
            // The error of the wait that fails in the fake. It shows that start-up got through and
            // the loop was entered.
            EXPECT_EQ(result.status, EBADF);
            EXPECT_EQ(h.os.written.count(2), 0u) << r.file;
        } else {
            // A refusal that is not a failed system call has no error number to return, hence -1.
            EXPECT_EQ(result.status, -1) << r.file;
            // BOOT, DFMW and STOP. There is no EXIT record, since the handler that writes it is
            // not registered yet.
            ASSERT_EQ(result.records.size(), 3u) << r.file;
            EXPECT_EQ(result.records[2], r.stop);
            // The same reason on standard error, after the program's name.
            std::string reason(r.stop);
            // Cuts the text out of the record: the first comma followed by a quote stands before
            // the reason, and only the last quote is dropped. Quotes inside the reason stay, so
            // the row for "1" still ends in "1" with its own quotes.
            reason = reason.substr(reason.find(",\"") + 2);
            reason.pop_back();
            // The program's name is the first word of version_text. The text must contain a blank,
            // or the length passed here would be npos and the constructor would throw.
            std::string name(version_text, std::string(version_text).find(' '));
            EXPECT_EQ(h.os.written[2], name + ": not started: " + reason + "\n") << r.file;
            // Refused before the exit handler is armed: the terminal was never touched.
            EXPECT_TRUE(h.os.calls_starting("open /dev/tty").empty());
            EXPECT_EQ(h.os.atexit_fn, nullptr);
        }
    }
}

// Started by hand on the bridge's own terminal, standard error is that terminal: the
// bridge would read the text as commands, so only the record tells.
TEST(Startup, RefusalWritesNothingToTheBridgesTerminal) {
    harness h(false);
    // The only difference from the 1.6.9 row of the version gate, where the same refusal does
    // write to standard error.
    h.os.stderr_is_tty = true;
    auto result = run_program(h, {}, "1.6.9\n");
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.records.back(), "STOP,FW_OLD,\"flight firmware 1.6.9 is older than 1.7\"");
    EXPECT_EQ(h.os.written.count(2), 0u);
}

// Refusals after the exit handler is armed: the reason is the last record before EXIT.
TEST(Startup, RefusalsAfterTheTerminalComeBeforeExit) {
    struct row {
        const char* what;
        std::function<void(fake_os&)> arrange;
        int status;
        const char* stop;
    };
    // Each row breaks a later step of start-up. The quiet check fails without an error number and
    // returns -1, a socket failure returns its own errno, and a failed shell command is reported
    // as EIO.
    const row rows[] = {
        {"quiet check", [](fake_os& os) { os.shell_outputs["dmesg"] = "CK5556_4242 IN=ath0\n"; }, -1,
         "STOP,QUIET,\"a client is already sending to UDP 5556, or the kernel log could not be read\""},
        {"socket", [](fake_os& os) { os.failing_sockets.insert("socket"); }, EMFILE,
         "STOP,SOCKET,\"a socket of the program could not be made: Too many open files\""},
        {"rule", [](fake_os& os) { os.shell_results["iptables -t nat -A PREROUTING"] = 256; }, EIO,
         "STOP,RULE,\"a firewall redirection rule failed: Input/output error\""},
    };
    for (const auto& r : rows) {
        harness h(false);
        r.arrange(h.os);
        auto result = run_program(h, {});
        EXPECT_EQ(result.status, r.status) << r.what;
        ASSERT_NE(h.os.atexit_fn, nullptr) << r.what;
        // The fake only stores the registered handler, so the test plays the part of the process's
        // exit. The log must then be read again, because result was filled before EXIT was
        // written.
        h.os.atexit_fn();
        auto records = run_records(h);
        ASSERT_GE(records.size(), 2u) << r.what;
        EXPECT_EQ(records[records.size() - 2], r.stop) << r.what;
        EXPECT_EQ(records.back(), std::string("EXIT,\"") + version_text + "\"") << r.what;
        EXPECT_NE(h.os.written[2].find("not started: "), std::string::npos) << r.what;
    }
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutputAndTouchNothing) {
    struct row {
        std::vector<std::string> args;
        const char* first_line;
    };
    const std::string name(version_text, std::string(version_text).find(' '));
    const row rows[] = {
        {{"--help"}, "usage: "},
        {{"--version"}, version_text},
        {{"-l", "--help"}, "usage: "},        // a whole word wins over the -l before it
        {{"-w", "--version", "--help"}, version_text},  // the first one counts
    };
    for (const auto& r : rows) {
        harness h(false);
        auto result = run_program(h, r.args);
        std::string shown;
        for (auto& a : r.args) shown += a + " ";
        EXPECT_EQ(result.status, 0) << shown;
        EXPECT_EQ(h.os.written[1].rfind(r.first_line, 0), 0u) << shown << h.os.written[1];
        // Only the write to standard output: no log, terminal, firewall or clock.
        EXPECT_EQ(h.os.calls.size(), 1u) << shown;
        EXPECT_TRUE(result.records.empty()) << shown;
    }
    // The usage names every option of the program, each with a line of its own.
    harness h(false);
    run_program(h, {"--help"});
    const std::string usage = h.os.written[1];
    EXPECT_EQ(usage.substr(0, usage.find('\n')),
              "usage: " + name + " [-l NUMBER] [-w]" +
                  (tether_build ? " [-b PERCENT]" : " [-m] [-b PERCENT] [-f RADIUS] [-a METRES]"));
    for (const option_spec& o : program_options())
        EXPECT_NE(usage.find(std::string("\n  -") + o.letter + " "), std::string::npos) << o.letter;
    EXPECT_NE(usage.find("5 to 80 %"), std::string::npos) << usage;
    EXPECT_NE(usage.find("--check-options"), std::string::npos);
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;  // a terminal's width
}

TEST(CommandLine, CheckOptionsAnswersAndTouchesNothing) {
    struct row {
        std::vector<std::string> args;
        std::string pilot_answer, tether_answer;  // on standard output for 0, else on standard error
    };
    const std::string refused = ": options refused: ";
    const row rows[] = {
        {{"--check-options"}, ": options accepted\n", ": options accepted\n"},
        {{"--check-options", "-w", "-b", "30"}, ": options accepted\n", ": options accepted\n"},
        {{"-b", "95", "--check-options"}, refused + "-b 95: the battery limit must be a whole number from 5 to 80 %\n",
         refused + "-b 95: the battery limit must be a whole number from 5 to 80 %\n"},
        {{"--check-options", "-l", "-b", "30"}, refused + "stray word '30': -l took '-b' as its value\n",
         refused + "stray word '30': -l took '-b' as its value\n"},
        {{"--check-options", "-f", "30", "-m"}, ": options accepted\n", refused + "-f: tether has no fence (no GPS)\n"},
        {{"--check-options", "-a", "200"}, refused + "-a 200: the fence ceiling must be a whole number from 5 to 120 m\n",
         refused + "-a: tether has no fence (no GPS)\n"},
    };
    for (const auto& r : rows) {
        harness h(false);
        h.os.stderr_is_tty = true;  // asked by hand on a terminal: answered all the same
        auto result = run_program(h, r.args);
        std::string shown;
        for (auto& a : r.args) shown += a + " ";
        const std::string& answer = tether_build ? r.tether_answer : r.pilot_answer;
        int status = answer.find(refused) == 0 ? -1 : 0;
        EXPECT_EQ(result.status, status) << shown;
        EXPECT_EQ(h.os.written[status == 0 ? 1 : 2], std::string(program_name) + answer) << shown;
        // Only the one write: no log, terminal, firewall or clock.
        EXPECT_EQ(h.os.calls.size(), 1u) << shown;
        EXPECT_TRUE(result.records.empty()) << shown;
    }
}

TEST(Startup, MissingVersionFileGoesOnAsFirstGeneration) {
    harness h(false);
    // With no file there is no DFMW record either, so LOOP,1 directly follows BOOT. An empty file,
    // by contrast, is refused.
    auto result = run_program(h, {}, nullptr);
    ASSERT_GE(result.records.size(), 2u);
    EXPECT_EQ(result.records[1], "LOOP,1");
    EXPECT_EQ(h.s.frame.fw2, 0);
}

TEST(Startup, LogDirectoryMissingRunsWithLoggingOff) {
    harness h(false);
    h.os.failing_paths.insert("/data/video/P0.txt");
    auto result = run_program(h, {});
    // The same end as a normal run: a log that cannot be opened does not stop the program.
    EXPECT_EQ(result.status, EBADF);
    EXPECT_EQ(h.s.log.log_fd, -1);
    // Only the terminal is written: the link watchdog's start byte to the silent bridge.
    for (const auto& w : h.os.calls_starting("write"))
        EXPECT_EQ(w, "write " + std::to_string(h.s.frame.tty_fd) + " \x02");
}

// The clock is needed before the log is opened, so this failure leaves no record and shows only in
// the returned status.
TEST(Startup, ClockFailureEndsBeforeAnything) {
    harness h(false);
    h.os.clock_fails = true;
    auto result = run_program(h, {});
    EXPECT_EQ(result.status, EINVAL);
    EXPECT_TRUE(h.os.calls.empty());
}

TEST(Startup, TerminalGoesIntoLineMode) {
    harness h(false);
    // These settings mix flags that must go with flags that must stay, so the checks below can
    // tell a replaced field from one left alone.
    h.os.tty_settings.c_iflag = ICRNL | IXON;
    h.os.tty_settings.c_oflag = OPOST | ONLCR;
    h.os.tty_settings.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    h.os.tty_settings.c_cflag = CS8 | CREAD;
    termios before = h.os.tty_settings;
    run_program(h, {});
    ASSERT_FALSE(h.os.tty_applied.empty());
    // The first change of the run is the one start-up makes; the exit handler's restoring would
    // come last in this list.
    auto [when, applied] = h.os.tty_applied.front();
    EXPECT_EQ(when, TCSANOW);
    EXPECT_EQ(applied.c_iflag, 0x25u);
    // With ICANON alone, reads return whole lines, nothing received is echoed back to the bridge,
    // and no control character from it can raise a signal.
    EXPECT_EQ(applied.c_lflag, static_cast<tcflag_t>(ICANON));
    EXPECT_EQ(applied.c_oflag, before.c_oflag);
    EXPECT_EQ(applied.c_cflag, before.c_cflag);
    EXPECT_TRUE(fd_bits_test(h.s.frame.fds.read_set, h.s.frame.tty_fd));
    EXPECT_NE(h.os.atexit_fn, nullptr);
}

TEST(Startup, TerminalFailuresEndWithTheErrorAndNoExitHandler) {
    const char* reasons[] = {"No such file or directory", "Inappropriate ioctl for device", "Input/output error"};
    for (int which = 0; which < 3; which++) {
        harness h(false);
        // The three steps in the order the program takes them: opening the terminal, reading its
        // settings, applying new ones. The index also picks the matching error text from reasons.
        if (which == 0) h.os.failing_paths.insert("/dev/tty");
        if (which == 1) h.os.tty_get_fails = true;
        if (which == 2) h.os.tty_set_fails = true;
        auto result = run_program(h, {});
        EXPECT_EQ(result.status, which == 0 ? ENOENT : which == 1 ? ENOTTY : EIO) << which;
        EXPECT_EQ(h.os.atexit_fn, nullptr) << which;
        ASSERT_EQ(result.records.size(), 3u) << which;
        EXPECT_EQ(result.records[2],
                  std::string("STOP,TTY,\"the RC bridge's terminal /dev/tty is unusable: ") + reasons[which] + "\"");
    }
}

TEST(ExitHandler, GivesBackTheTerminalAndClosesTheLogUnsynced) {
    harness h(false);
    termios found = h.os.tty_settings;
    // Local flags that differ from the program's own ICANON, so that the comparison after the
    // handler proves these were put back.
    found.c_lflag = ICANON | ECHO | ISIG;
    h.os.tty_settings = found;
    auto result = run_program(h, {});
    EXPECT_EQ(result.records.back(), "LOOP,0");
    // Both descriptors are noted now because the handler sets the fields to -1.
    int tty = h.s.frame.tty_fd;
    int log = h.s.log.log_fd;
    h.os.calls.clear();
    h.os.written.clear();  // the watchdog's start bytes of the run
    h.os.atexit_fn();

    EXPECT_EQ(h.s.frame.tty_fd, -1);
    EXPECT_EQ(h.s.log.log_fd, -1);
    EXPECT_EQ(h.os.written[tty], "\x04");
    // TCSADRAIN waits until the byte written just before has gone out, and only then changes the
    // settings. That is why the write, the restoring and the close must keep this order.
    EXPECT_EQ(h.os.tty_applied.back().first, TCSADRAIN);
    EXPECT_EQ(h.os.tty_applied.back().second.c_lflag, found.c_lflag);
    EXPECT_TRUE(h.os.calls_starting("fsync").empty());
    std::vector<std::string> expected_tail = {
        "write " + std::to_string(tty) + " \x04",
        "tcsetattr TCSADRAIN",
        "close " + std::to_string(tty),
        "close " + std::to_string(log),
    };
    ASSERT_GE(h.os.calls.size(), expected_tail.size());
    std::vector<std::string> tail(h.os.calls.end() - 4, h.os.calls.end());
    EXPECT_EQ(tail, expected_tail);
    auto records = h.records();
    EXPECT_EQ(records.back(), std::string("EXIT,\"") + version_text + "\"");

    // Running it again changes nothing outside but flushing the (empty) rules again.
    h.os.calls.clear();
    // The descriptors are -1 by now, so their steps are skipped and no second EXIT can be logged.
    // Only the firewall command runs unconditionally.
    exit_handler(h.s);
    EXPECT_EQ(h.os.calls, std::vector<std::string>{
                              "shell iptables -P INPUT ACCEPT ; iptables -F ; iptables -t nat -F"});
}

// SIGTERM or SIGINT wakes the wait through the self-pipe and ends the loop as its
// normal end: the program returns 0 and the exit handler gives everything back.
TEST(ExitHandler, AStopSignalEndsTheLoopAndTheHandlerRuns) {
    for (int signal_number : {15, 2}) {
        harness h(false);
        fake_os::wait_result woken;
        woken.before = [&h, signal_number] { h.os.signal_stop(signal_number); };
        h.os.waits = {woken};
        h.os.wait_forever = true;
        auto result = run_program(h, {"-w"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(errno, 0);
        EXPECT_EQ(result.records.back(), "LOOP,STOP," + std::to_string(signal_number));
        EXPECT_TRUE(fd_bits_test(h.s.frame.fds.read_set, h.os.stop_pipe_fd));
        EXPECT_EQ(h.os.calls_starting("catch stop signals").size(), 1u);
        int tty = h.s.frame.tty_fd;
        h.os.written.clear();
        h.os.calls.clear();
        h.os.atexit_fn();
        EXPECT_EQ(h.os.calls_starting("shell"),
                  std::vector<std::string>{"shell iptables -P INPUT ACCEPT ; iptables -F ; iptables -t nat -F"});
        EXPECT_EQ(h.os.written[tty], "\x04");
        EXPECT_EQ(h.os.tty_applied.back().first, TCSADRAIN);
        EXPECT_EQ(h.s.log.log_fd, -1);
    }
}

TEST(ExitHandler, StopSignalsThatCannotBeCaughtEndStartUp) {
    harness h(false);
    h.os.stop_signals_fail = true;
    auto result = run_program(h, {});
    EXPECT_EQ(result.status, EMFILE);
    // Signals are hooked before the first firewall command, so a stop signal cannot end the
    // program uncaught with its rules in place.
    EXPECT_TRUE(h.os.calls_starting("shell").empty());  // the firewall is not touched
}

TEST(ExitHandler, NothingIsWrittenToAHungUpTerminal) {
    harness h(false);
    // The state is set by hand and the handler called directly, without a run, so only the fields
    // named here matter.
    h.s.frame.tty_fd = 4;
    h.s.bridge.bridge_hung_up = 1;
    exit_handler(h.s);
    EXPECT_TRUE(h.os.written[4].empty());
    EXPECT_EQ(h.os.tty_applied.back().first, TCSADRAIN);  // its settings are still given back
    EXPECT_EQ(h.os.calls_starting("close 4").size(), 1u);
}

TEST(ExitHandler, ClosesOnlyOpenSocketsAndLeavesMavlink) {
    harness h(false);
    h.s.net.at_socket.fd = 10;
    h.s.net.navdata_socket.fd = 11;
    h.s.net.mavlink_socket.fd = 12;
    h.s.net.control_listener.fd = -1;
    // A record that was never made holds 0 and a closed one -1, and the handler must skip both.
    // Taking 0 for an open socket would close standard input.
    h.s.control.client_control_connection.fd = 0;
    exit_handler(h.s);
    // The whole list is compared, so a close of descriptor 12 or of any other would fail here too.
    EXPECT_EQ(h.os.calls_starting("close"), (std::vector<std::string>{"close 10", "close 11"}));
    EXPECT_EQ(h.s.net.at_socket.fd, -1);
    EXPECT_EQ(h.s.net.mavlink_socket.fd, 12);
}

}  // namespace
