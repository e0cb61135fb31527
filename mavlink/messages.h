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

enum class field_type : uint8_t { u8, i8, u16, i16, u32, i32, u64, f32, chars };

struct message_field {
    std::string_view name;
    field_type type;
    uint8_t offset;
    uint8_t count;  // array length; 1 for a single value
    bool extension;
};

struct message_info {
    uint32_t id;
    std::string_view name;
    uint8_t base_length;  // without the extension fields (what a MAVLink 1 peer sends)
    uint8_t length;       // with them
    uint8_t crc_extra;
    std::span<const message_field> fields;
};

namespace message_layout {
using enum field_type;
inline constexpr std::array<message_field, 6> heartbeat = {{
    {"custom_mode", u32, 0, 1, false}, {"type", u8, 4, 1, false}, {"autopilot", u8, 5, 1, false},
    {"base_mode", u8, 6, 1, false}, {"system_status", u8, 7, 1, false},
    {"mavlink_version", u8, 8, 1, false},
}};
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
inline constexpr std::array<message_field, 6> command_ack = {{
    {"command", u16, 0, 1, false}, {"result", u8, 2, 1, false}, {"progress", u8, 3, 1, true},
    {"result_param2", i32, 4, 1, true}, {"target_system", u8, 8, 1, true},
    {"target_component", u8, 9, 1, true},
}};
inline constexpr std::array<message_field, 11> home_position = {{
    {"latitude", i32, 0, 1, false}, {"longitude", i32, 4, 1, false}, {"altitude", i32, 8, 1, false},
    {"x", f32, 12, 1, false}, {"y", f32, 16, 1, false}, {"z", f32, 20, 1, false},
    {"q", f32, 24, 4, false}, {"approach_x", f32, 40, 1, false}, {"approach_y", f32, 44, 1, false},
    {"approach_z", f32, 48, 1, false}, {"time_usec", u64, 52, 1, true},
}};
inline constexpr std::array<message_field, 4> statustext = {{
    {"severity", u8, 0, 1, false}, {"text", chars, 1, 50, false}, {"id", u16, 51, 1, true},
    {"chunk_seq", u8, 53, 1, true},
}};
}  // namespace message_layout

enum class message_id : uint32_t {
    heartbeat = 0,
    sys_status = 1,
    gps_raw_int = 24,
    global_position_int = 33,
    vfr_hud = 74,
    command_int = 75,
    command_long = 76,
    command_ack = 77,
    home_position = 242,
    statustext = 253,
};

inline constexpr std::array<message_info, 10> message_table = {{
    {0, "HEARTBEAT", 9, 9, 50, message_layout::heartbeat},
    {1, "SYS_STATUS", 31, 43, 124, message_layout::sys_status},
    {24, "GPS_RAW_INT", 30, 52, 24, message_layout::gps_raw_int},
    {33, "GLOBAL_POSITION_INT", 28, 28, 104, message_layout::global_position_int},
    {74, "VFR_HUD", 20, 20, 20, message_layout::vfr_hud},
    {75, "COMMAND_INT", 35, 35, 158, message_layout::command_int},
    {76, "COMMAND_LONG", 33, 33, 152, message_layout::command_long},
    {77, "COMMAND_ACK", 3, 10, 143, message_layout::command_ack},
    {242, "HOME_POSITION", 52, 60, 104, message_layout::home_position},
    {253, "STATUSTEXT", 51, 54, 83, message_layout::statustext},
}};

// The table entry of an id, or nullptr for an id this link does not know.
constexpr const message_info* find_message(uint32_t id) {
    for (const message_info& m : message_table)
        if (m.id == id) return &m;
    return nullptr;
}

constexpr const message_info& message(message_id id) { return *find_message(static_cast<uint32_t>(id)); }

// Not constexpr: reaching it while a field offset is computed stops the compilation.
uint8_t no_such_field();

// Offset of a field, looked up by name when the encoder is compiled; a wrong name does
// not compile.
consteval uint8_t field_offset(message_id id, std::string_view name) {
    for (const message_field& f : message(id).fields)
        if (f.name == name) return f.offset;
    return no_such_field();
}
