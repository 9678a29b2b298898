/*
 * Passes network events by name to the client and server instances, and wraps the reader or writer
 * so that they can take part in the initial state. Spawn, start, stop and authority events are
 * plain forwards behind Live. Serialising runs the package's standard part first and then the
 * instance's own. The send methods and the sync object methods work the other way, checking their
 * input or Live before they reach the base class.
 */
#include "adapters/NetworkBehaviourAdapter.h"

#include <stdexcept>

#include "platform/engine/Log.h"
#include "platform/hotfix/ManagedException.h"

namespace {

// The result tests true although it owns nothing, because NativeInstance compares the stored
// pointer and not the owner count. Copies of it do not keep the object alive.
template <class T>
HotFixValue Borrowed(T& object, const char* fullName) {
    // Each T has its own klass, set on the first call. A later call with another fullName for the
    // same T would still get the first class.
    static const NativeClass* klass = [fullName] {
        NativeTypeRegistry::Register<T>(fullName);
        return NativeTypeRegistry::Find(fullName);
    }();
    // Aliasing an empty owner: the instance points at the object and owns nothing.
    return NativeInstance(std::shared_ptr<void>(std::shared_ptr<void>(), &object), klass);
}

// Built on first use, so a form can be set before this file's other code has run. Both functions
// are empty until then, hence the tests before each call.
ManagedReaderForm& ManagedForm() {
    static ManagedReaderForm form;
    return form;
}

}  // namespace

HotFixValue NativeReaderValue(net::NetworkReader& reader) {
    return Borrowed(reader, "net.NetworkReader");
}

HotFixValue NativeWriterValue(net::NetworkWriter& writer) {
    return Borrowed(writer, "net.NetworkWriter");
}

// Replaces both functions together. A default-made form empties them, and ClientReaderValue then
// gives the native form in either mode.
void SetManagedReaderForm(ManagedReaderForm form) {
    ManagedForm() = std::move(form);
}

HotFixValue ClientReaderValue(net::NetworkReader& reader) {
    if (HotFixFunctionHelper::UseDll() && ManagedForm().make) return ManagedForm().make(reader);
    return NativeReaderValue(reader);
}

// Takes the value ClientReaderValue made for the same reader.
void ClientReaderDone(net::NetworkReader& reader, const HotFixValue& made) {
    if (HotFixFunctionHelper::UseDll() && ManagedForm().done) ManagedForm().done(reader, made);
}

net::SyncObject* NetworkBehaviourAdapter::GetSyncObject(int index) const {
    // Checked while index is still signed: -1 cast to size_t would become a huge position. With
    // three objects, index 3 reports "is outside 0..2"; an empty list has its own text, since its
    // range would read 0..-1.
    if (index < 0 || index >= GetSyncObjCnt())
        throw hotfix::OutOfRangeError("GetSyncObject: index " + std::to_string(index) +
                                      (GetSyncObjCnt() == 0
                                           ? std::string(": the component has no synchronised objects")
                                           : " is outside 0.." + std::to_string(GetSyncObjCnt() - 1)));
    // The qualified name is needed: this class's int version hides the base one, so a plain call
    // would convert back to int and recurse without end.
    return net::NetworkBehaviour::GetSyncObject(static_cast<size_t>(index));
}

void NetworkBehaviourAdapter::InitSyncObject(std::shared_ptr<net::SyncObject> data) {
    if (!data) throw std::invalid_argument("InitSyncObject: no synchronised object");
    if (!Live("InitSyncObject")) return;
    // Must come before the push_back, whose move leaves data empty.
    RegisterSyncObject(*data);
    _syncObjects.push_back(std::move(data));
}

bool NetworkBehaviourAdapter::SendCommand(std::string_view functionFullName, const net::NetworkWriter& writer,
                                          int channelId, bool requiresAuthority) {
    if (!Live("SendCommand")) return false;
    return net::NetworkBehaviour::SendCommand(functionFullName, writer, channelId, requiresAuthority);
}

bool NetworkBehaviourAdapter::SendRpc(std::string_view functionFullName, const net::NetworkWriter& writer,
                                      int channelId, bool includeOwner) {
    if (!Live("SendRpc")) return false;
    return net::NetworkBehaviour::SendRpc(functionFullName, writer, channelId, includeOwner);
}

bool NetworkBehaviourAdapter::SendTargetRpc(net::NetworkConnection* conn, std::string_view functionFullName,
                                            const net::NetworkWriter& writer, int channelId) {
    if (!Live("SendTargetRpc")) return false;
    return net::NetworkBehaviour::SendTargetRpc(conn, functionFullName, writer, channelId);
}

void NetworkBehaviourAdapter::OnSpawnHook() {
    if (Live("RegisterSyncObj")) CallClient("RegisterSyncObj");
}

void NetworkBehaviourAdapter::OnStartClient() {
    if (Live("OnStartClient")) CallClient("OnStartClient");
}

void NetworkBehaviourAdapter::OnStopClient() {
    if (Live("OnStopClient")) CallClient("OnStopClient");
}

void NetworkBehaviourAdapter::OnStartAuthority() {
    if (Live("OnStartAuthority")) CallClient("OnStartAuthority");
}

void NetworkBehaviourAdapter::OnStopAuthority() {
    if (Live("OnStopAuthority")) CallClient("OnStopAuthority");
}

void NetworkBehaviourAdapter::OnStartServer() {
    if (Live("StartServer")) CallServer("StartServer");
}

void NetworkBehaviourAdapter::OnStopServer() {
    if (Live("OnStopServer")) CallServer("OnStopServer");
}

bool NetworkBehaviourAdapter::OnSerialize(net::NetworkWriter& writer, bool initialState) {
    bool wrote = net::NetworkBehaviour::OnSerialize(writer, initialState);
    // A delta state stops here, before Live is asked.
    if (initialState && _serverInstance && Live("OnSerialize")) {
        HotFixArgs args{NativeWriterValue(writer)};
        CallServer("OnSerialize", &args);
    }
    return wrote;
}

void NetworkBehaviourAdapter::OnDeserialize(net::NetworkReader& reader, bool initialState) {
    // The standard part is read first because OnSerialize writes it first. Changing the order on
    // one side only would make each part read the other's bytes.
    net::NetworkBehaviour::OnDeserialize(reader, initialState);
    if (!initialState || std::holds_alternative<std::monostate>(_clientInstance) || !Live("OnDeserialize"))
        return;
    HotFixArgs args{ClientReaderValue(reader)};
    CallClient("OnDeserialize", &args);
    // args outlives the call so that the value made for this reader can be handed back here.
    ClientReaderDone(reader, args[0]);
}
