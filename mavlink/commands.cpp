// The commands a ground station may give. The RC bridge keeps priority: a return or a
// landing started here is the disconnection procedure's, which any mode line from the
// pilot ends as after the bridge's D.
#include "mavlink/commands.h"

#include <arpa/inet.h>

#include "log/log.h"
#include "mavlink/telemetry.h"
#include "rc/disconnection.h"

// MAV_CMD values.
static constexpr uint16_t cmd_return_to_launch = 20;
static constexpr uint16_t cmd_land = 21;
static constexpr uint16_t cmd_get_home_position = 410;
static constexpr uint16_t cmd_request_message = 512;
static constexpr uint32_t home_position_id = static_cast<uint32_t>(message_id::home_position);

static const char* result_name(command_result r) {
    switch (r) {
    case command_result::accepted: return "ACCEPTED";
    case command_result::denied: return "DENIED";
    case command_result::unsupported: return "UNSUPPORTED";
    }
    return "?";
}

struct command_outcome {
    command_result result;
    const char* why;
    failsafe_request failsafe;
};

static command_outcome return_to_launch(const rc_state& rc) {
    if (disconnection_active(rc)) return {command_result::denied, "BUSY", {}};
    return {command_result::accepted, "RTL", failsafe_start(failsafe_reason::ground_station_return)};  // as the bridge's D
}

static command_outcome land() {
    return {command_result::accepted, "LAND", failsafe_land_now(failsafe_reason::ground_station_land)};
}

static command_outcome home(mavlink_state& m, const link_port& port, const vehicle_view& vehicle,
                            const sockaddr_in& to) {
    if (!send_home_position(m, port, vehicle, to)) return {command_result::denied, "NOHOME", {}};
    return {command_result::accepted, "HOME", {}};
}

static command_outcome obey(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                            uint16_t command, float param1, const sockaddr_in& from) {
    switch (command) {
    case cmd_return_to_launch: return return_to_launch(rc);
    case cmd_land: return land();
    case cmd_get_home_position: return home(m, port, vehicle, from);
    case cmd_request_message:
        if (param1 == static_cast<float>(home_position_id)) return home(m, port, vehicle, from);
        return {command_result::unsupported, "MESSAGE", {}};
    default: return {command_result::unsupported, "COMMAND", {}};
    }
}

// COMMAND_LONG and COMMAND_INT hold the command, its first parameter and the target at
// the same offsets.
static_assert(field_offset(message_id::command_long, "command") == field_offset(message_id::command_int, "command"));
static_assert(field_offset(message_id::command_long, "target_system") ==
              field_offset(message_id::command_int, "target_system"));

command_taken take_command(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                           const received_frame& frame, signature_verdict verdict, const sockaddr_in& from) {
    using enum message_id;
    std::span<const uint8_t> p = frame.payload;
    command_taken c{};
    c.command = get_u16(p, field_offset(command_long, "command"));
    c.kind = frame.message->id == static_cast<uint32_t>(command_long) ? "LONG" : "INT";
    c.system_id = frame.system_id;
    c.component_id = frame.component_id;
    c.from = from;
    float param1 = get_f32(p, field_offset(command_long, "param1"));
    uint8_t target_system = p[field_offset(command_long, "target_system")];
    uint8_t target_component = p[field_offset(command_long, "target_component")];
    if ((target_system != 0 && target_system != 1) || (target_component != 0 && target_component != 1)) {
        char address[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        log_format(port.log, "MCMD,%u,%s,IGNORED,TARGET,%s:%u", c.command, c.kind, address, ntohs(from.sin_port));
        return c;  // for another vehicle or component: not ours to answer
    }
    command_outcome outcome = verdict == signature_verdict::good
                                  ? obey(m, port, vehicle, rc, c.command, param1, from)
                                  : command_outcome{command_result::denied, signature_verdict_name(verdict), {}};
    c.answer = true;
    c.result = outcome.result;
    c.why = outcome.why;
    c.failsafe = outcome.failsafe;
    return c;
}

void answer_command(mavlink_state& m, const link_port& port, const command_taken& c) {
    std::array<uint8_t, 10> p{};
    using enum message_id;
    put_u16(p, field_offset(command_ack, "command"), c.command);
    put_u8(p, field_offset(command_ack, "result"), static_cast<uint8_t>(c.result));
    put_u8(p, field_offset(command_ack, "target_system"), c.system_id);
    put_u8(p, field_offset(command_ack, "target_component"), c.component_id);
    link_send(m, port, command_ack, p, c.from);
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &c.from.sin_addr, address, sizeof address);
    log_format(port.log, "MCMD,%u,%s,%s,%s,%s:%u", c.command, c.kind, result_name(c.result), c.why, address,
               ntohs(c.from.sin_port));
}
