#include "framework/AnimState.h"

#include "framework/PPTransformFunctionHelper.h"
#include "platform/net/Messages.h"
#include "platform/net/Streams.h"

namespace PP {

namespace {

// The body, for every stream (State is const when writing).
template <class S, class State>
void SerializeBody(S& s, uint32_t& netId, State& msg) {
    s.Value(netId);
    s.Value(msg.curAnimID);
    s.Value(msg.layer1AnimID);
}

}  // namespace

void AnimState::Serialize(net::NetworkWriter& writer, const AnimState& msg) {
    net::WriteStream s{writer};
    uint32_t netId = Framework::PPTransformFunctionHelper::IdentityNetId(msg.identity, "AnimState");
    SerializeBody(s, netId, msg);
}

AnimState AnimState::DeSerialize(net::NetworkReader& reader) {
    net::ReadStream s{reader};
    AnimState msg;
    uint32_t netId = 0;
    SerializeBody(s, netId, msg);
    msg.identity = Framework::PPTransformFunctionHelper::ResolveIdentity(netId);
    return msg;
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
