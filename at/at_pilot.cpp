// pilot's part of the configuration handshake: the autopilot scales its tilt by the
// maximum angle the flight firmware confirmed.
#include "at/at_variant.h"

#include <cmath>
#include <cstdlib>

#include "at/at_state.h"
#include "base/text.h"
#include "geo/vec2.h"
#include "log/log.h"

namespace {

constexpr double min_tilt = 0.008726646259971648;  // 0.5 degree
constexpr double max_tilt_limit = 0.5235987755982988;  // 30 degrees

void capture_max_tilt(at_state& at, log_state& log, const char* value) {
    double v = strtod(value, nullptr);
    if (!(v >= min_tilt)) {
        v = min_tilt;  // NaN, like any text that is no number, counts as 0
    } else if (v > max_tilt_limit) {
        v = max_tilt_limit;
    }
    at.max_tilt = v;
    at.tilt_factor = max_tilt_limit / v;
    log_format(log, "SPWR,%.1f,%.3f", degrees_of(v), 1.0 / at.tilt_factor);
}

}  // namespace

void handshake_entry_confirmed(at_state& at, log_state& log, const config_entry& e) {
    if (text_equals(e.key.data(), "control:euler_angle_max")) capture_max_tilt(at, log, e.value.data());
}

void handshake_socket_failed(log_state&) {}
