// The RX commands that queue configuration: the vehicle configuration (C) and video (V).
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "at/config_queue.h"
#include "programs/state.h"
#include "rc/rx_commands.h"

// strtol with base 0 ("0x10", "010", "25"), held within int.
static int read_int(const char* text) {
    long v = std::strtol(text, nullptr, 0);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

static void push_value(program_state& s, const char* key, const char* value) {
    if (value[0] != '\0') config_queue_push(s.at.queue, key, value);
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
void rx_vehicle_config(program_state& s, std::span<char* const> fields) {
    static constexpr std::array<const char*, 5> plain_keys = {
        "control:outdoor", "control:flight_without_shell", "control:euler_angle_max",
        "control:control_vz_max", "control:control_yaw"};
    rc_state& rc = s.rc;
    if (rc.rc_config_pending) return;  // once per delivery of the queue
    bool fw2 = s.frame.fw2 != 0;
    size_t last = std::min(fields.size(), size_t{11});
    for (size_t i = 2; i < last; i++) {
        const char* field = fields[i];
        if (i <= 6) {
            push_value(s, plain_keys[i - 2], field);
        } else if (i == 7) {
            char value[16];
            snprintf(value, sizeof value, "%d", altitude_limit_mm(field, fw2));
            push_value(s, "control:altitude_max", value);
        } else if (i == 9 && fw2) {
            push_value(s, "video:video_on_usb", field);
            rc.rc_video_on_usb = read_int(field);
        } else if (i == 10) {
            rc.disc_delay_s = read_int(field);
        }
    }
    rc.rc_config_pending = 1;
}

// "1," and the local date and time: recording into a file named after the moment.
static void recording_on_value(program_state& s, char* out, size_t size) {
#if !PROGRAM_TETHER
    tm local{};
    s.os->local_time(&local);
    snprintf(out, size, "1,%4d%02d%02d_%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
             local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
#else
    (void)s;
    snprintf(out, size, "1");  // tether's recorder names the file itself
#endif
}

// RX,V,Z steps the channel; RX,V,0 stops recording; RX,V,1 starts it.
void rx_video(program_state& s, std::span<char* const> fields) {
    if (fields.size() < 3 || fields[2][0] == '\0' || fields[2][1] != '\0') return;
    rc_state& rc = s.rc;
    bool fw2 = s.frame.fw2 != 0;
    char value[config_value_max + 1];
    switch (fields[2][0]) {
    case 'Z':
        snprintf(value, sizeof value, "%d", video_channel_step(rc));
        config_queue_push(s.at.queue, "video:video_channel", value);
        break;
    case '0':
        if (!fw2) break;
        config_queue_push(s.at.queue, "video:video_codec", "129");
        config_queue_push(s.at.queue, "userbox:userbox_cmd", "0");
        break;
    case '1':
        if (!fw2 || rc.rc_video_on_usb == 0 || s.navdata.storage_ready != 1) break;
        config_queue_push(s.at.queue, "video:video_codec", "130");
        recording_on_value(s, value, sizeof value);
        config_queue_push(s.at.queue, "userbox:userbox_cmd", value);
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
    rc.rc_config_pending = 0;
    return true;
}
