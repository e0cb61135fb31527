// Local socket creation and the program's fixed set of sockets.
#include "net/sockets.h"

#include <cerrno>
#include <sys/socket.h>

#include "base/fdset.h"
#include "net/net_state.h"

// The address is cleared on every call: a record that held a socket before (the
// control connection is made again after each close) must not ask for its old
// port, which a closed TCP connection can keep busy for minutes.
int create_local_socket(os_api& os, fd_watch& fds, int type, sockaddr_in& bound) {
    bound = sockaddr_in{};
    bound.sin_family = AF_INET;
    int fd = os.socket_open(AF_INET, type, 0);
    if (fd < 0) return -1;
    if (os.set_nonblocking(fd, 1) != 0 || os.bind_in(fd, &bound) != 0 || os.local_name(fd, &bound) != 0) {
        int err = errno;
        os.close_fd(fd);
        errno = err;
        return -1;
    }
    return fd_register(fds, fd);
}

bool open_socket_record(os_api& os, fd_watch& fds, int type, socket_record& record) {
    record.fd = create_local_socket(os, fds, type, record.addr);
    return record.fd >= 0;
}

// Start-up ends with this number, so it must never read as success.
static int failure_number() { return errno != 0 ? errno : EIO; }

int create_program_sockets(os_api& os, fd_watch& fds, net_state& net) {
    if (!open_socket_record(os, fds, SOCK_DGRAM, net.navdata_socket)) return failure_number();
    if (!open_socket_record(os, fds, SOCK_DGRAM, net.at_socket)) return failure_number();
    if (!open_socket_record(os, fds, SOCK_DGRAM, net.navdata_request_socket)) return failure_number();
    if (mavlink_port_open && !open_socket_record(os, fds, SOCK_DGRAM, net.mavlink_socket)) return failure_number();
    if (!open_socket_record(os, fds, SOCK_STREAM, net.control_listener)) return failure_number();
    os.listen_fd(net.control_listener.fd, 1);  // a failure shows when nobody can connect
    return 0;
}
