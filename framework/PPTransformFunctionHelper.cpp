/*
 * Converts a PPTransformState to and from its wire form and registers that pair with the message
 * system. The object travels as its network id: writing takes the id from the identity, reading
 * looks the id up among the spawned objects. The mask decides which fields follow the header, so
 * writer and reader must test the same bits in the same order.
 */
#include "framework/PPTransformFunctionHelper.h"

#include <string>

#include "platform/engine/Log.h"
#include "platform/net/Messages.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkServer.h"

namespace Framework {

// Returns 0 both for no object and for one without an id yet; the second case is logged, as the
// receiver could not tell them apart.
uint32_t PPTransformFunctionHelper::IdentityNetId(const eng::Handle<net::NetworkIdentity>& identity,
                                                  std::string_view what) {
    net::NetworkIdentity* id = identity.Get();
    if (!id) return 0;
    if (id->netId() == 0)
        eng::Log::Warning(std::string(what) + ": the object " + id->name() + " has no network id yet");
    return id->netId();
}

// The server's table is asked first, so a process running both server and client resolves to the
// server's object. Id 0 means no object.
net::NetworkIdentity* PPTransformFunctionHelper::ResolveIdentity(uint32_t netId) {
    if (netId == 0) return nullptr;
    if (net::NetworkServer::active()) return net::NetworkServer::FindSpawned(netId);
    if (net::NetworkClient::active()) return net::NetworkClient::FindSpawned(netId);
    return nullptr;
}

void PPTransformFunctionHelper::Serialize(net::NetworkWriter& writer, const PPTransformState& msg) {
    SerializeWithId(writer, IdentityNetId(msg.netId, "PPTransformState"), msg);
}

// The header takes 8 bytes, a position axis 4, an angle or scale axis 2. A state with just posX
// set is 12 bytes, a full one 8 + 12 + 6 + 6 = 32.
void PPTransformFunctionHelper::SerializeWithId(net::NetworkWriter& writer, uint32_t netId,
                                                const PPTransformState& msg) {
    writer.WriteUInt32(netId);
    writer.WriteUInt16(msg.index);
    writer.WriteUInt16(msg.mask);
    const uint16_t m = msg.mask;
    if (m & PPTransformState::kPosX) writer.WriteFloat(msg.posX);
    if (m & PPTransformState::kPosY) writer.WriteFloat(msg.posY);
    if (m & PPTransformState::kPosZ) writer.WriteFloat(msg.posZ);
    if (m & PPTransformState::kAngleX) writer.WriteInt16(msg.angleX);
    if (m & PPTransformState::kAngleY) writer.WriteInt16(msg.angleY);
    if (m & PPTransformState::kAngleZ) writer.WriteInt16(msg.angleZ);
    if (m & PPTransformState::kScaleX) writer.WriteInt16(msg.scaleX);
    if (m & PPTransformState::kScaleY) writer.WriteInt16(msg.scaleY);
    if (m & PPTransformState::kScaleZ) writer.WriteInt16(msg.scaleZ);
}

PPTransformState PPTransformFunctionHelper::DeSerialize(net::NetworkReader& reader) {
    uint32_t id = 0;
    PPTransformState s = DeSerializeWithId(reader, id);
    s.netId = ResolveIdentity(id);
    return s;
}

// Fields whose bit is clear keep their default values, so the caller has to consult the mask
// before using one.
PPTransformState PPTransformFunctionHelper::DeSerializeWithId(net::NetworkReader& reader, uint32_t& netId) {
    PPTransformState s;
    netId = reader.ReadUInt32();
    s.index = reader.ReadUInt16();
    s.mask = reader.ReadUInt16();
    const uint16_t m = s.mask;
    if (m & PPTransformState::kPosX) s.posX = reader.ReadFloat();
    if (m & PPTransformState::kPosY) s.posY = reader.ReadFloat();
    if (m & PPTransformState::kPosZ) s.posZ = reader.ReadFloat();
    if (m & PPTransformState::kAngleX) s.angleX = reader.ReadInt16();
    if (m & PPTransformState::kAngleY) s.angleY = reader.ReadInt16();
    if (m & PPTransformState::kAngleZ) s.angleZ = reader.ReadInt16();
    if (m & PPTransformState::kScaleX) s.scaleX = reader.ReadInt16();
    if (m & PPTransformState::kScaleY) s.scaleY = reader.ReadInt16();
    if (m & PPTransformState::kScaleZ) s.scaleZ = reader.ReadInt16();
    return s;
}

// Runs from every PPTransform constructor; the static flag lets the first call register and turns
// the later ones into no-ops.
void PPTransformFunctionHelper::Register() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    net::Messages::Register<PPTransformState>(std::string(kTypeName), &PPTransformFunctionHelper::Serialize,
                                              &PPTransformFunctionHelper::DeSerialize);
}

}  // namespace Framework
