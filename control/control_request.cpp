// The open control request and the connection it is made on.
#include "control/control_request.h"

#include <sys/socket.h>

#include "base/fdset.h"
#include "net/sockets.h"

// Keeps one request at a time in a single mode field, which also selects the store that arriving
// bytes are appended to. Starting a request empties that store, and control_request_end clears the
// mode, raising the cut flag if the answer broke off. That flag outlives the request until
// control_request_fail clears it, so it must be read before that call.
bool control_connection_open(control_state& control, os_api& os, fd_watch& fds, const sockaddr_in& port) {
    socket_record& connection = control.firmware_control_connection;
    connection.fd = create_local_socket(os, fds, SOCK_STREAM, connection.addr);
    if (connection.fd <= 0) return false;
    os.connect_in(connection.fd, &port);
    return true;
}

void control_connection_close(control_state& control, os_api& os, fd_watch& fds) {
    socket_record& connection = control.firmware_control_connection;
    if (connection.fd > 0) connection.fd = fd_close(os, fds, connection.fd);
}

bool control_connected(const control_state& control) { return control.firmware_control_connection.fd > 0; }

// The mode is a character, '4' and not the number 4. Any other mode returns none but leaves a
// request that is already open untouched.
control_mode control_request_start(control_state& control, char mode) {
    if (mode == '4') {
        control.control_request = control_mode::config_text;
    } else if (mode == '6') {
        control.control_request = control_mode::custom_list;
    } else {
        return control_mode::none;
    }
    discard_control_answer(control, control.control_request);
    return control.control_request;
}

bool control_request_waiting(const control_state& control) { return control.control_request != control_mode::none; }

bool control_request_cut(const control_state& control) { return control.control_answer_cut; }

void control_request_fail(control_state& control, os_api& os, fd_watch& fds) {
    // After a cut, the relay has already emptied the store, closed the connection and set the mode
    // to none, so only the flag is left to clear.
    if (control.control_request != control_mode::none) {
        discard_control_answer(control, control.control_request);
        control_connection_close(control, os, fds);
    }
    control.control_request = control_mode::none;
    control.control_answer_cut = false;
}

void control_request_end(control_state& control, bool complete) {
    control.control_request = control_mode::none;
    if (!complete) control.control_answer_cut = true;
}

bool control_answer_pending(const control_state& control, char mode) {
    return (mode == '4' && control.control_request == control_mode::config_text) ||
           (mode == '6' && control.control_request == control_mode::custom_list);
}

// Resetting the count is enough: the old bytes stay, but the next read is copied to offset 0. With
// none, neither store changes.
void discard_control_answer(control_state& control, control_mode request) {
    if (request == control_mode::config_text) control.config_text_count = 0;
    if (request == control_mode::custom_list) control.custom_list_count = 0;
}
