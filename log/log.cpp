// Event log writer: "%7u: text\n" lines, one write each, no buffering in the process.
// A failed write loses its record but not the log: the next record tries again.
#include "log/log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <string_view>

#include "base/clock.h"
#include "base/os.h"
#include "base/text_format.h"
#include "log/log_state.h"

// The records the reserve keeps: start and end of the run, link changes, the
// disconnection procedure, take-off, landing and emergency, battery, the safety limits,
// the return flight with its decisions and guards, and the ground station's commands
// that were obeyed. Everything else stops once the reserve is reached.
static constexpr std::array<std::string_view, 26> reserve_prefixes = {
    "BOOT,", "DFMW,", "WIRE,", "STOP,", "EXIT,", "LOOP,1", "LOOP,0", "LOOP,NavData!", "LOOP,-1!", "LOOP,STOP,",
    "LINK,", "CWDG,", "DISC,", "AIRB,", "ESTP,", "VBAT,", "OICS,", "LNPT,",
    "TDPT,", "HOME,", "STGT,", "PLIN,", "PSQS,", "LOGR,", "LIMT,", "RGRD,",
};

// "MCMD,<command>,<kind>,ACCEPTED,...": a command that was obeyed.
// Cut with starts_with and remove_prefix: substr's range check would link the
// C++ runtime's exception and demangler code (about 70 KB) into the vehicle build.
static bool obeyed_command(std::string_view text) {
    if (!text.starts_with("MCMD,")) return false;
    size_t kind = text.find(',', 5);
    size_t result = kind == std::string_view::npos ? kind : text.find(',', kind + 1);
    if (result == std::string_view::npos) return false;
    text.remove_prefix(result + 1);
    return text.starts_with("ACCEPTED,");
}

void log_bind(log_state& log, os_api& os, const timespec& start_time) {
    log.os = &os;
    log.start_time = &start_time;
    log.log_fd = -1;  // not open yet: a record before log_open goes nowhere
}

void log_open(log_state& log, const char* path) {
    log.log_fd = log.os->open_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0664);
    if (log.log_fd < 0) log.log_fd = -1;
}

void log_close(log_state& log) {
    if (log.log_fd <= 0) return;
    int fd = log.log_fd;
    log.log_fd = -1;
    log.os->close_fd(fd);
}

static bool kept_in_reserve(std::string_view text) {
    for (std::string_view prefix : reserve_prefixes)
        if (text.starts_with(prefix)) return true;
    return obeyed_command(text);
}

void log_set_reserve_aside(log_state& log) {
    if (log.log_fd <= 0) return;
    if (log.os->allocate_space(log.log_fd, log_reserve_start, log_reserve_bytes) == 0) return;
    log_format(log, "LOGR,NOALLOC,\"%s\"", strerror(errno));
}

// "%7u: %.*s\n": the stamp right-aligned in 7 columns, the text cut to 128 bytes.
// Returns the line's length.
static size_t compose_line(log_state& log, std::span<char> line, const char* text, int length) {
    size_t n = 0;
    char stamp[12];
    auto end = std::to_chars(stamp, stamp + sizeof stamp, clock_ms(*log.os, *log.start_time)).ptr;
    auto digits = static_cast<size_t>(end - stamp);
    size_t pad = digits < 7 ? 7 - digits : 0;
    std::memset(line.data() + n, ' ', pad);
    n += pad;
    std::memcpy(line.data() + n, stamp, digits);
    n += digits;
    line[n++] = ':';
    line[n++] = ' ';
    size_t text_length = strnlen(text, static_cast<size_t>(std::min(length, log_line_text_max)));
    std::memcpy(line.data() + n, text, text_length);
    n += text_length;
    line[n++] = '\n';
    return n;
}

