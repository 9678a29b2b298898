// The networking package as the panel's network view shows it: a JSON snapshot of this process's server and
// client (whichever run) with their connections and the networked objects, read from the package's own
// tables (NetworkServer, NetworkClient).
//
//   {"t":S,"mode":"none|server|client|host","objectCount":N,"interest":null|{"policy","radius"},
//    "connections":[{"id","address","role":"client|local|server","authenticated","ready","player":netId|null,
//                    "observing":N,"owned":N,"rtt":ms|null,"sent":{..},"received":{..}}],
//    "objects":[{"id":netId,"x","y","z","player":bool,"local":bool,"owner":connId|null}]}
//
// `t` is the process's real time in seconds, so the page turns the cumulative traffic counts (`sent`,
// `received`: {"bytes","messages","byType":{type name:{"bytes","messages"}}}, the package's counters of the
// connection, platform/net/Traffic.h) into rates. The objects a server
// has spawned (else those a client has) are listed by id, at most maxObjects of them; objectCount counts all.
// Positions are world positions; the map is drawn top-down (x across, z up). `interest` is the server's
// interest management (platform/net/InterestManagement.h) when it uses a built-in policy: its name and the
// view radius around each player, which the map draws. Main thread only.
#pragma once

#include <cstddef>
#include <string>

namespace Kor::MockApp::Web {

std::string NetViewJson(size_t maxObjects = 2000);

class PanelServer;

// Publishes the snapshot as the server's "net" snapshot a few times a second (real time).
class NetFeed {
  public:
    static constexpr double kInterval = 0.2;
    // Once a frame.
    void Tick(PanelServer& server);

  private:
    double next_ = 0;
};

}  // namespace Kor::MockApp::Web
