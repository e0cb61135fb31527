// The part of the state record that belongs to the control-port relay and the stored configuration text.
#pragma once

struct control_state {
    int unused_;  // fields arrive with the subsystem
};
