// Fuzz target: navdata intake and forwarding. Datagrams arrive on the navdata socket
// from the flight firmware (raw, or built with a valid checksum so the option walk is
// reached) and from the Wi-Fi side; the client asks for navdata, stops it, and asks for
// full copies, with the GPS option rewritten while NMEA from the bridge is the position
// source. Every copy the client gets must carry a valid checksum, and a refused datagram
// must drive no piloting output.
#include "tests/fuzz/fuzz_rig.h"

static constexpr fuzz_action actions[] = {
    fuzz_action::navdata_raw,     fuzz_action::navdata_built, fuzz_action::navdata_from_wifi,
    fuzz_action::navdata_request, fuzz_action::client_config, fuzz_action::pass_only,
    fuzz_action::terminal_read,  // NMEA from the bridge: the GPS option is rewritten for the client
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_rig r;
    r.navdata_request(std::string("\x01\x00\x00\x00", 4));  // the client asks for navdata
    r.run({data, size}, actions);
    return 0;
}
