/*
 * Converts PPTransformState to message bytes and back through one template, SerializeBody, which
 * runs over a write, measure or read stream, so the layout is defined once for all three.
 * Serialize and DeSerialize add the translation between the identity handle and its numeric id,
 * while the WithId pair leaves the id as a plain number. Register must have run before the message
 * registry knows the pair.
 */
#include "framework/PPTransformFunctionHelper.h"

#include <string>

#include "platform/engine/Log.h"
#include "platform/net/Messages.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/Streams.h"

namespace Framework {

namespace {

// The body, for every stream (State is const when writing): network id, index, mask, then the values whose
// mask bits are set, in mask-bit order.
template <class S, class State>
void SerializeBody(S& s, uint32_t& netId, State& msg) {
    s.Value(netId);
    s.Value(msg.index);
    s.Value(msg.mask);
    // Taken after the mask has passed through the stream, so a reader tests the received bits, not
    // the default 0. Mask 0x0009 selects posX and angleX: 8 header bytes + 4 + 2 = 14. Bits above
    // 0x0100 select nothing, so kFullMask gives 8 + 12 + 12 = 32 bytes.
    const uint16_t m = msg.mask;
    if (m & PPTransformState::kPosX) s.Value(msg.posX);
    if (m & PPTransformState::kPosY) s.Value(msg.posY);
    if (m & PPTransformState::kPosZ) s.Value(msg.posZ);
    if (m & PPTransformState::kAngleX) s.Value(msg.angleX);
    if (m & PPTransformState::kAngleY) s.Value(msg.angleY);
    if (m & PPTransformState::kAngleZ) s.Value(msg.angleZ);
    if (m & PPTransformState::kScaleX) s.Value(msg.scaleX);
    if (m & PPTransformState::kScaleY) s.Value(msg.scaleY);
    if (m & PPTransformState::kScaleZ) s.Value(msg.scaleZ);
}

}  // namespace

uint32_t PPTransformFunctionHelper::IdentityNetId(const eng::Handle<net::NetworkIdentity>& identity,
                                                  std::string_view what) {
    net::NetworkIdentity* id = identity.Get();
    if (!id) return 0;
    if (id->netId() == 0)
        eng::Log::Warning(std::string(what) + ": the object " + id->name() + " has no network id yet");
    return id->netId();
}

net::NetworkIdentity* PPTransformFunctionHelper::ResolveIdentity(uint32_t netId) {
    if (netId == 0) return nullptr;
    // With server and client active in one process, the server's table decides, even when it has
    // no entry for the id.
    if (net::NetworkServer::active()) return net::NetworkServer::FindSpawned(netId);
    if (net::NetworkClient::active()) return net::NetworkClient::FindSpawned(netId);
    return nullptr;
}

void PPTransformFunctionHelper::Serialize(net::NetworkWriter& writer, const PPTransformState& msg) {
    SerializeWithId(writer, IdentityNetId(msg.netId, "PPTransformState"), msg);
}

void PPTransformFunctionHelper::SerializeWithId(net::NetworkWriter& writer, uint32_t netId,
                                                const PPTransformState& msg) {
    net::WriteStream s{writer};
    SerializeBody(s, netId, msg);
}

size_t PPTransformFunctionHelper::Measure(const PPTransformState& msg) {
    net::MeasureStream s;
    // A placeholder: the id is a fixed-width u32, so its value does not change the count.
    uint32_t netId = 0;
    SerializeBody(s, netId, msg);
    return s.bytes;
}

PPTransformState PPTransformFunctionHelper::DeSerialize(net::NetworkReader& reader) {
    uint32_t id = 0;
    PPTransformState s = DeSerializeWithId(reader, id);
    s.netId = ResolveIdentity(id);
    return s;
}

PPTransformState PPTransformFunctionHelper::DeSerializeWithId(net::NetworkReader& reader, uint32_t& netId) {
    net::ReadStream s{reader};
    // Fields whose mask bits are clear keep their default 0, so a receiver must consult the mask
    // before using a value.
    PPTransformState msg;
    SerializeBody(s, netId, msg);
    return msg;
}

void PPTransformFunctionHelper::Register() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    net::Messages::Register<PPTransformState>(std::string(kTypeName), &PPTransformFunctionHelper::Serialize,
                                              &PPTransformFunctionHelper::DeSerialize);
}

}  // namespace Framework
