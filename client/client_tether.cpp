// tether flies no client take-off: it ignores the client's REF.
#include "client/client_variant.h"

void client_ref(client_state&, log_state&, const char*) {}
