// A harness with the navdata sockets in place, for tests that feed navdata datagrams
// and client requests through the fake and look at what the program did with them.
#pragma once

#include <arpa/inet.h>

#include "navdata/navdata.h"
#include "programs/steps.h"
#include "tests/fake/harness.h"
#include "tests/fake/navdata_builder.h"

inline sockaddr_in ipv4(const char* address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, address, &a.sin_addr);
    a.sin_port = htons(port);
    return a;
}

struct navdata_harness : harness {
    static constexpr int navdata_fd = 7;
    static constexpr int request_fd = 8;
    size_t records_taken = 0;

    navdata_harness() {
        s.net.navdata_socket.fd = navdata_fd;
        s.net.navdata_request_socket.fd = request_fd;
        s.frame.now_ms = 5000;
    }

    // One datagram arrives on the navdata socket, for the loop to serve.
    void arrive(const std::string& datagram, sockaddr_in from = ipv4("127.0.0.1", 5554)) {
        os.incoming[navdata_fd].push_back(datagram);
        os.incoming_from[navdata_fd].push_back(from);
    }
    // One datagram arrives on the navdata socket and is served.
    void feed(const std::string& datagram, sockaddr_in from = ipv4("127.0.0.1", 5554)) {
        arrive(datagram, from);
        navdata_step(s);
    }

    void request(const std::string& bytes, sockaddr_in from = ipv4("192.168.1.2", 40123)) {
        os.incoming[request_fd].push_back(bytes);
        os.incoming_from[request_fd].push_back(from);
        navdata_request_step(s);
    }

    void forward_to_client(sockaddr_in to = ipv4("192.168.1.2", 40123)) { s.client.navdata_addr = to; }

    // The records written since the last call.
    std::vector<std::string> take_records() {
        auto all = records();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(records_taken, all.size())), all.end());
        records_taken = all.size();
        return fresh;
    }

    std::vector<std::string> sent_on(int fd) const {
        std::vector<std::string> out;
        for (const auto& d : os.sent)
            if (d.fd == fd) out.push_back(d.bytes);
        return out;
    }
};
