// The Linux side of the operating-system seam: thin wrappers that hand each call
// straight to the kernel or the C library and leave errno as they found it.
#include "base/os.h"

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// What the signal handlers may touch: a flag and the self-pipe's write end.
volatile sig_atomic_t caught_stop_signal = 0;
volatile sig_atomic_t caught_stop_count = 0;
int stop_pipe_read = -1;
int stop_pipe_write = -1;
int drained_stop_count = 0;  // caught_stop_count when the pipe was last drained

void on_stop_signal(int signal_number) {
    int saved = errno;
    caught_stop_signal = signal_number;
    caught_stop_count = caught_stop_count + 1;  // the handler blocks both stop signals
    const char wake = 1;
    (void)!write(stop_pipe_write, &wake, 1);  // a full pipe already wakes the wait
    errno = saved;
}

void on_hang_up(int) {}

int handle_signal(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTERM);  // no stop handler interrupts another
    sigaddset(&action.sa_mask, SIGINT);
    action.sa_flags = SA_RESTART;  // select is never restarted, so the wait still wakes
    return sigaction(signal_number, &action, nullptr);
}

struct linux_os_impl final : os_api {
    int clock_monotonic(timespec* ts) override { return clock_gettime(CLOCK_MONOTONIC, ts); }

    int local_time(tm* out) override {
        time_t now = time(nullptr);
        return localtime_r(&now, out) ? 0 : -1;
    }

    int get_pid() override { return getpid(); }
    int register_atexit(void (*fn)()) override { return atexit(fn); }

    int open_file(const char* path, int flags, int mode) override { return open(path, flags, mode); }
    ssize_t read_fd(int fd, void* buf, size_t n) override { return read(fd, buf, n); }
    int file_status(int fd, struct stat* st) override { return fstat(fd, st); }
    int allocate_space(int fd, off_t offset, off_t length) override {
        return fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
    }
    ssize_t write_fd(int fd, const void* buf, size_t n) override { return write(fd, buf, n); }
    int close_fd(int fd) override { return close(fd); }
    int fsync_fd(int fd) override { return fsync(fd); }
    int unlink_path(const char* path) override { return unlink(path); }
    int rename_path(const char* from, const char* to) override { return rename(from, to); }

    // select() wants an fd_set; ours is the same bit layout, copied word by word
    // so that nothing depends on the C library's internal representation.
    int select_read(int nfds, fd_bits* set, int timeout_us) override {
        // On a little-endian machine fd_set's words hold descriptor n at bit n of the
        // whole array, as fd_bits does, so the bits are copied as bytes.
        static_assert(sizeof(fd_set) == sizeof(fd_bits));
        constexpr bool same_layout = std::endian::native == std::endian::little;
        fd_set rs;
        FD_ZERO(&rs);
        if (same_layout) {
            std::memcpy(&rs, set->words.data(), sizeof rs);
        } else {
            for (int fd = 0; fd < nfds && fd < FD_SETSIZE; fd++)
                if (fd_bits_test(*set, fd)) FD_SET(fd, &rs);
        }
        timeval tv{timeout_us / 1000000, timeout_us % 1000000};
        int r = select(nfds, &rs, nullptr, nullptr, &tv);
        int saved = errno;
        set->words.fill(0);
        if (r > 0 && same_layout) {
            // The kernel leaves the bits from nfds on as they were given: drop them.
            std::memcpy(set->words.data(), &rs, sizeof rs);
            size_t kept = static_cast<size_t>(nfds < 0 ? 0 : nfds);
            for (size_t w = kept / 32; w < set->words.size(); w++) {
                unsigned bits = w == kept / 32 ? static_cast<unsigned>(kept % 32) : 0u;
                set->words[w] &= bits == 0 ? 0u : (1u << bits) - 1u;
            }
        } else if (r > 0) {
            for (int fd = 0; fd < nfds && fd < FD_SETSIZE; fd++)
                if (FD_ISSET(fd, &rs)) set->words[fd / 32] |= 1u << (fd % 32);
        }
        errno = saved;
        return r;
    }

    int tc_get(int fd, termios* t) override { return tcgetattr(fd, t); }
    int tc_set(int fd, int when, const termios* t) override { return tcsetattr(fd, when, t); }
    int tc_session(int fd) override { return tcgetsid(fd); }

    int socket_open(int domain, int type, int protocol) override { return socket(domain, type, protocol); }

    int set_nonblocking(int fd, int on) override {
        int value = on;
        return ioctl(fd, FIONBIO, &value);
    }

    int bind_in(int fd, const sockaddr_in* addr) override {
        return bind(fd, reinterpret_cast<const sockaddr*>(addr), sizeof *addr);
    }

    int local_name(int fd, sockaddr_in* addr) override {
        socklen_t len = sizeof *addr;
        return getsockname(fd, reinterpret_cast<sockaddr*>(addr), &len);
    }

    int listen_fd(int fd, int backlog) override { return listen(fd, backlog); }

    int accept_in(int fd, sockaddr_in* peer) override {
        socklen_t len = sizeof *peer;
        return accept(fd, reinterpret_cast<sockaddr*>(peer), &len);
    }

    int connect_in(int fd, const sockaddr_in* addr) override {
        return connect(fd, reinterpret_cast<const sockaddr*>(addr), sizeof *addr);
    }

    ssize_t send_to(int fd, const void* buf, size_t n, const sockaddr_in* to) override {
        if (!to) return send(fd, buf, n, MSG_NOSIGNAL);
        return sendto(fd, buf, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(to), sizeof *to);
    }

    ssize_t receive_from(int fd, void* buf, size_t n, sockaddr_in* from) override {
        if (!from) return recv(fd, buf, n, 0);
        socklen_t len = sizeof *from;
        return recvfrom(fd, buf, n, 0, reinterpret_cast<sockaddr*>(from), &len);
    }

    int catch_stop_signals() override {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
        stop_pipe_read = ends[0];
        stop_pipe_write = ends[1];
        if (handle_signal(SIGTERM, on_stop_signal) != 0 || handle_signal(SIGINT, on_stop_signal) != 0 ||
            handle_signal(SIGHUP, on_hang_up) != 0)
            return -1;
        return ends[0];
    }

    int stop_signal() override { return caught_stop_signal; }

    // The handler counts before it writes its byte, and runs to its end before this
    // code goes on: while the count stands there is nothing to drain (no read per pass).
    int stop_count() override {
        int count = caught_stop_count;
        if (count == drained_stop_count) return count;
        char sink[64];
        while (stop_pipe_read >= 0 && read(stop_pipe_read, sink, sizeof sink) > 0) {
        }
        drained_stop_count = count;
        return caught_stop_count;
    }

    int shell(const char* command) override { return system(command); }

    int shell_output(const char* command, char* out, size_t cap) override {
        FILE* pipe = popen(command, "r");
        if (!pipe) return -1;
        size_t total = 0;
        while (total < cap) {
            size_t got = fread(out + total, 1, cap - total, pipe);
            if (got == 0) break;
            total += got;
        }
        // Drain what does not fit so the command is not killed by a broken pipe.
        char sink[256];
        while (fread(sink, 1, sizeof sink, pipe) > 0) {
        }
        pclose(pipe);
        return static_cast<int>(total);
    }
};

}  // namespace

os_api& linux_os() {
    static linux_os_impl os;
    return os;
}
