// NetworkBehaviourILRuntime: a networked component that hands the reading of its synchronised variables to a
// callback set by hot-fix code, and sends commands to the server.
//
// When a client reads the component's synchronised variables, delegateMethodSyncVarsFun (if set) gets
// (scene object, reader, initial-state flag) and reads every variable of the object; unset, nothing is read.
// The component declares no variables of its own.
#pragma once

#include <functional>
#include <string_view>

#include "platform/engine/GameObject.h"
#include "platform/net/NetworkBehaviour.h"

using DelegateMethodSyncVars =
    std::function<void(eng::GameObject* gameObject, net::NetworkReader& reader, bool initialState)>;

class NetworkBehaviourILRuntime : public net::NetworkBehaviour {
  public:
    DelegateMethodSyncVars delegateMethodSyncVarsFun;

    bool SendCommand(std::string_view functionFullName, const net::NetworkWriter& writer, int channelId,
                     bool requiresAuthority);

    void DeserializeSyncVars(net::NetworkReader& reader, bool initialState) override;
};
