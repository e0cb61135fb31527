// The RC command set: RX lines from the bridge carrying the flight mode and sticks,
// or one of the single commands (animation, LED, configuration, disconnection,
// emergency, home point, flat trim, video).
#pragma once

#include <cstdint>

struct at_state;
struct log_state;
struct os_api;
struct rc_state;

// What the RX lines read of the rest of the program, as values.
struct rx_inputs {
    uint32_t now_ms;
    bool fw2;           // the flight firmware is of the second generation or later
    int storage_ready;  // navdata: the recording storage has room
};

// What the program does after the line: pilot's autopilot chooses its target for a new
// mode, or takes the home point (command H); tether has no autopilot and does nothing.
enum class rx_followup { none, mode_changed, set_home };

// Handles one NUL-terminated line beginning with 'R'; splits it in place. Lines that
// are not RX lines, too short or of an unknown command are ignored without a record.
rx_followup rx_line(rc_state& rc, at_state& at, log_state& log, os_api& os, const rx_inputs& in, char* line);
