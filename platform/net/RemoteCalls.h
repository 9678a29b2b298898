// RemoteCalls: the process-wide table of remote-call handlers, by a stable hash of the function's full name.
//
// A call travels as (network id, component index, StableHash32(full name), argument bytes). Commands run on
// the server with the sending connection; by default only a call from the owner of the object is accepted.
// Client calls and target calls run on clients (sender nullptr). A handler reads its arguments from the
// reader; a ReadError there counts as a malformed message. Registering a second name with the same hash
// throws RegistrationError; registering the same name again replaces its handler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/net/NetworkConnection.h"
#include "platform/net/NetworkWriter.h"

namespace net {

class NetworkBehaviour;

enum class RemoteCallKind { Command, ClientRpc, TargetRpc };

class RemoteCalls {
  public:
    using Handler = std::function<void(NetworkBehaviour&, NetworkReader&, NetworkConnectionToClient* sender)>;

    struct Entry {
        RemoteCallKind kind;
        std::string name;
        bool requiresAuthority = true;
        Handler handler;
    };

    static uint32_t RegisterCommand(std::string fullName, Handler handler, bool requiresAuthority = true);
    static uint32_t RegisterRpc(std::string fullName, Handler handler);
    static uint32_t RegisterTargetRpc(std::string fullName, Handler handler);
    // Typed forms: the handler runs only on components of type T (others are dropped with a warning).
    template <class T>
    static uint32_t RegisterCommand(std::string fullName,
                                    std::function<void(T&, NetworkReader&, NetworkConnectionToClient*)> fn,
                                    bool requiresAuthority = true) {
        return RegisterCommand(std::move(fullName), Typed<T>(std::move(fn)), requiresAuthority);
    }
    template <class T>
    static uint32_t RegisterRpc(std::string fullName, std::function<void(T&, NetworkReader&)> fn) {
        return RegisterRpc(
            std::move(fullName),
            Typed<T>([f = std::move(fn)](T& c, NetworkReader& r, NetworkConnectionToClient*) { f(c, r); }));
    }
    template <class T>
    static uint32_t RegisterTargetRpc(std::string fullName, std::function<void(T&, NetworkReader&)> fn) {
        return RegisterTargetRpc(
            std::move(fullName),
            Typed<T>([f = std::move(fn)](T& c, NetworkReader& r, NetworkConnectionToClient*) { f(c, r); }));
    }

    static const Entry* Find(uint32_t hash);
    // For log lines: "Tank::CmdFire (hash 1234567890 = 0x499602D2)" when a call of that hash was ever
    // registered in this process (names are kept after Unregister and Clear), else the hash alone with a note
    // that no name is known ("netdemo hash NAME" prints the hash of a name).
    static std::string Describe(uint32_t hash);
    static bool Unregister(std::string_view fullName);
    static void Clear();

  private:
    template <class T>
    static Handler Typed(std::function<void(T&, NetworkReader&, NetworkConnectionToClient*)> fn);
    static uint32_t Add(RemoteCallKind kind, std::string fullName, Handler handler, bool requiresAuthority);
};

}  // namespace net

#include "platform/engine/Log.h"
#include "platform/net/NetworkBehaviour.h"

template <class T>
net::RemoteCalls::Handler net::RemoteCalls::Typed(
    std::function<void(T&, NetworkReader&, NetworkConnectionToClient*)> fn) {
    return [f = std::move(fn)](NetworkBehaviour& b, NetworkReader& r, NetworkConnectionToClient* sender) {
        if (auto* t = dynamic_cast<T*>(&b))
            f(*t, r, sender);
        else
            eng::Log::Warning("remote call for a component of another type dropped");
    };
}
