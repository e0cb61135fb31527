// The loop's navdata steps, across navdata, rc and the client.
#include "programs/step_navdata.h"

#include "navdata/navdata.h"
#include "navdata/navdata_format.h"
#include "programs/state.h"
#include "rc/piloting.h"

// The copy goes to the client that asked for it; a copy that cannot be sent stops the
// copies until the client asks again.
static void forward_to_client(program_state& s, std::span<uint8_t> datagram) {
    client_state& client = s.client;
    if (client.navdata_addr.sin_port == 0) return;
    if (client.navdata_full) navdata_full_copy_step(s, datagram);
    if (!navdata_forward(*s.os, s.net.navdata_socket.fd, s.log, datagram, client.navdata_addr,
                         client.navdata_full != 0, client.proxy_flags))
        client_navdata_stop(client);
}

// An emergency shown in the state word starts rc's emergency sequence; nothing else in
// the step reads that sequence.
bool navdata_step(program_state& s) {
    navdata_state& nav = s.navdata;
    std::span<uint8_t> datagram = navdata_read(nav, *s.os, s.net.navdata_socket.fd);
    if (datagram.empty()) return false;
    uint32_t word = read_le32(datagram, navdata_state_offset);
    uint32_t changed = navdata_take_state_word(nav, s.log, s.frame.now_ms, word);
    if ((changed & word & state_emergency) != 0) emergency_seen(s.rc);
    if (changed & state_flying) navdata_flying_step(s);
    navdata_record_state_bits(s.log, changed, word);
    navdata_options_step(s, navdata_options_of(datagram));
    forward_to_client(s, datagram);
    return true;
}

void navdata_request_step(program_state& s) {
    sockaddr_in from{};
    navdata_request request = navdata_read_request(*s.os, s.net.navdata_request_socket.fd, s.log, from);
    if (request == navdata_request::stop) client_navdata_stop(s.client);
    if (request == navdata_request::start) client_navdata_start(s.client, from);
}
