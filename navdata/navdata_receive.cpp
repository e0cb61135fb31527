// Navdata intake: reading a datagram, the acceptance checks, and the state word with
// its records (ESTP, CMAK, DCST; AIRB is each program's own).
#include <arpa/inet.h>

#include "base/os.h"
#include "log/log.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"
#include "navdata/navdata_state.h"

// Only the flight firmware, on this machine, may tell the program the vehicle's state.
static bool from_loopback(const sockaddr_in& from) {
    return from.sin_family == AF_INET && (ntohl(from.sin_addr.s_addr) >> 24) == 127;
}

bool navdata_acceptable(std::span<const uint8_t> datagram) {
    size_t n = datagram.size();
    if (n < navdata_min_bytes || n > navdata_max_bytes) return false;
    if (read_le16(datagram, n - 8) != navdata_checksum_tag || read_le16(datagram, n - 6) != 8) return false;
    return navdata_byte_sum(datagram.first(n - navdata_checksum_option_bytes)) == read_le32(datagram, n - 4);
}

std::span<const uint8_t> navdata_options_of(std::span<const uint8_t> datagram) {
    return datagram.subspan(navdata_header_bytes, datagram.size() - navdata_min_bytes);
}

static int bit(uint32_t word, int n) { return static_cast<int>((word >> n) & 1u); }

uint32_t navdata_take_state_word(navdata_state& nav, log_state& log, uint32_t now_ms, uint32_t word) {
    // On the first datagram every bit counts as changed.
    uint32_t previous = nav.navdata_count != 0 ? nav.vehicle_state : ~word;
    nav.navdata_last_ms = now_ms;
    nav.loss_watch = true;
    nav.lost = false;
    nav.vehicle_state = word;
    if (nav.navdata_count != UINT32_MAX) nav.navdata_count++;  // 0 would mean "no navdata"

    uint32_t changed = previous ^ word;
    if (changed & state_emergency) log_format(log, "ESTP,%d", bit(word, 31));
    return changed;
}

void navdata_record_state_bits(log_state& log, uint32_t changed, uint32_t word) {
    if (changed & state_command_ack) log_format(log, "CMAK,%d", bit(word, 6));
    changed &= ~(state_emergency | state_flying | state_command_ack);
    if (changed != 0) log_format(log, "DCST,0x%08x,0x%08x", changed, word);
}

// A datagram that fails a check is dropped without a record: it is neither decoded
// nor forwarded and does not count as navdata, so junk at our port can neither hide
// the firmware's silence nor make the piloting output run.
std::span<uint8_t> navdata_read(navdata_state& nav, os_api& os, int fd) {
    sockaddr_in from{};
    ssize_t n = os.receive_from(fd, nav.receive_buffer.data(), nav.receive_buffer.size(), &from);
    if (n <= 0 || !from_loopback(from)) return {};
    std::span<uint8_t> datagram(nav.receive_buffer.data(), static_cast<size_t>(n));
    if (!navdata_acceptable(datagram)) return {};
    return datagram;
}
