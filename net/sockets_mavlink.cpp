// The MAVLink port of pilot: datagrams are counted in the event log and discarded.
#include "net/sockets.h"

#if !PROGRAM_TETHER

#include <array>
#include <cstdint>

#include "frame/state.h"
#include "log/log.h"

static constexpr size_t mavlink_read_max = 1504;  // the rest of a longer datagram is lost

void read_mavlink_datagram(program_state& s) {
    std::array<uint8_t, mavlink_read_max> datagram;
    ssize_t n = s.os->receive_from(s.net.mavlink_socket.fd, datagram.data(), datagram.size(), nullptr);
    if (n > 0) log_format(s, "MAVI,%d", static_cast<int>(n));
}

#endif
