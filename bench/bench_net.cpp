// The networking package against bare ENet, on 127.0.0.1:
//  - ping-pong of 32-byte messages with 100 clients: every client sends one message, the server answers
//    each, the round ends when every answer is back; the package (NetworkServer + ClientSession over
//    EnetTransport, polled by the frame loop) against bare ENet hosts doing the same exchange. Reports
//    messages per second of both and the p99 round trip of both. Target: package >= 0.98 x bare ENet.
//  - writing and reading one 32-byte message with a pooled writer: heap allocations per message (target 0).
//  - one server frame at 20 updates a second with N ready clients, each observing N objects whose state
//    changes every update: frame time by N (the largest N under 16 ms is the capacity on this machine).
//  - a room of 1,000 clients over 2 km with the grid policy (100 m cells and view): the server frame (target
//    within 16 ms on one core) and the bytes each client receives a second.
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MedianReporter.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Transform.h"
#include "platform/net/EnetTransport.h"
#include "platform/net/InterestManagement.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"

// Counts heap allocations of the whole program. The replacements stay out of line: inlined into a caller,
// GCC would see memory from operator new handed to free() and warn (-Wmismatched-new-delete).
static std::atomic<uint64_t> g_allocations{0};
[[gnu::noinline]] void* operator new(size_t n) {
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kClients = 100;

// 2 bytes of id + 30 bytes of body = 32 bytes on the wire.
struct Ping32 {
    // The name identifies the message type to the package; the 2-byte id precedes the body on the
    // wire.
    static constexpr std::string_view kTypeName = "bench.Ping32";
    uint32_t client = 0;
    uint64_t sentNs = 0;
    uint64_t a = 0, b = 0;
    uint16_t c = 0;
    // One function serves writing and reading, so the field order is the wire order: 4 + 8 + 8 + 8
    // + 2 = 30 bytes.
    template <class S>
    void Serialize(S& s) {
        s.Value(client);
        s.Value(sentNs);
        s.Value(a);
        s.Value(b);
        s.Value(c);
    }
};

// Steady clock readings are only good for differences. Clients and server share this process, so a
// stamp taken at sending can be subtracted at receipt.
uint64_t NowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// Filled at the end of each ping-pong run and printed by main. Repetitions overwrite the entry, so
// the last one's figure remains.
std::map<std::string, double> g_p99us;

// Takes the sample at index (n - 1) * 0.99 rounded down: for 1000 samples 989.01 becomes 989, the
// 990th smallest. nth_element reorders the caller's vector; an empty one gives 0.
double P99(std::vector<double>& v) {
    if (v.empty()) return 0;
    size_t i = static_cast<size_t>(static_cast<double>(v.size() - 1) * 0.99);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v.end());
    return v[i];
}

// Port 0 lets the system choose a free port, so the server's real port has to be asked for after
// it listens.
net::EnetSettings Loopback() {
    net::EnetSettings s;
    s.port = 0;
    return s;
}

