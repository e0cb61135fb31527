// Fuzz target: the MAVLink intake of pilot -m. The input is a run of records, each a
// control byte, a length byte and that many bytes. Bit 0 of the control byte makes the
// bytes a message (id byte, then payload) framed and signed with the vehicle's key, so
// the fuzzer reaches the commands as well as the frame scanner; otherwise they arrive as
// a raw datagram. Bits 1-3 pick the sender (bit 3 also gives a signed frame the vehicle's
// own system id, as a frame sent back would have), bits 4-7 the time that passes before
// the next loop step. Every frame the link sends must be one its own scanner accepts,
// and the failsafe may only start from a signed frame of a station.
#include <arpa/inet.h>
#include <cstring>
#include <memory>

#include "mavlink/framing.h"
#include "mavlink/mavlink.h"
#include "programs/program_pilot.h"
#include "programs/state.h"
#include "rc/disconnection.h"
#include "tests/fake/fake_os.h"

static constexpr int mavlink_fd = 9;

static void check_sent(const fake_os& os) {
    for (const auto& d : os.sent) {
        auto bytes = std::span(reinterpret_cast<const uint8_t*>(d.bytes.data()), d.bytes.size());
        received_frame f;
        if (next_frame(bytes, 0, f) != bytes.size()) __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fake_os os;
    auto state = std::make_unique<program_state>();
    program_state& s = *state;
    state_reset(s, os);
    std::array<uint8_t, 32> key;
    for (size_t i = 0; i < key.size(); i++) key[i] = static_cast<uint8_t>(0x40 + i);
    os.files[mavlink_key_path] = std::string(key.begin(), key.end());
    s.log.log_fd = -1;
    s.net.mavlink_socket.fd = mavlink_fd;
    s.frame.mavlink_link = true;
    s.frame.now_ms = 1000;
    mavlink_start(s);

    uint64_t stamp = 1;
    bool signed_sent = false;
    size_t at = 0;
    while (at + 2 <= size) {
        uint8_t control = data[at];
        size_t n = std::min<size_t>(data[at + 1], size - at - 2);
        const uint8_t* body = data + at + 2;
        at += 2 + n;
        std::string datagram(reinterpret_cast<const char*>(body), n);
        if ((control & 1) && n >= 1) {
            const message_info* m = find_message(body[0]);
            if (m == nullptr) m = &message_table[body[0] % message_table.size()];
            std::array<uint8_t, 255> payload{};
            std::memcpy(payload.data(), body + 1, std::min<size_t>(n - 1, m->length));
            std::array<uint8_t, mavlink_frame_max> out{};
            bool own = (control & 8) != 0;  // the vehicle's own system id: a reflected frame
            size_t len = frame_build(out, *m, std::span(payload).first(m->length), 0, true, own ? own_system_id : 255, 190);
            frame_sign(std::span(out).first(len), key, control >> 4, stamp++);
            datagram.assign(reinterpret_cast<const char*>(out.data()), len);
            signed_sent = signed_sent || !own;
        }
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0xC0A80102 + ((control >> 1) & 7));
        from.sin_port = htons(14550);
        os.incoming[mavlink_fd].push_back(datagram);
        os.incoming_from[mavlink_fd].push_back(from);
        bool was_active = disconnection_active(s.rc);
        mavlink_receive(s);
        if (!was_active && disconnection_active(s.rc) && !signed_sent) __builtin_trap();
        s.frame.now_ms += 40u * (control >> 4);
        mavlink_step(s);
        check_sent(os);
        os.sent.clear();
    }
    return 0;
}
