// The commands a ground station may give. The RC bridge keeps priority: a return or a
// landing started here is the failsafe's, which a change of the bridge's mode ends.
// "Not now" is TEMPORARILY_REJECTED; DENIED is for a frame that is not to be trusted
// and for a mode that cannot be set.
#include "mavlink/commands.h"

#include <arpa/inet.h>

#include "log/log.h"
#include "log/log_flood.h"
#include "mavlink/modes.h"
#include "mavlink/telemetry.h"
#include "mavlink/versions.h"
#include "rc/disconnection.h"

// MAV_CMD values.
static constexpr uint16_t cmd_return_to_launch = 20;
static constexpr uint16_t cmd_land = 21;
// The command's param1 holds flags and its param2 the mode number, unlike DO_SET_STANDARD_MODE,
// whose param1 is the mode itself.
static constexpr uint16_t cmd_do_set_mode = 176;
static constexpr uint16_t cmd_do_set_standard_mode = 262;
static constexpr uint16_t cmd_get_home_position = 410;
static constexpr uint16_t cmd_request_message = 512;
static constexpr uint16_t cmd_request_protocol_version = 519;
static constexpr uint16_t cmd_request_autopilot_capabilities = 520;
// The bit of DO_SET_MODE's param1 that says param2 holds a custom mode number; obey refuses the
// command without it.
static constexpr uint8_t mode_flag_custom_mode = 1;

// Names a refusal for the log. A value outside the enum falls out of the switch and gives "?", so
// the caller always has a string to print.
static const char* result_name(command_result r) {
    switch (r) {
    case command_result::accepted: return "ACCEPTED";
    case command_result::temporarily_rejected: return "TEMPORARILY_REJECTED";
    case command_result::denied: return "DENIED";
    case command_result::unsupported: return "UNSUPPORTED";
    }
    return "?";
}

// What a handler decided, which take_command then copies into its command_taken. The handlers fill
// it by position, so a new or moved field must be followed in each braced list below. An empty
// reply is command_reply::none, as that is the enum's zero.
struct command_outcome {
    command_result result;
    const char* why;
    failsafe_request failsafe;
    command_reply reply;
    uint32_t reply_index;
};

// The parameters stay floats, as the frame carries them; whole() converts them where a handler
// needs a number.
struct command_params {
    uint16_t command;
    float param1, param2;
};

// Starts nothing itself: the outcome only carries the request for the failsafe. A procedure that
// is already active, whatever its step, is left to run and the station gets BUSY.
static command_outcome return_to_launch(const rc_state& rc) {
    if (disconnection_active(rc)) return {command_result::temporarily_rejected, "BUSY", {}, {}, 0};
    return {command_result::accepted, "RTL", failsafe_start(failsafe_reason::ground_station_return), {}, 0};
}

static command_outcome land(const rc_state& rc) {
    // A landing may take over from a return under way. With the procedure active in climb_start,
    // return_to_launch answers BUSY, but this goes on and accepts; only a procedure already in its
    // landing step refuses.
    if (disconnection_active(rc) && rc.disc_state == disc_step::landing)
        return {command_result::temporarily_rejected, "BUSY", {}, {}, 0};
    return {command_result::accepted, "LAND", failsafe_land_now(failsafe_reason::ground_station_land), {}, 0};
}

// For requests that merely ask for a message: accepted, with an empty failsafe request, so the
// flight is not touched.
static command_outcome reply(command_reply what, const char* why, uint32_t index = 0) {
    return {command_result::accepted, why, {}, what, index};
}

// Shared by GET_HOME_POSITION and by REQUEST_MESSAGE for the home position, so both refuse in the
// same way while there is no home. The refusal is temporary, since a later try may succeed.
static command_outcome home(const vehicle_view& vehicle) {
    if (!has_home_position(vehicle)) return {command_result::temporarily_rejected, "NOHOME", {}, {}, 0};
    return reply(command_reply::home_position, "HOME");
}

