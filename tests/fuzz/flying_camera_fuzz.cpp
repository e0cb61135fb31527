// Fuzz target: the client's flying-camera list and its enable switch, with a GPS fix
// and a home point from the RC bridge, and mode 3 flying to the waypoint made. The
// list count stays within its bounds, a waypoint lies on the globe at an allowed
// altitude, and the autopilot's commands stay finite and within range.
#include "tests/fuzz/fuzz_rig.h"

static constexpr fuzz_action actions[] = {
    fuzz_action::camera_list,   fuzz_action::camera_list,   fuzz_action::client_config,
    fuzz_action::terminal_read, fuzz_action::navdata_built, fuzz_action::pass_only,
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_rig r;
    r.navdata(0, {});
    for (int i = 0; i < 3; i++) {  // the first good sample only times the first fix
        r.advance(100);
        r.terminal("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\n");
        r.pass();  // the NMEA source is chosen
    }
    r.terminal("RX,H\n");
    r.run({data, size}, actions);
    return 0;
}
