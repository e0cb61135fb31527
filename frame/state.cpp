// Resetting the state record at start-up.
#include "frame/state.h"

#include <cstring>
#include <type_traits>

#if !PROGRAM_TETHER
#include "geo/local_frame.h"
#endif

static_assert(std::is_trivially_copyable_v<program_state>, "the state record is filled with zero bytes");

void state_reset(program_state& s, os_api& os) {
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    s.os = &os;
#if !PROGRAM_TETHER
    geo_start(s.geo);  // the fixed metres per degree of longitude and latitude
#endif
}
