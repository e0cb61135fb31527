// pilot's part of the client filter: the take-off request of the client's REF and the
// flying camera keys, which go to the autopilot.
#include "client/client_variant.h"

#include <cstdlib>

#include "autopilot/waypoints.h"
#include "base/text.h"
#include "client/client_filter.h"
#include "client/client_state.h"
#include "log/log.h"

void client_ref(client_state& client, log_state& log, const char* argument) {
    uint32_t value = static_cast<uint32_t>(strtoll(argument, nullptr, 0));
    uint32_t bits = value & 0xffffu;
    if (bits == client.ref_bits) return;
    log_format(log, "IDEV,REF,%04x,%04x", client.ref_bits, bits);
    if (value & 0x200u) {
        client.proxy_flags |= proxy_takeoff_bit;
    } else {
        client.proxy_flags &= ~proxy_takeoff_bit;
    }
    client.ref_bits = bits;
}

void client_flying_camera(program_state& s, const char* rest, const char* value) {
    if (text_equals(rest, "mode")) {
        camera_mode_set(s, value);
    } else if (text_equals(rest, "enable")) {
        camera_enable(s, value);
    }
}
