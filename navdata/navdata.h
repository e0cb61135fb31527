// Navdata: intake of the flight firmware's telemetry and the copies forwarded to the
// client. The loop's navdata step puts these together with what rc, the client and
// pilot's GPS do with a datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <span>

#include "base/variant.h"

struct log_state;
struct navdata_state;
struct os_api;

// The navdata socket fd is readable: one datagram is read into nav's receive buffer.
// The datagram when it came from this machine and passes navdata_acceptable, else an
// empty span.
std::span<uint8_t> navdata_read(navdata_state& nav, os_api& os, int fd);
// Length, checksum option and byte sum of a datagram as read.
bool navdata_acceptable(std::span<const uint8_t> datagram);
// The options of an accepted datagram: from offset 16 up to the checksum option.
std::span<const uint8_t> navdata_options_of(std::span<const uint8_t> datagram);

// Takes over the state word of an accepted datagram and records ESTP; returns the bits
// that changed (every bit on the first datagram). The flying bit is each program's own
// (navdata_flying_changed); the other changes are recorded by navdata_record_state_bits.
uint32_t navdata_take_state_word(navdata_state& nav, log_state& log, uint32_t now_ms, uint32_t word);
// CMAK for the command acknowledgement bit, DCST for the other bits that changed.
void navdata_record_state_bits(log_state& log, uint32_t changed, uint32_t word);

// One GPS option met by the walk: where it lies in the datagram, and its bytes.
struct navdata_option {
    size_t at;
    std::span<const uint8_t> bytes;
};
// Decodes the options of an accepted datagram from `at` on (0 at the start) up to the
// next GPS option of a known size, which it returns in gps (true) with `at` past it;
// false at the end of the walk. Options are taken in order, repeats included.
bool navdata_walk_options(navdata_state& nav, log_state& log, std::span<const uint8_t> options, size_t& at,
                          navdata_option& gps);
// The demo option's values whose form differs between the programs (altitude, and in
// pilot the heading in radians and the speeds), after VBAT and HPSI.
void navdata_take_flight_values(navdata_state& nav, log_state& log, std::span<const uint8_t> demo);

// The state-word bits the client is shown from the program's own flags: the
// configuration-busy flag and the idle flag, and in pilot the take-off request.
inline constexpr uint32_t navdata_proxy_mask = PROGRAM_TETHER ? 0x40000040u : 0x40000060u;
// The client's copy of an accepted datagram, altered in place: the bits of proxy_mask
// from proxy_flags, and only the header while the client has not asked for full
// navdata. False when the copy could not be sent whole (NFWD is recorded).
bool navdata_forward(os_api& os, int fd, log_state& log, std::span<uint8_t> datagram, const sockaddr_in& to,
                     bool full, uint32_t proxy_flags);

// Before the first pass: asks the flight firmware (at its navdata port, from our
// navdata socket fd) to stream navdata to us, and arms the loss rule.
void navdata_start_request(navdata_state& nav, os_api& os, int fd, const sockaddr_in& firmware);
// The same request alone, sent again while navdata is lost.
void navdata_send_start(os_api& os, int fd, const sockaddr_in& firmware);

enum class navdata_request { none, stop, start };
// The navdata request socket fd is readable: reads and records (NRQI) the client's
// request; from is its sender.
navdata_request navdata_read_request(os_api& os, int fd, log_state& log, sockaddr_in& from);

// Passes without a navdata read: declares navdata lost after more than a second. True
// when the start request is to go again: at the loss, then once a second while it lasts.
bool navdata_loss_check(navdata_state& nav, log_state& log, uint32_t now_ms);
// The loop starts: the navdata loss is timed from here until the first datagram.
void navdata_loss_clock_start(navdata_state& nav, uint32_t now_ms);
