// The navdata stream's two ends: the program's one start request to the flight
// firmware, the client's requests for its copies, and the rule that declares navdata
// lost after a second of silence.
#include <array>

#include "programs/state.h"
#include "log/log.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"

static constexpr uint32_t navdata_loss_ms = 1000;
static constexpr size_t request_max_bytes = 256;

// Sent once; if the firmware does not answer, the loss rule says so a second later.
void navdata_start_request(program_state& s) {
    static constexpr std::array<uint8_t, 4> start = {1, 0, 0, 0};
    if (s.net.navdata_socket.fd > 0)
        s.os->send_to(s.net.navdata_socket.fd, start.data(), start.size(), &s.net.firmware_navdata_port);
    s.navdata.loss_watch = 1;
}

// A request is a signed 32-bit little-endian word: 1 starts the copies to the sender,
// 0 stops them. Anything else, or any other length, is only recorded; a request
// shorter than four bytes is recorded with its missing bytes as zeros.
void navdata_request_receive(program_state& s) {
    std::array<uint8_t, request_max_bytes> request{};
    sockaddr_in from{};
    ssize_t n = s.os->receive_from(s.net.navdata_request_socket.fd, request.data(), request.size(), &from);
    if (n <= 0) return;
    auto value = static_cast<int32_t>(read_le32(request, 0));
    log_format(s.log, "NRQI,%d,%d", static_cast<int>(n), value);
    if (n != 4) return;
    if (value == 0) client_navdata_stop(s.client);
    if (value == 1) client_navdata_start(s.client, from);
}

// Once per loss: the rule stays quiet until a datagram is accepted again.
void navdata_loss_check(program_state& s) {
    navdata_state& nav = s.navdata;
    if (!nav.loss_watch || s.frame.now_ms - nav.navdata_last_ms <= navdata_loss_ms) return;
    nav.navdata_count = 0;
    nav.navdata_last_ms = 0;
    nav.loss_watch = 0;
#if PROGRAM_TETHER
    log_format(s.log, "LOOP,-1!");
#else
    log_format(s.log, "LOOP,NavData!");
#endif
}
