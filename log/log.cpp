// Event log writer: "%7u: text\n" lines, one write each, no buffering in the process.
#include "log/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frame/state.h"

// The clock counts whole seconds since start-up plus the current sub-second part,
// so it starts somewhere between 0 and 999 rather than at exactly 0.
uint32_t clock_ms(program_state& s) {
    timespec now{};
    s.os->clock_monotonic(&now);
    auto seconds = static_cast<uint32_t>(now.tv_sec - s.frame.start_time.tv_sec);
    return seconds * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}

int log_record(program_state& s, int length) {
    if (length < 0 || s.log.log_fd < 0) return -1;
    char line[160];
    int text_length = std::min(length, log_line_text_max);
    int n = snprintf(line, sizeof line, "%7u: %.*s\n", clock_ms(s), text_length, s.log.record_text.data());
    n = std::min(n, static_cast<int>(sizeof line) - 1);
    ssize_t written = s.os->write_fd(s.log.log_fd, line, static_cast<size_t>(n));
    if (written > 0) {
        s.log.log_bytes += static_cast<int32_t>(written);
        if (s.log.log_bytes < log_size_limit) return static_cast<int>(written);
    }
    // A failed write or the size limit ends logging for the rest of the run.
    s.os->close_fd(s.log.log_fd);
    s.log.log_fd = -2;
    return -1;
}

void log_sync(program_state& s) {
    if (s.log.log_fd <= 0 || s.log.log_synced_bytes == s.log.log_bytes) return;
    s.os->fsync_fd(s.log.log_fd);
    s.log.log_synced_bytes = s.log.log_bytes;
}

int log_format(program_state& s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(s.log.record_text.data(), s.log.record_text.size(), format, args);
    va_end(args);
    if (n < 0) return -1;
    return log_record(s, std::min(n, static_cast<int>(s.log.record_text.size()) - 1));
}

int log_text(program_state& s, const char* text, int length) {
    int n = std::clamp(length, 0, static_cast<int>(s.log.record_text.size()) - 1);
    std::memcpy(s.log.record_text.data(), text, static_cast<size_t>(n));
    s.log.record_text[static_cast<size_t>(n)] = '\0';
    return log_record(s, n);
}
