// The firewall in tether: no MAVLink, so UDP 14551 is blocked like any port and has no rule.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "net/endpoints.h"
#include "net/firewall.h"
#include "tests/fake/harness.h"

namespace {

std::string rule(const char* protocol, int client_port, int target_port) {
    return std::string("shell iptables -t nat -A PREROUTING -p ") + protocol + " ! -s 127.0.0.1 --dport " +
           std::to_string(client_port) + " -j DNAT --to :" + std::to_string(target_port);
}

TEST(FirewallTether, MavlinkPortBlocking) {
    harness h;
    h.os.shell_outputs["netstat -ln"] = "udp 14551\ntcp 14551\n";
    block_listening_ports(*h.s.os, h.s.log);
    EXPECT_EQ(h.records(), (std::vector<std::string>{"BLCK,0,udp:14551", "BLCK,0,tcp:14551"}));
}

TEST(FirewallTether, RedirectionRulesInOrder) {
    harness h;
    build_firmware_endpoints(h.s.net);
    h.s.net.at_socket.addr.sin_port = htons(40001);
    h.s.net.navdata_request_socket.addr.sin_port = htons(40002);
    // The MAVLink socket gets a port of its own too, so a rule made for it would show up as an
    // extra call.
    h.s.net.mavlink_socket.addr.sin_port = htons(40003);
    h.s.net.control_listener.addr.sin_port = htons(40004);
    EXPECT_EQ(install_redirection(*h.s.os, h.s.log, h.s.net, h.s.frame.wired_mode), 0);
    // Comparing the whole call list fixes the order and rejects additional commands.
    EXPECT_EQ(h.os.calls, (std::vector<std::string>{
        rule("udp", 5556, 40001), rule("udp", 5554, 40002), rule("tcp", 5559, 40004),
    }));
}

}  // namespace