void BM_PingPong32_Package(benchmark::State& state) {
    eng::Engine::Reset();
    // As many peer slots as the bare server has: ENet walks every slot of a host at each service and flush.
    net::EnetSettings serverSettings = Loopback();
    serverSettings.maxConnections = kClients + 8;
    net::EnetTransport serverTransport(serverSettings);
    net::NetworkServer::Listen(&serverTransport);
    net::NetworkServer::RegisterHandler<Ping32>(
        [](net::NetworkConnectionToClient& c, Ping32& m) { c.Send(m); });
    struct Client {
        net::EnetTransport transport{Loopback()};
        net::ClientSession session;
    };
    std::vector<std::unique_ptr<Client>> clients;
    int answers = 0;
    std::vector<double> rtt;
    rtt.reserve(1 << 20);
    for (int i = 0; i < kClients; ++i) {
        auto c = std::make_unique<Client>();
        c->session.RegisterHandler<Ping32>([&](Ping32& m) {
            ++answers;
            rtt.push_back(static_cast<double>(NowNs() - m.sentNs) / 1000.0);
        });
        c->session.Connect(&c->transport, "127.0.0.1", serverTransport.ServerPort());
        clients.push_back(std::move(c));
    }
    for (int i = 0; i < 100000 && net::NetworkServer::connections().size() < kClients; ++i)
        eng::Engine::Step(0);
    for (int i = 0; i < 1000; ++i) eng::Engine::Step(0);
    auto datagrams = [&] {
        uint64_t sent = serverTransport.ServerWireCounts().datagramsSent;
        for (auto& c : clients) sent += c->transport.ClientWireCounts().datagramsSent;
        return sent;
    };
    const uint64_t datagramsBefore = datagrams();
    uint64_t passes = 0;  // frames (package) or service passes over every host (bare)
    for (auto _ : state) {
        answers = 0;
        for (int i = 0; i < kClients; ++i)
            clients[static_cast<size_t>(i)]->session.Send(Ping32{static_cast<uint32_t>(i), NowNs(), 1, 2, 3});
        for (int guard = 0; answers < kClients && guard < 1000000; ++guard, ++passes) eng::Engine::Step(0);
    }
    state.counters["msgs/s"] = benchmark::Counter(2.0 * kClients * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
    state.counters["dgrams/round"] =
        static_cast<double>(datagrams() - datagramsBefore) / static_cast<double>(state.iterations());
    state.counters["passes/round"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
    g_p99us["package"] = P99(rtt);
    for (auto& c : clients) c->session.Disconnect();
    net::NetworkServer::Shutdown();
    eng::Engine::Reset();
}

void BM_PingPong32_BareEnet(benchmark::State& state) {
    ENetAddress addr{};
    enet_address_set_host_ip(&addr, "127.0.0.1");
    addr.port = 0;
    ENetHost* server = enet_host_create(&addr, kClients + 8, 2, 0, 0);
    ENetAddress bound{};
    enet_socket_get_address(server->socket, &bound);
    addr.port = bound.port;
    std::vector<ENetHost*> hosts;
    std::vector<ENetPeer*> peers;
    for (int i = 0; i < kClients; ++i) {
        ENetHost* h = enet_host_create(nullptr, 1, 2, 0, 0);
        peers.push_back(enet_host_connect(h, &addr, 2, 0));
        hosts.push_back(h);
    }
    int answers = 0, connected = 0;
    std::vector<double> rtt;
    rtt.reserve(1 << 20);
    auto serviceAll = [&] {
        ENetEvent ev;
        while (enet_host_service(server, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                ENetPacket* p =
                    enet_packet_create(ev.packet->data, ev.packet->dataLength, ENET_PACKET_FLAG_RELIABLE);
                enet_peer_send(ev.peer, 0, p);
                enet_packet_destroy(ev.packet);
            }
        }
        enet_host_flush(server);
        for (ENetHost* h : hosts) {
            while (enet_host_service(h, &ev, 0) > 0) {
                if (ev.type == ENET_EVENT_TYPE_CONNECT) ++connected;
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    uint64_t sent;
                    std::memcpy(&sent, ev.packet->data + 6, 8);
                    rtt.push_back(static_cast<double>(NowNs() - sent) / 1000.0);
                    ++answers;
                    enet_packet_destroy(ev.packet);
                }
            }
            enet_host_flush(h);
        }
    };
    for (int i = 0; i < 100000 && connected < kClients; ++i) serviceAll();
    auto datagrams = [&] {
        uint64_t sent = server->totalSentPackets;
        for (ENetHost* h : hosts) sent += h->totalSentPackets;
        return sent;
    };
    const uint64_t datagramsBefore = datagrams();
    uint64_t passes = 0;  // frames (package) or service passes over every host (bare)
    for (auto _ : state) {
        answers = 0;
        for (size_t i = 0; i < peers.size(); ++i) {
            uint8_t msg[32] = {0};
            uint64_t now = NowNs();
            std::memcpy(msg + 6, &now, 8);
            enet_peer_send(peers[i], 0, enet_packet_create(msg, sizeof msg, ENET_PACKET_FLAG_RELIABLE));
        }
        for (int guard = 0; answers < kClients && guard < 1000000; ++guard, ++passes) serviceAll();
    }
    state.counters["msgs/s"] = benchmark::Counter(2.0 * kClients * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
    state.counters["dgrams/round"] =
        static_cast<double>(datagrams() - datagramsBefore) / static_cast<double>(state.iterations());
    state.counters["passes/round"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
    g_p99us["bare"] = P99(rtt);
    for (ENetHost* h : hosts) enet_host_destroy(h);
    enet_host_destroy(server);
}

void BM_WriteRead32(benchmark::State& state) {
    { auto warm = net::NetworkWriterPool::Get(); }
    // Read after the warm-up has put a writer in the pool, so creating that first writer is not
    // charged to the messages.
    uint64_t before = g_allocations.load();
    uint64_t sum = 0;
    for (auto _ : state) {
        auto w = net::NetworkWriterPool::Get();
        net::Messages::Write(*w, Ping32{7, 123456789, 1, 2, 3});
        // The reader looks at the writer's own bytes, so w has to stay alive until the body has
        // been read.
        net::NetworkReader r(w->ToSpan());
        // Steps over the 2-byte message id, since ReadBody expects the reader to stand at the
        // first field.
        r.ReadUInt16();
        Ping32 m = net::Messages::ReadBody<Ping32>(r);
        sum += m.client;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["allocs/msg"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
}

// Bare ENet clients of the server frame benchmarks: they connect, say ready, then only drain what arrives
// (outside the timed frame), counting its bytes.
struct BareClients {
    BareClients(int n, uint16_t port) {
        ENetAddress addr{};
        enet_address_set_host_ip(&addr, "127.0.0.1");
        addr.port = port;
        for (int i = 0; i < n; ++i) {
            ENetHost* h = enet_host_create(nullptr, 1, 2, 0, 0);
            enet_host_connect(h, &addr, 2, 0);
            hosts.push_back(h);
        }
    }
    ~BareClients() {
        for (ENetHost* h : hosts) enet_host_destroy(h);
    }
    BareClients(const BareClients&) = delete;
    BareClients& operator=(const BareClients&) = delete;
    void Drain(bool sendReady) {
        ENetEvent ev;
        for (ENetHost* h : hosts)
            while (enet_host_service(h, &ev, 0) > 0) {
                if (ev.type == ENET_EVENT_TYPE_CONNECT && sendReady) {
                    net::NetworkWriter m, w;
                    net::Messages::Write(m, net::ReadyMessage{});
                    w.WriteVarUInt32(static_cast<uint32_t>(m.Position()));  // a packet of one message
                    w.WriteBytes(m.ToSpan());
                    enet_peer_send(
                        ev.peer, 0,
                        enet_packet_create(w.ToSpan().data(), w.Position(), ENET_PACKET_FLAG_RELIABLE));
                }
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    received += ev.packet->dataLength;
                    enet_packet_destroy(ev.packet);
                }
            }
        for (ENetHost* h : hosts) enet_host_flush(h);
    }
    std::vector<ENetHost*> hosts;
    uint64_t received = 0;
};

// A component whose state changes at every update.
class Mover : public net::NetworkBehaviour {
  public:
    Mover() {
        // An interval of 0 means no waiting between syncs, so each server update can carry the new
        // position.
        syncInterval = 0;
        RegisterSyncVar(pos);
    }
    net::SyncVar<eng::Vector3> pos;
};

void BM_ServerFrame20Hz(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    eng::Engine::Reset();
    net::EnetSettings settings = Loopback();
    net::EnetTransport serverTransport(settings);
    net::NetworkServer::Listen(&serverTransport);
    BareClients clients(n, serverTransport.ServerPort());
    auto drain = [&](bool sendReady) { clients.Drain(sendReady); };
    std::vector<Mover*> movers;
    for (int i = 0; i < n; ++i) {
        auto* go = eng::GameObject::Create("Mover");
        go->AddComponent<net::NetworkIdentity>()->assetId = 1;
        movers.push_back(go->AddComponent<Mover>());
        net::NetworkServer::Spawn(go);
    }
    auto ready = [] {
        size_t r = 0;
        for (auto& [id, c] : net::NetworkServer::connections()) r += c->isReady() ? 1 : 0;
        return r;
    };
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (ready() < static_cast<size_t>(n) && Clock::now() < deadline) {
        eng::Engine::Step(0);
        drain(true);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Paced at 20 updates a second of real time; only the server's frame is timed, the clients drain in the
    // rest of each 50 ms.
    float x = 0;
    const net::EnetWireCounts before = serverTransport.ServerWireCounts();
    uint64_t timedDatagrams = 0;
    for (auto _ : state) {
        auto frameStart = Clock::now();
        x += 1;
        for (Mover* m : movers) m->pos = eng::Vector3{x, 0, 0};
        const uint64_t sentBefore = serverTransport.ServerWireCounts().datagramsSent;
        eng::Engine::Step(0.05);
        state.PauseTiming();
        timedDatagrams += serverTransport.ServerWireCounts().datagramsSent - sentBefore;
        do {
            drain(false);
            eng::Engine::Step(0);  // acknowledgements reach the server between updates too
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        } while (Clock::now() - frameStart < std::chrono::milliseconds(50));
        state.ResumeTiming();
    }
    state.counters["clients"] = static_cast<double>(ready());
    // What went out for each client each frame, ENet's headers and acknowledgements included: in the timed
    // frame, and over the whole 50 ms (resent commands and answers to acknowledgements included).
    const net::EnetWireCounts after = serverTransport.ServerWireCounts();
    const double perClientFrame = static_cast<double>(n) * static_cast<double>(state.iterations());
    state.counters["dgrams/client/frame"] = static_cast<double>(timedDatagrams) / perClientFrame;
    state.counters["dgrams/client/50ms"] =
        static_cast<double>(after.datagramsSent - before.datagramsSent) / perClientFrame;
    state.counters["bytes/client/frame"] =
        static_cast<double>(after.bytesSent - before.bytesSent) / perClientFrame;
    state.counters["resent"] = static_cast<double>(after.resent);
    net::NetworkServer::Shutdown();
    eng::Engine::Reset();
}

// A room: 1,000 bare clients whose players are spread over a 2 km square, 1,000 server objects, every one of
// them (players included) moving and changing state at every update, 20 updates a second, the grid policy
// with 100 m cells and a 100 m view. Times the server's frame and counts what the clients receive.
void BM_RoomGrid1000(benchmark::State& state) {
    constexpr int kRoomClients = 1000, kObjects = 1000;
    constexpr float kSide = 2000, kSpeed = 5;  // metres, metres a second
    eng::Engine::Reset();
    net::EnetSettings settings = Loopback();
    settings.maxConnections = kRoomClients + 8;
    net::EnetTransport serverTransport(settings);
    net::NetworkServer::Listen(&serverTransport);
    net::NetworkServer::SetObserverPolicy(std::make_shared<net::GridInterest>(100.0f, 100.0f, 0.1));
    BareClients clients(kRoomClients, serverTransport.ServerPort());
    auto drain = [&](bool sendReady) { clients.Drain(sendReady); };
    uint32_t seed = 12345;
    auto random = [&seed] {  // a small LCG: the same room every run
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    struct Walker {
        Mover* mover;
        eng::Vector3 velocity;
    };
    std::vector<Walker> walkers;
    auto make = [&](net::NetworkConnectionToClient* owner) {
        auto* go = eng::GameObject::Create("Walker");
        go->AddComponent<net::NetworkIdentity>()->assetId = 1;
        auto* mover = go->AddComponent<Mover>();
        go->transform()->setPosition({random() * kSide, 0, random() * kSide});
        const float angle = random() * 6.2831853f;
        walkers.push_back({mover, {std::cos(angle) * kSpeed, 0, std::sin(angle) * kSpeed}});
        if (owner)
            net::NetworkServer::AddPlayerForConnection(*owner, go);
        else
            net::NetworkServer::Spawn(go);
    };
    for (int i = 0; i < kObjects; ++i) make(nullptr);
    auto deadline = Clock::now() + std::chrono::seconds(60);
    std::set<int> withPlayer;
    auto ready = [&] {
        for (auto& [id, c] : net::NetworkServer::connections())
            if (c->isReady() && !withPlayer.count(id)) {
                withPlayer.insert(id);
                make(c.get());
            }
        return withPlayer.size();
    };
    while (ready() < static_cast<size_t>(kRoomClients) && Clock::now() < deadline) {
        eng::Engine::Step(0);
        drain(true);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (int i = 0; i < 40; ++i) {  // the initial spawns go out before timing
        eng::Engine::Step(0.05);
        drain(false);
    }
    clients.received = 0;
    auto move = [&] {
        for (Walker& w : walkers) {
            eng::Transform* t = w.mover->transform();
            eng::Vector3 p = t->position() + w.velocity * 0.05f;
            if (p.x < 0 || p.x > kSide) w.velocity.x = -w.velocity.x;
            if (p.z < 0 || p.z > kSide) w.velocity.z = -w.velocity.z;
            t->setPosition(p);
            w.mover->pos = p;
        }
    };
    for (auto _ : state) {
        auto frameStart = Clock::now();
        move();
        eng::Engine::Step(0.05);
        state.PauseTiming();
        do {
            drain(false);
            eng::Engine::Step(0);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        } while (Clock::now() - frameStart < std::chrono::milliseconds(50));
        state.ResumeTiming();
    }
    const double seconds = 0.05 * static_cast<double>(state.iterations());
    state.counters["clients"] = static_cast<double>(withPlayer.size());
    state.counters["bytes/client/s"] = static_cast<double>(clients.received) / kRoomClients / seconds;
    size_t observed = 0;
    for (auto& [id, c] : net::NetworkServer::connections()) observed += c->observing().size();
    state.counters["observed/client"] = static_cast<double>(observed) / kRoomClients;
    net::NetworkServer::Shutdown();
    net::NetworkServer::SetObserverPolicy(nullptr);
    eng::Engine::Reset();
}

BENCHMARK(BM_PingPong32_Package)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_PingPong32_BareEnet)->UseRealTime()->MinTime(1.0)->Repetitions(5);
BENCHMARK(BM_WriteRead32);
BENCHMARK(BM_ServerFrame20Hz)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Arg(150)
    ->Arg(200)
    ->Arg(250)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);
BENCHMARK(BM_RoomGrid1000)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

int main(int argc, char** argv) {
    eng::Log::ClearSinks();
    eng::Log::AddSink(std::make_shared<eng::NullSink>());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchratio::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto t = reporter.times();
    std::printf("\nfigures (same run):\n");
    if (t.count("BM_PingPong32_Package") && t.count("BM_PingPong32_BareEnet")) {
        double pkg = 2.0 * kClients * 1e9 / t["BM_PingPong32_Package"];
        double bare = 2.0 * kClients * 1e9 / t["BM_PingPong32_BareEnet"];
        std::printf(
            "  ping-pong 32 B, %d clients: package %.0f msg/s, bare ENet %.0f msg/s, ratio %.3f   (target >= "
            "0.98)\n",
            kClients, pkg, bare, pkg / bare);
        std::printf("  p99 round trip: package %.1f us, bare ENet %.1f us\n", g_p99us["package"],
                    g_p99us["bare"]);
    }
    benchmark::Shutdown();
    return 0;
}
