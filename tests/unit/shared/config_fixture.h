// A program state for the configuration channel's tests: the loop's sockets on fixed
// fake descriptors, navdata flowing, the link watchdog checking, and helpers to run
// handshake passes, feed the client's datagrams and look into the queue.
#pragma once

#include <arpa/inet.h>

#include <string>
#include <utility>
#include <vector>

#include "at/config_handshake.h"
#include "at/config_queue.h"
#include "base/fdset.h"
#include "client/client_filter.h"
#include "control/control_relay.h"
#include "control/control_request.h"
#include "programs/steps.h"
#include "tests/fake/harness.h"

struct config_harness : harness {
    static constexpr int tty = 4;
    static constexpr int at_fd = 6;
    static constexpr int listener_fd = 9;
    size_t records_taken = 0;

    config_harness() {
        os.next_fd = 20;
        s.frame.tty_fd = tty;
        s.frame.fw2 = 1;
        s.frame.now_ms = 10000;
        s.navdata.navdata_count = 1;
        s.net.at_socket.fd = at_fd;
        s.net.control_listener.fd = listener_fd;
        s.net.firmware_control_port.sin_family = AF_INET;
        s.net.firmware_control_port.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        s.net.firmware_control_port.sin_port = htons(5559);
    }

    void advance(uint32_t ms) {
        s.frame.now_ms += ms;
        os.advance_ms(ms);
    }
    void set_ack(bool on) {
        if (on) {
            s.navdata.vehicle_state |= command_ack_bit;
        } else {
            s.navdata.vehicle_state &= ~command_ack_bit;
        }
    }

    std::string take_commands() {
        std::string out(s.at.command_buffer.data(), static_cast<size_t>(s.at.command_length));
        s.at.command_length = 0;
        return out;
    }
    // One handshake step, 100 ms after the previous one; the commands it composed.
    std::string pass() {
        advance(100);
        config_step(s);
        return take_commands();
    }
    handshake_step state() const { return s.at.handshake_state; }

    std::vector<std::pair<std::string, std::string>> queued() const {
        std::vector<std::pair<std::string, std::string>> out;
        const config_queue& q = s.at.queue;
        for (int i = q.head; i != q.tail; i = (i + 1) % config_queue_slots)
            out.emplace_back(q.slots[i].key.data(), q.slots[i].value.data());
        return out;
    }

    // The client's AT datagram arrives and is served.
    // A second after the one before on the log's clock, so that none of the records a
    // flood's kind shares is held back (log/log_flood.h); within a datagram they are.
    void client(const std::string& datagram) {
        os.advance_ms(1001);
        os.incoming[at_fd].push_back(datagram);
        client_commands_step(s);
    }

    // The program's own control connection: the firmware's bytes arrive and are read.
    void answer(const std::string& bytes) {
        os.incoming[s.control.firmware_control_connection.fd].push_back(bytes);
        read_control_answer(s.control, *s.os, s.frame.fds, s.log);
    }

    std::vector<std::string> take_records() {
        auto all = records();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(records_taken, all.size())), all.end());
        records_taken = all.size();
        return fresh;
    }

    std::string config_text() const {
        return std::string(s.control.stored_config_text.data(), static_cast<size_t>(s.control.config_text_count));
    }
    void set_config_text(const std::string& text) {  // stored form: the NUL is added
        std::copy(text.begin(), text.end(), s.control.stored_config_text.begin());
        s.control.stored_config_text[text.size()] = '\0';
        s.control.config_text_count = static_cast<int>(text.size()) + 1;
    }
};

// The command text without the sequence numbers: "AT*CONFIG=12,..." reads "CONFIG,...".
inline std::string unnumbered(const std::string& commands) {
    std::string out;
    size_t i = 0;
    while (i < commands.size()) {
        size_t cr = commands.find('\r', i);
        std::string c = commands.substr(i, cr == std::string::npos ? std::string::npos : cr - i);
        i = cr == std::string::npos ? commands.size() : cr + 1;
        if (c.rfind("AT*", 0) == 0) c = c.substr(3);
        size_t eq = c.find('=');
        if (eq != std::string::npos) {
            size_t comma = c.find(',', eq);
            c = c.substr(0, eq) + (comma == std::string::npos ? "" : c.substr(comma));
        }
        if (!out.empty()) out += ' ';
        out += c;
    }
    return out;
}
