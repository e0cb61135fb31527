// A recording fake of the operating system for unit tests: a settable monotonic
// clock, files held in memory, scripted waits and datagrams, and a log of every call
// that reaches outside the process (writes, sends, shell commands, terminal changes).
#pragma once

#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/os.h"

struct fake_os final : os_api {
    // The clock, in nanoseconds of the monotonic clock.
    long long mono_ns = 5'000'000'000LL;
    bool clock_fails = false;
    tm wall_time{};
    int pid = 4242;
    void advance_ms(long long ms) { mono_ns += ms * 1'000'000LL; }

    // Files: what exists for reading, what was written, paths whose open fails.
    std::map<std::string, std::string> files;
    std::set<std::string> failing_paths;
    struct file_owner { unsigned uid; unsigned mode; };
    std::map<std::string, file_owner> owners;  // fstat answers; root and 0600 when absent
    std::set<int> failing_writes;  // descriptors whose writes fail with write_error
    int write_error = EIO;
    // The next writes to a descriptor, in turn: how many bytes each takes (less than
    // asked: a short write), or -1 to fail with write_error.
    std::map<int, std::deque<long>> write_results;
    int allocate_error = 0;  // errno of a failing allocate_space, 0: it works
    int next_fd = 3;

    // The terminal.
    termios tty_settings{};
    bool tty_get_fails = false;
    bool tty_set_fails = false;
    bool stderr_is_tty = false;  // standard error is the controlling terminal (the RC bridge)
    std::vector<std::pair<int, termios>> tty_applied;  // (when, settings) for each tcsetattr

    // Every call that reaches outside, in order: "write 3 <bytes>", "close 3", "fsync 3",
    // "shell <command>", "send 4 <bytes>", "tcsetattr TCSADRAIN".
    std::vector<std::string> calls;
    std::map<int, std::string> written;  // bytes written per descriptor (not files)

    // Waits: each scripted entry is run by one select; when none are left the wait
    // fails with EBADF, which ends the event loop.
    struct wait_result {
        std::vector<int> ready;
        int result = -2;  // -2: the number of ready descriptors
        int error = 0;
        long long advance_ms = 100;
        std::function<void()> before;  // runs first, e.g. to queue a datagram
    };
    std::deque<wait_result> waits;
    bool wait_forever = false;  // no script: every wait times out after 100 ms

    // Sockets: datagrams queued per descriptor; what was sent.
    std::map<int, std::deque<std::string>> incoming;
    std::map<int, std::deque<sockaddr_in>> incoming_from;
    struct sent_datagram {
        int fd;
        std::string bytes;
        sockaddr_in to;
    };
    std::vector<sent_datagram> sent;
    std::set<std::string> failing_sockets;  // "socket", "bind", "fionbio", "getsockname", "send"
    std::deque<long> send_results;  // results of the next sends, in turn: a byte count, or -1 (EMSGSIZE)
    bool close_sets_errno = false;  // close leaves EBADF in errno, to show who keeps an error number
    uint16_t next_port = 40000;

    // Shell commands: results and standard output, looked up by the command's prefix.
    std::map<std::string, int> shell_results;
    std::map<std::string, std::string> shell_outputs;
    std::map<std::string, int> shell_errors;  // errno left by a command whose result is -1
    std::set<std::string> failing_shell_outputs;  // prefixes whose pipe cannot be opened (-1)

    void (*atexit_fn)() = nullptr;

    // Stop signals: the self-pipe's descriptor once caught, and the signal "caught".
    int stop_pipe_fd = -1;
    bool stop_signals_fail = false;
    int caught_signal = 0;
    int caught_count = 0;
    void signal_stop(int signal_number) {  // one more stop signal arrives
        caught_signal = signal_number;
        caught_count++;
    }

    // Descriptors whose reads end: the errno of a failed read, or 0 for end of file.
    std::map<int, int> read_ends;

    std::vector<std::string> calls_starting(const std::string& prefix) const;

    int clock_monotonic(timespec* ts) override;
    int local_time(tm* out) override;
    int get_pid() override { return pid; }
    int register_atexit(void (*fn)()) override;
    int open_file(const char* path, int flags, int mode) override;
    ssize_t read_fd(int fd, void* buf, size_t n) override;
    ssize_t write_fd(int fd, const void* buf, size_t n) override;
    int close_fd(int fd) override;
    int fsync_fd(int fd) override;
    int unlink_path(const char* path) override;
    int rename_path(const char* from, const char* to) override;
    int file_status(int fd, struct stat* st) override;
    int allocate_space(int fd, off_t offset, off_t length) override;
    int select_read(int nfds, fd_bits* set, int timeout_us) override;
    int tc_get(int fd, termios* t) override;
    int tc_set(int fd, int when, const termios* t) override;
    int tc_session(int fd) override;
    int socket_open(int domain, int type, int protocol) override;
    int set_nonblocking(int fd, int on) override;
    int bind_in(int fd, const sockaddr_in* addr) override;
    int local_name(int fd, sockaddr_in* addr) override;
    int listen_fd(int fd, int backlog) override;
    int accept_in(int fd, sockaddr_in* peer) override;
    int connect_in(int fd, const sockaddr_in* addr) override;
    ssize_t send_to(int fd, const void* buf, size_t n, const sockaddr_in* to) override;
    ssize_t receive_from(int fd, void* buf, size_t n, sockaddr_in* from) override;
    int catch_stop_signals() override;
    int stop_signal() override { return caught_signal; }
    int stop_count() override { return caught_count; }
    int shell(const char* command) override;
    int shell_output(const char* command, char* out, size_t cap) override;

    // Open descriptors: which path (or "tty", "socket") each stands for, and read offsets.
    std::map<int, std::string> open_paths;
    std::map<int, size_t> read_offsets;
    std::map<int, sockaddr_in> bound;
    std::set<int> closed;
};
