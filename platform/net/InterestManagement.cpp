/*
 * Decides which remote connections see which spawned objects, and tells NetworkServer about it
 * through SetInView. Each policy answers in two ways: Observes judges one pair from current
 * positions, while Update runs on a timer and brings existing observer sets up to date. The
 * distance policy compares every object with every remote connection at each rebuild. The grid
 * policy keeps the cells of the last rebuild in two pairs of maps, cell by member and members by
 * cell, which must change together. Its Update first refreshes these maps and only then compares
 * views, so both sides are judged by the same rebuild's cells.
 */
#include "platform/net/InterestManagement.h"

#include <cmath>

#include "platform/engine/Handle.h"
#include "platform/engine/Transform.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"

namespace net {

namespace {

// Whether a rebuild is due; a clock that went back (a new server run) starts the schedule again.
bool Due(double now, double interval, double& next) {
    // Not due only while `next` lies ahead by no more than one interval. With interval 0.1 and
    // next 5.1, a time of 5.05 waits, but a time of 0 runs at once (0.1 is less than 5.1) and sets
    // next to 0.1. Without the second test a restarted clock would wait until it passed the old
    // time.
    if (now < next && now + interval >= next) return false;
    next = now + interval;
    return true;
}

// Returns a shared pointer, so the connection stays alive while the caller works with it, even if
// it leaves the server's map meanwhile. Null when the id is no longer there.
std::shared_ptr<NetworkConnectionToClient> ConnectionById(int id) {
    const auto& all = NetworkServer::connections();
    auto it = all.find(id);
    return it == all.end() ? nullptr : it->second;
}

}  // namespace

bool SetInterestPolicy(std::string_view kind, float view, float cell) {
    if (kind == "none") {
        NetworkServer::SetObserverPolicy(nullptr);
        return true;
    }
    // Written as negated comparisons so that NaN fails too. A cell of 0 passes, as it stands for
    // the view.
    if (!(view > 0) || !std::isfinite(view) || !(cell >= 0) || !std::isfinite(cell)) return false;
    if (kind == "distance") {
        NetworkServer::SetObserverPolicy(std::make_shared<DistanceInterest>(view));
        return true;
    }
    if (kind == "grid") {
        // With cell 0 the cell size equals the view, so the reach is 1 and a player sees a block
        // of 3 by 3 cells. A view of 30 with cells of 10 gives reach 3, a block of 7 by 7.
        NetworkServer::SetObserverPolicy(std::make_shared<GridInterest>(cell > 0 ? cell : view, view));
        return true;
    }
    return false;
}

std::string InterestPolicyName() {
    ObserverPolicy* policy = NetworkServer::observerPolicy();
    return policy ? policy->name() : "none";
}

eng::Vector2 GroundPosition(NetworkIdentity& identity) {
    const eng::Vector3 p = identity.transform()->position();
    // The result's y holds the world z; height is dropped, so objects above one another count as
    // being at the same place.
    return {p.x, p.z};
}

// On false `out` is left as it was, so callers must test the result before using it.
bool PlayerGroundPosition(NetworkConnectionToClient& conn, eng::Vector2& out) {
    NetworkIdentity* player = conn.identity.Get();
    if (!player || !player->alive()) return false;
    out = GroundPosition(*player);
    return true;
}

// ---- DistanceInterest

DistanceInterest::DistanceInterest(float viewRange, double rebuildInterval)
    : viewRange_(viewRange), rebuildInterval_(rebuildInterval) {}

// Only stores the range; observer sets follow at the next rebuild or when Observes is next asked.
// NaN fails the comparison and so also removes the entry.
void DistanceInterest::SetRange(NetworkIdentity& identity, float range) {
    if (range > 0)
        ranges_[&identity] = range;
    else
        ranges_.erase(&identity);
}

float DistanceInterest::RangeOf(NetworkIdentity& identity) const {
    auto it = ranges_.find(&identity);
    return it == ranges_.end() ? viewRange_ : it->second;
}

bool DistanceInterest::Observes(NetworkIdentity& identity, NetworkConnectionToClient& conn) {
    eng::Vector2 player;
    if (!PlayerGroundPosition(conn, player)) return false;
    const eng::Vector2 p = GroundPosition(identity);
    const float dx = p.x - player.x, dz = p.y - player.y, r = RangeOf(identity);
    // Compares squares, which needs no root, and includes the edge: offsets 3 and 4 with range 5
    // give 25 <= 25, seen.
    return dx * dx + dz * dz <= r * r;
}

void DistanceInterest::Update(double now) {
    if (!Due(now, rebuildInterval_, nextRebuild_)) return;
    // Handles and shared pointers are copied first, so the loops below do not walk the server's
    // own maps while SetInView runs.
    std::vector<eng::Handle<NetworkIdentity>> objects;
    for (const auto& [id, h] : NetworkServer::spawned()) objects.push_back(h);
    std::vector<std::shared_ptr<NetworkConnectionToClient>> conns;
    for (const auto& [id, c] : NetworkServer::connections())
        if (!c->isLocal()) conns.push_back(c);
    for (auto& h : objects)
        for (auto& conn : conns) {
            // Resolved again for each connection, because the object may have gone since the
            // previous SetInView; the break then skips only this object's remaining connections.
            NetworkIdentity* identity = h.Get();
            if (!identity) break;
            NetworkServer::SetInView(*identity, *conn, Observes(*identity, *conn));
        }
}

void DistanceInterest::OnUnspawned(NetworkIdentity& identity) {
    // Ranges are keyed by address, so a leftover entry could pass to a later object created at the
    // same address.
    ranges_.erase(&identity);
}

// ---- GridInterest

GridInterest::GridInterest(float cellSize, float viewRange, double rebuildInterval)
    : cellSize_(cellSize > 0 ? cellSize : 1),
      viewRange_(viewRange),
      reach_(std::max(0, static_cast<int>(std::ceil(viewRange / (cellSize > 0 ? cellSize : 1))))),
      rebuildInterval_(rebuildInterval) {}

GridInterest::Cell GridInterest::CellOf(eng::Vector2 p) const {
    auto axis = [&](float v) {
        // Floor rather than a plain cast, which rounds toward zero: with cells of 10, -0.5 belongs
        // to cell -1, while a cast would put it in cell 0 and make that cell twice as wide. NaN
        // fails the first test below and lands in the lowest cell.
        const double c = std::floor(static_cast<double>(v) / cellSize_);
        // Far-off or non-finite positions share the outermost cells rather than overflow.
        if (!(c > -1e9)) return static_cast<int32_t>(-1000000000);
        if (!(c < 1e9)) return static_cast<int32_t>(1000000000);
        return static_cast<int32_t>(c);
    };
    return {axis(p.x), axis(p.y)};
}

// Compares each axis on its own, so diagonal neighbours count, and whole cells, so sight can
// extend past the view range. With cell and view both 10, positions 0 and 19.9 on an axis are in
// cells 0 and 1 and near; 0 and 20 are not.
bool GridInterest::Near(Cell a, Cell b) const {
    return std::abs(static_cast<int64_t>(a.x) - b.x) <= reach_ &&
           std::abs(static_cast<int64_t>(a.z) - b.z) <= reach_;
}

// Looks up (2 * reach_ + 1) squared cells, so a small cell with a large view makes each call
// costly. `f` must not change the index while it is being walked; the callers only collect
// members.
template <class Set, class F>
void GridInterest::ForEachNear(const std::unordered_map<Cell, Set, CellHash>& index, Cell c, F&& f) const {
    for (int64_t dx = -reach_; dx <= reach_; ++dx)
        for (int64_t dz = -reach_; dz <= reach_; ++dz) {
            auto it = index.find(Cell{static_cast<int32_t>(c.x + dx), static_cast<int32_t>(c.z + dz)});
            if (it == index.end()) continue;
            for (const auto& member : it->second) f(member);
        }
}

bool GridInterest::Observes(NetworkIdentity& identity, NetworkConnectionToClient& conn) {
    eng::Vector2 player;
    if (!PlayerGroundPosition(conn, player)) return false;
    // Uses live positions rather than the stored cells, so it also answers for an object or player
    // that no rebuild has placed yet.
    return Near(CellOf(GroundPosition(identity)), CellOf(player));
}

void GridInterest::Update(double now) {
    if (!Due(now, rebuildInterval_, nextRebuild_)) return;
    // Reset only when a rebuild runs, so the counts stay readable between rebuilds.
    lastObjects_ = lastPlayers_ = 0;

    // Players that changed cells (or appeared, or lost their player or readiness).
    std::vector<int> movedPlayers;
    for (const auto& [id, conn] : NetworkServer::connections()) {
        if (conn->isLocal()) continue;
        eng::Vector2 p;
        // A connection that is not ready counts as unplaced, the same as one without a living
        // player.
        const bool placed = conn->isReady() && PlayerGroundPosition(*conn, p);
        auto it = playerCells_.find(id);
        if (placed && it != playerCells_.end() && it->second == CellOf(p)) continue;
        if (!placed && it == playerCells_.end()) continue;
        if (it != playerCells_.end()) {
            // The cell's set is updated while `it` is still valid, as its key comes from
            // it->second. Empty sets are removed so that the index does not grow with every cell
            // ever visited.
            auto& members = playersIn_[it->second];
            members.erase(id);
            if (members.empty()) playersIn_.erase(it->second);
            playerCells_.erase(it);
        }
        if (placed) {
            const Cell c = CellOf(p);
            playerCells_[id] = c;
            playersIn_[c].insert(id);
        }
        // Also reached by a player that just lost its place: it then has no cell, so everything it
        // still observes is put on the leave list below.
        movedPlayers.push_back(id);
    }
    // Objects that changed cells (or are new here).
    std::vector<eng::Handle<NetworkIdentity>> movedObjects;
    for (const auto& [netId, h] : NetworkServer::spawned()) {
        NetworkIdentity* identity = h.Get();
        if (!identity) continue;
        const Cell c = CellOf(GroundPosition(*identity));
        auto it = objectCells_.find(identity);
        if (it != objectCells_.end()) {
            // An unchanged cell ends the work for this object. If it did move, its entry in
            // objectCells_ is overwritten below, so only the old cell's set needs cleaning.
            if (it->second == c) continue;
            auto& members = objectsIn_[it->second];
            members.erase(identity);
            if (members.empty()) objectsIn_.erase(it->second);
        }
        objectCells_[identity] = c;
        objectsIn_[c].insert(identity);
        movedObjects.push_back(h);
    }

    // A moved player: what it should see now against what it sees.
    for (int id : movedPlayers) {
        std::shared_ptr<NetworkConnectionToClient> conn = ConnectionById(id);
        if (!conn) continue;
        ++lastPlayers_;
        auto pc = playerCells_.find(id);
        // Changes are collected first and applied afterwards, so SetInView does not alter the sets
        // these loops are walking. Handles are kept because one change may end an object that is
        // still on a list.
        std::vector<eng::Handle<NetworkIdentity>> enter, leave;
        if (pc != playerCells_.end())
            ForEachNear(objectsIn_, pc->second, [&](NetworkIdentity* identity) {
                if (!identity->observers().count(id)) enter.emplace_back(identity);
            });
        for (NetworkIdentity* identity : conn->observing()) {
            auto oc = objectCells_.find(identity);
            const bool seen =
                pc != playerCells_.end() && oc != objectCells_.end() && Near(oc->second, pc->second);
            if (!seen) leave.emplace_back(identity);
        }
        for (auto& h : leave)
            if (NetworkIdentity* identity = h.Get()) NetworkServer::SetInView(*identity, *conn, false);
        for (auto& h : enter)
            if (NetworkIdentity* identity = h.Get()) NetworkServer::SetInView(*identity, *conn, true);
    }
    // A moved object: who should see it now against who sees it.
    for (auto& h : movedObjects) {
        NetworkIdentity* identity = h.Get();
        // The player pass above may have removed the object or taken it off the server, so it is
        // checked again.
        if (!identity || !identity->isServer()) continue;
        auto oc = objectCells_.find(identity);
        if (oc == objectCells_.end()) continue;
        ++lastObjects_;
        const Cell cell = oc->second;
        std::vector<int> enter, leave;
        for (const auto& [cid, conn] : identity->observers()) {
            if (conn->isLocal()) continue;
            auto pc = playerCells_.find(cid);
            // An observer without a stored cell has no placed player and therefore leaves.
            if (pc == playerCells_.end() || !Near(pc->second, cell)) leave.push_back(cid);
        }
        ForEachNear(playersIn_, cell, [&](int cid) {
            // Reads the observers as the player pass left them, so a pair in which both moved is
            // not queued again once it was added there.
            if (!identity->observers().count(cid)) enter.push_back(cid);
        });
        for (int cid : leave)
            if (auto conn = ConnectionById(cid); conn && h.Get())
                NetworkServer::SetInView(*identity, *conn, false);
        for (int cid : enter)
            if (auto conn = ConnectionById(cid); conn && h.Get())
                NetworkServer::SetInView(*identity, *conn, true);
    }
}

void GridInterest::OnUnspawned(NetworkIdentity& identity) {
    // Goes by the stored cell, not the present position, because the object may have moved since
    // the last rebuild. A stale entry would make a new object at the same address look already
    // placed, and in the same cell Update would skip it.
    auto it = objectCells_.find(&identity);
    if (it == objectCells_.end()) return;
    auto members = objectsIn_.find(it->second);
    if (members != objectsIn_.end()) {
        members->second.erase(&identity);
        if (members->second.empty()) objectsIn_.erase(members);
    }
    objectCells_.erase(it);
}

// Does nothing for a connection that was not placed. Otherwise the id would stay in its cell, and
// each object moving nearby would queue it again for a connection that no longer exists.
void GridInterest::OnDisconnected(int connectionId) {
    auto it = playerCells_.find(connectionId);
    if (it == playerCells_.end()) return;
    auto members = playersIn_.find(it->second);
    if (members != playersIn_.end()) {
        members->second.erase(connectionId);
        if (members->second.empty()) playersIn_.erase(members);
    }
    playerCells_.erase(it);
}

}  // namespace net
