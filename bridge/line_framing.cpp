// Line framing of the RC bridge's input. The terminal is in canonical mode, so a read
// is normally one line with its line feed; the last byte of every read belongs to no
// line, lines end at any control byte, and lines of 3 bytes or less are noise.
#include "bridge/line_framing.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "base/os.h"
#include "base/timing.h"
#include "bridge/bridge_state.h"
#include "log/log.h"

static constexpr int read_size = 512;
static constexpr size_t shortest_line = 4;

void log_line_as_received(log_state& log, const char* line) {
    log_text(log, line, static_cast<int>(std::strlen(line)));
}

// Cuts bytes[0, end) into lines; bytes[end] is the excluded last byte of the read and
// takes the terminator of a line that runs to the end.
static void frame_lines(line_handler handler, char* bytes, size_t end) {
    size_t i = 0;
    while (i < end) {
        while (i < end && static_cast<unsigned char>(bytes[i]) <= 0x20) i++;
        if (i >= end) break;
        size_t start = i;
        while (i < end && static_cast<unsigned char>(bytes[i]) >= 0x20) i++;
        if (i - start >= shortest_line) {
            bytes[i] = '\0';
            handler.handle(handler.context, bytes + start);
        }
        i++;
    }
}

// End of file or a read error other than a pause means the bridge hung up (its pty or
// serial line closed). The link watchdog then declares the link lost.
static bool hung_up(ssize_t n) { return n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN); }

static void bridge_hang_up(bridge_state& bridge, log_state& log, ssize_t n) {
    bridge.bridge_hung_up = true;
    log_format(log, "LINK,HUP,%d,\"%s\"", static_cast<int>(n), n < 0 ? strerror(errno) : "");
}

void bridge_write(const bridge_state& bridge, os_api& os, int tty_fd, const char* bytes, size_t n) {
    if (tty_fd > 0 && !bridge.bridge_hung_up) os.write_fd(tty_fd, bytes, n);
}

void bridge_receive(bridge_state& bridge, os_api& os, log_state& log, int tty_fd, uint32_t now_ms,
                    line_handler handler) {
    if (bridge.bridge_hung_up) return;
    std::array<char, read_size> bytes;
    ssize_t n = os.read_fd(tty_fd, bytes.data(), bytes.size());
    if (hung_up(n)) {
        bridge_hang_up(bridge, log, n);
        return;
    }
    if (n <= 1) return;  // nothing, a pause or a lone line end: no sign of life
    if (bridge.rc_link == rc_link_state::lost) return;  // a lost link stays lost: nothing from the bridge is used
    if (bridge.rc_last_ms == 0) {
        bridge.rc_link = rc_link_state::up;
        bridge.status_next_ms = now_ms;  // the first status frame goes out in the next pass
        log_format(log, "LINK,1");
    }
    bridge.rc_last_ms = ms_stamp(now_ms);
    frame_lines(handler, bytes.data(), static_cast<size_t>(n - 1));
}
