// Storing the flight firmware's control answers and holding the client's control
// connection.
#include "control/control_relay.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

#include "base/fdset.h"
#include "base/os.h"
#include "control/config_text.h"
#include "control/control_request.h"
#include "log/log.h"
#include "log/log_flood.h"

static constexpr int answer_read_bytes = 2048;
static constexpr int client_read_bytes = 1024;

// Appends a read to a store; returns false (and empties the store) when the answer
// would not leave room for the rest of the store's form.
static bool append_answer(control_state& control, log_state& log, char* store, int capacity, int& count,
                          const char* bytes, int n, const char* overflow_record) {
    if (count + n >= capacity) {
        log_format(log, "%s", overflow_record);
        control_request_end(control, true);
        count = 0;
        return false;
    }
    std::memcpy(store + count, bytes, static_cast<size_t>(n));
    count += n;
    return true;
}

static void store_config_text(control_state& control, log_state& log, const char* bytes, int n) {
    if (!append_answer(control, log, control.stored_config_text.data(), config_text_capacity,
                       control.config_text_count, bytes, n, "D_DD,CVB,overflow"))
        return;
    if (bytes[n - 1] != '\0') return;  // more is to come
    log_format(log, "D_DD,EOF,%d,%d", static_cast<int>(control_mode::config_text), control.config_text_count);
    if (static_cast<unsigned>(control.config_text_count - 1) > static_cast<unsigned>(config_text_capacity - 2))
        control.config_text_count = 0;
    control_request_end(control, true);
    normalise_config_text(control);
}

static void store_custom_list(control_state& control, log_state& log, const char* bytes, int n) {
    if (!append_answer(control, log, control.stored_custom_list.data(), custom_list_capacity,
                       control.custom_list_count, bytes, n, "D_DD,CCB,overflow"))
        return;
    if (bytes[n - 1] != '\0') return;
    log_format(log, "D_DD,EOF,%d,%d", static_cast<int>(control_mode::custom_list), control.custom_list_count);
    control_request_end(control, true);
}

void read_control_answer(control_state& control, os_api& os, fd_watch& fds, log_state& log) {
    socket_record& connection = control.firmware_control_connection;
    char bytes[answer_read_bytes];
    ssize_t n = os.read_fd(connection.fd, bytes, sizeof bytes);
    if (n <= 0) {
        // An answer cut by a reset or an early end is never served: what was stored of
        // it goes, and the handshake counts the request as a failed attempt.
        log_format(log, "D_DD,read,%d,\"%s\",%d", static_cast<int>(n), strerror(errno),
                   static_cast<int>(control.control_request));
        if (control_request_waiting(control)) {
            discard_control_answer(control, control.control_request);
            control_request_end(control, false);
        }
        connection.fd = fd_close(os, fds, connection.fd);
        return;
    }
    int count = static_cast<int>(n);
    log_format(log, "D_DD,read,%d", count);
    if (control.control_request == control_mode::config_text) {
        store_config_text(control, log, bytes, count);
    } else if (control.control_request == control_mode::custom_list) {
        store_custom_list(control, log, bytes, count);
    }
    // Bytes with no request open (a late answer) are dropped.
}

// One client control connection is held at a time. A newer one replaces the one held,
// which is closed: left open it would stay readable and unread, and the loop would
// no longer wait.
void accept_client_control(control_state& control, int listener_fd, os_api& os, fd_watch& fds, log_state& log) {
    sockaddr_in peer{};
    int fd = os.accept_in(listener_fd, &peer);
    if (fd <= 0) return;
    if (os.set_nonblocking(fd, 1) != 0) {
        log_flood(log, flood_kind::control_connection, "D_ID,error,%d,\"%s\"", 1, strerror(errno));
        os.close_fd(fd);
        return;
    }
    socket_record& client = control.client_control_connection;
    if (client.fd > 0) client.fd = fd_close(os, fds, client.fd);
    client.fd = fd_register(fds, fd);
    log_flood(log, flood_kind::control_connection, "D_FD,conn,%d", fd);
}

void drain_client_control(control_state& control, os_api& os, fd_watch& fds, log_state& log) {
    socket_record& client = control.client_control_connection;
    char bytes[client_read_bytes];
    ssize_t n = os.read_fd(client.fd, bytes, sizeof bytes);
    const char* error_text = n < 0 ? strerror(errno) : "";
    log_flood(log, flood_kind::control_read, "D_FD,disc,%d,%d,\"%s\"", client.fd, static_cast<int>(n), error_text);
    if (n <= 0) client.fd = fd_close(os, fds, client.fd);
}
