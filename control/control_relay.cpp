// Storing the flight firmware's control answers and holding the client's control
// connection.
#include "control/control_relay.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

#include "at/config_handshake.h"
#include "control/config_text.h"
#include "base/fdset.h"
#include "programs/state.h"
#include "log/log.h"

static constexpr int answer_read_bytes = 2048;
static constexpr int client_read_bytes = 1024;
static constexpr int request_config_text = 4;
static constexpr int request_custom_list = 6;

// Appends a read to a store; returns false (and empties the store) when the answer
// would not leave room for the rest of the store's form.
static bool append_answer(program_state& s, char* store, int capacity, int& count, const char* bytes, int n,
                          const char* overflow_record) {
    if (count + n >= capacity) {
        log_format(s.log, "%s", overflow_record);
        control_answer_ended(s.at, true);
        count = 0;
        return false;
    }
    std::memcpy(store + count, bytes, static_cast<size_t>(n));
    count += n;
    return true;
}

static void store_config_text(program_state& s, const char* bytes, int n) {
    control_state& control = s.control;
    if (!append_answer(s, control.stored_config_text.data(), config_text_capacity, control.config_text_count,
                       bytes, n, "D_DD,CVB,overflow"))
        return;
    if (bytes[n - 1] != '\0') return;  // more is to come
    log_format(s.log, "D_DD,EOF,%d,%d", request_config_text, control.config_text_count);
    if (static_cast<unsigned>(control.config_text_count - 1) > static_cast<unsigned>(config_text_capacity - 2))
        control.config_text_count = 0;
    control_answer_ended(s.at, true);
    normalise_config_text(control);
}

static void store_custom_list(program_state& s, const char* bytes, int n) {
    control_state& control = s.control;
    if (!append_answer(s, control.stored_custom_list.data(), custom_list_capacity, control.custom_list_count,
                       bytes, n, "D_DD,CCB,overflow"))
        return;
    if (bytes[n - 1] != '\0') return;
    log_format(s.log, "D_DD,EOF,%d,%d", request_custom_list, control.custom_list_count);
    control_answer_ended(s.at, true);
}

void discard_control_answer(control_state& control, int request) {
    if (request == request_config_text) control.config_text_count = 0;
    if (request == request_custom_list) control.custom_list_count = 0;
}

void read_control_answer(program_state& s) {
    socket_record& connection = s.net.firmware_control_connection;
    char bytes[answer_read_bytes];
    ssize_t n = s.os->read_fd(connection.fd, bytes, sizeof bytes);
    if (n <= 0) {
        // An answer cut by a reset or an early end is never served: what was stored of
        // it goes, and the handshake counts the request as a failed attempt.
        log_format(s.log, "D_DD,read,%d,\"%s\",%d", static_cast<int>(n), strerror(errno), s.at.control_request);
        if (s.at.control_request != 0) {
            discard_control_answer(s.control, s.at.control_request);
            control_answer_ended(s.at, false);
        }
        connection.fd = fd_close(*s.os, s.frame.fds, connection.fd);
        return;
    }
    int count = static_cast<int>(n);
    log_format(s.log, "D_DD,read,%d", count);
    if (s.at.control_request == request_config_text) {
        store_config_text(s, bytes, count);
    } else if (s.at.control_request == request_custom_list) {
        store_custom_list(s, bytes, count);
    }
    // Bytes with no request open (a late answer) are dropped.
}

// One client control connection is held at a time. A newer one replaces the one held,
// which is closed: left open it would stay readable and unread, and the loop would
// no longer wait.
void accept_client_control(program_state& s) {
    sockaddr_in peer{};
    int fd = s.os->accept_in(s.net.control_listener.fd, &peer);
    if (fd <= 0) return;
    if (s.os->set_nonblocking(fd, 1) != 0) {
        log_format(s.log, "D_ID,error,%d,\"%s\"", 1, strerror(errno));
        s.os->close_fd(fd);
        return;
    }
    socket_record& client = s.net.client_control_connection;
    if (client.fd > 0) client.fd = fd_close(*s.os, s.frame.fds, client.fd);
    client.fd = fd_register(s.frame.fds, fd);
    log_format(s.log, "D_FD,conn,%d", fd);
}

void drain_client_control(program_state& s) {
    socket_record& client = s.net.client_control_connection;
    char bytes[client_read_bytes];
    ssize_t n = s.os->read_fd(client.fd, bytes, sizeof bytes);
    const char* error_text = n < 0 ? strerror(errno) : "";
    log_format(s.log, "D_FD,disc,%d,%d,\"%s\"", client.fd, static_cast<int>(n), error_text);
    if (n <= 0) client.fd = fd_close(*s.os, s.frame.fds, client.fd);
}
