// Interest management: which ready connections observe which spawned objects on the server.
//
// A server has one observer policy (NetworkServer::SetObserverPolicy). Without one every ready connection
// observes every object, as it always did. With one, the policy answers for remote connections; whatever it
// says, a connection always observes its own player object, and the host's own client (the local connection)
// observes everything, as it shares the server's objects. An identity's `observerFilter` still applies on
// top. When an object enters a connection's view the connection gets its spawn (with its current state);
// when it leaves, the connection gets its destroy message; in between nothing about it is sent there.
//
// Two built-in policies place a connection where its player object is (a connection without a player sees
// nothing but what the rules above give it) and compare positions on the ground plane (x, z):
//  - DistanceInterest: an object is seen within `viewRange` units of the player (a per-object range may
//    replace it); observer sets are rebuilt at most every `rebuildInterval` seconds, for every pair.
//  - GridInterest: a spatial hash of `cellSize` units; an object is seen from every cell within
//    ceil(viewRange / cellSize) cells of its own (a square of cells around it). At most every
//    `rebuildInterval` seconds, only the objects and players that changed cells since the last rebuild have
//    their observers recomputed, however far they moved.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/engine/MathTypes.h"

namespace net {

class NetworkIdentity;
class NetworkConnectionToClient;

class ObserverPolicy {
  public:
    virtual ~ObserverPolicy() = default;
    // Whether a remote, ready connection observes the object now (asked when the object is spawned, when
    // the connection becomes ready and by NetworkServer::RebuildObservers).
    virtual bool Observes(NetworkIdentity& identity, NetworkConnectionToClient& conn) = 0;
    // Runs at the server's end of every frame, before dirty state goes out; changes observer sets through
    // NetworkServer::SetObserving.
    virtual void Update(double now) = 0;
    // The object left the server / the connection ended: forget what is kept about it.
    virtual void OnUnspawned(NetworkIdentity& identity) = 0;
    virtual void OnDisconnected(int connectionId) = 0;
    // "distance" or "grid".
    virtual std::string name() const = 0;
};

// Sets the server's policy by name, as the game bindings and netdemo do: "none" (every ready connection
// observes everything), "distance" (a view of `view` units) or "grid" (cells of `cell` units, 0 for the view;
// a view of `view` units). False, and nothing changed, for another name or a view that is not positive.
bool SetInterestPolicy(std::string_view kind, float view, float cell = 0);
// The name of the server's policy now: "none", "distance" or "grid" (a game's own policy: its name()).
std::string InterestPolicyName();

// The ground-plane position (x, z) of an object, and of a connection's player (false without one).
eng::Vector2 GroundPosition(NetworkIdentity& identity);
bool PlayerGroundPosition(NetworkConnectionToClient& conn, eng::Vector2& out);

class DistanceInterest final : public ObserverPolicy {
  public:
    explicit DistanceInterest(float viewRange, double rebuildInterval = 0.1);
    bool Observes(NetworkIdentity& identity, NetworkConnectionToClient& conn) override;
    void Update(double now) override;
    void OnUnspawned(NetworkIdentity& identity) override;
    void OnDisconnected(int) override {}
    std::string name() const override { return "distance"; }

    // A range of its own for one object (0 or less: the policy's).
    void SetRange(NetworkIdentity& identity, float range);
    float viewRange() const { return viewRange_; }

  private:
    float RangeOf(NetworkIdentity& identity) const;
    float viewRange_;
    double rebuildInterval_;
    double nextRebuild_ = 0;
    std::unordered_map<NetworkIdentity*, float> ranges_;
};

class GridInterest final : public ObserverPolicy {
  public:
    GridInterest(float cellSize, float viewRange, double rebuildInterval = 0.1);
    bool Observes(NetworkIdentity& identity, NetworkConnectionToClient& conn) override;
    void Update(double now) override;
    void OnUnspawned(NetworkIdentity& identity) override;
    void OnDisconnected(int connectionId) override;
    std::string name() const override { return "grid"; }

    float cellSize() const { return cellSize_; }
    float viewRange() const { return viewRange_; }
    // Cells reached in each direction: ceil(viewRange / cellSize).
    int reach() const { return reach_; }
    // Objects and players whose observers the last rebuild recomputed (tests and benchmarks).
    size_t lastRebuildObjects() const { return lastObjects_; }
    size_t lastRebuildPlayers() const { return lastPlayers_; }

  private:
    struct Cell {
        int32_t x = 0, z = 0;
        bool operator==(const Cell&) const = default;
    };
    struct CellHash {
        size_t operator()(const Cell& c) const {
            return std::hash<uint64_t>()((static_cast<uint64_t>(static_cast<uint32_t>(c.x)) << 32) |
                                         static_cast<uint32_t>(c.z));
        }
    };
    Cell CellOf(eng::Vector2 p) const;
    bool Near(Cell a, Cell b) const;
    template <class Set, class F>
    void ForEachNear(const std::unordered_map<Cell, Set, CellHash>& index, Cell c, F&& f) const;

    float cellSize_;
    float viewRange_;
    int reach_;
    double rebuildInterval_;
    double nextRebuild_ = 0;
    size_t lastObjects_ = 0, lastPlayers_ = 0;
    // Where each object and each connection's player was at the last rebuild, and who is in each cell.
    std::unordered_map<NetworkIdentity*, Cell> objectCells_;
    std::unordered_map<Cell, std::unordered_set<NetworkIdentity*>, CellHash> objectsIn_;
    std::unordered_map<int, Cell> playerCells_;
    std::unordered_map<Cell, std::unordered_set<int>, CellHash> playersIn_;
};

}  // namespace net
