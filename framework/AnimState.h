// AnimState: the animation state message (the object, its base-layer and layer-1 animation names).
//
// Wire form: network id u32 (0 when empty), curAnimID text, layer1AnimID text (text: u16 UTF-8 byte count +
// 1, 0 for absent). The reader resolves the id as the transform state's reader does. Registered as the pair
// of the type "PP.AnimState" (Register, idempotent).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/Handle.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkWriter.h"

namespace PP {

struct AnimState {
    static constexpr std::string_view kTypeName = "PP.AnimState";

    eng::Handle<net::NetworkIdentity> identity;
    std::optional<std::string> curAnimID;
    std::optional<std::string> layer1AnimID;

    static void Serialize(net::NetworkWriter& writer, const AnimState& msg);
    static AnimState DeSerialize(net::NetworkReader& reader);
    static void Register();
};

}  // namespace PP
