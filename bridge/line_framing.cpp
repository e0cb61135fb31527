// Line framing of the RC bridge's input. The terminal is in canonical mode, so a read
// is normally one line with its line feed; the last byte of every read belongs to no
// line, lines end at any control byte, and lines of 3 bytes or less are noise.
#include "bridge/line_framing.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "programs/state.h"
#include "log/log.h"
#include "rc/rx_line.h"
#include "base/timing.h"
#include "gps/nmea.h"

static constexpr int read_size = 512;
static constexpr size_t shortest_line = 4;

void log_line_as_received(program_state& s, const char* line) {
    log_text(s.log, line, static_cast<int>(std::strlen(line)));
}

static void handle_line(program_state& s, char* line) {
    switch (line[0]) {
    case 'R':
        rx_line(s, line);
        break;
    case '$':
#if !PROGRAM_TETHER
        nmea_line(s.gps, s.bridge, s.log, *s.os, s.frame.now_ms, line);  // decodes the sentence and records it
#else
        log_line_as_received(s, line);  // tether only records GPS sentences
#endif
        break;
    case 'B':
    case 'H':
    case 'M':
        log_line_as_received(s, line);
        break;
    default:
        break;
    }
}

// Cuts bytes[0, end) into lines; bytes[end] is the excluded last byte of the read and
// takes the terminator of a line that runs to the end.
static void frame_lines(program_state& s, char* bytes, size_t end) {
    size_t i = 0;
    while (i < end) {
        while (i < end && static_cast<unsigned char>(bytes[i]) <= 0x20) i++;
        if (i >= end) break;
        size_t start = i;
        while (i < end && static_cast<unsigned char>(bytes[i]) >= 0x20) i++;
        if (i - start >= shortest_line) {
            bytes[i] = '\0';
            handle_line(s, bytes + start);
        }
        i++;
    }
}

// End of file or a read error other than a pause means the bridge hung up (its pty or
// serial line closed). The link watchdog then declares the link lost.
static bool hung_up(ssize_t n) { return n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN); }

static void bridge_hang_up(program_state& s, ssize_t n) {
    s.bridge.bridge_hung_up = 1;
    log_format(s.log, "LINK,HUP,%d,\"%s\"", static_cast<int>(n), n < 0 ? strerror(errno) : "");
}

void bridge_write(program_state& s, const char* bytes, size_t n) {
    if (s.frame.tty_fd > 0 && !s.bridge.bridge_hung_up) s.os->write_fd(s.frame.tty_fd, bytes, n);
}

void rc_receive(program_state& s) {
    if (s.bridge.bridge_hung_up) return;
    std::array<char, read_size> bytes;
    ssize_t n = s.os->read_fd(s.frame.tty_fd, bytes.data(), bytes.size());
    if (hung_up(n)) {
        bridge_hang_up(s, n);
        return;
    }
    if (n <= 1) return;  // nothing, a pause or a lone line end: no sign of life
    bridge_state& bridge = s.bridge;
    if (bridge.rc_link < 0) return;  // a lost link stays lost: nothing from the bridge is used
    if (bridge.rc_last_ms == 0) {
        bridge.rc_link = 1;
        bridge.status_next_ms = s.frame.now_ms;  // the first status frame goes out in the next pass
        log_format(s.log, "LINK,1");
    }
    bridge.rc_last_ms = ms_stamp(s.frame.now_ms);
    frame_lines(s, bytes.data(), static_cast<size_t>(n - 1));
}
