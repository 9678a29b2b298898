/*
 * Gives Lua scripts the networking package and the framework's components, and gives the native
 * side its way back into Lua. Calls from Lua go through thin lambdas that fill in optional
 * arguments and turn nil into a harmless result; Lua functions going the other way are wrapped in
 * native handlers and stored in the networking package's process-wide tables. Those tables outlive
 * a single game, so the spawn assets and remote-call names registered from Lua are noted in one
 * shared record. BindFrameworkToLua is the entry point: it first undoes what that record lists,
 * then installs the hooks and names, and last hands the class bindings to the registrar.
 */
#include "launchers/FrameworkLuaBindings.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "adapters/NetworkBehaviourLua.h"
#include "framework/PPAnimator.h"
#include "framework/PPNetworkManager.h"
#include "framework/PPTransform.h"
#include "launchers/LuaBehaviour.h"
#include "launchers/LuaNetworkValues.h"
#include "platform/engine/Log.h"
#include "platform/lua/ComponentRegistry.h"
#include "platform/lua/DelegateFactory.h"
#include "platform/lua/LuaRegistrar.h"
#include "platform/net/InterestManagement.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/RemoteCalls.h"

namespace Kor::KorMGSDK {

namespace {

using Connection = std::shared_ptr<net::NetworkConnectionToClient>;
using ReaderRef = std::shared_ptr<LuaNetworkReader>;

// What games registered in the package's process-wide tables.
struct Registered {
    // Asset ids given a Lua spawn function; an id stays listed after Lua unregisters it.
    std::vector<uint32_t> spawnAssets;
    // Full names of commands, RPCs and target RPCs together, since RemoteCalls::Unregister takes
    // just the name for all three.
    std::vector<std::string> remoteCalls;
};
// Function-local, so the record is built on first use and doesn't depend on the order in which
// static objects are initialised.
Registered& LuaRegistered() {
    static Registered r;
    return r;
}
// Keeps the list free of duplicates: registering asset 7 twice leaves one entry, and so one
// unregistration later. The search is linear, and the order of first registration is kept.
template <class T>
void Remember(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Takes a share of ownership, so a connection that Lua stores stays a valid object after the
// callback that delivered it. The connection must already be owned by a shared_ptr, otherwise
// shared_from_this throws; null gives an empty pointer.
Connection Shared(net::NetworkConnectionToClient* conn) {
    return conn ? conn->shared_from_this() : nullptr;
}

// Ties each name to a native type for look-ups by text. They are the same names the classes are
// bound under below, without the Framework or PP namespace, so renaming one means changing both
// places.
void RegisterComponentNames() {
    using luab::ComponentRegistry;
    ComponentRegistry::Register<net::NetworkIdentity>("NetworkIdentity");
    ComponentRegistry::Register<Framework::PPTransform>("PPTransform");
    ComponentRegistry::Register<PP::PPAnimator>("PPAnimator");
    ComponentRegistry::Register<NetworkBehaviourLua>("NetworkBehaviourLua");
    ComponentRegistry::Register<PPNetworkManager>("PPNetworkManager");
}

// A remote-call handler that runs a Lua function with the component, the lent reader and, for commands, the
// sending connection. A Lua error is logged with the call's name; the connection goes on.
net::RemoteCalls::Handler LuaCallHandler(
    std::string fullName, std::function<void(NetworkBehaviourLua*, ReaderRef, Connection)> fn) {
    // Both captures are moved in because the handler sits in the remote-call table long after the
    // registering Lua call has ended; the name is kept for the log lines.
    return [name = std::move(fullName), fn = std::move(fn)](net::NetworkBehaviour& b, net::NetworkReader& r,
                                                            net::NetworkConnectionToClient* sender) {
        // The table delivers the base type, while the Lua function expects the derived one. The
        // check comes before the reader is touched, so a mismatched component costs a warning and
        // nothing is read.
        auto* component = dynamic_cast<NetworkBehaviourLua*>(&b);
        if (!component) {
            eng::Log::Warning("remote call " + name +
                              " for a component that is no NetworkBehaviourLua dropped");
            return;
        }
        // Wraps the caller's reader for the length of this call. It is declared outside the try
        // block, so it lives until the handler is left, whether the Lua function returned or
        // threw.
        LentReader lent(r);
        try {
            // For a message without a sender, Shared turns the null pointer into an empty one; the
            // RPC wrappers further down ignore this argument.
            fn(component, lent.lua(), Shared(sender));
        } catch (const std::exception& e) {
            eng::Log::Error("NetworkBehaviourLua remote call " + name + " failed: " + e.what());
        }
    };
}

void BindReaderWriter(luab::Registrar& reg) {
    using R = LuaNetworkReader;
    // There is no constructor, so a script can't make a reader from this binding and works with
    // one handed to its callback. Reads move the position forward, so a script has to read the
    // values in the order the sender wrote them. The reader is fetched through get() on each
    // access and not kept by the binding.
    reg.BeginClass<R>("NetworkReader")
        .Method("ReadByte", [](R& r) { return r.get().ReadByte(); })
        .Method("ReadBool", [](R& r) { return r.get().ReadBool(); })
        .Method("ReadInt16", [](R& r) { return r.get().ReadInt16(); })
        .Method("ReadUInt16", [](R& r) { return r.get().ReadUInt16(); })
        .Method("ReadInt32", [](R& r) { return r.get().ReadInt32(); })
        .Method("ReadUInt32", [](R& r) { return r.get().ReadUInt32(); })
        .Method("ReadInt64", [](R& r) { return r.get().ReadInt64(); })
        .Method("ReadUInt64", [](R& r) { return r.get().ReadUInt64(); })
        .Method("ReadFloat", [](R& r) { return r.get().ReadFloat(); })
        .Method("ReadDouble", [](R& r) { return r.get().ReadDouble(); })
        .Method("ReadString", [](R& r) { return r.get().ReadString(); })
        .Method("ReadVector2", [](R& r) { return r.get().ReadVector2(); })
        .Method("ReadVector3", [](R& r) { return r.get().ReadVector3(); })
        .Method("ReadQuaternion", [](R& r) { return r.get().ReadQuaternion(); })
        .Method("ReadBytes",
                [](R& r, uint32_t count) {
                    // ReadBytes gives a range over bytes it doesn't hand over, so they are copied
                    // into a vector that the script can keep after the message is gone.
                    auto s = r.get().ReadBytes(count);
                    return std::vector<uint8_t>(s.begin(), s.end());
                })
        .Property("Position", [](R& r) { return static_cast<uint32_t>(r.get().Position()); })
        .Property("Remaining", [](R& r) { return static_cast<uint32_t>(r.get().Remaining()); })
        .Property("Length", [](R& r) { return static_cast<uint32_t>(r.get().Length()); })
        .EndClass();

    using W = LuaNetworkWriter;
    // Scripts create writers themselves, fill them and pass them to SendCommand, SendRpc or
    // SendTargetRpc. WriteString takes an optional text, so nil reaches the writer as an absent
    // string and isn't turned into an empty one here. ToBytes returns the content as a vector of
    // its own, which later writes don't alter.
    reg.BeginClass<W>("NetworkWriter")
        .Constructor<>()
        .Method("WriteByte", [](W& w, uint8_t v) { w.get().WriteByte(v); })
        .Method("WriteBool", [](W& w, bool v) { w.get().WriteBool(v); })
        .Method("WriteInt16", [](W& w, int16_t v) { w.get().WriteInt16(v); })
        .Method("WriteUInt16", [](W& w, uint16_t v) { w.get().WriteUInt16(v); })
        .Method("WriteInt32", [](W& w, int32_t v) { w.get().WriteInt32(v); })
        .Method("WriteUInt32", [](W& w, uint32_t v) { w.get().WriteUInt32(v); })
        .Method("WriteInt64", [](W& w, int64_t v) { w.get().WriteInt64(v); })
        .Method("WriteUInt64", [](W& w, uint64_t v) { w.get().WriteUInt64(v); })
        .Method("WriteFloat", [](W& w, float v) { w.get().WriteFloat(v); })
        .Method("WriteDouble", [](W& w, double v) { w.get().WriteDouble(v); })
        .Method("WriteString", [](W& w, const eng::OptString& v) { w.get().WriteString(v); })
        .Method("WriteVector2", [](W& w, eng::Vector2 v) { w.get().WriteVector2(v); })
        .Method("WriteVector3", [](W& w, eng::Vector3 v) { w.get().WriteVector3(v); })
        .Method("WriteQuaternion", [](W& w, eng::Quaternion v) { w.get().WriteQuaternion(v); })
        .Method("WriteBytes", [](W& w, const std::vector<uint8_t>& v) { w.get().WriteBytes(v); })
        .Method("Reset", [](W& w) { w.get().Reset(); })
        .Method("ToBytes", [](W& w) { return w.get().ToVector(); })
        .Property("Position", [](W& w) { return static_cast<uint32_t>(w.get().Position()); })
        .EndClass();

    // Values for the optional channel argument of the send methods; leaving that argument out
    // means Reliable.
    reg.BeginStaticClass("Channels")
        .Constant("Reliable", net::Channels::Reliable)
        .Constant("Unreliable", net::Channels::Unreliable)
        .EndClass();
}

void BindNet(luab::Registrar& reg) {
    using net::NetworkIdentity;
    // These properties have getters alone: a script can look at a connection but can't mark it
    // ready or authenticated.
    reg.BeginClass<net::NetworkConnectionToClient>("NetworkConnection")
        .Property("connectionId", [](net::NetworkConnectionToClient& c) { return c.connectionId(); })
        .Property("address", [](net::NetworkConnectionToClient& c) { return c.address(); })
        .Property("isReady", [](net::NetworkConnectionToClient& c) { return c.isReady(); })
        .Property("isAuthenticated", [](net::NetworkConnectionToClient& c) { return c.isAuthenticated(); })
        .EndClass();

    reg.BeginClass<NetworkIdentity, eng::Component>("NetworkIdentity")
        .Property("assetId", &NetworkIdentity::assetId)
        .Property("netId", &NetworkIdentity::netId)
        .Property("isServer", &NetworkIdentity::isServer)
        .Property("isClient", &NetworkIdentity::isClient)
        .Property("isOwned", &NetworkIdentity::isOwned)
        .Property("isLocalPlayer", &NetworkIdentity::isLocalPlayer)
        .EndClass();

    // The object functions accept nil: Spawn answers false without reaching the server, as the &&
    // stops at the null pointer, and UnSpawn and Destroy do nothing.
    reg.BeginStaticClass("NetworkServer")
        .Property("active", [] { return net::NetworkServer::active(); })
        .Property("connectionCount",
                  [] { return static_cast<uint32_t>(net::NetworkServer::connections().size()); })
        .Function("Spawn", [](eng::GameObject* go) { return go && net::NetworkServer::Spawn(go); })
        .Function("UnSpawn",
                  [](eng::GameObject* go) {
                      if (go) net::NetworkServer::UnSpawn(go);
                  })
        .Function("Destroy",
                  [](eng::GameObject* go) {
                      if (go) net::NetworkServer::Destroy(go);
                  })
        // Interest management: "none", "distance" or "grid", a view in units and (grid) a cell size.
        .Function("SetInterest", [](const std::string& kind, float view,
                                    float cell) { return net::SetInterestPolicy(kind, view, cell); })
        .Property("interest", [] { return net::InterestPolicyName(); })
        .EndClass();

    reg.BeginStaticClass("NetworkClient")
        .Property("active", [] { return net::NetworkClient::active(); })
        .Property("isConnected", [] { return net::NetworkClient::isConnected(); })
        .Property("isHostClient", [] { return net::NetworkClient::isHostClient(); })
        .Function("RegisterSpawnHandler",
                  [](uint32_t assetId, const std::function<eng::GameObject*(uint32_t)>& spawn) {
                      // Passing nil is a second way to unregister. The handler goes, but the asset
                      // id stays in the record, so the next clean-up unregisters it once more.
                      if (!spawn) {
                          net::NetworkClient::UnregisterSpawnHandler(assetId);
                          return;
                      }
                      // Noted before the handler is stored, so no Lua spawn function can be in the
                      // client's table without the record knowing its id.
                      Remember(LuaRegistered().spawnAssets, assetId);
                      net::NetworkClient::RegisterSpawnHandler(
                          assetId, [assetId, spawn](const net::SpawnMessage& msg) -> eng::GameObject* {
                              // The spawn function is called from inside the client's message
                              // handling, so a Lua error is stopped here. It is reported with the
                              // asset id and becomes a null object, the same result as a script
                              // that returns nil.
                              try {
                                  return spawn(msg.netId);
                              } catch (const std::exception& e) {
                                  eng::Log::Error("spawn function of asset " + std::to_string(assetId) +
                                                  " failed: " + e.what());
                                  return nullptr;
                              }
                          });
                  })
        .Function("UnregisterSpawnHandler",
                  [](uint32_t assetId) { net::NetworkClient::UnregisterSpawnHandler(assetId); })
        .EndClass();
}

void BindManager(luab::Registrar& reg) {
    using M = PPNetworkManager;
    // The singleton is held as the base NetworkManager; dynamic_cast makes the property nil when
    // there is none or when it is a manager of another type. The callback properties further down
    // store script functions in the manager itself, not in the record kept for the process-wide
    // tables.
    reg.BeginClass<M, eng::Component>("PPNetworkManager")
        .StaticProperty("singleton", [] { return dynamic_cast<M*>(net::NetworkManager::singleton()); })
        .Property("networkAddress", &M::networkAddress)
        .Property("networkPort", &M::networkPort)
        .Property("autoCreatePlayer", &M::autoCreatePlayer)
        .Property("dontDestroyOnLoad", &M::dontDestroyOnLoad)
        .Property("mode", [](M& m) { return static_cast<int>(m.mode()); })
        .Property("serverPort",
                  [](M& m) -> uint32_t {
                      // The transport is asked for its port just while the server is active.
                      // Without an active server, or without a transport, the answer is 0, so
                      // scripts should take 0 as "no port" and not as a number to connect to.
                      net::Transport* t = net::NetworkServer::active() ? m.GetTransport() : nullptr;
                      return t ? t->ServerPort() : 0;
                  })
        .Method("StartHost", [](M& m) { return m.StartHost(); })
        .Method("StartServer", [](M& m) { return m.StartServer(); })
        .Method("StartClient",
                [](M& m, const eng::OptString& address, std::optional<uint16_t> port) {
                    // With neither argument the manager's own StartClient() decides. With one of
                    // them, the other comes from the manager's settings: StartClient(nil, 7000) on
                    // a manager whose networkAddress is "host-a" connects to "host-a" on port
                    // 7000. The settings themselves aren't changed here.
                    if (!address && !port) return m.StartClient();
                    return m.StartClient(address.value_or(m.networkAddress), port.value_or(m.networkPort));
                })
        .Method("StopHost", [](M& m) { m.StopHost(); })
        .Method("StopServer", [](M& m) { m.StopServer(); })
        .Method("StopClient", [](M& m) { m.StopClient(); })
        .Method("RegisterCommonMsg", &M::RegisterCommonMsg)
        .Method("ResetNetworkScene", &M::ResetNetworkScene)
        .Method("ServerChangeScene", [](M& m, const std::string& scene) { m.ServerChangeScene(scene); })
        // Reading a callback property tells whether one is set.
        .Property(
            "onServerConnectEvent", [](M& m) { return static_cast<bool>(m.onServerConnectEvent); },
            [](M& m, const std::function<void(Connection)>& fn) {
                // Cleared first and set again only for a real function, so assigning nil removes
                // the callback. Wrapping an empty function instead would make the property read
                // true and throw when the event fires.
                m.onServerConnectEvent = {};
                if (fn) m.onServerConnectEvent = [fn](net::NetworkConnectionToClient& c) { fn(Shared(&c)); };
            })
        .Property(
            "onServerDisconnectEvent", [](M& m) { return static_cast<bool>(m.onServerDisconnectEvent); },
            [](M& m, const std::function<void(Connection)>& fn) {
                // Same nil rule as for the connect event. The script gets a shared pointer, so the
                // connection object it receives stays valid if it is kept after the disconnect has
                // been handled.
                m.onServerDisconnectEvent = {};
                if (fn)
                    m.onServerDisconnectEvent = [fn](net::NetworkConnectionToClient& c) { fn(Shared(&c)); };
            })
        .Property(
            "onClientError", [](M& m) { return static_cast<bool>(m.onClientError); },
            [](M& m, const std::function<void(std::string)>& fn) {
                // Nil clears this one too; the wrapper hands the script the error text by value.
                m.onClientError = {};
                if (fn) m.onClientError = [fn](const std::string& why) { fn(why); };
            })
        .EndClass();
}

void BindTransformAndAnimator(luab::Registrar& reg) {
    using Framework::PPTransform;
    // Begin and End calls have to pair up: if this namespace were left open, the PP one below
    // would be nested inside it.
    reg.BeginNamespace("Framework");
    // The locking property unwraps its value with get() and has no setter, so scripts change the
    // lock through SetLock.
    reg.BeginClass<PPTransform, eng::Component>("PPTransform")
        .Property("syncPos", &PPTransform::syncPos)
        .Property("syncRot", &PPTransform::syncRot)
        .Property("syncScale", &PPTransform::syncScale)
        .Property("disableInterpol", &PPTransform::disableInterpol)
        .Property("posError", &PPTransform::posError)
        .Property("angleError", &PPTransform::angleError)
        .Property("checkInterval", &PPTransform::checkInterval)
        .Property("locking", [](PPTransform& t) { return t.locking.get(); })
        .Property("parentId", &PPTransform::parentId)
        .Method("SetLock", &PPTransform::SetLock)
        .Method("SetParentId", &PPTransform::SetParentId)
        .Method("BackToOrigin", &PPTransform::BackToOrigin)
        .EndClass();
    reg.EndNamespace();

    using PP::PPAnimator;
    reg.BeginNamespace("PP");
    reg.BeginClass<PPAnimator, eng::Component>("PPAnimator")
        .Method("RegisterAnim",
                [](PPAnimator& a, const std::string& name, const std::function<void(std::string)>& fn) {
                    // Nil registers nothing and doesn't act as a removal, unlike the manager's
                    // callback properties; a function registered earlier under the name is left
                    // alone.
                    if (!fn) return;
                    a.RegisterAnim(name, [fn](const std::string& played) { fn(played); });
                })
        .Method("PlayAnim", &PPAnimator::PlayAnim)
        .Method("ResetAnim", &PPAnimator::ResetAnim)
        .Property("curAnimID", [](PPAnimator& a) { return a.animState.curAnimID; })
        .Property("layer1AnimID", [](PPAnimator& a) { return a.animState.layer1AnimID; })
        .Property("lastCurAnimID", [](PPAnimator& a) { return a.lastAnimState.curAnimID; })
        .Property("lastLayer1AnimID", [](PPAnimator& a) { return a.lastAnimState.layer1AnimID; })
        .EndClass();
    // The four name properties above hand out the optional values as they are, so a script can
    // tell an absent name from an empty one without a separate query.
    reg.EndNamespace();
}

void BindNetworkBehaviourLua(luab::Registrar& reg) {
    using N = NetworkBehaviourLua;
    using Handler = std::function<void(N*, ReaderRef, Connection)>;
    // Methods act on one component, while the functions that register remote calls are bound on
    // the class, because a handler belongs to a full name and serves all components that receive
    // it. Trailing arguments are optional so that scripts can write the common call without them.
    reg.BeginClass<N, eng::Component>("NetworkBehaviourLua")
        .Property("luaClassName", &N::luaClassName)
        .Property("syncInterval", &N::syncInterval)
        .Property("netId", &N::netId)
        .Property("isServer", &N::isServer)
        .Property("isClient", &N::isClient)
        .Property("isOwned", &N::isOwned)
        .Method("SetSyncVarDirtyBit", [](N& n, uint64_t bits) { n.SetSyncVarDirtyBit(bits); })
        .Method("SendCommand",
                [](N& n, const std::string& fullName, LuaNetworkWriter& w, std::optional<int> channelId,
                   std::optional<bool> requiresAuthority) {
                    // Left out, the channel is Reliable and authority is required, so a script has
                    // to pass false explicitly to send a command for an object it doesn't own.
                    return n.SendCommand(fullName, w.get(), channelId.value_or(net::Channels::Reliable),
                                         requiresAuthority.value_or(true));
                })
        .Method("SendRpc",
                [](N& n, const std::string& fullName, LuaNetworkWriter& w, std::optional<int> channelId,
                   std::optional<bool> includeOwner) {
                    // Left out, includeOwner is true, so the owning client is among the receivers
                    // unless the script passes false.
                    return n.SendRpc(fullName, w.get(), channelId.value_or(net::Channels::Reliable),
                                     includeOwner.value_or(true));
                })
        .Method("SendTargetRpc",
                [](N& n, const Connection& conn, const std::string& fullName, LuaNetworkWriter& w,
                   std::optional<int> channelId) {
                    // A nil connection gives false with nothing sent; the && also keeps conn.get()
                    // from being passed as null.
                    return conn && n.SendTargetRpc(conn.get(), fullName, w.get(),
                                                   channelId.value_or(net::Channels::Reliable));
                })
        .Function("RegisterCommand",
                  [](const std::string& fullName, Handler fn, std::optional<bool> requiresAuthority) {
                      // The name goes into the record before the handler goes into the table, so a
                      // later clean-up can find it.
                      Remember(LuaRegistered().remoteCalls, fullName);
                      // The name is copied into the handler for its log lines. Authority is
                      // required unless the script passes false, which matches the default in
                      // SendCommand; the result of the registration goes back to the script.
                      return net::RemoteCalls::RegisterCommand(fullName,
                                                               LuaCallHandler(fullName, std::move(fn)),
                                                               requiresAuthority.value_or(true));
                  })
        .Function("RegisterRpc",
                  [](const std::string& fullName, const std::function<void(N*, ReaderRef)>& fn) {
                      Remember(LuaRegistered().remoteCalls, fullName);
                      // RPC functions in Lua take two arguments, the component and the reader. The
                      // small lambda fits them to the three-argument form of LuaCallHandler by
                      // dropping the connection, so commands and RPCs share the same type check
                      // and error handling.
                      return net::RemoteCalls::RegisterRpc(
                          fullName, LuaCallHandler(fullName, [fn](N* n, const ReaderRef& r,
                                                                  const Connection&) { fn(n, r); }));
                  })
        .Function("RegisterTargetRpc",
                  [](const std::string& fullName, const std::function<void(N*, ReaderRef)>& fn) {
                      Remember(LuaRegistered().remoteCalls, fullName);
                      // Wrapped like an ordinary RPC: the receiving function isn't told about a
                      // connection, even though the sender had to name one.
                      return net::RemoteCalls::RegisterTargetRpc(
                          fullName, LuaCallHandler(fullName, [fn](N* n, const ReaderRef& r,
                                                                  const Connection&) { fn(n, r); }));
                  })
        .Function("UnregisterRemoteCall",
                  [](const std::string& fullName) { return net::RemoteCalls::Unregister(fullName); })
        .EndClass();
}

// Returns a pointer to the component's own string, not a copy, so it holds only while that
// LuaBehaviour exists. Null means the object has no LuaBehaviour, which differs from one with an
// empty name.
const std::string* LuaNameOf(eng::GameObject& obj) {
    LuaBehaviour* behaviour = obj.GetComponent<LuaBehaviour>();
    return behaviour ? &behaviour->luaname : nullptr;
}
// Passes the reader by reference, so what the Lua function reads moves the caller's position. The
// result of CallFunction is dropped here, whereas CallWrite returns it.
void CallRead(const std::string& funcName, eng::GameObject* obj, net::NetworkReader& reader,
              bool initialState) {
    LuaBehaviour::CallFunction(funcName, obj, reader, initialState);
}
// The caller's writer is filled in place, and the boolean from CallFunction is passed back
// unchanged.
bool CallWrite(const std::string& funcName, eng::GameObject* obj, net::NetworkWriter& writer,
               bool initialState) {
    return LuaBehaviour::CallFunction(funcName, obj, writer, initialState);
}

}  // namespace

// Fills the hooks through which NetworkBehaviourLua gets a script's name and calls its read and
// write functions. They are plain functions without state, so running this again for a new Lua
// environment simply sets the same three hooks.
void InstallNetworkBehaviourLuaSide() {
    NetworkBehaviourLua::LuaSide side;
    side.luaNameOf = &LuaNameOf;
    side.callRead = &CallRead;
    side.callWrite = &CallWrite;
    NetworkBehaviourLua::SetLuaSide(side);
}

// Removes the native handlers that hold Lua functions, which has to happen before the Lua
// environment behind them is dropped, or a later message would call into it. Emptying the record
// at the end makes a second call do nothing. Callbacks set on a manager or an animator aren't
// listed here; they are held by those components.
void ForgetFrameworkLuaCallbacks() {
    Registered& r = LuaRegistered();
    for (uint32_t asset : r.spawnAssets) net::NetworkClient::UnregisterSpawnHandler(asset);
    for (const std::string& name : r.remoteCalls) net::RemoteCalls::Unregister(name);
    // Done after both loops, which walk these same lists.
    r = {};
}

// Clearing comes first: handlers left by an earlier environment must go before new scripts
// register theirs, since running it later would remove the new ones as well. The hooks and
// component names are set right away, while the class bindings are passed to the registrar as
// functions.
void BindFrameworkToLua(luab::Registrar& reg) {
    ForgetFrameworkLuaCallbacks();
    InstallNetworkBehaviourLuaSide();
    RegisterComponentNames();
    RegisterFrameworkPlayerComponents();
    // A new group of bindings has to be added to one of these chains, or scripts won't see it.
    // BindReaderWriter also supplies the reader and writer types that the remote-call functions of
    // BindNetworkBehaviourLua exchange with scripts.
    reg.Lazy(&BindReaderWriter).Lazy(&BindNet).Lazy(&BindManager).Lazy(&BindTransformAndAnimator);
    reg.Lazy(&BindNetworkBehaviourLua).Lazy(&BindFrameworkPlayersToLua);
}

}  // namespace Kor::KorMGSDK