// A mode a station may set: the return or the landing.
static command_outcome set_mode(const mode_entry* mode, const rc_state& rc) {
    // The null test must come first, as the mode is read right after it. A mode that is known but
    // not selectable gets the same DENIED as an unknown one.
    if (mode == nullptr || !mode->selectable) return {command_result::denied, "MODE", {}, {}, 0};
    // Every selectable mode other than land ends in a return, so making a further mode selectable
    // in the table needs a branch of its own here.
    return mode->custom == custom_mode::land ? land(rc) : return_to_launch(rc);
}

// Drops the fraction: 2.7 gives 2. A negative value, a NaN (which fails both comparisons) or one
// from 4.0e9 up gives 0xFFFFFFFF. The bound lies below 2^32 = 4294967296, so the cast stays within
// what uint32_t can hold.
static uint32_t whole(float value) { return value >= 0.0f && value < 4.0e9f ? static_cast<uint32_t>(value) : 0xFFFFFFFFu; }

static command_outcome request_message(const vehicle_view& vehicle, float id, float param2) {
    // Message ids have 24 bits, and a float holds every whole number up to 2^24 exactly, so no id
    // is rounded to its neighbour on the way.
    switch (whole(id)) {
    case static_cast<uint32_t>(message_id::home_position): return home(vehicle);
    case static_cast<uint32_t>(message_id::protocol_version): return reply(command_reply::protocol_version, "MESSAGE");
    case static_cast<uint32_t>(message_id::autopilot_version): return reply(command_reply::autopilot_version, "MESSAGE");
    case static_cast<uint32_t>(message_id::current_mode): return reply(command_reply::current_mode, "MESSAGE");
    case static_cast<uint32_t>(message_id::available_modes):
        // Index 0 asks for all modes and single ones count from 1, so an index equal to the
        // table's size is still good. With 3 modes, 0 to 3 pass and 4 is denied; a negative or NaN
        // index becomes 0xFFFFFFFF and is denied too.
        if (whole(param2) > mode_table.size()) return {command_result::denied, "INDEX", {}, {}, 0};
        return reply(command_reply::available_modes, "MESSAGE", whole(param2));
    default: return {command_result::unsupported, "MESSAGE", {}, {}, 0};
    }
}

// Picks the handler for a command. take_command calls it only for a good signature, so the
// handlers do not look at the verdict themselves.
static command_outcome obey(const vehicle_view& vehicle, const rc_state& rc, const command_params& c) {
    switch (c.command) {
    case cmd_return_to_launch: return return_to_launch(rc);
    case cmd_land: return land(rc);
    case cmd_do_set_standard_mode: return set_mode(mode_by_standard(whole(c.param1)), rc);
    case cmd_do_set_mode:
        // Only the lowest bit counts: a param1 of 81 has it and goes on to param2, while 80 does
        // not and is denied.
        if ((whole(c.param1) & mode_flag_custom_mode) == 0) return {command_result::denied, "MODE", {}, {}, 0};
        return set_mode(mode_by_custom(whole(c.param2)), rc);
    case cmd_get_home_position: return home(vehicle);
    case cmd_request_message: return request_message(vehicle, c.param1, c.param2);
    case cmd_request_protocol_version: return reply(command_reply::protocol_version, "MESSAGE");
    case cmd_request_autopilot_capabilities: return reply(command_reply::autopilot_version, "MESSAGE");
    default: return {command_result::unsupported, "COMMAND", {}, {}, 0};
    }
}

// COMMAND_LONG and COMMAND_INT hold the command, its first two parameters and the target
// at the same offsets.
static_assert(field_offset(message_id::command_long, "command") == field_offset(message_id::command_int, "command"));
// take_command reads either kind of frame at COMMAND_LONG's offsets. If the two layouts ever
// differed in these fields, the build stops here instead of a COMMAND_INT being misread.
static_assert(field_offset(message_id::command_long, "param2") == field_offset(message_id::command_int, "param2"));
static_assert(field_offset(message_id::command_long, "target_system") ==
              field_offset(message_id::command_int, "target_system"));
static_assert(field_offset(message_id::command_long, "target_component") ==
              field_offset(message_id::command_int, "target_component"));

