// NetTrace: the multiplayer traffic of the games the mock host runs, as trace records and a stats file.
//
// Once a frame it compares what the networking package has now with what it had: a connection that appeared
// or ended, an object spawned or unspawned on the server or the client side of this process. Records
// ({"seq","frame","dir":"net","event":...}):
//   connect, disconnect   "side" ("server": a connection of this process's server to a client; "client":
//                         this process's connection to a server), "conn" (the server's connection id; 0 for
//                         a client), "serial" (unique in the run), "address", "local" (the host's own client)
//   spawn, unspawn        "side", "net_id", "asset_id", "name" (the object's)
//   traffic               once a second of engine time per open connection: "side", "conn", "serial",
//                         "address", and "sent" / "received", each {"packets","bytes","messages","by_type":
//                         {TYPE:{"reliable":{"bytes","messages"},"unreliable":{...}}}}, counted since the
//                         connection opened (platform/net/Traffic.h)
// WriteStats writes netdemo's stats form for every connection the run had (the package keeps the last 64
// closed ones): {"seconds","connections":[{"id","side","serial","address","sent","received"}]}.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace Kor::MockApp {

class NetTrace {
  public:
    // Compares and records; call once a frame.
    void Tick();
    // False when the file cannot be written.
    static bool WriteStats(const std::string& path, double seconds);

  private:
    struct Known {
        bool open = true;
    };
    std::map<uint64_t, Known> connections_;
    std::set<std::pair<bool, uint32_t>> spawned_;  // (client side, net id)
    double nextTraffic_ = 0;
};

}  // namespace Kor::MockApp
