// NetworkDiscovery: finding servers on the local network over UDP.
//
// A server advertises (AdvertiseServer): it listens on `bindAddress`:`discoveryPort` and answers every
// valid request with a response naming its server id, the URI to connect to and the transport port. A client
// starts discovery (StartDiscovery): it sends a request to `requestAddress`:`discoveryPort` at once and then
// every `discoveryInterval` seconds, and raises `onServerFound` for every response, with the endpoint it came
// from. The request address is a setting: the subnet's broadcast address on a LAN, 127.0.0.1 by default.
// The sockets are polled in Update, so events arrive on the main thread. Malformed datagrams are ignored.
//
// Hostile local users (docs/net.md, Discovery): the server binds its port exclusively (no address reuse), so
// no other socket can take requests meant for it, and a second server on the port is told the port is taken.
// The client takes an answer only from the endpoint it asked (requestAddress:discoveryPort; with a broadcast
// request address, from the discovery port of any address), and the URI it reports is built from the address
// the answer came from and the answer's port, never from the answer's text, so a client connects (and sends
// its token) only to the discovery port's holder at the address it asked. Both sides answer or take at most
// kMaxPerSourcePerSecond datagrams of one source a second; the rest are read and dropped.
//
// Wire form (little-endian): request = magic "KNDQ" (u32 0x51444E4B), u16 version 1;
// response = magic "KNDS" (u32 0x53444E4B), u16 version 1, u64 server id, text URI, u16 port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/Component.h"

namespace net {

struct ServerResponse {
    std::string address;  // the responder's address
    uint16_t endpointPort = 0;
    std::string uri;    // what to give StartClient: "enet://<address>:<port>"
    uint16_t port = 0;  // the transport port
    int64_t serverId = 0;
    std::string advertisedUri;  // the URI text of the answer, as the server wrote it (for display only)
};

class NetworkDiscovery : public eng::Component {
  public:
    NetworkDiscovery();
    ~NetworkDiscovery() override;

    uint16_t discoveryPort = 47777;  // 0 for the server: an ephemeral port, see boundPort()
    std::string bindAddress = "127.0.0.1";
    std::string requestAddress = "127.0.0.1";
    float discoveryInterval = 1.0f;
    // What the server advertises.
    int64_t serverId = 0;  // random when left 0
    std::string advertisedHost = "127.0.0.1";
    uint16_t advertisedPort = 7777;

    std::function<void(const ServerResponse&)> onServerFound;

    static constexpr int kMaxPerSourcePerSecond = 8;

    bool AdvertiseServer();
    bool StartDiscovery();
    // Stops sending requests (the server's advertising goes on).
    void StopDiscovery();
    // Stops answering requests.
    void StopAdvertising();
    bool advertising() const;
    bool discovering() const;
    // The server's bound discovery port.
    uint16_t boundPort() const;

    void Update() override;
    void OnDestroy() override;

  private:
    // Whether one more datagram from `source` is within its share of this second.
    bool WithinRate(const std::string& source, double now);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    double nextRequest_ = 0;
};

}  // namespace net