// Decides on a command without sending anything; the caller passes the result to answer_command.
// The frame must be a COMMAND_LONG or COMMAND_INT, because any message that is not the first is
// labelled "INT".
command_taken take_command(const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                           const received_frame& frame, signature_verdict verdict, const sockaddr_in& from) {
    using enum message_id;
    std::span<const uint8_t> p = frame.payload;
    // Zeroed, so answer is false until the end. The zero of command_result is accepted, so a
    // caller must look at answer before it reads the result.
    command_taken c{};
    c.command = get_u16(p, field_offset(command_long, "command"));
    c.kind = frame.message->id == static_cast<uint32_t>(command_long) ? "LONG" : "INT";
    c.system_id = frame.system_id;
    c.component_id = frame.component_id;
    c.from = from;
    // Comes before the verdict: a frame meant for another vehicle gets no COMMAND_ACK, however it
    // was signed.
    if (!addressed_to_us(p[field_offset(command_long, "target_system")], p[field_offset(command_long, "target_component")])) {
        char address[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        log_flood(port.log, flood_kind::mavlink_command, "MCMD,%u,%s,IGNORED,TARGET,%s:%u", c.command, c.kind, address, ntohs(from.sin_port));
        return c;  // for another vehicle or component: not ours to answer
    }
    command_params params{c.command, get_f32(p, field_offset(command_long, "param1")),
                          get_f32(p, field_offset(command_long, "param2"))};
    // The only way into obey is a good signature. Any other verdict becomes DENIED with the
    // verdict's name as the reason, and with empty requests, so neither the failsafe nor a reply
    // message is set off.
    command_outcome outcome = verdict == signature_verdict::good
                                  ? obey(vehicle, rc, params)
                                  : command_outcome{command_result::denied, signature_verdict_name(verdict), {}, {}, 0};
    c.answer = true;
    c.result = outcome.result;
    c.why = outcome.why;
    c.failsafe = outcome.failsafe;
    c.reply = outcome.reply;
    c.reply_index = outcome.reply_index;
    return c;
}

// A refused command carries command_reply::none, as do an accepted return and landing, so nothing
// follows their COMMAND_ACK.
static void send_reply(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                       const command_taken& c) {
    switch (c.reply) {
    case command_reply::home_position: send_home_position(m, port, vehicle, c.from); break;
    case command_reply::protocol_version: send_protocol_version(m, port, c.from); break;
    case command_reply::autopilot_version: send_autopilot_version(m, port, c.from); break;
    case command_reply::available_modes: send_available_modes(m, port, c.reply_index, c.from); break;
    case command_reply::current_mode: send_current_mode(m, port, rc, c.from); break;
    case command_reply::none: break;
    }
}

void answer_command(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                    const command_taken& c) {
    // COMMAND_ACK's full length with its extension fields. The fields not written below, such as
    // the progress, stay zero.
    std::array<uint8_t, 10> p{};
    using enum message_id;
    put_u16(p, field_offset(command_ack, "command"), c.command);
    // The enum has the MAV_RESULT numbers, so its value goes out as it is.
    put_u8(p, field_offset(command_ack, "result"), static_cast<uint8_t>(c.result));
    // The sender's own ids become the target, so that on a shared link the station can tell the
    // answer is for it.
    put_u8(p, field_offset(command_ack, "target_system"), c.system_id);
    put_u8(p, field_offset(command_ack, "target_component"), c.component_id);
    link_send(m, port, command_ack, p, c.from);
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &c.from.sin_addr, address, sizeof address);
    if (c.result == command_result::accepted)  // obeyed: the reserve keeps it
        log_format(port.log, "MCMD,%u,%s,ACCEPTED,%s,%s:%u", c.command, c.kind, c.why, address, ntohs(c.from.sin_port));
    else
        log_flood(port.log, flood_kind::mavlink_command, "MCMD,%u,%s,%s,%s,%s:%u", c.command, c.kind,
                  result_name(c.result), c.why, address, ntohs(c.from.sin_port));
    send_reply(m, port, vehicle, rc, c);
}
