// The recording fake of the operating system.
#include "tests/fake/fake_os.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

// Matches keep the order of the log. The prefix is compared as plain text, so "write 3" also finds
// calls on descriptor 30, while "write 3 " does not; an empty prefix returns the whole log.
std::vector<std::string> fake_os::calls_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

int fake_os::clock_monotonic(timespec* ts) {
    if (clock_fails) {
        errno = EINVAL;
        return -1;
    }
    // time_t and long are 32 bits on the vehicle.
    ts->tv_sec = static_cast<time_t>(mono_ns / 1'000'000'000LL);
    // The remainder keeps tv_nsec below one second: mono_ns = 5,100,000,000 gives 5 s and
    // 100,000,000 ns.
    ts->tv_nsec = static_cast<long>(mono_ns % 1'000'000'000LL);
    return 0;
}

int fake_os::local_time(tm* out) {
    *out = wall_time;
    return 0;
}

int fake_os::register_atexit(void (*fn)()) {
    atexit_fn = fn;
    calls.push_back("atexit");
    return 0;
}

// The call is logged before any check, so a failed open shows in calls too. failing_paths is
// looked at first and wins even over an existing file or O_CREAT.
int fake_os::open_file(const char* path, int flags, int mode) {
    (void)mode;
    std::string p(path);
    calls.push_back("open " + p);
    if (failing_paths.count(p)) {
        errno = ENOENT;
        return -1;
    }
    // The terminal gets no entry in files. That absence is what makes read_fd and write_fd use the
    // per-descriptor queues for it instead of file contents.
    if (p != "/dev/tty" && !files.count(p)) {
        if (!(flags & O_CREAT)) {
            errno = ENOENT;
            return -1;
        }
        files[p] = "";
    }
    if ((flags & O_TRUNC) && p != "/dev/tty") files[p].clear();
    int fd = next_fd++;
    open_paths[fd] = p;
    // Offsets belong to the descriptor, so two opens of one path read independently, each from the
    // start.
    read_offsets[fd] = 0;
    return fd;
}

int fake_os::catch_stop_signals() {
    calls.push_back("catch stop signals");
    if (stop_signals_fail) {
        errno = EMFILE;
        return -1;
    }
    stop_pipe_fd = next_fd++;
    return stop_pipe_fd;
}

// Answers only for descriptors whose path has an entry in files; others fail with EBADF.
int fake_os::file_status(int fd, struct stat* st) {
    auto it = open_paths.find(fd);
    if (it == open_paths.end() || !files.count(it->second)) {
        errno = EBADF;
        return -1;
    }
    *st = {};
    auto owner = owners.find(it->second);
    st->st_uid = owner == owners.end() ? 0 : owner->second.uid;
    st->st_mode = S_IFREG | (owner == owners.end() ? 0600 : owner->second.mode);
    st->st_size = static_cast<off_t>(files[it->second].size());
    return 0;
}

ssize_t fake_os::read_fd(int fd, void* buf, size_t n) {
    // A scripted end comes before queued messages and file contents, so both stay unread while the
    // entry is there.
    if (auto end = read_ends.find(fd); end != read_ends.end()) {
        if (end->second == 0) return 0;
        errno = end->second;
        return -1;
    }
    auto it = open_paths.find(fd);
    if (it == open_paths.end() || !files.count(it->second)) {
        if (incoming.count(fd) && !incoming[fd].empty()) {
            std::string bytes = incoming[fd].front();
            incoming[fd].pop_front();
            // One read takes one whole queued message; bytes beyond n are dropped, not kept for
            // the next read.
            size_t k = std::min(n, bytes.size());
            std::memcpy(buf, bytes.data(), k);
            return static_cast<ssize_t>(k);
        }
        errno = EAGAIN;
        return -1;
    }
    const std::string& content = files[it->second];
    size_t& off = read_offsets[fd];
    // An offset at or past the end, as after a truncation through another descriptor, reads 0
    // bytes, which means end of file.
    size_t k = off < content.size() ? std::min(n, content.size() - off) : 0;
    std::memcpy(buf, content.data() + off, k);
    off += k;
    return static_cast<ssize_t>(k);
}

ssize_t fake_os::write_fd(int fd, const void* buf, size_t n) {
    std::string bytes(static_cast<const char*>(buf), n);
    calls.push_back("write " + std::to_string(fd) + " " + bytes);
    if (failing_writes.count(fd)) {
        errno = write_error;
        return -1;
    }
    if (auto it = write_results.find(fd); it != write_results.end() && !it->second.empty()) {
        long take = it->second.front();
        it->second.pop_front();
        if (take < 0) {
            errno = write_error;
            return -1;
        }
        bytes.resize(std::min(n, static_cast<size_t>(take)));
    }
    auto it = open_paths.find(fd);
    if (it != open_paths.end() && files.count(it->second))
        files[it->second] += bytes;
    else
        written[fd] += bytes;
    return static_cast<ssize_t>(bytes.size());
}

int fake_os::allocate_space(int fd, off_t offset, off_t length) {
    calls.push_back("fallocate " + std::to_string(fd) + " " + std::to_string(offset) + " " + std::to_string(length));
    if (allocate_error != 0) {
        errno = allocate_error;
        return -1;
    }
    return 0;
}

int fake_os::close_fd(int fd) {
    calls.push_back("close " + std::to_string(fd));
    // The close still returns 0; only errno changes, so a caller that needs an earlier error
    // number must have saved it.
    if (close_sets_errno) errno = EBADF;
    closed.insert(fd);
    open_paths.erase(fd);
    return 0;
}

int fake_os::fsync_fd(int fd) {
    calls.push_back("fsync " + std::to_string(fd));
    return 0;
}

int fake_os::unlink_path(const char* path) {
    calls.push_back(std::string("unlink ") + path);
    return files.erase(path) ? 0 : -1;
}

int fake_os::rename_path(const char* from, const char* to) {
    calls.push_back(std::string("rename ") + from + " " + to);
    auto it = files.find(from);
    if (it == files.end()) {
        errno = ENOENT;
        return -1;
    }
    files[to] = it->second;
    files.erase(it);
    auto owner = owners.find(from);
    if (owner != owners.end()) {
        owners[to] = owner->second;
        owners.erase(owner);
    }
    return 0;
}

// Runs one scripted wait: the hook, then the clock, then the ready set, then the error or result.
// With no script left it either times out or fails.
int fake_os::select_read(int nfds, fd_bits* set, int timeout_us) {
    calls.push_back("select " + std::to_string(nfds) + " " + std::to_string(timeout_us));
    if (waits.empty()) {
        if (wait_forever) {
            // Whole milliseconds only: 100,000 us moves the clock by 100 ms, and anything under
            // 1,000 us leaves it still.
            advance_ms(timeout_us / 1000);
            set->words.fill(0);
            return 0;
        }
        errno = EBADF;
        return -1;
    }
    // The entry is copied and removed before its hook runs, so the hook can queue further waits
    // without disturbing this one.
    wait_result w = waits.front();
    waits.pop_front();
    if (w.before) w.before();
    advance_ms(w.advance_ms);
    // The set is both input and output, so the watched descriptors are copied before it is
    // cleared. A ready descriptor that the caller does not watch is neither marked nor counted.
    fd_bits watched = *set;
    set->words.fill(0);
    int count = 0;
    for (int fd : w.ready) {
        if (!fd_bits_test(watched, fd)) continue;
        // Descriptor 35 is bit 3 of word 1.
        set->words[fd / 32] |= 1u << (fd % 32);
        count++;
    }
    if (w.error) {
        errno = w.error;
        return -1;
    }
    // An explicit result is returned as it stands, even if it differs from the number of bits set.
    return w.result == -2 ? count : w.result;
}

int fake_os::tc_get(int fd, termios* t) {
    (void)fd;
    if (tty_get_fails) {
        errno = ENOTTY;
        return -1;
    }
    *t = tty_settings;
    return 0;
}

int fake_os::tc_session(int fd) {
    // Gives the same number as get_pid, so a caller comparing the two finds them equal.
    if (fd == 2 && stderr_is_tty) return pid;
    errno = ENOTTY;
    return -1;
}

int fake_os::tc_set(int fd, int when, const termios* t) {
    (void)fd;
    calls.push_back(when == TCSANOW ? "tcsetattr TCSANOW" : when == TCSADRAIN ? "tcsetattr TCSADRAIN"
                                                                            : "tcsetattr other");
    if (tty_set_fails) {
        errno = EIO;
        return -1;
    }
    // Only successful changes reach tty_applied and the settings tc_get returns; a failed one is
    // seen in calls alone.
    tty_applied.emplace_back(when, *t);
    tty_settings = *t;
    return 0;
}

int fake_os::socket_open(int domain, int type, int protocol) {
    (void)domain;
    (void)protocol;
    calls.push_back(std::string("socket ") + (type == SOCK_STREAM ? "stream" : "datagram"));
    if (failing_sockets.count("socket")) {
        errno = EMFILE;
        return -1;
    }
    int fd = next_fd++;
    open_paths[fd] = "socket";
    return fd;
}

int fake_os::set_nonblocking(int fd, int on) {
    (void)fd;
    (void)on;
    if (failing_sockets.count("fionbio")) {
        errno = EINVAL;
        return -1;
    }
    return 0;
}

int fake_os::bind_in(int fd, const sockaddr_in* addr) {
    if (failing_sockets.count("bind")) {
        errno = EADDRINUSE;
        return -1;
    }
    sockaddr_in b = *addr;
    // Port 0 asks for a free port: the first such bind gets 40000, the next 40001. local_name then
    // reports the chosen port.
    if (b.sin_port == 0) b.sin_port = htons(next_port++);
    bound[fd] = b;
    return 0;
}

int fake_os::local_name(int fd, sockaddr_in* addr) {
    if (failing_sockets.count("getsockname")) {
        errno = EBADF;
        return -1;
    }
    *addr = bound[fd];
    return 0;
}

int fake_os::listen_fd(int fd, int backlog) {
    calls.push_back("listen " + std::to_string(fd) + " " + std::to_string(backlog));
    return 0;
}

// Succeeds without any queued connection, and leaves peer unwritten.
int fake_os::accept_in(int fd, sockaddr_in* peer) {
    (void)peer;
    calls.push_back("accept " + std::to_string(fd));
    if (failing_sockets.count("accept")) {
        errno = EAGAIN;
        return -1;
    }
    int c = next_fd++;
    open_paths[c] = "socket";
    return c;
}

int fake_os::connect_in(int fd, const sockaddr_in* addr) {
    calls.push_back("connect " + std::to_string(fd) + " " + std::to_string(ntohs(addr->sin_port)));
    // Reports a connection still in progress, as a non-blocking connect does, so the caller has to
    // wait for the outcome.
    errno = EINPROGRESS;
    return -1;
}

ssize_t fake_os::send_to(int fd, const void* buf, size_t n, const sockaddr_in* to) {
    std::string bytes(static_cast<const char*>(buf), n);
    calls.push_back("send " + std::to_string(fd) + " " + bytes);
    // Recorded before the outcome is decided, so sent holds failed attempts too, and the full
    // bytes even when a scripted result is shorter.
    sent.push_back({fd, bytes, to ? *to : sockaddr_in{}});
    if (failing_sockets.count("send")) {
        errno = ECONNREFUSED;
        return -1;
    }
    if (!send_results.empty()) {
        long result = send_results.front();
        send_results.pop_front();
        if (result < 0) errno = EMSGSIZE;
        return result;
    }
    return static_cast<ssize_t>(n);
}

ssize_t fake_os::receive_from(int fd, void* buf, size_t n, sockaddr_in* from) {
    auto& queue = incoming[fd];
    if (queue.empty()) {
        errno = EAGAIN;
        return -1;
    }
    std::string bytes = queue.front();
    queue.pop_front();
    if (from) {
        // Senders are taken in step with datagrams only when the caller asks for the address; a
        // null from leaves its queued sender for a later call.
        auto& froms = incoming_from[fd];
        if (!froms.empty()) {
            *from = froms.front();
            froms.pop_front();
        } else {
            *from = sockaddr_in{};
            from->sin_family = AF_INET;
            from->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            from->sin_port = htons(5554);
        }
    }
    size_t k = std::min(n, bytes.size());
    std::memcpy(buf, bytes.data(), k);
    return static_cast<ssize_t>(k);
}

int fake_os::shell(const char* command) {
    std::string c(command);
    calls.push_back("shell " + c);
    // Each matching prefix sets errno, so the last in key order wins, whereas the result below
    // comes from the first match: with "cp" and "cp /data" both listed, "cp" decides the result.
    for (const auto& [prefix, error] : shell_errors)
        if (c.compare(0, prefix.size(), prefix) == 0) errno = error;
    for (const auto& [prefix, result] : shell_results)
        if (c.compare(0, prefix.size(), prefix) == 0) return result;
    return 0;
}

int fake_os::shell_output(const char* command, char* out, size_t cap) {
    std::string c(command);
    calls.push_back("shell_output " + c);
    for (const auto& prefix : failing_shell_outputs)
        if (c.compare(0, prefix.size(), prefix) == 0) return -1;
    for (const auto& [prefix, output] : shell_outputs) {
        if (c.compare(0, prefix.size(), prefix) != 0) continue;
        // Output beyond cap is cut and no NUL is added; the caller must go by the returned count.
        size_t k = std::min(cap, output.size());
        std::memcpy(out, output.data(), k);
        return static_cast<int>(k);
    }
    return 0;
}
