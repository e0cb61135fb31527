// The RX commands that queue configuration: the vehicle configuration (C) and video (V).
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "at/at_state.h"
#include "at/config_queue.h"
#include "rc/rc_state.h"
#include "rc/rc_variant.h"
#include "rc/rx_commands.h"

// strtol with base 0 ("0x10", "010", "25"), held within int.
static int read_int(const char* text) {
    long v = std::strtol(text, nullptr, 0);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

static void push_value(at_state& at, const char* key, const char* value) {
    if (value[0] != '\0') config_queue_push(at.queue, key, value);
}

// The altitude limit in millimetres: metres up to 1000, larger values taken as
// millimetres already, nothing or a non-positive value for the generation's default.
static int altitude_limit_mm(const char* text, bool fw2) {
    int v = read_int(text);
    if (v <= 0) return (fw2 ? 1000 : 10) * 1000;
    if (v <= 1000) return v * 1000;
    return v;
}

// RX,C,TRUE,FALSE,0.25,700,1.5,25,0,1,15
void rx_vehicle_config(rc_state& rc, at_state& at, bool fw2, std::span<char* const> fields) {
    static constexpr std::array<const char*, 5> plain_keys = {
        "control:outdoor", "control:flight_without_shell", "control:euler_angle_max",
        "control:control_vz_max", "control:control_yaw"};
    if (rc.rc_config_pending) return;  // once per delivery of the queue
    std::array<double*, 3> settings = {&rc.rc_tilt_max, &rc.rc_vz_max, &rc.rc_yaw_speed};
    size_t last = std::min(fields.size(), size_t{11});
    for (size_t i = 2; i < last; i++) {
        const char* field = fields[i];
        if (i <= 6) {
            push_value(at, plain_keys[i - 2], field);
            if (i >= 4 && field[0] != '\0') *settings[i - 4] = std::strtod(field, nullptr);
        } else if (i == 7) {
            char value[16];
            rc.rc_altitude_max_mm = altitude_limit_mm(field, fw2);
            snprintf(value, sizeof value, "%d", rc.rc_altitude_max_mm);
            push_value(at, "control:altitude_max", value);
        } else if (i == 9 && fw2) {
            push_value(at, "video:video_on_usb", field);
            rc.rc_video_on_usb = read_int(field) != 0;
        } else if (i == 10) {
            rc.disc_delay_s = read_int(field);
        }
    }
    rc.rc_config_pending = true;
}

// RX,V,Z steps the channel; RX,V,0 stops recording; RX,V,1 starts it.
void rx_video(rc_state& rc, at_state& at, os_api& os, const rx_inputs& in, std::span<char* const> fields) {
    if (fields.size() < 3 || fields[2][0] == '\0' || fields[2][1] != '\0') return;
    char value[config_value_max + 1];
    switch (fields[2][0]) {
    case 'Z':
        snprintf(value, sizeof value, "%d", video_channel_step(rc));
        config_queue_push(at.queue, "video:video_channel", value);
        break;
    case '0':
        if (!in.fw2) break;
        config_queue_push(at.queue, "video:video_codec", "129");
        config_queue_push(at.queue, "userbox:userbox_cmd", "0");
        break;
    case '1':
        if (!in.fw2 || !rc.rc_video_on_usb || in.storage_ready != 1) break;
        config_queue_push(at.queue, "video:video_codec", "130");
        recording_on_value(os, value, sizeof value);
        config_queue_push(at.queue, "userbox:userbox_cmd", value);
        break;
    default:
        break;
    }
}

int video_channel_step(rc_state& rc) {
    rc.video_channel = (rc.video_channel + 1) % 4;
    return rc.video_channel;
}

bool rc_config_take_done(rc_state& rc) {
    if (!rc.rc_config_pending) return false;
    rc.rc_config_pending = false;
    return true;
}
