// The networking package as the panel's network view shows it: a JSON snapshot of this process's server and
// client (whichever run) with their connections and the networked objects, read from the package's own
// tables (NetworkServer, NetworkClient).
//
//   {"t":S,"mode":"none|server|client|host","objectCount":N,"interest":null,
//    "connections":[{"id","address","role":"client|local|server","authenticated","ready","player":netId|null,
//                    "observing":N,"owned":N,"rtt":null,"sent":null,"received":null}],
//    "objects":[{"id":netId,"x","y","z","player":bool,"local":bool,"owner":connId|null}]}
//
// `t` is the process's real time in seconds, so the page turns the cumulative traffic counts (`sent`,
// `received`: {"bytes","messages","byType":{type:{"bytes","messages"}}}, or null where no count is kept)
// into rates. The objects a server
// has spawned (else those a client has) are listed by id, at most maxObjects of them; objectCount counts all.
// Positions are world positions; the map is drawn top-down (x across, z up). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Kor::MockApp::Web {

// What crossed one connection so far, each way: bytes and messages, in all and by message type.
struct TrafficCounts {
    uint64_t bytes = 0, messages = 0;
    std::map<std::string, std::pair<uint64_t, uint64_t>> byType;  // type -> bytes, messages
};
struct ConnectionTraffic {
    TrafficCounts sent, received;
};
// The traffic of a connection by its id (a client's connection to its server: its id), or nullopt.
using TrafficSource = std::function<std::optional<ConnectionTraffic>(int connectionId)>;

std::string NetViewJson(size_t maxObjects = 2000, const TrafficSource& traffic = {});

class PanelServer;

// Publishes the snapshot as the server's "net" snapshot a few times a second (real time).
class NetFeed {
  public:
    static constexpr double kInterval = 0.2;
    // Once a frame.
    void Tick(PanelServer& server);
    void SetTraffic(TrafficSource traffic) { traffic_ = std::move(traffic); }

  private:
    double next_ = 0;
    TrafficSource traffic_;
};

}  // namespace Kor::MockApp::Web
