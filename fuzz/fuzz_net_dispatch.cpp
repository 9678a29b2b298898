// Feeds arbitrary messages to the server's dispatch from one connection (authenticated or not, on either
// channel), with an object spawned so that commands can find something. Nothing a peer sends may crash
// the server; a bad message only ends that connection.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/RemoteCalls.h"

namespace {

struct Target : net::NetworkBehaviour {};

void SetUp() {
    eng::Log::ClearSinks();
    eng::Log::AddSink(std::make_shared<eng::NullSink>());
    eng::Engine::Reset();
    net::NetworkServer::Listen(nullptr);
    net::RemoteCalls::RegisterCommand(
        "fuzz.Target::CmdRead",
        [](net::NetworkBehaviour&, net::NetworkReader& r, net::NetworkConnectionToClient*) {
            r.ReadString();
            r.ReadVector3();
        });
    auto* go = eng::GameObject::Create("Target");
    go->AddComponent<net::NetworkIdentity>()->assetId = 1;
    go->AddComponent<Target>();
    net::NetworkServer::Spawn(go);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (SetUp(), true);
    (void)once;
    if (size < 1) return 0;
    auto* local = net::NetworkServer::OpenLocalConnection();
    local->ClientConnect("", 0);
    eng::Engine::Step(0.016);
    auto* conn = net::NetworkServer::localConnection();
    if (!conn) return 0;
    conn->SetAuthenticated((data[0] & 1) != 0);
    int channel = (data[0] >> 1) & 1;
    // The rest is a sequence of messages, each prefixed by one length byte.
    size_t pos = 1;
    while (pos < size && net::NetworkServer::localConnection()) {
        size_t len = data[pos++];
        if (len > size - pos) len = size - pos;
        net::NetworkServer::HandleData(0, std::span<const uint8_t>(data + pos, len), channel);
        pos += len;
    }
    local->ClientDisconnect();
    eng::Engine::Step(0.016);
    eng::Engine::Step(0.016);
    return 0;
}
