// Navdata intake: reading a datagram, the acceptance checks, and the state word with
// its records (ESTP, AIRB, CMAK, DCST).
#include <arpa/inet.h>

#include "programs/state.h"
#include "log/log.h"
#include "navdata/navdata.h"
#include "navdata/navdata_format.h"
#include "navdata/navdata_gps.h"
#include "rc/piloting.h"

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

static int bit(uint32_t word, int n) { return static_cast<int>((word >> n) & 1u); }

// pilot takes the flying bit over only between two datagrams it has seen, so a vehicle
// already flying when navdata starts does not count as a take-off; tether takes it
// on every change and never syncs its log.
static void flying_bit_changed(program_state& s) {
    navdata_state& nav = s.navdata;
#if PROGRAM_TETHER
    nav.airborne = bit(nav.vehicle_state, 0);
    log_format(s.log, "AIRB,%d", nav.airborne);
#else
    if (nav.navdata_count > 1) {
        nav.airborne = bit(nav.vehicle_state, 0);
        navdata_record_points(s);
    }
    log_format(s.log, "AIRB,%d", nav.airborne);
    log_sync(s.log);  // take-off and landing must survive a crash
#endif
}

void navdata_take_state_word(program_state& s, uint32_t word) {
    navdata_state& nav = s.navdata;
    // On the first datagram every bit counts as changed.
    uint32_t previous = nav.navdata_count != 0 ? nav.vehicle_state : ~word;
    nav.navdata_last_ms = s.frame.now_ms;
    nav.loss_watch = 1;
    nav.vehicle_state = word;
    if (nav.navdata_count != UINT32_MAX) nav.navdata_count++;  // 0 would mean "no navdata"

    uint32_t changed = previous ^ word;
    if (changed & state_emergency) {
        if (word & state_emergency) emergency_seen(s.rc);
        log_format(s.log, "ESTP,%d", bit(word, 31));
    }
    if (changed & state_flying) flying_bit_changed(s);
    if (changed & state_command_ack) log_format(s.log, "CMAK,%d", bit(word, 6));
    changed &= ~(state_emergency | state_flying | state_command_ack);
    if (changed != 0) log_format(s.log, "DCST,0x%08x,0x%08x", changed, word);
}

// A datagram that fails a check is dropped without a record: it is neither decoded
// nor forwarded and does not count as navdata, so junk at our port can neither hide
// the firmware's silence nor make the piloting output run.
bool navdata_receive(program_state& s) {
    navdata_state& nav = s.navdata;
    sockaddr_in from{};
    ssize_t n = s.os->receive_from(s.net.navdata_socket.fd, nav.receive_buffer.data(),
                                   nav.receive_buffer.size(), &from);
    if (n <= 0 || !from_loopback(from)) return false;
    std::span<uint8_t> datagram(nav.receive_buffer.data(), static_cast<size_t>(n));
    if (!navdata_acceptable(datagram)) return false;
    navdata_take_state_word(s, read_le32(datagram, navdata_state_offset));
    navdata_walk_options(s, datagram.subspan(navdata_header_bytes, datagram.size() - navdata_min_bytes));
    navdata_forward(s, datagram);
    return true;
}
