// Each mission request answered to its sender, with the mission type it named.
#include "mavlink/missions.h"

// MAV_MISSION_RESULT values.
static constexpr uint8_t mission_accepted = 0;
static constexpr uint8_t mission_unsupported = 3;

// The target fields are the requester's own ids from its frame, so that the station recognises the
// answer as meant for it.
static void send_count(mavlink_state& m, const link_port& port, const received_frame& frame, uint8_t mission_type,
                       const sockaddr_in& to) {
    // The full length with extensions; opaque_id is not set below and goes out as 0.
    std::array<uint8_t, 9> p{};
    using enum message_id;
    put_u16(p, field_offset(mission_count, "count"), 0);
    put_u8(p, field_offset(mission_count, "target_system"), frame.system_id);
    put_u8(p, field_offset(mission_count, "target_component"), frame.component_id);
    put_u8(p, field_offset(mission_count, "mission_type"), mission_type);
    link_send(m, port, mission_count, p, to);
}

static void send_ack(mavlink_state& m, const link_port& port, const received_frame& frame, uint8_t mission_type,
                     uint8_t result, const sockaddr_in& to) {
    std::array<uint8_t, 8> p{};
    using enum message_id;
    put_u8(p, field_offset(mission_ack, "target_system"), frame.system_id);
    put_u8(p, field_offset(mission_ack, "target_component"), frame.component_id);
    put_u8(p, field_offset(mission_ack, "type"), result);
    put_u8(p, field_offset(mission_ack, "mission_type"), mission_type);
    link_send(m, port, mission_ack, p, to);
}

// A new case here also needs a cost in answer_cost, because take_frame drops a message of cost 0
// before it gets this far.
bool take_mission_frame(mavlink_state& m, const link_port& port, const received_frame& frame, const sockaddr_in& from) {
    using enum message_id;
    // The cases read up to mission_type, an extension field, so the payload must reach that far
    // even when the sender left the extensions out: at least 5 bytes for MISSION_COUNT.
    std::span<const uint8_t> p = frame.payload;
    switch (static_cast<message_id>(frame.message->id)) {
    case mission_request_list:
        if (addressed_to_us(p[field_offset(mission_request_list, "target_system")],
                            p[field_offset(mission_request_list, "target_component")]))
            send_count(m, port, frame, p[field_offset(mission_request_list, "mission_type")], from);
        // Also true for a frame addressed to another system: it is a mission frame, just not one
        // to answer.
        return true;
    // Refusing the count ends the upload before the station sends its first item.
    case mission_count:
        if (addressed_to_us(p[field_offset(mission_count, "target_system")],
                            p[field_offset(mission_count, "target_component")]))
            send_ack(m, port, frame, p[field_offset(mission_count, "mission_type")], mission_unsupported, from);
        return true;
    case mission_clear_all:
        if (addressed_to_us(p[field_offset(mission_clear_all, "target_system")],
                            p[field_offset(mission_clear_all, "target_component")]))
            send_ack(m, port, frame, p[field_offset(mission_clear_all, "mission_type")], mission_accepted, from);
        return true;
    default: return false;
    }
}
