// Reads arbitrary bytes as the body of every message type of the networking package, and as the state
// blocks of a networked object: a read either succeeds or throws ReadError, never reads out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/net/NetworkWriter.h"
#include "platform/net/PackageMessages.h"
#include "platform/net/SyncObjects.h"

namespace {

template <class T>
void Read(std::span<const uint8_t> data) {
    net::NetworkReader r(data);
    try {
        (void)net::Messages::ReadBody<T>(r);
    } catch (const net::ReadError&) {
    }
}

struct Fields : net::NetworkBehaviour {
    Fields() {
        RegisterSyncVar(a);
        RegisterSyncVar(b);
        RegisterSyncVar(c);
        RegisterSyncObject(list);
        RegisterSyncObject(dict);
    }
    net::SyncVar<uint32_t> a;
    net::SyncVar<bool> b;
    net::SyncVar<std::optional<std::string>> c;
    net::SyncList<std::string> list;
    net::SyncDictionary<int32_t, std::string> dict;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    Read<net::ReadyMessage>(bytes);
    Read<net::NotReadyMessage>(bytes);
    Read<net::AddPlayerMessage>(bytes);
    Read<net::SceneMessage>(bytes);
    Read<net::SpawnMessage>(bytes);
    Read<net::ObjectDestroyMessage>(bytes);
    Read<net::EntityStateMessage>(bytes);
    Read<net::CommandMessage>(bytes);
    Read<net::RpcMessage>(bytes);
    Read<net::ChangeOwnerMessage>(bytes);
    // A component's state, full and delta.
    static Fields* fields = new Fields();
    for (bool initial : {true, false}) {
        net::NetworkReader r(bytes);
        try {
            fields->OnDeserialize(r, initial);
        } catch (const net::ReadError&) {
        }
    }
    return 0;
}
