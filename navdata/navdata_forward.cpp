// Forwarding: the client's copy of every accepted datagram, altered in place in the
// receive buffer: the program's own flags in the state word, and only the header until
// the client has asked for full navdata.
#include <cerrno>
#include <cstring>

#include "base/os.h"
#include "log/log.h"
#include "log/log_flood.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"

// Only four bytes change, so the checksum is corrected rather than summed afresh.
static void show_proxy_flags(uint32_t proxy_flags, std::span<uint8_t> datagram) {
    uint32_t mask = navdata_proxy_mask;
    uint32_t word = read_le32(datagram, navdata_state_offset);
    uint32_t shown = (word & ~mask) | (proxy_flags & mask);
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

bool navdata_forward(os_api& os, int fd, log_state& log, std::span<uint8_t> datagram, const sockaddr_in& to,
                     bool full, uint32_t proxy_flags) {
    show_proxy_flags(proxy_flags, datagram);
    size_t length = full ? datagram.size() : cut_to_header(datagram);
    ssize_t sent = os.send_to(fd, datagram.data(), length, &to);
    if (sent == static_cast<ssize_t>(length)) return true;
    int err = errno;
    log_flood(log, flood_kind::navdata_copy, "NFWD,%d,%d,\"%s\"", static_cast<int>(length), static_cast<int>(sent),
               sent > 0 ? "?" : strerror(err));
    return false;
}
