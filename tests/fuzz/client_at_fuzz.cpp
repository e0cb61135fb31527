// Fuzz target: the client's AT datagrams and the configuration queue. The client's
// datagrams (as they come, or as one CONFIG with its acknowledgement) are filtered,
// their keys routed and queued, and the configuration handshake sends the queue to the
// firmware, whose acknowledgement bit comes with navdata. Queue bounds, the stored
// text's form and every command that goes out are checked.
#include <cstring>

#include "programs/state.h"
#include "tests/fuzz/fuzz_rig.h"

static constexpr fuzz_action actions[] = {
    fuzz_action::client_at,      fuzz_action::client_config, fuzz_action::navdata_built,
    fuzz_action::client_control, fuzz_action::pass_only,
};

// A stored configuration text as a complete answer leaves it.
static void store_text(program_state& s, const char* text) {
    size_t n = std::strlen(text) + 1;
    std::memcpy(s.control.stored_config_text.data(), text, n);
    s.control.config_text_count = static_cast<int>(n);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_rig r;
    store_text(r.s, "general:num_version_config = 1\ncontrol:outdoor = FALSE\n"
                    "control:outdoor_euler_angle_max = 0.35\nvideo:video_channel = 0\n");
    r.navdata(0, {});                     // navdata flows, so commands go out
    r.serve(fuzz_rig::listener_fd);       // the client holds a control connection
    r.run({data, size}, actions);
    return 0;
}
