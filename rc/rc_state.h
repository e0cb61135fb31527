// The part of the state record that belongs to the RC link (line framing, commands, watchdog, disconnection, piloting output).
#pragma once

struct rc_state {
    int unused_;  // fields arrive with the subsystem
};