// One write; returns the bytes it took (0 when it failed, with the first failure's
// error kept for the count). The size limit ends logging for good.
static size_t write_some(log_state& log, const char* bytes, size_t n) {
    ssize_t written = log.os->write_fd(log.log_fd, bytes, n);
    if (written <= 0) {
        if (log.lost_records == 0) log.lost_error = written < 0 ? errno : ENOSPC;
        return 0;
    }
    log.log_bytes += static_cast<int32_t>(written);
    if (log.log_bytes >= log_size_limit) {
        log.os->close_fd(log.log_fd);
        log.log_fd = -2;
    }
    return static_cast<size_t>(written);
}

// What a short write (a device full in the middle of a line) left of its line is
// written first when writing works again, so that the file holds whole lines only.
static void keep_rest(log_state& log, const char* rest, size_t n) {
    std::memmove(log.line_rest.data(), rest, n);
    log.line_rest_length = static_cast<int>(n);
}

// One line, after the rest of a cut one. A failed write loses the record and leaves
// the log open for the next one; a cut line is in the file once its rest follows.
static bool put_line(log_state& log, const char* text, int length) {
    if (log.line_rest_length > 0) {
        auto n = static_cast<size_t>(log.line_rest_length);
        size_t done = write_some(log, log.line_rest.data(), n);
        keep_rest(log, log.line_rest.data() + done, n - done);
    }
    if (log.log_fd <= 0) return false;
    if (log.line_rest_length == 0) {
        char line[160];
        size_t n = compose_line(log, line, text, length);
        size_t done = write_some(log, line, n);
        if (done > 0) {
            keep_rest(log, line + done, n - done);
            return true;
        }
        if (log.log_fd <= 0) return false;
    }
    log.lost_records++;
    return false;
}

// After losses the count goes first, in a record of its own, over a copy of the text
// waiting in record_text. When it fails too, the loss it adds to the count is that of
// the waiting record, which is not tried.
static bool report_losses(log_state& log) {
    decltype(log.record_text) waiting = log.record_text;
    int32_t lost = log.lost_records;
    int error = log.lost_error;
    log.lost_records = 0;
    log_format(log, "LOGR,LOST,%d,\"%s\"", static_cast<int>(lost), strerror(error));
    log.record_text = waiting;
    if (log.lost_records == 0) return true;
    log.lost_records += lost;
    log.lost_error = error;
    return false;
}

// Once the reserve is reached, a record outside it is dropped; the first one dropped
// leaves one LOGR,RESERVE record in its place. Data (may_keep false) never takes the
// reserve; a record's prefix is looked up only once the reserve is reached.
static int write_record(log_state& log, const char* text, int length, bool may_keep) {
    if (length < 0 || log.log_fd < 0) return -1;
    if (log.lost_records != 0 && !report_losses(log)) return -1;
    if (log.log_bytes >= log_reserve_start &&
        !(may_keep && kept_in_reserve(std::string_view(text, static_cast<size_t>(
                                                               std::min(length, log_line_text_max)))))) {
        if (log.reserve_reached) return -1;
        log.reserve_reached = true;
        log_format(log, "LOGR,RESERVE");  // a record the reserve keeps, over the dropped one's text
        return -1;
    }
    return put_line(log, text, length) ? length : -1;
}

int log_record(log_state& log, int length) { return write_record(log, log.record_text.data(), length, true); }

void log_sync(log_state& log) {
    if (log.log_fd <= 0 || log.log_synced_bytes == log.log_bytes) return;
    log.os->fsync_fd(log.log_fd);
    log.log_synced_bytes = log.log_bytes;
}

int log_format(log_state& log, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = text_vformat(log.record_text.data(), log.record_text.size(), format, args);
    va_end(args);
    if (n < 0) return -1;
    return log_record(log, std::min(n, static_cast<int>(log.record_text.size()) - 1));
}

int log_text(log_state& log, const char* text, int length) {
    int n = std::clamp(length, 0, static_cast<int>(log.record_text.size()) - 1);
    std::memcpy(log.record_text.data(), text, static_cast<size_t>(n));
    log.record_text[static_cast<size_t>(n)] = '\0';
    return write_record(log, log.record_text.data(), n, false);  // data never takes the reserve
}
