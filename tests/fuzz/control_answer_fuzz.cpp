// Fuzz target: the firmware's control answers and the stored text update. The handshake
// opens the program's control connection and asks for the configuration text and the
// custom list; the answers arrive in reads of any size, may end early or fail, and the
// client meanwhile changes settings and asks for the stored copies. The stored text
// must keep its form (LF lines, one final NUL) and the client is served complete texts.
#include "at/config_queue.h"
#include "programs/state.h"
#include "tests/fuzz/fuzz_rig.h"

static constexpr fuzz_action actions[] = {
    fuzz_action::control_answer, fuzz_action::control_reset,  fuzz_action::navdata_built,
    fuzz_action::client_at,      fuzz_action::client_config,  fuzz_action::client_control,
    fuzz_action::requeue_startup, fuzz_action::pass_only,
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_rig r;
    config_queue_pop(r.s.at.queue);  // the session reset ahead of the control requests
    r.navdata(0, {});
    r.serve(fuzz_rig::listener_fd);
    r.run({data, size}, actions);
    return 0;
}
