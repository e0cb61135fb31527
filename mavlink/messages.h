// The MAVLink messages this link sends or takes, as the standard message definitions
// (common.xml) lay them out: id, payload length with and without the extension fields,
// the CRC_EXTRA byte that seeds each checksum, and every field in wire order (largest
// types first, extensions last). Encoders and decoders find their offsets here by name at
// compile time, so a field cannot be written where the table does not put it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

// The layout arrays, the ids and the table form one chain of compile-time constants: a message_id
// value selects a row of message_table through find_message, and the row's span leads to that
// message's fields, where field_offset searches by name. Adding a message therefore takes three
// matching parts: a layout array, an enumerator and a row with the same number. Offsets and
// lengths are written by hand, so a change to one field moves every later offset and the row's
// lengths with it. There is no state to set up and no call order to keep.
enum class field_type : uint8_t { u8, i8, u16, i16, u32, i32, u64, f32, chars };

// A field's offset is the previous field's offset plus its element size times its count. In
// HOME_POSITION, q starts at 24 and holds four f32, so approach_x starts at 24 + 4 * 4 = 40.
struct message_field {
    std::string_view name;
    // Not checked by field_offset, which returns only the offset: the caller must pick the read or
    // write of the matching width.
    field_type type;
    // One byte is enough because a MAVLink payload has at most 255 bytes.
    uint8_t offset;
    uint8_t count;  // array length; 1 for a single value
    // Extension fields follow the base fields in the order they were defined, not by size, so a
    // u32 may stand behind a u8.
    bool extension;
};

// Both lengths follow from the layout: the end of the last base field and the end of the last
// field. For GPS_RAW_INT these are 29 + 1 = 30 and 50 + 2 = 52.
struct message_info {
    uint32_t id;
    std::string_view name;
    uint8_t base_length;  // without the extension fields (what a MAVLink 1 peer sends)
    uint8_t length;       // with them
    // Derived from the message's name and base fields only, so it is the same with and without
    // extensions. If it differs from the peer's, every frame of this message fails its checksum
    // there.
    uint8_t crc_extra;
    // A view that owns nothing; it stays valid because the layout arrays have static storage.
    std::span<const message_field> fields;
};

