// What every asker of the failsafe says: why (the reason the failsafe keeps while it
// runs) and what (start it, or land where the vehicle is). The bridge's watchdog, the
// limits, the ground station and the stop request each return a failsafe_request; the
// program level hands it to the failsafe (rc/disconnection.h), which alone writes its
// own state. The words stand here, below every asker, since the watchdog is below rc/.
#pragma once

#include <cstdint>

// Why the failsafe runs.
enum class failsafe_reason : uint8_t {
    none = 0,               // not running
    bridge_d,               // the RC bridge's command D
    link_lost,              // the link watchdog declared the bridge lost
    battery,                // the battery limit
    fence,                  // the fence's radius
    ceiling,                // the fence's ceiling
    ground_station_return,  // a ground station's RETURN_TO_LAUNCH
    ground_station_land,    // a ground station's LAND
    stop_request,           // a stop signal while flying
    position_lost,          // pilot: no GPS position accepted for 15 s while flying by it
};

// A safety limit's reason: a mode line repeating the pilot's mode does not take control
// back, since the bridge knows nothing of the limit and keeps sending.
constexpr bool failsafe_reason_is_limit(failsafe_reason reason) {
    return reason == failsafe_reason::battery || reason == failsafe_reason::fence ||
           reason == failsafe_reason::ceiling;
}

// Asked by someone the bridge does not hear (a limit, a ground station): the bridge
// keeps repeating the pilot's mode line, so only a change of mode takes control back.
constexpr bool failsafe_reason_outside_bridge(failsafe_reason reason) {
    return failsafe_reason_is_limit(reason) || reason == failsafe_reason::ground_station_return ||
           reason == failsafe_reason::ground_station_land;
}

// The reason as the ground station's texts name it ("Failsafe: RC link lost").
constexpr const char* failsafe_reason_text(failsafe_reason reason) {
    switch (reason) {
    case failsafe_reason::none: return "";
    case failsafe_reason::bridge_d: return "RC command D";
    case failsafe_reason::link_lost: return "RC link lost";
    case failsafe_reason::battery:
    case failsafe_reason::fence:
    case failsafe_reason::ceiling: return "safety limit";
    case failsafe_reason::ground_station_return: return "ground station RTL";
    case failsafe_reason::ground_station_land: return "ground station LAND";
    case failsafe_reason::stop_request: return "stop request";
    case failsafe_reason::position_lost: return "GPS position lost";
    }
    return "";
}

enum class failsafe_ask : uint8_t {
    none = 0,  // nothing this pass
    start,     // start the failsafe, unless it runs already
    land_now,  // land where the vehicle is, starting the failsafe for it when it does not run
};

struct failsafe_request {
    failsafe_ask ask = failsafe_ask::none;
    failsafe_reason reason = failsafe_reason::none;
};

constexpr failsafe_request failsafe_start(failsafe_reason reason) { return {failsafe_ask::start, reason}; }
constexpr failsafe_request failsafe_land_now(failsafe_reason reason) { return {failsafe_ask::land_now, reason}; }
