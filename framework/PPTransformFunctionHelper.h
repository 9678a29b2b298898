// PPTransformFunctionHelper: writer and reader of the PPTransformState body, registered with the networking
// package as the pair of the message type "Framework.PPTransformState" (Register, idempotent).
//
// DeSerialize resolves the network id through the server's table of spawned objects while a server is
// active, else the client's; an unknown id, 0, or no active role gives an empty identity. It throws
// net::ReadError on a body that is too short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/PPTransformState.h"
#include "platform/net/NetworkWriter.h"

namespace Framework {

class PPTransformFunctionHelper {
  public:
    static constexpr std::string_view kTypeName = "Framework.PPTransformState";

    static void Serialize(net::NetworkWriter& writer, const PPTransformState& msg);
    static PPTransformState DeSerialize(net::NetworkReader& reader);
    // The same body with the network id given / returned as a number (tools that inspect captured bytes).
    static void SerializeWithId(net::NetworkWriter& writer, uint32_t netId, const PPTransformState& msg);
    static PPTransformState DeSerializeWithId(net::NetworkReader& reader, uint32_t& netId);
    // The bytes Serialize writes for the state.
    static size_t Measure(const PPTransformState& msg);
    // Registers the pair with the message registry (safe to call again).
    static void Register();
    // Resolves a network id as the readers of the framework's messages do.
    static net::NetworkIdentity* ResolveIdentity(uint32_t netId);
    // The network id written for an identity (0 when empty or not given one yet; the latter warns).
    static uint32_t IdentityNetId(const eng::Handle<net::NetworkIdentity>& identity, std::string_view what);
};

}  // namespace Framework
