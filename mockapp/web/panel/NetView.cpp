/*
 * Writes this process's networking state as one JSON object and hands it to the page server at a
 * fixed pace. NetFeed::Tick decides when; NetViewJson then reads the server's or client's tables
 * in one pass, with small helpers writing connections, traffic counts and numbers through the same
 * writer. Keys and values must alternate strictly, so a branch with nothing to report writes null.
 * Nothing is locked here, so it has to run on the thread that changes those tables.
 */
#include "mockapp/web/panel/NetView.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mockapp/web/panel/PanelServer.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"
#include "platform/net/InterestManagement.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/Traffic.h"

namespace Kor::MockApp::Web {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Text(Writer& w, const std::string& s) {
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

void Number(Writer& w, double v) {
    // JSON has no NaN or infinity and the writer refuses them, which would leave a key without its
    // value; 0 stands in.
    w.Double(std::isfinite(v) ? v : 0.0);
}

void Counts(Writer& w, const net::DirectionTraffic& d) {
    w.StartObject();
    w.Key("bytes");
    w.Uint64(d.bytes);
    w.Key("messages");
    w.Uint64(d.messages);
    w.Key("byType");
    w.StartObject();
    for (const net::TypeTraffic& t : d.byType) {
        Text(w, net::Messages::NameOf(t.id));
        w.StartObject();
        w.Key("bytes");
        // Both channels are summed: 300 bytes on one and 20 on the other show as 320.
        w.Uint64(t.channels[0].bytes + t.channels[1].bytes);
        w.Key("messages");
        w.Uint64(t.channels[0].messages + t.channels[1].messages);
        w.EndObject();
    }
    w.EndObject();
    w.EndObject();
}

// player: the connection's player object (on a client: this client's own), or null. ready: the server's
// connection is ready, or this client is.
void Connection(Writer& w, const net::NetworkConnection& conn, const char* role, bool ready,
                const net::NetworkIdentity* player, size_t observing, size_t owned, double rttMs) {
    w.StartObject();
    w.Key("id");
    w.Int(conn.connectionId());
    w.Key("address");
    Text(w, conn.address());
    w.Key("role");
    w.String(role);
    w.Key("authenticated");
    w.Bool(conn.isAuthenticated());
    w.Key("ready");
    w.Bool(ready);
    w.Key("player");
    if (player)
        w.Uint(player->netId());
    else
        w.Null();
    w.Key("observing");
    w.Uint64(observing);
    w.Key("owned");
    w.Uint64(owned);
    w.Key("rtt");
    // A negative time means there is no measurement and becomes null, while 0 is a real value.
    if (rttMs >= 0)
        Number(w, rttMs);
    else
        w.Null();
    w.Key("sent");
    Counts(w, conn.traffic().sent);
    w.Key("received");
    Counts(w, conn.traffic().received);
    w.EndObject();
}

}  // namespace

std::string NetViewJson(size_t maxObjects) {
    const bool server = net::NetworkServer::active();
    const bool client = net::NetworkClient::active();
    const char* mode = server && client ? "host" : server ? "server" : client ? "client" : "none";

    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("t");
    Number(w, eng::Time::realtimeSinceStartup());
    w.Key("mode");
    w.String(mode);
    // The server's interest management: its policy and the view radius it places around each player.
    w.Key("interest");
    const net::ObserverPolicy* policy = server ? net::NetworkServer::observerPolicy() : nullptr;
    // Casting a null policy gives null, so a plain client, a server with no policy and a policy of
    // another type all end in the null below.
    const auto* distance = dynamic_cast<const net::DistanceInterest*>(policy);
    const auto* grid = dynamic_cast<const net::GridInterest*>(policy);
    if (distance || grid) {
        w.StartObject();
        w.Key("policy");
        Text(w, policy->name());
        w.Key("radius");
        Number(w, distance ? distance->viewRange() : grid->viewRange());
        w.EndObject();
    } else {
        w.Null();
    }

    w.Key("connections");
    w.StartArray();
    std::vector<const net::NetworkIdentity*> players;
    if (server) {
        // In a host the server's side wins: its connections are listed, a local one included, and
        // the client branch is skipped.
        for (const auto& [id, conn] : net::NetworkServer::connections()) {
            if (!conn) continue;
            const net::Transport* transport = net::NetworkServer::transport();
            // -1 stands for no round trip, as for a local connection or when there is no
            // transport.
            const double rtt = !conn->isLocal() && transport ? transport->ServerRoundTripMs(id) : -1;
            Connection(w, *conn, conn->isLocal() ? "local" : "client", conn->isReady(), conn->identity.Get(),
                       conn->observing().size(), conn->owned().size(), rtt);
            if (const net::NetworkIdentity* p = conn->identity.Get()) players.push_back(p);
        }
    } else if (client) {
        if (const net::NetworkConnectionToServer* conn = net::NetworkClient::connection()) {
            const net::Transport* transport = net::NetworkClient::session().transport();
            Connection(w, *conn, "server", net::NetworkClient::ready(), net::NetworkClient::localPlayer(),
                       net::NetworkClient::spawned().size(), 0,
                       transport ? transport->ClientRoundTripMs() : -1);
        }
    }
    w.EndArray();

    std::vector<const net::NetworkIdentity*> objects;
    // The reference needs some table even when neither side runs, but the loop reads it only when
    // one does.
    const auto& table = server ? net::NetworkServer::spawned() : net::NetworkClient::spawned();
    if (server || client)
        for (const auto& [id, handle] : table)
            if (const net::NetworkIdentity* identity = handle.Get()) objects.push_back(identity);
    // Order by id makes the cut below predictable: with 2500 objects and a limit of 2000, the 2000
    // lowest ids are listed while objectCount says 2500.
    std::sort(objects.begin(), objects.end(), [](auto* a, auto* b) { return a->netId() < b->netId(); });
    w.Key("objectCount");
    w.Uint64(objects.size());
    w.Key("objects");
    w.StartArray();
    for (size_t i = 0; i < objects.size() && i < maxObjects; ++i) {
        const net::NetworkIdentity* o = objects[i];
        const eng::Vector3 p = o->transform()->position();
        w.StartObject();
        w.Key("id");
        w.Uint(o->netId());
        w.Key("x");
        Number(w, p.x);
        w.Key("y");
        Number(w, p.y);
        w.Key("z");
        Number(w, p.z);
        w.Key("player");
        // On a server the gathered list marks the players; a plain client gathers none, so there
        // only its own player is marked.
        w.Bool(o->isLocalPlayer() || std::find(players.begin(), players.end(), o) != players.end());
        w.Key("local");
        w.Bool(o->isLocalPlayer());
        w.Key("owner");
        if (server && o->connectionToClient())
            w.Int(o->connectionToClient()->connectionId());
        else
            w.Null();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

void NetFeed::Tick(PanelServer& server) {
    const double now = eng::Time::realtimeSinceStartup();
    // next_ is set from now and not from the old due time, so a long frame causes no burst:
    // published at 10.03, skipped at 10.20, published at 10.25 and then due at 10.45.
    if (now < next_) return;
    next_ = now + kInterval;
    server.SetSnapshot("net", NetViewJson());
}

}  // namespace Kor::MockApp::Web
