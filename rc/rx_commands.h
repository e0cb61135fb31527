// The RX commands that queue configuration entries (C and V), for the RX line handler.
#pragma once

#include <span>

struct program_state;
struct rc_state;

// RX,C,outdoor,no_shell,tilt,vz,yaw,altitude,-,video_on_usb,delay
void rx_vehicle_config(program_state& s, std::span<char* const> fields);
// RX,V,c with c one of 'Z', '0', '1'
void rx_video(program_state& s, std::span<char* const> fields);

// The next video channel, 0 to 3 round (command V and the client's video_channel).
int video_channel_step(rc_state& rc);
// Command C's entries have drained from the queue: true once per delivery, when the
// bridge is still to be told.
bool rc_config_take_done(rc_state& rc);
