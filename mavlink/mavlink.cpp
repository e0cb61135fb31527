// The link composed from its parts: the key at start, each frame's signature, sender and
// command, and each pass's presence, texts and telemetry.
#include "mavlink/mavlink.h"

#include "mavlink/presence.h"
#include "mavlink/signing.h"
#include "mavlink/telemetry.h"

void link_start(mavlink_state& m, bool link_option, os_api& os, log_state& log) {
    m.enabled = link_option;
    if (m.enabled) load_signing_key(m, os, log);
}

void link_pass(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
               const limits_state& limits) {
    if (!m.enabled) return;
    gcs_presence_step(m, port);
    watch_events(m, vehicle, rc, limits);
    if (m.gcs_present) send_due_telemetry(m, port, vehicle, rc);
}

// Every frame that passes its checksum names the ground station, but with a key one that
// fails the signature checks cannot take over from a station whose frames pass them. A
// station that starts unsigned (or in MAVLink 1) still hears the vehicle and can switch.
command_taken take_frame(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                         const received_frame& frame, const sockaddr_in& from) {
    signature_verdict verdict = signature_check(m, frame, port.now_ms);
    if (gcs_heard(m, port, from, verdict == signature_verdict::good || verdict == signature_verdict::no_key))
        telemetry_restart(m, port.now_ms);
    auto id = static_cast<message_id>(frame.message->id);
    if (id == message_id::command_long || id == message_id::command_int)
        return take_command(m, port, vehicle, rc, frame, verdict, from);
    return {};
}
