// The MAVLink port's datagrams: frames out, signed with a key and never waiting for the
// socket, and datagrams in, each counted.
#include "mavlink/port.h"

#include "log/log.h"
#include "log/log_flood.h"
#include "mavlink/framing.h"
#include "mavlink/signing.h"

void link_send(mavlink_state& m, const link_port& port, message_id id, std::span<const uint8_t> payload,
               const sockaddr_in& to) {
    bool sign = m.key_state == key_status::loaded;
    size_t n = frame_build(m.out, message(id), payload, m.sequence++, sign);
    if (n == 0) return;
    auto frame = std::span(m.out).first(n);
    if (sign) frame_sign(frame, m.key, 0, own_timestamp_next(m, port.now_ms));
    // The socket does not block: a full send buffer drops the frame.
    if (port.os.send_to(port.fd, frame.data(), n, &to) != static_cast<ssize_t>(n)) m.dropped_sends++;
}

bool link_read(mavlink_state& m, const link_port& port, link_datagram& d) {
    d.from = {};
    ssize_t n = port.os.receive_from(port.fd, d.buffer.data(), d.buffer.size(), &d.from);
    if (n <= 0) return false;
    d.length = static_cast<size_t>(n);
    log_flood(port.log, flood_kind::mavlink_datagram, "MAVI,%d", static_cast<int>(n));
    return m.enabled;
}
