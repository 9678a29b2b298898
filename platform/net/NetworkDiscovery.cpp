/*
 * Answers discovery requests on one UDP socket and sends requests and collects answers on another,
 * each held in an optional that is filled only while that role is running. Starting a role
 * prepares a local socket and stores it once it works; Update then does all the traffic with
 * non-blocking calls, serving requests first, then sending a due request, then reading answers.
 * Both directions pass through the same datagram structs, the same receive buffer and the same
 * per-source counter. Nothing moves unless Update is called, and onServerFound runs inside it.
 */
#include "platform/net/NetworkDiscovery.h"

#include <asio.hpp>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/engine/Time.h"
#include "platform/net/NetworkWriter.h"
#include "platform/net/PeerWarnings.h"
#include "platform/net/Streams.h"

namespace net {

namespace {
constexpr uint32_t kRequestMagic = 0x51444E4B;
// Differs from the request magic so that a request read as a response fails Ours(), and the other
// way round.
constexpr uint32_t kResponseMagic = 0x53444E4B;
constexpr uint16_t kVersion = 1;

// The datagrams, each one form for every stream. A datagram whose magic or version differs is not ours.
struct DiscoveryRequest {
    uint32_t magic = kRequestMagic;
    uint16_t version = kVersion;
    bool Ours() const { return magic == kRequestMagic && version == kVersion; }
    template <class S>
    void Serialize(S& s) {
        s.Value(magic);
        s.Value(version);
    }
};

struct DiscoveryResponse {
    uint32_t magic = kResponseMagic;
    uint16_t version = kVersion;
    int64_t serverId = 0;
    std::string uri;
    uint16_t port = 0;
    bool Ours() const { return magic == kResponseMagic && version == kVersion; }
    template <class S>
    void Serialize(S& s) {
        s.Value(magic);
        s.Value(version);
        s.Value(serverId);
        s.Value(uri);
        s.Value(port);
    }
};

// Takes the datagram by value because Serialize is not const: the same function also fills the
// fields when reading, so its order of calls is the wire order for both directions.
template <class Datagram>
std::vector<uint8_t> WriteDatagram(Datagram datagram) {
    NetworkWriter w;
    WriteStream s{w};
    datagram.Serialize(s);
    return w.ToVector();
}

// The datagram in the bytes, or nothing when they are short, malformed or not ours.
template <class Datagram>
std::optional<Datagram> ReadDatagram(std::span<const uint8_t> bytes) {
    // Starts with the valid default magic and version, but Serialize overwrites both from the
    // bytes, so the Ours() check below judges what was received.
    Datagram datagram;
    NetworkReader r(bytes);
    ReadStream s{r};
    try {
        datagram.Serialize(s);
    } catch (const ReadError&) {
        return std::nullopt;
    }
    if (!datagram.Ours()) return std::nullopt;
    return datagram;
}
}  // namespace

struct NetworkDiscovery::Impl {
    // Declared before the sockets so that it is destroyed after them, since they are built on it.
    // It is never run: the sockets are used through direct calls only.
    asio::io_context io;
    std::optional<asio::ip::udp::socket> server;
    std::optional<asio::ip::udp::socket> client;
    uint8_t buffer[1500];
    // Datagrams taken per source endpoint in the current second (forgotten each second).
    std::unordered_map<std::string, int> perSource;
    // Start of the current counting window. With -1 the first call at any time from 0 on gives a
    // difference of at least 1 and opens a fresh window.
    double second = -1;
    PeerWarnings warnings;
};

// Counts in fixed windows that open with the first datagram arriving a second or more after the
// last opening. A new source starts at 0, so its datagrams 1 to 8 pass and the ninth returns false
// until the map is cleared. Clearing also drops sources that have gone quiet.
bool NetworkDiscovery::WithinRate(const std::string& source, double now) {
    if (now - impl_->second >= 1.0) {
        impl_->second = now;
        impl_->perSource.clear();
    }
    return ++impl_->perSource[source] <= kMaxPerSourcePerSecond;
}

namespace {
bool IsBroadcast(const asio::ip::address& a) {
    return a.is_v4() && (a.to_v4().to_uint() & 0xFF) == 0xFF;
}
}  // namespace

NetworkDiscovery::NetworkDiscovery() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
NetworkDiscovery::~NetworkDiscovery() = default;

bool NetworkDiscovery::advertising() const {
    return impl_->server.has_value();
}
bool NetworkDiscovery::discovering() const {
    return impl_->client.has_value();
}
// Returns 0 both when not advertising and when the endpoint cannot be read. It matters when
// discoveryPort is 0, as the system then picks the port.
uint16_t NetworkDiscovery::boundPort() const {
    asio::error_code ec;
    if (!impl_->server) return 0;
    auto ep = impl_->server->local_endpoint(ec);
    return ec ? 0 : ep.port();
}

bool NetworkDiscovery::AdvertiseServer() {
    if (impl_->server) return true;
    if (serverId == 0) {
        std::random_device rd;
        // Joins two 32-bit draws into one 64-bit id. The cast to 64 bits must come before the
        // shift, or the high half would be lost. The id stays in the field, so advertising again
        // later keeps it.
        serverId = static_cast<int64_t>((static_cast<uint64_t>(rd()) << 32) | rd());
    }
    asio::error_code ec;
    auto address = asio::ip::make_address(bindAddress, ec);
    if (ec) {
        eng::Log::Error("NetworkDiscovery: bad bind address " + bindAddress);
        return false;
    }
    // Kept local until every step has succeeded: an early return closes it and leaves
    // advertising() false.
    asio::ip::udp::socket socket(impl_->io);
    socket.open(address.is_v6() ? asio::ip::udp::v6() : asio::ip::udp::v4(), ec);
    // No address reuse: the port is this server's alone (another socket bound to it would get the requests).
    if (!ec) socket.bind({address, discoveryPort}, ec);
    if (ec == asio::error::address_in_use) {
        eng::Log::Error("NetworkDiscovery: cannot listen on " + bindAddress + ":" +
                        std::to_string(discoveryPort) +
                        ": the port is taken (another server or program holds it)");
        return false;
    }
    if (!ec) socket.non_blocking(true, ec);
    if (ec) {
        eng::Log::Error("NetworkDiscovery: cannot listen on " + bindAddress + ":" +
                        std::to_string(discoveryPort) + ": " + ec.message());
        return false;
    }
    impl_->server.emplace(std::move(socket));
    return true;
}

bool NetworkDiscovery::StartDiscovery() {
    StopDiscovery();
    asio::error_code ec;
    asio::ip::udp::socket socket(impl_->io);
    socket.open(asio::ip::udp::v4(), ec);
    // Without this option the system refuses to send to a broadcast address.
    if (!ec) socket.set_option(asio::socket_base::broadcast(true), ec);
    if (!ec) socket.non_blocking(true, ec);
    if (ec) {
        eng::Log::Error("NetworkDiscovery: cannot open a socket: " + ec.message());
        return false;
    }
    impl_->client.emplace(std::move(socket));
    nextRequest_ = 0;  // the first request goes out at the next Update
    return true;
}

void NetworkDiscovery::StopDiscovery() {
    asio::error_code ec;
    if (impl_->client) impl_->client->close(ec);
    impl_->client.reset();
}

void NetworkDiscovery::StopAdvertising() {
    asio::error_code ec;
    if (impl_->server) impl_->server->close(ec);
    impl_->server.reset();
}

void NetworkDiscovery::OnDestroy() {
    StopDiscovery();
    StopAdvertising();
}

void NetworkDiscovery::Update() {
    asio::error_code ec;
    auto& buf = impl_->buffer;
    // At most this many datagrams per socket and frame, so a flood cannot hold the frame; a source over its
    // share is read and dropped, so that it cannot crowd out the others.
    constexpr int kMaxPerFrame = 256;
    const double now = eng::Time::realtimeSinceStartup();
    if (impl_->server) {
        for (int i = 0; i < kMaxPerFrame; ++i) {
            asio::ip::udp::endpoint from;
            size_t n = impl_->server->receive_from(asio::buffer(buf), from, 0, ec);
            // An empty queue is reported as an error too (would block), so this is the normal way
            // out of the loop.
            if (ec) break;
            if (!WithinRate(from.address().to_string() + ":" + std::to_string(from.port()), now)) continue;
            if (!ReadDatagram<DiscoveryRequest>({buf, n})) continue;
            DiscoveryResponse answer;
            answer.serverId = serverId;
            answer.uri = "enet://" + advertisedHost + ":" + std::to_string(advertisedPort);
            answer.port = advertisedPort;
            impl_->server->send_to(asio::buffer(WriteDatagram(answer)), from, 0, ec);
        }
    }
    if (!impl_->client) return;
    if (now >= nextRequest_) {
        // Set before the address is parsed, so a bad address is logged once per interval and not
        // every frame. An interval of 0 or less counts as 1 second.
        nextRequest_ = now + (discoveryInterval > 0 ? discoveryInterval : 1.0);
        auto address = asio::ip::make_address(requestAddress, ec);
        if (ec) {
            eng::Log::Error("NetworkDiscovery: bad request address " + requestAddress);
        } else {
            impl_->client->send_to(asio::buffer(WriteDatagram(DiscoveryRequest{})), {address, discoveryPort},
                                   0, ec);
        }
    }
    // Has its own error code because ec is overwritten by each receive below, while this result is
    // needed for every answer.
    asio::error_code addressError;
    const auto asked = asio::ip::make_address(requestAddress, addressError);
    // The client is tested again on each pass because onServerFound may call StopDiscovery, which
    // empties the optional.
    for (int i = 0; i < kMaxPerFrame && impl_->client; ++i) {
        asio::ip::udp::endpoint from;
        size_t n = impl_->client->receive_from(asio::buffer(buf), from, 0, ec);
        if (ec) break;
        const std::string source = from.address().to_string() + ":" + std::to_string(from.port());
        // Only the holder of the discovery port at the address asked may answer.
        if (addressError || from.port() != discoveryPort ||
            (!IsBroadcast(asked) && from.address() != asked)) {
            impl_->warnings.Warn("answer from elsewhere", "NetworkDiscovery: an answer from " + source +
                                                              ", which was not asked, ignored");
            continue;
        }
        // Comes after the source check, so answers from elsewhere use up no share and add no
        // entries to the map.
        if (!WithinRate(source, now)) continue;
        const auto answer = ReadDatagram<DiscoveryResponse>({buf, n});
        if (!answer) continue;
        ServerResponse response;
        response.serverId = answer->serverId;
        response.advertisedUri = answer->uri;
        response.port = answer->port;
        response.address = from.address().to_string();
        response.endpointPort = from.port();
        // An IPv6 address contains colons itself, so brackets set it apart from the port, as in
        // [::1]:7777.
        const std::string host = from.address().is_v6() ? "[" + response.address + "]" : response.address;
        response.uri = "enet://" + host + ":" + std::to_string(response.port);
        if (onServerFound) onServerFound(response);
    }
}

}  // namespace net
