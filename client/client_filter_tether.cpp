// tether flies no client take-off and has no autopilot: it ignores the client's REF and
// drops the flying camera keys.
#include "client/client_variant.h"

void client_ref(client_state&, log_state&, const char*) {}

void client_flying_camera(program_state&, const char*, const char*) {}