namespace message_layout {
using enum field_type;
inline constexpr std::array<message_field, 6> heartbeat = {{
    {"custom_mode", u32, 0, 1, false}, {"type", u8, 4, 1, false}, {"autopilot", u8, 5, 1, false},
    {"base_mode", u8, 6, 1, false}, {"system_status", u8, 7, 1, false},
    {"mavlink_version", u8, 8, 1, false},
}};
// The extensions begin at 31, right behind a single byte, so these u32 fields are unaligned: they
// have to be written bytewise by offset, not through a struct laid over the payload.
inline constexpr std::array<message_field, 16> sys_status = {{
    {"onboard_control_sensors_present", u32, 0, 1, false},
    {"onboard_control_sensors_enabled", u32, 4, 1, false},
    {"onboard_control_sensors_health", u32, 8, 1, false},
    {"load", u16, 12, 1, false}, {"voltage_battery", u16, 14, 1, false},
    {"current_battery", i16, 16, 1, false}, {"drop_rate_comm", u16, 18, 1, false},
    {"errors_comm", u16, 20, 1, false}, {"errors_count1", u16, 22, 1, false},
    {"errors_count2", u16, 24, 1, false}, {"errors_count3", u16, 26, 1, false},
    {"errors_count4", u16, 28, 1, false}, {"battery_remaining", i8, 30, 1, false},
    {"onboard_control_sensors_present_extended", u32, 31, 1, true},
    {"onboard_control_sensors_enabled_extended", u32, 35, 1, true},
    {"onboard_control_sensors_health_extended", u32, 39, 1, true},
}};
inline constexpr std::array<message_field, 16> gps_raw_int = {{
    {"time_usec", u64, 0, 1, false}, {"lat", i32, 8, 1, false}, {"lon", i32, 12, 1, false},
    {"alt", i32, 16, 1, false}, {"eph", u16, 20, 1, false}, {"epv", u16, 22, 1, false},
    {"vel", u16, 24, 1, false}, {"cog", u16, 26, 1, false}, {"fix_type", u8, 28, 1, false},
    {"satellites_visible", u8, 29, 1, false}, {"alt_ellipsoid", i32, 30, 1, true},
    {"h_acc", u32, 34, 1, true}, {"v_acc", u32, 38, 1, true}, {"vel_acc", u32, 42, 1, true},
    {"hdg_acc", u32, 46, 1, true}, {"yaw", u16, 50, 1, true},
}};
inline constexpr std::array<message_field, 9> global_position_int = {{
    {"time_boot_ms", u32, 0, 1, false}, {"lat", i32, 4, 1, false}, {"lon", i32, 8, 1, false},
    {"alt", i32, 12, 1, false}, {"relative_alt", i32, 16, 1, false}, {"vx", i16, 20, 1, false},
    {"vy", i16, 22, 1, false}, {"vz", i16, 24, 1, false}, {"hdg", u16, 26, 1, false},
}};
inline constexpr std::array<message_field, 6> vfr_hud = {{
    {"airspeed", f32, 0, 1, false}, {"groundspeed", f32, 4, 1, false}, {"alt", f32, 8, 1, false},
    {"climb", f32, 12, 1, false}, {"heading", i16, 16, 1, false}, {"throttle", u16, 18, 1, false},
}};
// Same offsets as COMMAND_LONG up to target_component, but bytes 16 to 23 hold x and y as i32
// where the other message has param5 and param6 as f32. The same bytes read under the wrong
// message give a meaningless number.
inline constexpr std::array<message_field, 13> command_int = {{
    {"param1", f32, 0, 1, false}, {"param2", f32, 4, 1, false}, {"param3", f32, 8, 1, false},
    {"param4", f32, 12, 1, false}, {"x", i32, 16, 1, false}, {"y", i32, 20, 1, false},
    {"z", f32, 24, 1, false}, {"command", u16, 28, 1, false}, {"target_system", u8, 30, 1, false},
    {"target_component", u8, 31, 1, false}, {"frame", u8, 32, 1, false},
    {"current", u8, 33, 1, false}, {"autocontinue", u8, 34, 1, false},
}};
inline constexpr std::array<message_field, 11> command_long = {{
    {"param1", f32, 0, 1, false}, {"param2", f32, 4, 1, false}, {"param3", f32, 8, 1, false},
    {"param4", f32, 12, 1, false}, {"param5", f32, 16, 1, false}, {"param6", f32, 20, 1, false},
    {"param7", f32, 24, 1, false}, {"command", u16, 28, 1, false},
    {"target_system", u8, 30, 1, false}, {"target_component", u8, 31, 1, false},
    {"confirmation", u8, 32, 1, false},
}};
// Only command and result belong to the base, 3 bytes; the remaining fields bring it to 10.
inline constexpr std::array<message_field, 6> command_ack = {{
    {"command", u16, 0, 1, false}, {"result", u8, 2, 1, false}, {"progress", u8, 3, 1, true},
    {"result_param2", i32, 4, 1, true}, {"target_system", u8, 8, 1, true},
    {"target_component", u8, 9, 1, true},
}};
// time_usec is the widest field and still stands last, at 52, because it is an extension: 52 + 8
// gives the full length of 60.
inline constexpr std::array<message_field, 11> home_position = {{
    {"latitude", i32, 0, 1, false}, {"longitude", i32, 4, 1, false}, {"altitude", i32, 8, 1, false},
    {"x", f32, 12, 1, false}, {"y", f32, 16, 1, false}, {"z", f32, 20, 1, false},
    {"q", f32, 24, 4, false}, {"approach_x", f32, 40, 1, false}, {"approach_y", f32, 44, 1, false},
    {"approach_z", f32, 48, 1, false}, {"time_usec", u64, 52, 1, true},
}};
// The text fills bytes 1 to 50, and a text of exactly 50 characters has no terminating zero.
inline constexpr std::array<message_field, 4> statustext = {{
    {"severity", u8, 0, 1, false}, {"text", chars, 1, 50, false}, {"id", u16, 51, 1, true},
    {"chunk_seq", u8, 53, 1, true},
}};
// A param_id of exactly 16 characters fills its field with no terminating zero. This holds for
// PARAM_VALUE and PARAM_SET too.
inline constexpr std::array<message_field, 4> param_request_read = {{
    {"param_index", i16, 0, 1, false}, {"target_system", u8, 2, 1, false},
    {"target_component", u8, 3, 1, false}, {"param_id", chars, 4, 16, false},
}};
inline constexpr std::array<message_field, 2> param_request_list = {{
    {"target_system", u8, 0, 1, false}, {"target_component", u8, 1, 1, false},
}};
inline constexpr std::array<message_field, 5> param_value = {{
    {"param_value", f32, 0, 1, false}, {"param_count", u16, 4, 1, false}, {"param_index", u16, 6, 1, false},
    {"param_id", chars, 8, 16, false}, {"param_type", u8, 24, 1, false},
}};
// param_id is at 6 here, at 8 in PARAM_VALUE and at 4 in PARAM_REQUEST_READ, so an offset must be
// looked up under its own message.
inline constexpr std::array<message_field, 5> param_set = {{
    {"param_value", f32, 0, 1, false}, {"target_system", u8, 4, 1, false},
    {"target_component", u8, 5, 1, false}, {"param_id", chars, 6, 16, false}, {"param_type", u8, 22, 1, false},
}};
inline constexpr std::array<message_field, 3> mission_request_list = {{
    {"target_system", u8, 0, 1, false}, {"target_component", u8, 1, 1, false}, {"mission_type", u8, 2, 1, true},
}};
// The base ends after 4 bytes; mission_type at 4 and opaque_id at 5 extend it to 9.
inline constexpr std::array<message_field, 5> mission_count = {{
    {"count", u16, 0, 1, false}, {"target_system", u8, 2, 1, false}, {"target_component", u8, 3, 1, false},
    {"mission_type", u8, 4, 1, true}, {"opaque_id", u32, 5, 1, true},
}};
inline constexpr std::array<message_field, 3> mission_clear_all = {{
    {"target_system", u8, 0, 1, false}, {"target_component", u8, 1, 1, false}, {"mission_type", u8, 2, 1, true},
}};
// type carries the result of the request, while mission_type says which kind of mission it was
// about.
inline constexpr std::array<message_field, 5> mission_ack = {{
    {"target_system", u8, 0, 1, false}, {"target_component", u8, 1, 1, false}, {"type", u8, 2, 1, false},
    {"mission_type", u8, 3, 1, true}, {"opaque_id", u32, 4, 1, true},
}};
inline constexpr std::array<message_field, 5> request_data_stream = {{
    {"req_message_rate", u16, 0, 1, false}, {"target_system", u8, 2, 1, false},
    {"target_component", u8, 3, 1, false}, {"req_stream_id", u8, 4, 1, false}, {"start_stop", u8, 5, 1, false},
}};
// Arrays are ordered by the size of one element, not of the whole array, so the 8-byte u8 arrays
// come after the u16 fields. uid2 runs from 60 to the full length of 78.
inline constexpr std::array<message_field, 12> autopilot_version = {{
    {"capabilities", u64, 0, 1, false}, {"uid", u64, 8, 1, false}, {"flight_sw_version", u32, 16, 1, false},
    {"middleware_sw_version", u32, 20, 1, false}, {"os_sw_version", u32, 24, 1, false},
    {"board_version", u32, 28, 1, false}, {"vendor_id", u16, 32, 1, false}, {"product_id", u16, 34, 1, false},
    {"flight_custom_version", u8, 36, 8, false}, {"middleware_custom_version", u8, 44, 8, false},
    {"os_custom_version", u8, 52, 8, false}, {"uid2", u8, 60, 18, true},
}};
inline constexpr std::array<message_field, 5> protocol_version = {{
    {"version", u16, 0, 1, false}, {"min_version", u16, 2, 1, false}, {"max_version", u16, 4, 1, false},
    {"spec_version_hash", u8, 6, 8, false}, {"library_version_hash", u8, 14, 8, false},
}};
// mode_name takes the last 35 bytes, 11 + 35 = 46.
inline constexpr std::array<message_field, 6> available_modes = {{
    {"custom_mode", u32, 0, 1, false}, {"properties", u32, 4, 1, false}, {"number_modes", u8, 8, 1, false},
    {"mode_index", u8, 9, 1, false}, {"standard_mode", u8, 10, 1, false}, {"mode_name", chars, 11, 35, false},
}};
inline constexpr std::array<message_field, 3> current_mode = {{
    {"custom_mode", u32, 0, 1, false}, {"intended_custom_mode", u32, 4, 1, false},
    {"standard_mode", u8, 8, 1, false},
}};
}  // namespace message_layout

