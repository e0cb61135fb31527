// PROTOCOL_VERSION and AUTOPILOT_VERSION, with the capabilities the link really has.
#include "mavlink/versions.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string_view>

#include "mavlink/framing.h"

// MAV_PROTOCOL_CAPABILITY bits: parameters as floats, COMMAND_INT, MAVLink 2, and the
// parameter encoding (every value is a REAL32, so a cast and the bytes agree; stations
// that read the encoding want one of the two named).
static constexpr uint64_t capability_param_float = 2;
static constexpr uint64_t capability_command_int = 8;
static constexpr uint64_t capability_mavlink2 = 8192;
static constexpr uint64_t capability_param_encode_c_cast = 131072;
static constexpr uint64_t capabilities =
    capability_param_float | capability_command_int | capability_mavlink2 | capability_param_encode_c_cast;
static constexpr uint8_t firmware_version_type_official = 255;

// "pilot 0.22 20140720_1717": the numbers after the first space, up to three of them.
static void read_version(mavlink_state& m, std::string_view text) {
    size_t at = text.find(' ');
    std::array<unsigned, 3> part{};
    const char* p = at == std::string_view::npos ? text.data() + text.size() : text.data() + at + 1;
    const char* end = text.data() + text.size();
    for (unsigned& n : part) {
        auto [next, error] = std::from_chars(p, end, n);
        if (error != std::errc() || n > 255) {
            n = 0;
            break;
        }
        p = next;
        if (p == end || *p != '.') break;
        p++;
    }
    m.flight_sw_version = part[0] << 24 | part[1] << 16 | part[2] << 8 | firmware_version_type_official;
    m.version_value = static_cast<float>(part[0]) + static_cast<float>(part[1]) / 100.0f;
}

// "00:26:7e:11:22:33\n": six hex bytes, the first one highest.
static uint64_t read_uid(os_api& os) {
    int fd = os.open_file(mavlink_uid_path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) return 0;
    char text[32] = "";
    ssize_t n = os.read_fd(fd, text, sizeof text - 1);
    os.close_fd(fd);
    uint64_t uid = 0;
    const char* p = text;
    const char* end = text + (n > 0 ? n : 0);
    for (int i = 0; i < 6; i++) {
        unsigned byte = 0;
        auto [next, error] = std::from_chars(p, end, byte, 16);
        if (error != std::errc() || next - p != 2) return 0;
        uid = uid << 8 | byte;
        if (i == 5) break;
        if (next == end || *next != ':') return 0;
        p = next + 1;
    }
    return uid;
}

void versions_start(mavlink_state& m, os_api& os, const char* version_text) {
    read_version(m, version_text);
    m.uid = read_uid(os);
}

void send_protocol_version(mavlink_state& m, const link_port& port, const sockaddr_in& to) {
    std::array<uint8_t, 22> p{};
    using enum message_id;
    put_u16(p, field_offset(protocol_version, "version"), 200);
    put_u16(p, field_offset(protocol_version, "min_version"), 100);
    put_u16(p, field_offset(protocol_version, "max_version"), 200);
    link_send(m, port, protocol_version, p, to);
}

void send_autopilot_version(mavlink_state& m, const link_port& port, const sockaddr_in& to) {
    std::array<uint8_t, 78> p{};
    using enum message_id;
    put_u64(p, field_offset(autopilot_version, "capabilities"), capabilities);
    put_u64(p, field_offset(autopilot_version, "uid"), m.uid);
    put_u32(p, field_offset(autopilot_version, "flight_sw_version"), m.flight_sw_version);
    link_send(m, port, autopilot_version, p, to);
}
