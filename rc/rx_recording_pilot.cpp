// pilot starts a recording into a file named after the local date and time.
#include <cstdio>
#include <ctime>

#include "base/os.h"
#include "rc/rx_commands.h"

// "1,20240131_235959"
void recording_on_value(os_api& os, char* out, size_t size) {
    tm local{};
    os.local_time(&local);
    snprintf(out, size, "1,%4d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}
