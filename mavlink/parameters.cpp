// The parameters, each read from its owner's state when it is sent, as REAL32 values.
#include "mavlink/parameters.h"

#include <arpa/inet.h>
#include <cstring>

#include "autopilot/target.h"
#include "log/log.h"
#include "log/log_flood.h"
#include "rc/disconnection_steps.h"

static constexpr uint8_t param_type_real32 = 9;

// The cases follow the order of param_names: 0 is LIM_BATT_PCT, 10 is SYS_VERSION. A name added or
// moved there needs the same change here; an index without a case reports 0.
static float param_value_of(size_t index, const mavlink_state& m, const vehicle_view& vehicle, const rc_state& rc) {
    const limits_state& limits = vehicle.limits;
    switch (index) {
    case 0: return static_cast<float>(limits.battery.limit);
    case 1: return static_cast<float>(limits.fence.radius_m);
    case 2: return static_cast<float>(limits.fence.ceiling_m);
    case 3: return static_cast<float>(rc.rc_tilt_max);
    case 4: return static_cast<float>(rc.rc_vz_max);
    case 5: return static_cast<float>(rc.rc_yaw_speed);
    // The setting is held in millimetres and the parameter is in metres: 3000 is sent as 3.0.
    case 6: return static_cast<float>(rc.rc_altitude_max_mm) / 1000.0f;
    case 7: return static_cast<float>(disc_hold_seconds(rc.disc_delay_s));
    case 8: return static_cast<float>(cruise_speed);
    case 9: return static_cast<float>(target_radius_m);
    case 10: return m.version_value;
    default: return 0.0f;
    }
}

// The index must be below param_names.size(), since the name is looked up without a check; both
// callers that take it from a frame test it first.
static void send_param(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                       size_t index, const sockaddr_in& to) {
    // 25 bytes hold the value (4), count (2), index (2), name (16) and type (1). They start at
    // zero, which terminates a name shorter than its field.
    std::array<uint8_t, 25> p{};
    using enum message_id;
    put_f32(p, field_offset(param_value, "param_value"), param_value_of(index, m, vehicle, rc));
    put_u16(p, field_offset(param_value, "param_count"), static_cast<uint16_t>(param_names.size()));
    put_u16(p, field_offset(param_value, "param_index"), static_cast<uint16_t>(index));
    std::string_view name = param_names[index];
    // Copies the name without a terminator. No name may be longer than param_name_max, or the copy
    // would run past its field; the longest now has 12 characters.
    std::memcpy(&p[field_offset(param_value, "param_id")], name.data(), name.size());
    put_u8(p, field_offset(param_value, "param_type"), param_type_real32);
    link_send(m, port, param_value, p, to);
}

// A param_id field: 16 characters, zero-terminated only when shorter.
static std::string_view name_in(const received_frame& frame, size_t at) {
    const char* text = reinterpret_cast<const char*>(&frame.payload[at]);
    size_t n = 0;
    while (n < param_name_max && text[n] != '\0') n++;
    // The view points into the frame's payload and must not be used after that is gone or
    // overwritten.
    return {text, n};
}

// The match is exact, including case and length; -1 means that no parameter has the name.
static int index_of(std::string_view name) {
    for (size_t i = 0; i < param_names.size(); i++)
        if (param_names[i] == name) return static_cast<int>(i);
    return -1;
}

// The offsets come from the caller because they are looked up for each message's own layout.
static bool for_us(const received_frame& frame, size_t target_system, size_t target_component) {
    return addressed_to_us(frame.payload[target_system], frame.payload[target_component]);
}

// A name as the record shows it: letters, digits and '_', anything else as '?'.
static void record_name(std::string_view name, char (&out)[param_name_max + 1]) {
    // The name may have at most param_name_max characters, which name_in ensures, so the
    // terminator still fits. Replacing commas keeps the record's fields apart: "A,B" is logged as
    // "A?B".
    size_t i = 0;
    for (char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        out[i++] = plain ? c : '?';
    }
    out[i] = '\0';
}

// PARAM_SET: nothing changes; a known name gets its value back, which is how the
// protocol refuses.
static void refuse_set(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                       const received_frame& frame, const sockaddr_in& from) {
    std::string_view name = name_in(frame, field_offset(message_id::param_set, "param_id"));
    int index = index_of(name);
    // The value goes to the sender of the frame, whichever station is being tracked. An unknown
    // name gets no answer and only appears in the record.
    if (index >= 0) send_param(m, port, vehicle, rc, static_cast<size_t>(index), from);
    char shown[param_name_max + 1];
    record_name(name, shown);
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
    log_flood(port.log, flood_kind::mavlink_parameter, "MPAR,SET,%s,%s,%s:%u", shown, index >= 0 ? "REFUSED" : "UNKNOWN", address,
               ntohs(from.sin_port));
}

// True means that the frame was one of the three requests, even if it was meant for another
// system, so the caller need not offer it elsewhere.
bool take_param_frame(mavlink_state& m, const link_port& port, const vehicle_view& vehicle, const rc_state& rc,
                      const received_frame& frame, const sockaddr_in& from) {
    using enum message_id;
    switch (static_cast<message_id>(frame.message->id)) {
    case param_request_list:
        if (for_us(frame, field_offset(param_request_list, "target_system"),
                   field_offset(param_request_list, "target_component")))
            for (size_t i = 0; i < param_names.size(); i++) send_param(m, port, vehicle, rc, i, from);
        return true;
    case param_request_read: {
        if (!for_us(frame, field_offset(param_request_read, "target_system"),
                    field_offset(param_request_read, "target_component")))
            return true;
        // The index is signed on the wire: 0xFFFF reads as -1 and asks for a lookup by name. With
        // an index of 0 or more the name is ignored.
        auto index = static_cast<int16_t>(get_u16(frame.payload, field_offset(param_request_read, "param_index")));
        if (index < 0) index = static_cast<int16_t>(index_of(name_in(frame, field_offset(param_request_read, "param_id"))));
        // Drops both the -1 of a failed lookup and an index past the table, 11 being the first.
        // The sign is tested before the cast, which would turn -1 into a huge number.
        if (index >= 0 && static_cast<size_t>(index) < param_names.size())
            send_param(m, port, vehicle, rc, static_cast<size_t>(index), from);
        return true;  // an unknown name or index is not answered, as the protocol has it
    }
    case param_set:
        if (for_us(frame, field_offset(param_set, "target_system"), field_offset(param_set, "target_component")))
            refuse_set(m, port, vehicle, rc, frame, from);
        return true;
    default: return false;
    }
}
