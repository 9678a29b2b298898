// CountingTransport: a decorator that counts, per connection and per message type, the bytes and messages
// that the package hands to the transport (sent) and that the transport hands to the package (received).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/net/ForwardingTransport.h"

namespace netdemo {

struct Tally {
    uint64_t bytes = 0, messages = 0;
};
// Traffic in one direction. total.bytes covers whole packets including the length prefixes, while
// byType holds message bytes alone, so the types add up to less than the total. The message counts
// do agree.
struct DirectionStats {
    Tally total;
    // type name -> [reliable, unreliable]
    std::map<std::string, std::array<Tally, 2>> byType;
};
struct ConnectionStats {
    std::string address;
    DirectionStats sent, received;
};

class CountingTransport final : public net::ForwardingTransport {
  public:
    // clientAddress is the label for connection 0 in the counts. Leave it empty on a server, so
    // that addresses come from the inner transport.
    explicit CountingTransport(std::unique_ptr<net::Transport> inner, std::string clientAddress = {});
    // Connection id -> counts; a client's one connection is id 0.
    const std::map<int, ConnectionStats>& stats() const { return stats_; }

    // Received data is counted by the callbacks, sent data on its way out.
    void SetServerCallbacks(net::ServerCallbacks callbacks) override;
    void SetClientCallbacks(net::ClientCallbacks callbacks) override;
    bool ServerSend(int connectionId, int channel, std::span<const uint8_t> data) override;
    bool ClientSend(int channel, std::span<const uint8_t> data) override;

  private:
    ConnectionStats& Conn(int id);
    static void Count(DirectionStats& d, std::span<const uint8_t> packet, int channel);
    std::string clientAddress_;
    std::map<int, ConnectionStats> stats_;
};

}  // namespace netdemo
