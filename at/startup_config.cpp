// The start-up configuration entries, in the order they are sent.
#include "at/startup_config.h"

#include <array>

#include "at/at_state.h"
#include "at/compose.h"
#include "at/config_queue.h"

namespace {

enum class firmware { any, fw2, fw1 };

struct startup_entry {
    const char* key;
    const char* value;
    firmware when;
};

// The three CTRL entries open the control connection and fetch the custom
// configuration list (6) and the configuration text (4); "-" closes it again.
constexpr std::array<startup_entry, 16> startup_entries{{
    {"custom:session_id", "-all", firmware::any},
    {"CTRL", "6", firmware::any},
    {"CTRL", "4", firmware::any},
    {"CTRL", "-", firmware::any},
    {"custom:session_id", config_session_id, firmware::any},
    {"custom:application_id", config_application_id, firmware::any},
    {"custom:profile_id", config_profile_id, firmware::any},
    {"video:codec_fps", "25", firmware::fw2},
    {"video:video_codec", "129", firmware::fw2},
    {"video:max_bitrate", "1500", firmware::fw2},
    {"video:bitrate_ctrl_mode", "1", firmware::fw2},
    {"video:video_codec", "64", firmware::fw1},
    {"detect:detect_type", "3", firmware::any},
    {"control:control_level", "0", firmware::any},
    {"general:navdata_demo", "1", firmware::any},
    {"general:navdata_options", startup_navdata_options, firmware::fw2},
}};

}  // namespace

// The piloting-mode commands go out before any navdata flows, so the first send drops
// them; they only use up their sequence numbers, as the LED command before them does.
void queue_startup_configuration(at_state& at, bool fw2) {
    compose_command(at, "PMODE=,2\rMISC=,2,20,2000,3000");
    for (const startup_entry& e : startup_entries) {
        if (e.when == firmware::fw2 && !fw2) continue;
        if (e.when == firmware::fw1 && fw2) continue;
        config_queue_push(at.queue, e.key, e.value);
    }
}
