// Forwarding: the client's copy of every accepted datagram, altered in place in the
// receive buffer: the program's own flags in the state word, only the header until
// the client has asked for full navdata, and in pilot the NMEA fix in the GPS option
// while NMEA is the position source.
#include <cerrno>
#include <cstring>

#include "programs/state.h"
#include "log/log.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"
#include "navdata/navdata_gps.h"

// The state-word bits the client is shown from proxy_flags instead of the firmware's:
// its take-off request (pilot only), the configuration-busy flag and the idle flag.
#if PROGRAM_TETHER
static constexpr uint32_t proxy_mask = 0x40000040;
#else
static constexpr uint32_t proxy_mask = 0x40000060;
#endif

// Only four bytes change, so the checksum is corrected rather than summed afresh.
static void show_proxy_flags(const client_state& client, std::span<uint8_t> datagram) {
    uint32_t word = read_le32(datagram, navdata_state_offset);
    uint32_t shown = (word & ~proxy_mask) | (client.proxy_flags & proxy_mask);
    if (shown == word) return;
    size_t checksum_at = datagram.size() - 4;
    std::span<uint8_t> state_bytes = datagram.subspan(navdata_state_offset, 4);
    uint32_t checksum = read_le32(datagram, checksum_at) - navdata_byte_sum(state_bytes);
    write_le32(datagram, navdata_state_offset, shown);
    write_le32(datagram, checksum_at, checksum + navdata_byte_sum(state_bytes));
}

// The header followed by a fresh checksum option over it: 24 bytes.
static size_t cut_to_header(std::span<uint8_t> datagram) {
    std::span<uint8_t> header = datagram.first(navdata_header_bytes);
    datagram[16] = 0xff;
    datagram[17] = 0xff;
    datagram[18] = navdata_checksum_option_bytes;
    datagram[19] = 0;
    write_le32(datagram, 20, navdata_byte_sum(header));
    return navdata_min_bytes;
}

void navdata_forward(program_state& s, std::span<uint8_t> datagram) {
    client_state& client = s.client;
    if (client.navdata_addr.sin_port == 0) return;
    show_proxy_flags(client, datagram);
    size_t length = datagram.size();
    if (!client.navdata_full) {
        length = cut_to_header(datagram);
#if !PROGRAM_TETHER
    } else {
        navdata_rewrite_gps_option(s, datagram);  // no-op unless NMEA is the position source
#endif
    }
    ssize_t sent = s.os->send_to(s.net.navdata_socket.fd, datagram.data(), length, &client.navdata_addr);
    if (sent == static_cast<ssize_t>(length)) return;
    int err = errno;
    client_navdata_stop(client);  // until the client asks again
    log_format(s.log, "NFWD,%d,%d,\"%s\"", static_cast<int>(length), static_cast<int>(sent),
               sent > 0 ? "?" : strerror(err));
}
