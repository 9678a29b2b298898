// Fixture of the framework's loopback tests: a server on an ephemeral ENet port (optionally behind the loss
// decorator) and bare client sessions that record every framework message they receive, byte for byte.
#pragma once

#include <memory>
#include <vector>

#include "framework/AnimState.h"
#include "framework/PPAnimator.h"
#include "framework/PPTransform.h"
#include "framework/PPTransformFunctionHelper.h"
#include "platform/net/LossyTransport.h"
#include "tests/platform/net/NetFixture.h"

namespace synctest {

// SpawnObject stamps this id on what it spawns, so a test that registers a spawn handler for it
// receives exactly those objects. Players made by AddClient carry kPlayerAsset instead.
constexpr uint32_t kObjectAsset = 1;
constexpr uint32_t kPlayerAsset = 2;

// One message as it reached a client: the channel, the body from its four-byte network id onwards,
// and the engine frame of arrival, which lets a test measure pacing.
struct Received {
    int channel = 0;
    std::vector<uint8_t> body;
    long frame = 0;
    // Little-endian: bytes 0x34, 0x12 give 0x1234. This and mask() read unchecked offsets after
    // the network id, so they suit bodies in `states` of at least eight bytes. In an animation
    // body the same offsets hold a name's length.
    uint16_t index() const { return static_cast<uint16_t>(body[4] | (body[5] << 8)); }
    uint16_t mask() const { return static_cast<uint16_t>(body[6] | (body[7] << 8)); }
};

// The session keeps a pointer to the transport, which is therefore declared first and destroyed
// last. `conn` and `player` are the server's side of this client and are not owned here.
struct RawClient {
    net::EnetTransport transport{nettest::FastEnet()};
    net::ClientSession session;
    std::vector<Received> states;
    std::vector<Received> anims;
    net::NetworkConnectionToClient* conn = nullptr;
    eng::GameObject* player = nullptr;
};

class SyncTest : public nettest::NetTest {
  protected:
    // Sessions disconnect while their transports still exist, and before the base class tears
    // down. The server transport lives on until the fixture itself is destroyed.
    void TearDown() override {
        for (auto& c : clients) c->session.Disconnect();
        clients.clear();
        nettest::NetTest::TearDown();
    }

    void StartServer(std::optional<net::LossSettings> loss = std::nullopt) {
        auto enet = std::make_unique<net::EnetTransport>(nettest::FastEnet());
        // Taken before ownership moves on, because AddClient needs the ENet port even when the
        // loss decorator wraps the transport.
        enetServer = enet.get();
        if (loss)
            server = std::make_unique<net::LossyTransport>(std::move(enet), *loss);
        else
            server = std::move(enet);
        // A failed assertion here leaves only StartServer; the calling test carries on.
        ASSERT_TRUE(net::NetworkServer::Listen(server.get()));
        Framework::PPTransformFunctionHelper::Register();
        PP::AnimState::Register();
    }

    // A client whose player object stands at `pos` on the server.
    RawClient& AddClient(eng::Vector3 pos) {
        auto c = std::make_unique<RawClient>();
        RawClient* raw = c.get();
        auto& h = raw->session.handlers();
        // Reads to the end of the body, so a message the bare session has no use for leaves no
        // unread bytes.
        auto ignore = [](net::NetworkConnectionToServer&, net::NetworkReader& r, int) {
            r.ReadBytes(r.Remaining());
        };
        for (uint16_t id :
             {net::Messages::Id<net::SpawnMessage>(), net::Messages::Id<net::ObjectDestroyMessage>(),
              net::Messages::Id<net::EntityStateMessage>(), net::Messages::Id<net::ChangeOwnerMessage>(),
              net::Messages::Id<net::NotReadyMessage>()})
            h.RegisterRaw(id, ignore, false);
        // Builds a handler bound to one list. It copies the bytes, since the span only views the
        // reader's buffer, and it keeps a pointer into the RawClient, which must therefore never
        // move.
        auto record = [](std::vector<Received>* into) {
            return [into](net::NetworkConnectionToServer&, net::NetworkReader& r, int channel) {
                auto span = r.ReadBytes(r.Remaining());
                into->push_back({channel, {span.begin(), span.end()}, eng::Time::frameCount()});
            };
        };
        h.RegisterRaw(net::Messages::Id<Framework::PPTransformState>(), record(&raw->states), true);
        h.RegisterRaw(net::Messages::Id<PP::AnimState>(), record(&raw->anims), true);
        size_t before = net::NetworkServer::connections().size();
        EXPECT_TRUE(raw->session.Connect(&raw->transport, "127.0.0.1", enetServer->ServerPort()));
        EXPECT_TRUE(Pump(
            [&] { return raw->session.isConnected() && net::NetworkServer::connections().size() > before; }));
        // The new connection is the highest id that no earlier client has claimed: with 1 taken
        // and 2 just arrived, 2 is chosen. Clients must therefore be added one at a time.
        int top = 0;
        for (auto& [id, conn] : net::NetworkServer::connections())
            if (id > top && !Taken(conn.get())) top = id;
        raw->conn = net::NetworkServer::FindConnection(top);
        // The player is added only once the server has seen this connection become ready.
        raw->session.Send(net::ReadyMessage{});
        EXPECT_TRUE(Pump([&] { return raw->conn->isReady(); }));
        raw->player = eng::GameObject::Create("Player");
        raw->player->AddComponent<net::NetworkIdentity>()->assetId = kPlayerAsset;
        raw->player->transform()->setPosition(pos);
        EXPECT_TRUE(net::NetworkServer::AddPlayerForConnection(*raw->conn, raw->player));
        // Moving the pointer leaves the RawClient where it is, so the returned reference stays
        // valid when later clients make the vector grow.
        clients.push_back(std::move(c));
        return *raw;
    }
    bool Taken(net::NetworkConnectionToClient* conn) const {
        for (auto& c : clients)
            if (c->conn == conn) return true;
        return false;
    }

    // A server-owned object carrying PPTransform (and PPAnimator), spawned.
    Framework::PPTransform* SpawnObject(eng::Vector3 pos, bool withAnimator = false) {
        auto* go = eng::GameObject::Create("Obj");
        go->AddComponent<net::NetworkIdentity>()->assetId = kObjectAsset;
        auto* t = go->AddComponent<Framework::PPTransform>();
        if (withAnimator) go->AddComponent<PP::PPAnimator>();
        go->transform()->setLocalPosition(pos);
        EXPECT_TRUE(net::NetworkServer::Spawn(go));
        return t;
    }

    // Null means that the object has not yet computed parameters for this client's connection,
    // which is the state WaitForParams waits to leave.
    static const Framework::PPTransformStateSycnParam* Param(Framework::PPTransform* t, RawClient& c) {
        auto it = t->ConnStateParamDic().find(c.conn);
        return it == t->ConnStateParamDic().end() ? nullptr : &it->second;
    }
    // Steps frames until the object has parameters for every client.
    bool WaitForParams(Framework::PPTransform* t) {
        return Pump([&] {
            for (auto& c : clients)
                if (!Param(t, *c)) return false;
            return true;
        });
    }
    static Framework::PPTransformState Decode(const Received& r) {
        net::NetworkReader reader(r.body);
        return Framework::PPTransformFunctionHelper::DeSerialize(reader);
    }

    std::unique_ptr<net::Transport> server;
    // Not owned: points at the ENet transport inside `server`, whether or not that is the
    // decorator.
    net::EnetTransport* enetServer = nullptr;
    std::vector<std::unique_ptr<RawClient>> clients;
};

}  // namespace synctest
