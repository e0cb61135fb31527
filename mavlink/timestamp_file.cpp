// The timestamp file: one decimal number and a newline, root's, mode 0600.
#include "mavlink/timestamp_file.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>

#include "log/log.h"
#include "mavlink/key_file.h"

// 20 digits hold any 64-bit value; a longer file is not one of ours.
static constexpr size_t timestamp_text_max = 24;

// Why a file was refused, or nullptr when its value was read into `out`.
static const char* read_timestamp(os_api& os, int fd, uint64_t& out) {
    if (const char* why = root_only_refusal(os, fd)) return why;
    char text[timestamp_text_max + 1];
    ssize_t n = os.read_fd(fd, text, sizeof text);
    if (n <= 0 || static_cast<size_t>(n) > timestamp_text_max) return n < 0 ? "READ" : "SIZE";
    auto [end, error] = std::from_chars(text, text + n, out);
    if (error != std::errc() || end == text || (end != text + n && *end != '\n')) return "TEXT";
    return nullptr;
}

uint64_t timestamp_file_load(os_api& os, log_state& log) {
    int fd = os.open_file(mavlink_timestamp_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
        if (errno == ENOENT)
            log_format(log, "MTSF,NONE");
        else
            log_format(log, "MTSF,REFUSED,OPEN");
        return 0;
    }
    uint64_t value = 0;
    const char* refused = read_timestamp(os, fd, value);
    os.close_fd(fd);
    if (refused != nullptr) {
        log_format(log, "MTSF,REFUSED,%s", refused);
        return 0;
    }
    log_format(log, "MTSF,LOADED,%llu", static_cast<unsigned long long>(value));
    return value;
}

const char* timestamp_file_save(os_api& os, uint64_t timestamp) {
    char text[timestamp_text_max];
    char* end = std::to_chars(text, text + sizeof text - 1, timestamp).ptr;
    *end++ = '\n';
    auto length = static_cast<size_t>(end - text);
    os.unlink_path(mavlink_timestamp_new_path);  // O_EXCL below: no one else's file or link is written
    int fd = os.open_file(mavlink_timestamp_new_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "OPEN";
    bool written = os.write_fd(fd, text, length) == static_cast<ssize_t>(length) && os.fsync_fd(fd) == 0;
    os.close_fd(fd);
    if (written && os.rename_path(mavlink_timestamp_new_path, mavlink_timestamp_path) == 0) return nullptr;
    os.unlink_path(mavlink_timestamp_new_path);
    return written ? "RENAME" : "WRITE";
}
