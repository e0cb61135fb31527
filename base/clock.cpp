// The loop's millisecond clock on the monotonic clock of the operating system.
#include "base/clock.h"

#include "base/os.h"

uint32_t clock_ms(os_api& os, const timespec& start_time) {
    timespec now{};
    os.clock_monotonic(&now);
    auto seconds = static_cast<uint32_t>(now.tv_sec - start_time.tv_sec);
    return seconds * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}
