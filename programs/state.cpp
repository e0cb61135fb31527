// Resetting the state record at start-up.
#include "programs/state.h"

#include <cstring>
#include <type_traits>

#include "log/log.h"
#include "programs/program_variant.h"

static_assert(std::is_trivially_copyable_v<program_state>, "the state record is filled with zero bytes");

// Only the pages that hold a non-zero byte are written: the record of a fresh process
// lies in zero-filled static storage, and writing zeros there would make all of its
// 47 kB private memory although most of it (the control answers) is seldom used.
static void zero_fill(unsigned char* bytes, size_t size) {
    static constexpr size_t page = 4096;
    for (size_t at = 0; at < size; at += page) {
        size_t n = size - at < page ? size - at : page;
        unsigned char any = 0;
        for (size_t i = 0; i < n; i++) any |= bytes[at + i];
        if (any != 0) std::memset(bytes + at, 0, n);
    }
}

void state_reset(program_state& s, os_api& os) {
    zero_fill(reinterpret_cast<unsigned char*>(&s), sizeof s);
    s.os = &os;
    log_bind(s.log, os, s.frame.start_time);
    hook_start_values(s);
}
