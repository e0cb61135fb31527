// Event log writer: "%7u: text\n" lines, one write each, no buffering in the process.
#include "log/log.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstring>

#include "at/text_format.h"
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
    // "%7u: %.*s\n": the stamp right-aligned in 7 columns, the text cut to 128 bytes.
    char line[160];
    char stamp[12];
    auto end = std::to_chars(stamp, stamp + sizeof stamp, clock_ms(s)).ptr;
    auto digits = static_cast<size_t>(end - stamp);
    size_t pad = digits < 7 ? 7 - digits : 0;
    std::memset(line, ' ', pad);
    std::memcpy(line + pad, stamp, digits);
    size_t n = pad + digits;
    line[n++] = ':';
    line[n++] = ' ';
    size_t text_length = strnlen(s.log.record_text.data(), static_cast<size_t>(std::min(length, log_line_text_max)));
    std::memcpy(line + n, s.log.record_text.data(), text_length);
    n += text_length;
    line[n++] = '\n';
    ssize_t written = s.os->write_fd(s.log.log_fd, line, n);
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
    int n = text_vformat(s.log.record_text.data(), s.log.record_text.size(), format, args);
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
