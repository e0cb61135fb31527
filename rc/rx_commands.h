// The RX commands that queue configuration entries (C and V), for the RX line handler
// (rc/rx_line.h), with what the RX lines read of the rest of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct at_state;
struct os_api;
struct rc_state;

// What the RX lines read of the rest of the program, as values.
struct rx_inputs {
    uint32_t now_ms;
    bool fw2;           // the flight firmware is of the second generation or later
    int storage_ready;  // navdata: the recording storage has room
};

// RX,C,outdoor,no_shell,tilt,vz,yaw,altitude,-,video_on_usb,delay
void rx_vehicle_config(rc_state& rc, at_state& at, bool fw2, std::span<char* const> fields);
// RX,V,c with c one of 'Z', '0', '1'
void rx_video(rc_state& rc, at_state& at, os_api& os, const rx_inputs& in, std::span<char* const> fields);

// The next video channel, 0 to 3 round (command V and the client's video_channel).
int video_channel_step(rc_state& rc);
// Command C's entries have drained from the queue: true once per delivery, when the
// bridge is still to be told.
bool rc_config_take_done(rc_state& rc);
