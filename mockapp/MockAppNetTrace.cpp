/*
 * Tick turns the networking package's current state into events by difference: it takes a traffic
 * snapshot and a list of spawned objects, compares both with what the previous call remembered,
 * and hands each change to MockAppTrace::Net. The helpers above it prepare the members as finished
 * JSON texts, because the trace copies the values into its line as they are. WriteStats shares the
 * direction layout with the traffic records but none of the remembered state, so it works without
 * Tick ever having run.
 */
#include "mockapp/MockAppNetTrace.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <iterator>
#include <vector>

#include "mockapp/MockAppTrace.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/net/Messages.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/Traffic.h"

namespace Kor::MockApp {

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
using Members = std::vector<std::pair<std::string, std::string>>;

// Quotes and escapes a text so that it can stand as a member value; the name server becomes
// "server" with its quotes. The size is passed along, so a zero byte inside the text is escaped
// instead of ending it.
std::string Json(const std::string& text) {
    rapidjson::StringBuffer b;
    Writer w(b);
    w.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    return b.GetString();
}

const char* SideName(net::TrafficSide side) {
    return side == net::TrafficSide::Server ? "server" : "client";
}

void WriteDirection(Writer& w, const net::DirectionTraffic& d) {
    w.StartObject();
    w.Key("packets");
    w.Uint64(d.packets);
    w.Key("bytes");
    w.Uint64(d.bytes);
    w.Key("messages");
    w.Uint64(d.messages);
    w.Key("by_type");
    w.StartObject();
    // Type id 0 has no name to look up and is listed as a short message. Of the two lanes, index 0
    // is the reliable one.
    for (const net::TypeTraffic& t : d.byType) {
        const std::string name = t.id == 0 ? std::string("short message") : net::Messages::NameOf(t.id);
        w.Key(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
        w.StartObject();
        for (int lane = 0; lane < 2; ++lane) {
            w.Key(lane == 0 ? "reliable" : "unreliable");
            w.StartObject();
            w.Key("bytes");
            w.Uint64(t.channels[lane].bytes);
            w.Key("messages");
            w.Uint64(t.channels[lane].messages);
            w.EndObject();
        }
        w.EndObject();
    }
    w.EndObject();
    w.EndObject();
}

std::string DirectionJson(const net::DirectionTraffic& d) {
    rapidjson::StringBuffer b;
    Writer w(b);
    WriteDirection(w, d);
    return b.GetString();
}

Members ConnectionMembers(const net::TrafficEntry& e) {
    return {{"side", Json(SideName(e.side))},
            {"conn", std::to_string(e.connectionId)},
            {"serial", std::to_string(e.serial)},
            {"address", Json(e.address)},
            {"local", e.local ? "true" : "false"}};
}

// Both sides' spawned objects now: (client side, net id) -> the identity.
std::map<std::pair<bool, uint32_t>, net::NetworkIdentity*> SpawnedNow() {
    // The side belongs to the key because server and client may both hold an object with the same
    // net id. For a host client just the server's list is read, which keeps one object from being
    // recorded under both sides. A handle that yields no identity is left out, so Tick treats that
    // object as gone.
    std::map<std::pair<bool, uint32_t>, net::NetworkIdentity*> out;
    for (const auto& [netId, h] : net::NetworkServer::spawned())
        if (auto* identity = h.Get()) out[{false, netId}] = identity;
    if (!net::NetworkClient::isHostClient())
        for (const auto& [netId, h] : net::NetworkClient::spawned())
            if (auto* identity = h.Get()) out[{true, netId}] = identity;
    return out;
}

}  // namespace

void NetTrace::Tick() {
    // Without a sink the remembered state stays as it is, so the first call after one is added
    // reports what changed in the meantime.
    if (!MockAppTrace::Active()) return;
    const std::vector<net::TrafficEntry> now = net::TrafficSnapshot();
    std::set<uint64_t> present;
    for (const net::TrafficEntry& e : now) {
        present.insert(e.serial);
        // A new entry starts as open. A connection that opened and closed between two calls
        // therefore gives a connect here and a disconnect just below.
        auto [it, fresh] = connections_.try_emplace(e.serial);
        if (fresh) MockAppTrace::Net("connect", ConnectionMembers(e));
        if (it->second.open && !e.open) {
            // Clearing the flag makes the disconnect appear once, although the closed entry can
            // stay listed for many frames.
            it->second.open = false;
            MockAppTrace::Net("disconnect", ConnectionMembers(e));
        }
    }
    // What the package no longer lists cannot come back (serials are not reused).
    for (auto it = connections_.begin(); it != connections_.end();)
        it = present.count(it->first) ? std::next(it) : connections_.erase(it);

    const auto spawned = SpawnedNow();
    for (const auto& [key, identity] : spawned) {
        if (!spawned_.insert(key).second) continue;
        eng::GameObject* go = identity->gameObject();
        MockAppTrace::Net("spawn", {{"side", Json(key.first ? "client" : "server")},
                                    {"net_id", std::to_string(key.second)},
                                    {"asset_id", std::to_string(identity->assetId)},
                                    {"name", Json(go ? go->name() : std::string())}});
    }
    for (auto it = spawned_.begin(); it != spawned_.end();) {
        if (spawned.count(*it)) {
            ++it;
            continue;
        }
        // Nothing but the key is left of an object that has gone, so the record is built from it
        // alone.
        MockAppTrace::Net("unspawn", {{"side", Json(it->first ? "client" : "server")},
                                      {"net_id", std::to_string(it->second)}});
        it = spawned_.erase(it);
    }

    const double t = eng::Time::time();
    if (t < nextTraffic_) return;
    // Counted from now and not from the missed due time: if 5.0 was due and the call comes at 7.3,
    // the next is due at 8.3, with no burst to catch up.
    nextTraffic_ = t + 1.0;
    for (const net::TrafficEntry& e : now) {
        if (!e.open) continue;
        Members m = ConnectionMembers(e);
        m.emplace_back("sent", DirectionJson(e.traffic.sent));
        m.emplace_back("received", DirectionJson(e.traffic.received));
        MockAppTrace::Net("traffic", std::move(m));
    }
}

bool NetTrace::WriteStats(const std::string& path, double seconds) {
    rapidjson::StringBuffer b;
    Writer w(b);
    w.StartObject();
    w.Key("seconds");
    w.Double(seconds);
    w.Key("connections");
    w.StartArray();
    for (const net::TrafficEntry& e : net::TrafficSnapshot()) {
        w.StartObject();
        w.Key("id");
        w.Int(e.connectionId);
        w.Key("side");
        w.String(SideName(e.side));
        w.Key("serial");
        w.Uint64(e.serial);
        w.Key("address");
        w.String(e.address.c_str(), static_cast<rapidjson::SizeType>(e.address.size()));
        w.Key("sent");
        WriteDirection(w, e.traffic.sent);
        w.Key("received");
        WriteDirection(w, e.traffic.received);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok =
        std::fwrite(b.GetString(), 1, b.GetSize(), f) == b.GetSize() && std::fputc('\n', f) != EOF;
    // fclose comes first in the condition so that the file is closed even after a failed write,
    // and an error while flushing the last bytes also gives false.
    return std::fclose(f) == 0 && ok;
}

}  // namespace Kor::MockApp
