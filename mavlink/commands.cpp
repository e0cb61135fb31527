// The commands a ground station may give. The RC bridge keeps priority: a return or a
// landing started here is the disconnection procedure's, which any mode line from the
// pilot ends as after the bridge's D.
#include "mavlink/commands.h"

#include <arpa/inet.h>

#include "programs/state.h"
#include "programs/step_rc.h"
#include "log/log.h"
#include "mavlink/link.h"
#include "mavlink/telemetry.h"
#include "rc/disconnection.h"

// MAV_CMD values.
static constexpr uint16_t cmd_return_to_launch = 20;
static constexpr uint16_t cmd_land = 21;
static constexpr uint16_t cmd_get_home_position = 410;
static constexpr uint16_t cmd_request_message = 512;
// Kept as a plain number because a message request names the wanted message by its id in the float
// param1, which obey compares with it.
static constexpr uint32_t home_position_id = static_cast<uint32_t>(message_id::home_position);

// MAV_RESULT values.
enum class command_result : uint8_t { accepted = 0, denied = 2, unsupported = 3 };

// Gives the log record its word for a result. The switch has no default, so the "?" after it is
// reached only by a value that is none of the enumerators.
static const char* result_name(command_result r) {
    switch (r) {
    case command_result::accepted: return "ACCEPTED";
    case command_result::denied: return "DENIED";
    case command_result::unsupported: return "UNSUPPORTED";
    }
    return "?";
}

// The result goes into the acknowledgement, while the reason goes only into the log record. The
// pointer is not owned: the handlers here set it to string literals.
struct command_outcome {
    command_result result;
    const char* why;
};

// A return is refused while the procedure is active, so repeating the command cannot start it
// over.
static command_outcome return_to_launch(program_state& s) {
    if (disconnection_active(s.rc)) return {command_result::denied, "BUSY"};
    // watch_procedure puts this text into its "Failsafe:" message when it sees the procedure
    // become active. Without it, the message would name the lost RC link or the bridge's D as the
    // cause.
    s.mavlink.failsafe_cause = "ground station RTL";
    start_disconnection(s.rc, s.log, s.frame.now_ms);  // as the bridge's D
    return {command_result::accepted, "RTL"};
}

// Unlike a return, a landing is taken even while the procedure runs, and its cause then replaces
// the earlier one. landing_text compares the cause with this exact string, so the wording must
// change in both places.
static command_outcome land(program_state& s) {
    s.mavlink.failsafe_cause = "ground station LAND";
    step_start_landing(s);
    return {command_result::accepted, "LAND"};
}

// The home position goes out before the acknowledgement, since take_command acknowledges only once
// the outcome is known.
static command_outcome home(program_state& s, const sockaddr_in& to) {
    if (!send_home_position(s, to)) return {command_result::denied, "NOHOME"};
    return {command_result::accepted, "HOME"};
}

static command_outcome obey(program_state& s, uint16_t command, float param1, const sockaddr_in& from) {
    switch (command) {
    case cmd_return_to_launch: return return_to_launch(s);
    case cmd_land: return land(s);
    case cmd_get_home_position: return home(s, from);
    case cmd_request_message:
        // The comparison is exact: a message id has at most 24 bits, which a float holds without
        // rounding, so 242 matches 242.0. A NaN equals nothing and falls through to unsupported.
        if (param1 == static_cast<float>(home_position_id)) return home(s, from);
        return {command_result::unsupported, "MESSAGE"};
    default: return {command_result::unsupported, "COMMAND"};
    }
}

static void acknowledge(program_state& s, const received_frame& frame, uint16_t command, command_result result,
                        const sockaddr_in& to) {
    // Starts as zeros, so the fields that are not set below go out as zero.
    std::array<uint8_t, 10> p{};
    using enum message_id;
    put_u16(p, field_offset(command_ack, "command"), command);
    put_u8(p, field_offset(command_ack, "result"), static_cast<uint8_t>(result));
    // The answer is addressed to the ids that sent the command, so that station can tell it from
    // answers meant for others.
    put_u8(p, field_offset(command_ack, "target_system"), frame.system_id);
    put_u8(p, field_offset(command_ack, "target_component"), frame.component_id);
    link_send(s, command_ack, p, to);
}

// COMMAND_LONG and COMMAND_INT hold the command, its first parameter and the target at
// the same offsets.
static_assert(field_offset(message_id::command_long, "command") == field_offset(message_id::command_int, "command"));
static_assert(field_offset(message_id::command_long, "target_system") ==
              field_offset(message_id::command_int, "target_system"));

// The target is checked first, then the signature verdict, and only then is the command carried
// out. Whatever the outcome, a command addressed to this vehicle is acknowledged and logged. The
// caller must pass a COMMAND_LONG or COMMAND_INT, as any other message would be read with the same
// offsets and logged as INT.
void take_command(program_state& s, const received_frame& frame, signature_verdict verdict, const sockaddr_in& from) {
    using enum message_id;
    std::span<const uint8_t> p = frame.payload;
    uint16_t command = get_u16(p, field_offset(command_long, "command"));
    float param1 = get_f32(p, field_offset(command_long, "param1"));
    uint8_t target_system = p[field_offset(command_long, "target_system")];
    uint8_t target_component = p[field_offset(command_long, "target_component")];
    const char* kind = frame.message->id == static_cast<uint32_t>(command_long) ? "LONG" : "INT";
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
    // Zero addresses every system or component, and 1 is what frame_build writes as this vehicle's
    // own ids. System 1 with component 0 is taken; system 2 is logged and gets no answer.
    if ((target_system != 0 && target_system != 1) || (target_component != 0 && target_component != 1)) {
        log_format(s.log, "MCMD,%u,%s,IGNORED,TARGET,%s:%u", command, kind, address, ntohs(from.sin_port));
        return;  // for another vehicle or component: not ours to answer
    }
    // Only the chosen branch is evaluated, so obey does not run for any other verdict, and the
    // verdict's name becomes the reason in the log.
    command_outcome outcome = verdict == signature_verdict::good
                                  ? obey(s, command, param1, from)
                                  : command_outcome{command_result::denied, signature_verdict_name(verdict)};
    acknowledge(s, frame, command, outcome.result, from);
    log_format(s.log, "MCMD,%u,%s,%s,%s,%s:%u", command, kind, result_name(outcome.result), outcome.why, address,
               ntohs(from.sin_port));
}
