// What the two programs' client filters differ in: pilot flies the client's take-off
// request and its flying camera, tether does neither (client/client_pilot.cpp,
// client/client_tether.cpp).
#pragma once

struct client_state;
struct log_state;

// AT*REF's argument. pilot: only a change of the low 16 bits counts, bit 9 is the
// take-off request. tether reads no REF lines.
void client_ref(client_state& client, log_state& log, const char* argument);