// A number from a received frame can be cast to this type without being one of the enumerators, so
// a switch over it needs a default.
enum class message_id : uint32_t {
    heartbeat = 0,
    sys_status = 1,
    param_request_read = 20,
    param_request_list = 21,
    param_value = 22,
    param_set = 23,
    gps_raw_int = 24,
    global_position_int = 33,
    mission_request_list = 43,
    mission_count = 44,
    mission_clear_all = 45,
    mission_ack = 47,
    request_data_stream = 66,
    vfr_hud = 74,
    command_int = 75,
    command_long = 76,
    command_ack = 77,
    autopilot_version = 148,
    home_position = 242,
    statustext = 253,
    protocol_version = 300,
    available_modes = 435,
    current_mode = 436,
};

// The array size must be raised with each new row. Too small a size does not compile, but too
// large a one leaves empty rows at the end whose id is 0, the number of HEARTBEAT.
inline constexpr std::array<message_info, 23> message_table = {{
    {0, "HEARTBEAT", 9, 9, 50, message_layout::heartbeat},
    {1, "SYS_STATUS", 31, 43, 124, message_layout::sys_status},
    {20, "PARAM_REQUEST_READ", 20, 20, 214, message_layout::param_request_read},
    {21, "PARAM_REQUEST_LIST", 2, 2, 159, message_layout::param_request_list},
    {22, "PARAM_VALUE", 25, 25, 220, message_layout::param_value},
    {23, "PARAM_SET", 23, 23, 168, message_layout::param_set},
    {24, "GPS_RAW_INT", 30, 52, 24, message_layout::gps_raw_int},
    {33, "GLOBAL_POSITION_INT", 28, 28, 104, message_layout::global_position_int},
    {43, "MISSION_REQUEST_LIST", 2, 3, 132, message_layout::mission_request_list},
    {44, "MISSION_COUNT", 4, 9, 221, message_layout::mission_count},
    {45, "MISSION_CLEAR_ALL", 2, 3, 232, message_layout::mission_clear_all},
    {47, "MISSION_ACK", 3, 8, 153, message_layout::mission_ack},
    {66, "REQUEST_DATA_STREAM", 6, 6, 148, message_layout::request_data_stream},
    {74, "VFR_HUD", 20, 20, 20, message_layout::vfr_hud},
    {75, "COMMAND_INT", 35, 35, 158, message_layout::command_int},
    {76, "COMMAND_LONG", 33, 33, 152, message_layout::command_long},
    {77, "COMMAND_ACK", 3, 10, 143, message_layout::command_ack},
    {148, "AUTOPILOT_VERSION", 60, 78, 178, message_layout::autopilot_version},
    {242, "HOME_POSITION", 52, 60, 104, message_layout::home_position},
    {253, "STATUSTEXT", 51, 54, 83, message_layout::statustext},
    {300, "PROTOCOL_VERSION", 22, 22, 217, message_layout::protocol_version},
    {435, "AVAILABLE_MODES", 46, 46, 134, message_layout::available_modes},
    {436, "CURRENT_MODE", 9, 9, 193, message_layout::current_mode},
}};

// The table entry of an id, or nullptr for an id this link does not know.
constexpr const message_info* find_message(uint32_t id) {
    // A linear search in which the first match wins, so the rows need not be sorted but each id
    // must appear once.
    for (const message_info& m : message_table)
        if (m.id == id) return &m;
    return nullptr;
}

// The id must have a row, since the pointer is followed unchecked. Use find_message for a number
// that came from outside.
constexpr const message_info& message(message_id id) { return *find_message(static_cast<uint32_t>(id)); }

// Not constexpr: reaching it while a field offset is computed stops the compilation.
uint8_t no_such_field();

// Offset of a field, looked up by name when the encoder is compiled; a wrong name does
// not compile.
consteval uint8_t field_offset(message_id id, std::string_view name) {
    // Names count only within their message: target_system is at 30 in COMMAND_LONG and at 0 in
    // MISSION_ACK.
    for (const message_field& f : message(id).fields)
        if (f.name == name) return f.offset;
    return no_such_field();
}
