// Reading the client's AT datagrams and routing its configuration keys.
#include "client/client_filter.h"

#include <array>
#include <cstdio>
#include <sys/socket.h>

#include "at/at_state.h"
#include "at/config_queue.h"
#include "base/os.h"
#include "base/text.h"
#include "base/text_format.h"
#include "base/timing.h"
#include "client/client_state.h"
#include "client/client_variant.h"
#include "control/config_text.h"
#include "control/control_request.h"
#include "control/custom_config.h"
#include "log/log.h"
#include "log/log_flood.h"
#include "rc/rc_state.h"
#include "rc/rx_commands.h"

namespace {

constexpr int client_datagram_max = 1024;
constexpr int client_field_max = 8;

enum class key_route {
    custom_file,     // selects a custom configuration file; never queued
    video_channel,   // steps the channel instead of taking the client's
    unless_usb,      // queued unless the RC bridge records video to USB
    queue,
    navdata_full,    // the client wants full navdata copies; never queued
    flying_camera,
    drop,
};

struct route_row {
    const char* prefix;
    key_route route;
};

// The first row whose prefix the key begins with applies.
constexpr std::array<route_row, 11> key_routes{{
    {"custom:", key_route::custom_file},
    {"video:video_chan", key_route::video_channel},
    {"video:", key_route::unless_usb},
    {"userbox:", key_route::unless_usb},
    {"gps:", key_route::queue},
    {"general:navdata_d", key_route::navdata_full},
    {"general:navdata_", key_route::queue},
    {"general:local", key_route::queue},
    {"general:", key_route::drop},
    {"control:flying_camera_", key_route::flying_camera},
    {"control:", key_route::drop},
}};

void route_client_key(const client_parts& p, const char* key, const char* value) {
    for (const route_row& row : key_routes) {
        const char* rest = text_after_prefix(row.prefix, key);
        if (rest == nullptr) continue;
        switch (row.route) {
        case key_route::custom_file:
            load_custom_config_file(p.control, p.os, p.log, text_after_prefix("custom:", key), value);
            break;
        case key_route::video_channel: {
            // The stored text keeps the channel the client asked for.
            char channel[8];
            text_format(channel, sizeof channel, "%d", video_channel_step(p.rc));
            config_queue_push(p.at.queue, key, channel);
            break;
        }
        case key_route::unless_usb:
            if (!p.rc.rc_video_on_usb) config_queue_push(p.at.queue, key, value);
            break;
        case key_route::queue:
            config_queue_push(p.at.queue, key, value);
            break;
        case key_route::navdata_full:
            p.client.navdata_full = true;
            break;
        case key_route::flying_camera:
            p.camera_key(p.camera_context, rest, value);
            break;
        case key_route::drop:
            break;
        }
        return;
    }
}

// CTRL mode 4 or 6 from the client is answered from the stored copy; mode 5 is the
// client's acknowledgement of our busy bit.
void client_control_request(const client_parts& p, const char* mode) {
    uint32_t& flags = p.client.proxy_flags;
    if (mode[0] == '5') {
        flags &= ~proxy_busy_bit;
        return;
    }
    const control_state& control = p.control;
    const char* stored;
    int count;
    if (mode[0] == '4') {
        stored = control.stored_config_text.data();
        count = control.config_text_count;
    } else if (mode[0] == '6') {
        stored = control.stored_custom_list.data();
        count = control.custom_list_count;
    } else {
        log_flood(p.log, flood_kind::at_control_refused, "IDEV,CTRL,%s,TYPE?", mode);
        return;
    }
    if (control_answer_pending(control, mode[0])) count = 0;  // half an answer is no answer
    int fd = control.client_control_connection.fd;
    if (fd <= 0 || count <= 0) {
        log_flood(p.log, flood_kind::at_control_refused, "IDEV,CTRL,%s,%s,%d", mode, fd < 0 ? "LINK?" : "DATA?", count);
    } else if (flags & proxy_busy_bit) {
        log_flood(p.log, flood_kind::at_control_refused, "IDEV,CTRL,%s,BUSY!", mode);
    } else {
        // One send, not continued when short. A send rather than a write: a client
        // that vanished must not end the program with SIGPIPE.
        ssize_t sent = p.os.send_to(fd, stored, static_cast<size_t>(count), nullptr);
        log_flood(p.log, flood_kind::at_control_answer, "D_FD,CTRL,%s,send,%d,%d", mode, count, static_cast<int>(sent));
    }
}

// One CONFIG at a time: the client must acknowledge the busy bit with CTRL mode 5.
void client_config(const client_parts& p, const char* key, const char* value) {
    uint32_t& flags = p.client.proxy_flags;
    if (flags & proxy_busy_bit) {
        log_flood(p.log, flood_kind::at_config, "IDEV,CONFIG,BUSY");
        return;
    }
    flags |= proxy_busy_bit;
    // An answer still coming in is the firmware's newer text: it is not edited half-way.
    if (!control_answer_pending(p.control, '4')) update_config_text(p.control, key, value);
    route_client_key(p, key, value);
}

// AT*CTRL=<seq>,<mode>,0  AT*CONFIG=<seq>,"key","value"  AT*REF=<seq>,<bits>  AT*COMWDG=<seq>
void client_line(const client_parts& p, char* line, int length) {
    if (length <= 3 || text_after_prefix("AT*", line) == nullptr) return;
    char kind = line[3];
    if (kind != 'C' && kind != 'R') return;
    std::array<char*, client_field_max> f{};
    int n = split_fields(line + 3, f);
    if (n == 4) {
        if (kind != 'C') return;
        if (text_equals(f[0], "CTRL")) {
            client_control_request(p, f[2]);
        } else if (text_equals(f[0], "CONFIG")) {
            client_config(p, f[2], f[3]);
        }
        return;
    }
    if (n >= 3 && kind == 'R' && text_after_prefix("REF", f[0]) != nullptr) {
        client_ref(p.client, p.log, f[2]);
        return;
    }
    if (text_equals(f[0], "COMWDG")) p.client.proxy_flags &= ~proxy_idle_bit;
}

}  // namespace

void filter_client_commands(const client_parts& p, int at_fd, uint32_t now_ms) {
    char datagram[client_datagram_max + 1];  // a spare byte for the last line's terminator
    sockaddr_in from{};
    ssize_t n = p.os.receive_from(at_fd, datagram, client_datagram_max, &from);
    if (n <= 1) return;
    if (p.client.last_at_ms == 0) log_format(p.log, "IDEV,1");
    p.client.last_at_ms = ms_stamp(now_ms);

    // Lines end at any byte below 0x20; leading spaces and line ends are skipped.
    int length = static_cast<int>(n);
    int i = 0;
    while (i < length) {
        while (i < length && static_cast<unsigned char>(datagram[i]) <= 0x20) i++;
        if (i == length) break;
        int start = i;
        while (i < length && static_cast<unsigned char>(datagram[i]) >= 0x20) i++;
        datagram[i] = '\0';
        client_line(p, datagram + start, i - start);
        i++;
    }
}

void check_client_idle(client_state& client, log_state& log, uint32_t now_ms) {
    // Signed: a stamp of 1 taken at 0 must not read as 49 days of silence.
    if (client.last_at_ms == 0 || !ms_passed(now_ms, client.last_at_ms + client_idle_limit_ms)) return;
    log_format(log, "IDEV,0");
    client.navdata_full = false;
    client.proxy_flags |= proxy_idle_bit;
    client.last_at_ms = 0;
    client_navdata_stop(client);  // stops the forwarding to the client
}
