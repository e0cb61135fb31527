// An RC link harness with the safety limits stepped in the loop's order, on a flying
// vehicle whose battery, position and height the test sets directly.
#pragma once

#include <string>
#include <vector>

#include "programs/program_pilot.h"
#include "programs/steps.h"
#include "tests/unit/shared/rc_fixture.h"

inline constexpr const char* land_ref = "REF,290717696";

struct limits_harness : rc_harness {
    limits_harness() {
        s.navdata.battery_level = 80;
        line("RX,C,,,,,,,,,2");  // a hold of 2 s
        s.rc.rc_config_pending = 0;
    }

    void arm_battery(int limit) {
        s.limits.battery.limit = limit;
        s.limits.battery.phase = battery_phase::ground;
    }

    // Flying in the mode of mode_line with the battery limit armed and the level given.
    void flying_with_battery(int limit, const std::string& mode_line, int level) {
        arm_battery(limit);
        line(mode_line);
        s.navdata.airborne = 1;
        s.navdata.battery_level = static_cast<int16_t>(level);
    }

    // One pass of the loop's timed steps: the limits first, then the RC link.
    std::string pass() {
#if !PROGRAM_TETHER
        fence_step(s);
#endif
        battery_limit_step(s);
        return rc_harness::pass();
    }

    // Passes 100 ms apart for ms with the bridge repeating line every pass, as a real
    // bridge does; returns the records written meanwhile.
    std::vector<std::string> fly(uint32_t ms, const std::string& bridge_line = "RX,1,0,0,0,0") {
        size_t before = records().size();
        for (uint32_t t = 0; t < ms; t += 100) {
            if (!bridge_line.empty()) line(bridge_line);
            last_commands = unnumbered(pass());
            advance(100);
        }
        auto all = records();
        return {all.begin() + static_cast<long>(before), all.end()};
    }

    std::string last_commands;
};

inline bool contains(const std::vector<std::string>& records, const std::string& text) {
    for (const auto& r : records)
        if (r == text) return true;
    return false;
}
