// pilot's name, version and own options.
#include "programs/identity.h"

const char program_name[] = "pilot";
const char version_text[] = "pilot 0.22 20140720_1717";
const char usage_options[] = " [-m]";
const char usage_option_lines[] =
    "  -m         speak MAVLink 2 to a ground station on UDP 14551 (see docs/mavlink.md)\n";

// what(1) finds the version in the image.
[[gnu::used]] static const char identification_banner[] = "@(#)pilot 0.22 20140720_1717";
