// pilot's part of the client filter: the take-off request of the client's REF. The
// flying camera keys go to the autopilot through the program level
// (programs/program_pilot.cpp).
#include "client/client_variant.h"

#include <cstdlib>

#include "client/client_filter.h"
#include "client/client_state.h"
#include "log/log.h"
#include "log/log_flood.h"

void client_ref(client_state& client, log_state& log, const char* argument) {
    uint32_t value = static_cast<uint32_t>(strtoll(argument, nullptr, 0));
    uint32_t bits = value & 0xffffu;
    if (bits == client.ref_bits) return;
    log_flood(log, flood_kind::at_ref, "IDEV,REF,%04x,%04x", client.ref_bits, bits);
    if (value & 0x200u) {
        client.proxy_flags |= proxy_takeoff_bit;
    } else {
        client.proxy_flags &= ~proxy_takeoff_bit;
    }
    client.ref_bits = bits;
}
