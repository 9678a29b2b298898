// NetworkBehaviourAdapter: a networked component whose behaviour lives in a hot-fix client instance and a
// native server instance.
//
// Creation and per-frame events as NormalBehaviorAdapter (no data list). Networking events, each only when
// its target instance exists:
//   client: OnSpawnHook -> "RegisterSyncObj" (before the initial state is read), OnStartClient ->
//           "OnStartClient", OnStopClient -> "OnStopClient", OnStartAuthority / OnStopAuthority -> the same
//           names, initial state read -> "OnDeserialize"(reader) after the standard part
//   server: OnStartServer -> "StartServer", OnStopServer -> "OnStopServer", initial state written ->
//           "OnSerialize"(writer) after the standard part
// Delta states carry only the standard part. The result of OnSerialize is that of the standard writing.
// The reader and writer handed to an instance are valid during that call only.
//
// Synchronised objects: InitSyncObject registers one (the adapter keeps it alive); GetSyncObject throws
// hotfix::OutOfRangeError (a std::out_of_range) outside 0..GetSyncObjCnt()-1. The sends hand their arguments
// to the package's remote-call sending of this component (false and a warning when nothing was sent).
#pragma once

#include <string>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "adapters/ComponentAdapter.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/SyncObjects.h"

class NetworkBehaviourAdapter : public ComponentAdapter<net::NetworkBehaviour> {
  public:
    using ComponentAdapter::ComponentAdapter;

    int GetSyncObjCnt() const { return static_cast<int>(syncObjectCount()); }
    net::SyncObject* GetSyncObject(int index) const;
    void InitSyncObject(std::shared_ptr<net::SyncObject> data);

    bool SendCommand(std::string_view functionFullName, const net::NetworkWriter& writer, int channelId,
                     bool requiresAuthority);
    bool SendRpc(std::string_view functionFullName, const net::NetworkWriter& writer, int channelId,
                 bool includeOwner);
    bool SendTargetRpc(net::NetworkConnection* conn, std::string_view functionFullName,
                       const net::NetworkWriter& writer, int channelId);

    void OnSpawnHook() override;
    void OnStartClient() override;
    void OnStopClient() override;
    void OnStartAuthority() override;
    void OnStopAuthority() override;
    void OnStartServer() override;
    void OnStopServer() override;
    bool OnSerialize(net::NetworkWriter& writer, bool initialState) override;
    void OnDeserialize(net::NetworkReader& reader, bool initialState) override;

  protected:
    const char* AdapterName() const override { return "NetworkBehaviourAdapter"; }

  private:
    std::vector<std::shared_ptr<net::SyncObject>> _syncObjects;
};

// The native forms of the package's reader and writer ("net.NetworkReader", "net.NetworkWriter" in
// NativeTypeRegistry) that native instances receive; they do not own the object.
HotFixValue NativeReaderValue(net::NetworkReader& reader);
HotFixValue NativeWriterValue(net::NetworkWriter& writer);
// The reader as the client instance gets it: the native form, or in interpreted mode the managed form that
// the C# bindings set (made before the call; `done` moves the native reader past what the instance read).
struct ManagedReaderForm {
    std::function<HotFixValue(net::NetworkReader& reader)> make;
    std::function<void(net::NetworkReader& reader, const HotFixValue& made)> done;
};
void SetManagedReaderForm(ManagedReaderForm form);
HotFixValue ClientReaderValue(net::NetworkReader& reader);
void ClientReaderDone(net::NetworkReader& reader, const HotFixValue& made);
