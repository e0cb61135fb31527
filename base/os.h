// The operating-system seam: every syscall, shell command and terminal write of the
// programs goes through one os_api. The Linux implementation lives in os_linux.cpp;
// unit tests use a recording fake with a settable clock. Calls return what the
// syscall returns and leave the error number in errno, as the syscall would.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

// A read set of 1024 descriptor bits: bit d % 32 of word d / 32 stands for descriptor d.
struct fd_bits {
    std::array<uint32_t, 32> words;
};

inline bool fd_bits_test(const fd_bits& set, int fd) {
    return fd >= 0 && fd < 1024 && ((set.words[fd / 32] >> (fd % 32)) & 1u) != 0;
}

struct os_api {
    virtual int clock_monotonic(timespec* ts) = 0;
    virtual int local_time(tm* out) = 0;  // the local wall-clock time, broken down
    virtual int get_pid() = 0;
    virtual int register_atexit(void (*fn)()) = 0;

    virtual int open_file(const char* path, int flags, int mode) = 0;
    virtual ssize_t read_fd(int fd, void* buf, size_t n) = 0;
    virtual ssize_t write_fd(int fd, const void* buf, size_t n) = 0;
    virtual int close_fd(int fd) = 0;
    virtual int fsync_fd(int fd) = 0;
    virtual int unlink_path(const char* path) = 0;
    virtual int rename_path(const char* from, const char* to) = 0;  // rename(): atomic within a file system
    virtual int file_status(int fd, struct stat* st) = 0;  // fstat
    // Sets length bytes from offset aside on the device for fd without changing the
    // file's size (fallocate with FALLOC_FL_KEEP_SIZE).
    virtual int allocate_space(int fd, off_t offset, off_t length) = 0;

    // Waits for readability only; the set is changed in place as select() does.
    virtual int select_read(int nfds, fd_bits* set, int timeout_us) = 0;

    virtual int tc_get(int fd, termios* t) = 0;
    virtual int tc_set(int fd, int when, const termios* t) = 0;
    // The session whose controlling terminal fd is (tcgetsid); -1 when fd is not
    // the controlling terminal of this process.
    virtual int tc_session(int fd) = 0;

    virtual int socket_open(int domain, int type, int protocol) = 0;
    virtual int set_nonblocking(int fd, int on) = 0;  // FIONBIO
    virtual int bind_in(int fd, const sockaddr_in* addr) = 0;
    virtual int local_name(int fd, sockaddr_in* addr) = 0;  // getsockname
    virtual int listen_fd(int fd, int backlog) = 0;
    virtual int accept_in(int fd, sockaddr_in* peer) = 0;
    virtual int connect_in(int fd, const sockaddr_in* addr) = 0;
    virtual ssize_t send_to(int fd, const void* buf, size_t n, const sockaddr_in* to) = 0;
    virtual ssize_t receive_from(int fd, void* buf, size_t n, sockaddr_in* from) = 0;

    // SIGTERM and SIGINT ask the program to stop: their handler only notes the signal
    // and writes one byte to a self-pipe, whose read end (close-on-exec, returned here,
    // -1 on failure) wakes the wait. SIGHUP is caught and does nothing, so a hung-up
    // RC bridge ends no program; the handlers fall back to the defaults in commands run.
    virtual int catch_stop_signals() = 0;
    // The last stop signal caught (SIGTERM or SIGINT), 0 while none.
    virtual int stop_signal() = 0;
    // How many stop signals were caught so far. Reading it also empties the self-pipe,
    // so that the wait sleeps again while the program goes on after a stop request.
    virtual int stop_count() = 0;

    // Runs a command line through the system shell; returns what system() returns.
    virtual int shell(const char* command) = 0;
    // Runs a command line through the shell and reads at most cap bytes of its
    // standard output into out; returns the byte count or -1.
    virtual int shell_output(const char* command, char* out, size_t cap) = 0;

  protected:
    ~os_api() = default;
};

// The process-wide Linux implementation.
os_api& linux_os();
