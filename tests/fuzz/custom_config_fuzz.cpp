// Fuzz target: the custom configuration file reader. A file with the fuzzer's text
// appears in one of the three folders and the client selects it; the client may also
// select identifiers of its own. The stored text keeps its form and its bound, and
// nothing is opened outside the three folders.
#include <cstring>

#include "programs/state.h"
#include "tests/fuzz/fuzz_rig.h"

static constexpr fuzz_action actions[] = {
    fuzz_action::custom_file, fuzz_action::custom_file, fuzz_action::client_config, fuzz_action::pass_only,
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_rig r;
    static const char text[] = "general:num_version_config = 1\ncontrol:altitude_max = 3000\n";
    std::memcpy(r.s.control.stored_config_text.data(), text, sizeof text);
    r.s.control.config_text_count = sizeof text;
    r.navdata(0, {});
    r.run({data, size}, actions);
    return 0;
}
