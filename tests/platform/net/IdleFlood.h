// Idle ENet peers for flood tests of the server: they complete the handshake and answer the protocol, and
// never send a message.
#pragma once

#include <enet/enet.h>

#include <cstdint>
#include <vector>

namespace nettest {

// Idle ENet peers from `sockets` sockets of `perSocket` connections each. They answer the protocol (pings,
// acknowledgements) whenever Service() runs, and never send a message.
struct IdleFlood {
    std::vector<ENetHost*> hosts;
    int connects = 0, disconnects = 0;
    IdleFlood(uint16_t port, int sockets, int perSocket) {
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = port;
        for (int i = 0; i < sockets; ++i) {
            ENetHost* h = enet_host_create(nullptr, static_cast<size_t>(perSocket), 2, 0, 0);
            if (!h) continue;
            hosts.push_back(h);
            for (int p = 0; p < perSocket; ++p) enet_host_connect(h, &address, 2, 0);
        }
    }
    ~IdleFlood() {
        for (ENetHost* h : hosts) enet_host_destroy(h);
    }
    void Service() {
        ENetEvent ev;
        for (ENetHost* h : hosts)
            for (int n = 0; n < 1000 && enet_host_service(h, &ev, 0) > 0; ++n) {
                if (ev.type == ENET_EVENT_TYPE_CONNECT) ++connects;
                if (ev.type == ENET_EVENT_TYPE_DISCONNECT) ++disconnects;
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
            }
    }
};

}  // namespace nettest
