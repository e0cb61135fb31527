// The RX commands that queue configuration entries (C and V), for the RX line handler.
#pragma once

#include <span>

struct program_state;

// RX,C,outdoor,no_shell,tilt,vz,yaw,altitude,-,video_on_usb,delay
void rx_vehicle_config(program_state& s, std::span<char* const> fields);
// RX,V,c with c one of 'Z', '0', '1'
void rx_video(program_state& s, std::span<char* const> fields);
