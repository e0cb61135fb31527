// tether's recorder names the file itself: the command carries no name.
#include <cstdio>

#include "rc/rx_commands.h"

void recording_on_value(os_api&, char* out, size_t size) { snprintf(out, size, "1"); }
