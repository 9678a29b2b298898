/*
 * Sends an object's two animation ids over the network, with the object itself reduced to a
 * numeric net id and looked up again on arrival.
 */
#include "framework/AnimState.h"

#include "framework/PPTransformFunctionHelper.h"
#include "platform/net/Messages.h"

namespace PP {

void AnimState::Serialize(net::NetworkWriter& writer, const AnimState& msg) {
    writer.WriteUInt32(Framework::PPTransformFunctionHelper::IdentityNetId(msg.identity, "AnimState"));
    writer.WriteString(msg.curAnimID);
    writer.WriteString(msg.layer1AnimID);
}

// Reads must keep the order of the writes in Serialize, since no field names travel with the data.
AnimState AnimState::DeSerialize(net::NetworkReader& reader) {
    AnimState s;
    s.identity = Framework::PPTransformFunctionHelper::ResolveIdentity(reader.ReadUInt32());
    s.curAnimID = reader.ReadString();
    s.layer1AnimID = reader.ReadString();
    return s;
}

void AnimState::Register() {
    // Makes repeated calls harmless: only the first one registers.
    static bool registered = false;
    if (registered) return;
    registered = true;
    net::Messages::Register<AnimState>(std::string(kTypeName), &AnimState::Serialize,
                                       &AnimState::DeSerialize);
}

}  // namespace PP
