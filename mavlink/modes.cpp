// The mode table's answers: the mode in force, AVAILABLE_MODES and CURRENT_MODE.
#include "mavlink/modes.h"

#include <cstring>

#include "mavlink/framing.h"
#include "rc/disconnection.h"

// MAV_MODE_PROPERTY
static constexpr uint32_t property_not_user_selectable = 2;

// Each custom_mode passed in needs an entry in mode_table, as the search result is followed
// without a check.
static const mode_entry& entry(custom_mode c) { return *mode_by_custom(static_cast<uint32_t>(c)); }

// An active disconnection outranks rc_mode: its landing step reports land, and any other step
// reports the return flight.
const mode_entry& current_mode_of(const rc_state& rc) {
    if (disconnection_active(rc))
        return entry(rc.disc_state == disc_step::landing ? custom_mode::land : custom_mode::return_flight);
    switch (rc.rc_mode) {
    case flight_mode::hover: return entry(custom_mode::hover);
    case flight_mode::fly: return entry(custom_mode::fly);
    case flight_mode::autopilot: return entry(custom_mode::autopilot);
    // Both leave the switch and report land, as would a value that has no case here.
    case flight_mode::land:
    case flight_mode::none: break;
    }
    return entry(custom_mode::land);
}

const mode_entry* mode_by_custom(uint32_t number) {
    for (const mode_entry& e : mode_table)
        if (static_cast<uint32_t>(e.custom) == number) return &e;
    return nullptr;
}

// Entries marked non_standard are passed over, so asking for that value itself gives nullptr
// instead of the first mode that happens to carry it.
const mode_entry* mode_by_standard(uint32_t number) {
    for (const mode_entry& e : mode_table)
        if (e.standard != standard_mode::non_standard && static_cast<uint32_t>(e.standard) == number) return &e;
    return nullptr;
}

static void send_mode(mavlink_state& m, const link_port& port, size_t i, const sockaddr_in& to) {
    const mode_entry& e = mode_table[i];
    std::array<uint8_t, 46> p{};
    using enum message_id;
    put_u32(p, field_offset(available_modes, "custom_mode"), static_cast<uint32_t>(e.custom));
    put_u32(p, field_offset(available_modes, "properties"), e.selectable ? 0 : property_not_user_selectable);
    put_u8(p, field_offset(available_modes, "number_modes"), static_cast<uint8_t>(mode_table.size()));
    // Numbered from 1 on the wire: table entry 0 goes out as mode_index 1.
    put_u8(p, field_offset(available_modes, "mode_index"), static_cast<uint8_t>(i + 1));
    put_u8(p, field_offset(available_modes, "standard_mode"), static_cast<uint8_t>(e.standard));
    // Copied without the terminating zero; the zeroed array supplies it for shorter names. A name
    // may have at most 35 characters, the room left from offset 11 to 46.
    std::memcpy(&p[field_offset(available_modes, "mode_name")], e.name, std::strlen(e.name));
    link_send(m, port, available_modes, p, to);
}

// Index 0 asks for every mode, one message each; 1 up to the table's size asks for a single one.
bool send_available_modes(mavlink_state& m, const link_port& port, uint32_t index, const sockaddr_in& to) {
    // Checked first, so that index - 1 below stays inside the table; nothing is sent for a number
    // beyond it.
    if (index > mode_table.size()) return false;
    if (index != 0) {
        send_mode(m, port, index - 1, to);
        return true;
    }
    for (size_t i = 0; i < mode_table.size(); i++) send_mode(m, port, i, to);
    return true;
}

void send_current_mode(mavlink_state& m, const link_port& port, const rc_state& rc, const sockaddr_in& to) {
    const mode_entry& e = current_mode_of(rc);
    std::array<uint8_t, 9> p{};
    using enum message_id;
    put_u32(p, field_offset(current_mode, "custom_mode"), static_cast<uint32_t>(e.custom));
    // Equal to custom_mode, so no pending mode change is ever announced.
    put_u32(p, field_offset(current_mode, "intended_custom_mode"), static_cast<uint32_t>(e.custom));
    put_u8(p, field_offset(current_mode, "standard_mode"), static_cast<uint8_t>(e.standard));
    link_send(m, port, current_mode, p, to);
    // The mode last handed to link_send, which reports no outcome.
    m.sent_custom_mode = static_cast<uint32_t>(e.custom);
}
