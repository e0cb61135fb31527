// Fuzz target: reads of the RC bridge's terminal: RX mode lines and single commands,
// NMEA sentences, long lines, NUL and other control bytes, a read of 0 bytes (hang-up),
// with navdata flowing so that every pass drives the piloting output; stop requests
// on the ground and in flight.
#include "tests/fuzz/fuzz_rig.h"

static constexpr fuzz_action actions[] = {
    fuzz_action::terminal_read, fuzz_action::terminal_read, fuzz_action::navdata_built, fuzz_action::pass_only,
    fuzz_action::stop_request,
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_rig r;
    r.bridge_talks = false;  // only the fuzzer's reads reach the terminal
    r.navdata(0, {});
    r.run({data, size}, actions);
    return 0;
}
