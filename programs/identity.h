// Which program this is, as its messages and records name it. Each program has its own
// file of these (programs/identity_pilot.cpp, programs/identity_tether.cpp), which also
// holds the banner that identifies the image.
#pragma once

extern const char program_name[];        // "pilot" or "tether"
extern const char version_text[];        // --version, and the BOOT and EXIT records
