/*
 * Sends commands through the base class and leaves the reading of synchronised variables to a
 * replaceable callback; while none is set, the reader is not advanced.
 */
#include "adapters/NetworkBehaviourILRuntime.h"

bool NetworkBehaviourILRuntime::SendCommand(std::string_view functionFullName,
                                            const net::NetworkWriter& writer, int channelId,
                                            bool requiresAuthority) {
    return net::NetworkBehaviour::SendCommand(functionFullName, writer, channelId, requiresAuthority);
}

void NetworkBehaviourILRuntime::DeserializeSyncVars(net::NetworkReader& reader, bool initialState) {
    if (!delegateMethodSyncVarsFun) return;
    // A copy: the callback may replace itself.
    DelegateMethodSyncVars call = delegateMethodSyncVarsFun;
    call(gameObject(), reader, initialState);
}
