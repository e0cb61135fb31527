// The navdata stream's two ends: the program's start request to the flight firmware
// (at the start, and again once a second while navdata is lost), the client's
// requests for its copies, and the rule that declares navdata lost after a second of
// silence.
#include <array>

#include "base/os.h"
#include "base/timing.h"
#include "log/log.h"
#include "log/log_flood.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"
#include "navdata/navdata_state.h"

static constexpr uint32_t navdata_loss_ms = 1000;
static constexpr uint32_t navdata_request_again_ms = 1000;
static constexpr size_t request_max_bytes = 256;

void navdata_send_start(os_api& os, int fd, const sockaddr_in& firmware) {
    static constexpr std::array<uint8_t, 4> start = {1, 0, 0, 0};
    if (fd > 0) os.send_to(fd, start.data(), start.size(), &firmware);
}

// If the firmware does not answer, the loss rule says so a second later.
void navdata_start_request(navdata_state& nav, os_api& os, int fd, const sockaddr_in& firmware) {
    navdata_send_start(os, fd, firmware);
    nav.loss_watch = true;
}

// A request is a signed 32-bit little-endian word: 1 starts the copies to the sender,
// 0 stops them. Anything else, or any other length, is only recorded; a request
// shorter than four bytes is recorded with its missing bytes as zeros.
navdata_request navdata_read_request(os_api& os, int fd, log_state& log, sockaddr_in& from) {
    std::array<uint8_t, request_max_bytes> request{};
    ssize_t n = os.receive_from(fd, request.data(), request.size(), &from);
    if (n <= 0) return navdata_request::none;
    auto value = static_cast<int32_t>(read_le32(request, 0));
    log_flood(log, flood_kind::navdata_request, "NRQI,%d,%d", static_cast<int>(n), value);
    if (n != 4) return navdata_request::none;
    if (value == 0) return navdata_request::stop;
    if (value == 1) return navdata_request::start;
    return navdata_request::none;
}

// One record per loss: the rule stays quiet until a datagram is accepted again. The
// request to start again is due at the loss and then once a second.
bool navdata_loss_check(navdata_state& nav, log_state& log, uint32_t now_ms) {
    if (nav.loss_watch && now_ms - nav.navdata_last_ms > navdata_loss_ms) {
        nav.navdata_count = 0;
        nav.navdata_last_ms = 0;
        nav.loss_watch = false;
        nav.lost = true;
        nav.next_request_ms = now_ms;
        log_format(log, PROGRAM_TETHER ? "LOOP,-1!" : "LOOP,NavData!");  // each program's own record
    }
    if (!nav.lost || !ms_reached(now_ms, nav.next_request_ms)) return false;
    nav.next_request_ms = now_ms + navdata_request_again_ms;
    return true;
}

void navdata_loss_clock_start(navdata_state& nav, uint32_t now_ms) { nav.navdata_last_ms = now_ms; }
