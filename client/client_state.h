// The client's part of the state record: what the client command filter remembers about
// the client, the state-word bits the client is shown, and where its navdata copies go.
#pragma once

#include <cstdint>
#include <netinet/in.h>

struct client_state {
    uint32_t last_at_ms;  // now_ms of the client's last datagram; 0 while it is absent
    uint32_t ref_bits;    // low 16 bits of the client's last REF argument
    // The flags word (bits 5, 6 and 30; 6 and 30 in tether), shown to the client in
    // place of the firmware's bits.
    uint32_t proxy_flags;

    // Forwarding of the navdata copies.
    sockaddr_in navdata_addr;  // port 0: no forwarding
    bool navdata_full;         // false: the client gets the header only
};

// The client asked for navdata at this address, or asked to stop it, or sending to it
// failed (until the client asks again).
inline void client_navdata_start(client_state& client, const sockaddr_in& from) { client.navdata_addr = from; }
inline void client_navdata_stop(client_state& client) { client.navdata_addr.sin_port = 0; }
