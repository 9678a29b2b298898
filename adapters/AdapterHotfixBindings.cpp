/*
 * Gives managed game code its calls into the native component adapters and the network layer, and
 * carries native callbacks back up to it. Managed code holds a component as an instance id and a
 * synchronised list as a handle, both looked up again on each call. Calls come down through the
 * table at the end, which RegisterAdapterHotfixBindings installs; callbacks go up through closures
 * around managed delegates. Components and registries can outlive a game's domain, so each closure
 * tests its delegate's target before it uses the delegate or the domain. Process-wide maps record
 * which domain registered a handler, and dispose hooks consult them.
 */
#include "adapters/AdapterHotfixBindings.h"

#include "adapters/AdapterEnums.h"
#include "adapters/DroppedCallback.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "adapters/NetworkAuthenticatorAdapter.h"
#include "adapters/NetworkBehaviourAdapter.h"
#include "adapters/NetworkBehaviourILRuntime.h"
#include "adapters/NetworkManagerAdapter.h"
#include "adapters/NormalBehaviorAdapter.h"
#include "adapters/PPMonoBehaviourAdapter.h"
#include "platform/engine/Log.h"
#include "platform/engine/OptString.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/CallbackTypes.h"
#include "platform/hotfix/EngineAdaptors.h"
#include "platform/hotfix/IdTable.h"
#include "platform/hotfix/ManagedData.h"
#include "platform/net/InterestManagement.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/RemoteCalls.h"

namespace {

using hotfix::AppDomain;
using hotfix::ManagedDelegate;
using hotfix::ObjectRef;

// Unwraps a text that must be present; `what` names the argument in the error. An empty text
// passes, only null throws. The result refers into `s`, so it must not be kept longer than the
// argument.
const std::string& Text(const eng::OptString& s, const char* what) {
    if (!s) throw hotfix::NullReferenceError(std::string(what) + " is null");
    return *s;
}

// Turns an instance id into a live component or throws. The cast of a null pointer gives null, so
// an id that no longer resolves and an id of another kind of object end in the same error.
template <class T>
T& Resolve(int64_t id) {
    auto* object = dynamic_cast<T*>(hotfix::ResolveEngineObject(id));
    if (object == nullptr)
        throw hotfix::NullReferenceError("the adapter was destroyed or is of another kind");
    return *object;
}

// --- Managed faces: the SDK assembly's class of the component's kind, holding its instance id.

const char* FaceClassOf(eng::Object* object) {
    // The first match wins, and dynamic_cast also accepts derived classes. The general
    // net::NetworkBehaviour test therefore stays last: placed earlier, it would claim any adapter
    // built on that base and give it the plain face.
    if (dynamic_cast<NetworkBehaviourAdapter*>(object) != nullptr) return "NetworkBehaviourAdapter";
    if (dynamic_cast<NetworkBehaviourILRuntime*>(object) != nullptr) return "NetworkBehaviourILRuntime";
    if (dynamic_cast<NormalBehaviorAdapter*>(object) != nullptr) return "NormalBehaviorAdapter";
    if (dynamic_cast<PPMonoBehaviourAdapter*>(object) != nullptr) return "PPMonoBehaviourAdapter";
    if (dynamic_cast<NetworkManagerAdapter*>(object) != nullptr) return "NetworkManagerAdapter";
    if (dynamic_cast<NetworkAuthenticatorAdapter*>(object) != nullptr) return "NetworkAuthenticatorAdapter";
    if (dynamic_cast<net::NetworkBehaviour*>(object) != nullptr)
        return "KorEngine.Networking.NetworkBehaviour";
    // Null tells Face that the object has no face class here and takes the general engine wrapper.
    return nullptr;
}

// Null and dead objects give an empty reference. For the kinds FaceClassOf knows, each call makes
// a new managed object, so two faces of one component are different objects that share only the id
// in m_NativeId; compare them by that id, not by reference.
ObjectRef Face(AppDomain& domain, eng::Object* object) {
    if (object == nullptr || !object->alive()) return {};
    const char* name = FaceClassOf(object);
    if (name == nullptr) return hotfix::WrapEngineObject(domain, object);
    ObjectRef face = hotfix::NewUninitialisedObject(domain, name);
    hotfix::SetInt64Field(face, "m_NativeId", hotfix::EngineObjectId(object));
    return face;
}

// A managed reader over a copy of the unread bytes; Done moves the native reader past what managed code read.
ObjectRef ManagedReader(AppDomain& domain, const net::NetworkReader& reader) {
    ObjectRef r = hotfix::NewUninitialisedObject(domain, "KorEngine.Networking.NetworkReader");
    // The copy begins at the native reader's current position, so the managed Position counts the
    // bytes read from here on, not from the start of the message. ManagedReaderDone relies on
    // this.
    hotfix::SetObjectField(r, "buffer", hotfix::NewByteArray(domain, reader.Rest()));
    return r;
}

// Second half of ManagedReader, to be called once the managed code has finished with `managed`.
// Without it the native reader would still stand before bytes that were already handled.
void ManagedReaderDone(net::NetworkReader& reader, const ObjectRef& managed) {
    if (!managed) return;
    int32_t read = hotfix::GetInt32Field(managed, "Position");
    // Limited to what the native reader still holds: a Position of 12 with 8 bytes left skips 8.
    // Zero or a negative Position skips nothing.
    if (read > 0) reader.ReadBytes(std::min(static_cast<size_t>(read), reader.Remaining()));
}

// The managed connection carries only the id. When managed code passes that id back, SendTargetRpc
// and Report look the native connection up again, so no native pointer reaches the managed side.
// No connection gives an empty reference.
ObjectRef ManagedConnection(AppDomain& domain, const net::NetworkConnectionToClient* conn) {
    if (conn == nullptr) return {};
    ObjectRef c = hotfix::NewUninitialisedObject(domain, "KorEngine.Networking.NetworkConnectionToClient");
    hotfix::SetField(c, "connectionId", static_cast<int32_t>(conn->connectionId()));
    return c;
}

// A native callback calling the managed action; dropped with a warning naming `label` once the game's domain
// is gone.
std::function<void()> ActionOf(const ManagedDelegate& cb, std::string label) {
    // A null delegate gives an empty std::function, which is how managed code clears a callback
    // through SetAction.
    if (!cb) return {};
    auto call = cb.As<void()>();
    // The closure keeps the target reference beside the typed call, because the test must come
    // before `call` is used. The label is built when the callback is set and stored, so the
    // warning does not need the component.
    return [call = std::move(call), target = cb.Object(), label = std::move(label)] {
        if (!target) {
            WarnDroppedCallback(label);
            return;
        }
        call();
    };
}

// Finds the name in the shared enum table, so slot 3 gives "Start". A value outside the table gets
// the general word, which keeps the label usable.
const char* CallbackName(AdapterCallback slot) {
    for (const auto& m : hotfix::SharedEnum<AdapterCallback>::kMembers)
        if (m.value == slot) return m.name;
    return "callback";
}

// --- The adapters' shared members.

void SetAction(int64_t id, AdapterCallback slot, const ManagedDelegate& cb) {
    auto& adapter = Resolve<HotFixAdapterBase>(id);
    // Built before the switch, as all five slots take the same kind of function. Setting a slot
    // replaces what it held, and a null delegate leaves it empty.
    std::function<void()> fn = ActionOf(cb, adapter.CallbackLabel(CallbackName(slot)));
    switch (slot) {
        case AdapterCallback::Update:
            adapter.updateAction = std::move(fn);
            break;
        case AdapterCallback::FixedUpdate:
            adapter.fixedUpdateAction = std::move(fn);
            break;
        case AdapterCallback::OnDestroy:
            adapter.onDestroyAction = std::move(fn);
            break;
        case AdapterCallback::Start:
            adapter.startAction = std::move(fn);
            break;
        case AdapterCallback::LateUpdate:
            adapter.lateUpdateAction = std::move(fn);
            break;
    }
}

// The adapter's instance is a variant that may hold something other than a managed object. Only
// the ObjectRef form can be handed to managed code as it is; the other forms give an empty
// reference.
ObjectRef GetClientInstance(int64_t id) {
    const HotFixValue& instance = Resolve<HotFixAdapterBase>(id).clientInstance();
    if (auto* o = std::get_if<ObjectRef>(&instance)) return *o;
    return {};
}

// `server` picks between the two class names an adapter may carry. The text is returned as a copy,
// so later changes to the adapter do not reach the caller.
std::string GetClassName(int64_t id, bool server) {
    auto& adapter = Resolve<HotFixAdapterBase>(id);
    return server ? adapter.ServerClsName : adapter.ILClsName;
}

// The two adapters with a data list are tried in turn. An id that resolves to nothing fails both
// casts and ends in the same error as a component of another kind. The result refers into the
// component itself, which lets SetData assign through it.
std::vector<std::string>& DataOf(int64_t id) {
    eng::Object* object = hotfix::ResolveEngineObject(id);
    if (auto* a = dynamic_cast<NormalBehaviorAdapter*>(object)) return a->data;
    if (auto* b = dynamic_cast<PPMonoBehaviourAdapter*>(object)) return b->data;
    throw hotfix::NullReferenceError("the adapter was destroyed or has no data");
}
std::vector<std::string> GetData(int64_t id) {
    return DataOf(id);
}
// Replaces the whole list. A null array empties it and a null element becomes an empty text, so
// {"a", null} is stored as "a" and "". An element of any other type throws.
void SetData(int64_t id, hotfix::ValueArray data) {
    std::vector<std::string> texts;
    if (data) {
        texts.reserve(data->size());
        for (const hotfix::Value& v : *data) {
            if (auto* s = std::get_if<std::string>(&v))
                texts.push_back(*s);
            else if (hotfix::IsNil(v))
                texts.emplace_back();
            else
                throw hotfix::ArgumentError("data holds texts only, not " + hotfix::Describe(v));
        }
    }
    // Assigned only after every element has been converted, so an array with a wrong element
    // leaves the adapter's old data as it was.
    DataOf(id) = std::move(texts);
}

// Adapters added by managed code, their class names set before their creation step.
int64_t AddNormal(int64_t gameObject, const eng::OptString& ilClsName, const eng::OptString& serverClsName) {
    // Null class names are passed on as empty texts, here and in the other functions that add
    // adapters.
    auto& go = Resolve<eng::GameObject>(gameObject);
    return hotfix::EngineObjectId(
        go.AddComponent<NormalBehaviorAdapter>(ilClsName.value_or(""), serverClsName.value_or("")));
}
int64_t AddMono(int64_t gameObject, const eng::OptString& ilClsName) {
    return hotfix::EngineObjectId(
        Resolve<eng::GameObject>(gameObject).AddComponent<PPMonoBehaviourAdapter>(ilClsName.value_or("")));
}

// One body for the adapters whose AddComponent takes a client and a server class name. The call
// table instantiates it for the behaviour, manager and authenticator adapters; another adapter
// needs only its own table entry.
template <class Adapter>
int64_t AddNamed(int64_t gameObject, const eng::OptString& ilClsName, const eng::OptString& serverClsName) {
    return hotfix::EngineObjectId(
        Resolve<eng::GameObject>(gameObject)
            .AddComponent<Adapter>(ilClsName.value_or(""), serverClsName.value_or("")));
}

// Bits: 1 server, 2 client, 4 owned by this client, 8 this client's player (C#: NetworkBehaviourAdapter).
int Roles(int64_t id) {
    auto& b = Resolve<NetworkBehaviourAdapter>(id);
    // The bits are independent and add up: a component that is client and owned gives 2 + 4 = 6,
    // and one for which all four tests hold gives 15.
    return (b.isServer() ? 1 : 0) | (b.isClient() ? 2 : 0) | (b.isOwned() ? 4 : 0) |
           (b.isLocalPlayer() ? 8 : 0);
}

// --- The manager adapter's settings and starts, for C# games that run a server, a client or both.

uint16_t PortOf(int port) {
    // Checked while still an int. Narrowed first, 65536 would wrap to 0 and look like a valid
    // port. Zero itself is accepted.
    if (port < 0 || port > 65535)
        throw hotfix::OutOfRangeError("port " + std::to_string(port) + " is not 0 to 65535");
    return static_cast<uint16_t>(port);
}
// A null address is stored as an empty text, so ManagerGetAddress reads back an empty text and not
// null.
void ManagerSetAddress(int64_t id, const eng::OptString& address) {
    Resolve<NetworkManagerAdapter>(id).networkAddress = address.value_or("");
}
eng::OptString ManagerGetAddress(int64_t id) {
    return Resolve<NetworkManagerAdapter>(id).networkAddress;
}
void ManagerSetPort(int64_t id, int port) {
    Resolve<NetworkManagerAdapter>(id).networkPort = PortOf(port);
}
int ManagerGetPort(int64_t id) {
    return Resolve<NetworkManagerAdapter>(id).networkPort;
}
void ManagerSetAutoCreatePlayer(int64_t id, bool value) {
    Resolve<NetworkManagerAdapter>(id).autoCreatePlayer = value;
}
bool ManagerGetAutoCreatePlayer(int64_t id) {
    return Resolve<NetworkManagerAdapter>(id).autoCreatePlayer;
}
// mode: the manager's modes (1 server, 2 client, 3 host).
bool ManagerStart(int64_t id, int mode) {
    // The number comes from managed code and may match no mode, hence the default branch: 1 to 3
    // start something, while 0 or 7 throws. The result is the manager's own answer, so a start
    // that did not succeed can come back as false without an exception.
    auto& m = Resolve<NetworkManagerAdapter>(id);
    switch (static_cast<net::NetworkManagerMode>(mode)) {
        case net::NetworkManagerMode::ServerOnly:
            return m.StartServer();
        case net::NetworkManagerMode::ClientOnly:
            return m.StartClient();
        case net::NetworkManagerMode::Host:
            return m.StartHost();
        default:
            throw hotfix::OutOfRangeError("no start of mode " + std::to_string(mode));
    }
}
// One stop for all three kinds of start: StopHost is called without looking at the mode.
void ManagerStop(int64_t id) {
    Resolve<NetworkManagerAdapter>(id).StopHost();
}
int ManagerMode(int64_t id) {
    return static_cast<int>(Resolve<NetworkManagerAdapter>(id).mode());
}
// Asks the transport for its port and does not return the configured networkPort. The transport is
// only asked while a server is active; otherwise the answer is 0. The id is resolved first, so an
// adapter that is gone throws in either case.
int ManagerServerPort(int64_t id) {
    auto& m = Resolve<NetworkManagerAdapter>(id);
    return net::NetworkServer::active() ? m.GetTransport()->ServerPort() : 0;
}
// Id 0 clears the authenticator. Any other id must resolve to an authenticator adapter, and if it
// does not, the error is thrown before the assignment, so the old one stays.
void ManagerSetAuthenticator(int64_t id, int64_t authenticator) {
    Resolve<NetworkManagerAdapter>(id).authenticator =
        authenticator == 0 ? nullptr : &Resolve<NetworkAuthenticatorAdapter>(authenticator);
}

// A null class name reaches the adapter as an empty text.
void InitClientInstance(int64_t id, const eng::OptString& clsName) {
    Resolve<PPMonoBehaviourAdapter>(id).InitClientInstance(clsName ? *clsName : std::string());
}

// --- Synchronised objects made by managed code, by handle; a game's go with its domain (a registered one
// stays alive with its component).

struct SyncEntry {
    // Shared ownership: InitSyncObject gives the adapter a copy of this pointer, so removing the
    // table entry does not free a list that a component still uses.
    std::shared_ptr<net::SyncObject> object;
};

// Allocated once and never deleted, so no destructor runs at process exit while other code may
// still look up handles.
hotfix::IdTable<SyncEntry>& SyncObjects() {
    static auto* table = new hotfix::IdTable<SyncEntry>;  // lives until process exit
    return *table;
}

// The element type is fixed here and not stored beside the object; later calls find it again by
// casting. A new kind therefore also needs a branch in WithList and its own get and put entries in
// the call table.
int64_t SyncCreate(SyncListKind kind) {
    std::shared_ptr<net::SyncObject> made;
    switch (kind) {
        case SyncListKind::Int:
            made = std::make_shared<net::SyncList<int32_t>>();
            break;
        case SyncListKind::Float:
            made = std::make_shared<net::SyncList<float>>();
            break;
        case SyncListKind::String:
            made = std::make_shared<net::SyncList<std::string>>();
            break;
    }
    // The calling domain is recorded as the entry's owner, which is what ties the handle to that
    // game.
    return SyncObjects().Add(SyncEntry{std::move(made)}, &AppDomain::Calling());
}

// Common lookup for all list operations. A handle whose entry has been removed throws here, so
// callers can use the reference without a test.
net::SyncObject& SyncOf(int64_t handle) {
    SyncEntry* entry = SyncObjects().Find(handle);
    if (entry == nullptr) throw hotfix::NullReferenceError("the synchronised object is gone");
    return *entry->object;
}

// Typed access for reads and writes of elements. Nothing is converted: reading an int through the
// handle of a float list throws a TypeError.
template <class T>
net::SyncList<T>& ListOf(int64_t handle) {
    auto* list = dynamic_cast<net::SyncList<T>*>(&SyncOf(handle));
    if (list == nullptr) throw hotfix::TypeError("the synchronised object is a list of another type");
    return *list;
}

// Lists of each element type, for the one function of each operation.
template <class F>
auto WithList(int64_t handle, F&& f) {
    // `f` is compiled for each list type, and the deduced return type must be the same in every
    // branch. That is why callers return something that does not depend on the element type, as
    // SyncCount does with int32_t.
    net::SyncObject& o = SyncOf(handle);
    if (auto* i = dynamic_cast<net::SyncList<int32_t>*>(&o)) return f(*i);
    if (auto* d = dynamic_cast<net::SyncList<float>*>(&o)) return f(*d);
    if (auto* s = dynamic_cast<net::SyncList<std::string>*>(&o)) return f(*s);
    throw hotfix::TypeError("not a synchronised list");
}

// Checks an index from managed code and converts it. `end` allows the position just past the last
// element, which only an insert may use: in a list of 3, reads accept 0 to 2 and inserts 0 to 3.
// An empty list accepts only an insert at 0.
size_t Index(int32_t index, size_t size, bool end) {
    if (index < 0 || static_cast<size_t>(index) > size || (!end && static_cast<size_t>(index) == size))
        throw hotfix::OutOfRangeError("index " + std::to_string(index) + " is outside the list of " +
                                      std::to_string(size));
    return static_cast<size_t>(index);
}

int32_t SyncCount(int64_t h) {
    return WithList(h, [](auto& l) { return static_cast<int32_t>(l.size()); });
}
void SyncClear(int64_t h) {
    WithList(h, [](auto& l) { l.Clear(); });
}
void SyncRemoveAt(int64_t h, int32_t index) {
    WithList(h, [index](auto& l) { l.RemoveAt(Index(index, l.size(), false)); });
}

// Returns a copy of the element, so managed code changes a list only through SyncPut, SyncRemoveAt
// and SyncClear.
template <class T>
T SyncGet(int64_t h, int32_t index) {
    auto& l = ListOf<T>(h);
    return l[Index(index, l.size(), false)];
}
// One entry for the three changes that carry a value. T must be the list's own element type, or
// ListOf throws before anything is changed.
template <class T>
void SyncPut(int64_t h, SyncListOp op, int32_t index, T value) {
    auto& l = ListOf<T>(h);
    switch (op) {
        case SyncListOp::Add:
            // Add ignores the index and does not check it, so the managed side may pass any
            // number.
            l.Add(value);
            break;
        case SyncListOp::Insert:
            l.Insert(Index(index, l.size(), true), value);
            break;
        case SyncListOp::Set:
            l.Set(Index(index, l.size(), false), value);
            break;
    }
}
std::string SyncGetString(int64_t h, int32_t index) {
    return SyncGet<std::string>(h, index);
}
// The list holds plain texts and has no null, so a null value is stored as "" and reads back as
// that.
void SyncPutString(int64_t h, SyncListOp op, int32_t index, const eng::OptString& value) {
    SyncPut<std::string>(h, op, index, value ? *value : std::string());
}

// --- NetworkBehaviourAdapter

// The managed faces of the objects managed code registered, by native object (per adapter).
std::map<std::pair<int64_t, const net::SyncObject*>, ObjectRef>& SyncFaces() {
    // The key holds the adapter's id as well as the object's address, so an object registered with
    // two adapters has a face for each.
    static auto* faces = new std::map<std::pair<int64_t, const net::SyncObject*>, ObjectRef>;  // process
    return *faces;
}

int32_t GetSyncObjCnt(int64_t id) {
    return Resolve<NetworkBehaviourAdapter>(id).GetSyncObjCnt();
}

// Looks up the face given at registration, so managed code gets back the very object it registered
// and not a new wrapper. A synchronised object that was not registered through InitSyncObject
// below has no face and gives an empty reference.
ObjectRef GetSyncObject(int64_t id, int32_t index) {
    net::SyncObject* o = Resolve<NetworkBehaviourAdapter>(id).GetSyncObject(index);
    auto it = SyncFaces().find({id, o});
    return it != SyncFaces().end() ? it->second : ObjectRef();
}

// Registers a list made by SyncCreate with an adapter and remembers its managed face. Both the
// adapter and the handle are checked first, so a failed lookup changes nothing.
void InitSyncObject(int64_t id, int64_t handle, ObjectRef face) {
    auto& adapter = Resolve<NetworkBehaviourAdapter>(id);
    SyncEntry* entry = SyncObjects().Find(handle);
    if (entry == nullptr) throw hotfix::NullReferenceError("the synchronised object is gone");
    // Copied out of the entry, so the object stays alive through the steps below whatever happens
    // to the handle table.
    std::shared_ptr<net::SyncObject> object = entry->object;
    // Comes before the face is stored: if the adapter throws, no face is left for an object it did
    // not take.
    adapter.InitSyncObject(object);
    auto& faces = SyncFaces();
    // Faces of adapters that are gone are dropped here, so the map holds live adapters only.
    std::erase_if(faces,
                  [](const auto& kv) { return hotfix::ResolveEngineObject(kv.first.first) == nullptr; });
    // Registering the same object with the same adapter again replaces its face.
    faces[{id, object.get()}] = std::move(face);
}

// The arguments were already written to bytes by managed code; this only puts them into the writer
// form that the send methods take.
net::NetworkWriter WriterOf(const std::vector<uint8_t>& payload) {
    net::NetworkWriter w;
    w.WriteBytes(payload);
    return w;
}

// The payload is passed on unread, so its layout is a matter between the managed sender and its
// handler. A null name throws and nothing is sent. SendRpc and ILRuntimeSendCommand work the same
// way.
bool SendCommand(int64_t id, const eng::OptString& name, const std::vector<uint8_t>& payload, int32_t channel,
                 bool auth) {
    return Resolve<NetworkBehaviourAdapter>(id).SendCommand(Text(name, "functionFullName"), WriterOf(payload),
                                                            channel, auth);
}
bool SendRpc(int64_t id, const eng::OptString& name, const std::vector<uint8_t>& payload, int32_t channel,
             bool includeOwner) {
    return Resolve<NetworkBehaviourAdapter>(id).SendRpc(Text(name, "functionFullName"), WriterOf(payload),
                                                        channel, includeOwner);
}
bool SendTargetRpc(int64_t id, int32_t connectionId, const eng::OptString& name,
                   const std::vector<uint8_t>& payload, int32_t channel) {
    auto& adapter = Resolve<NetworkBehaviourAdapter>(id);
    net::NetworkConnection* conn = nullptr;
    // A negative id means that no connection was named, and the adapter gets null. An id of 0 or
    // more must exist: without the throw, an unknown connection 7 would also arrive as null and
    // could not be told from that case.
    if (connectionId >= 0) {
        conn = net::NetworkServer::FindConnection(connectionId);
        if (conn == nullptr)
            throw std::invalid_argument("SendTargetRpc: no connection " + std::to_string(connectionId));
    }
    return adapter.SendTargetRpc(conn, Text(name, "functionFullName"), WriterOf(payload), channel);
}

// --- NetworkBehaviourILRuntime

void SetSyncVarsFun(int64_t id, const ManagedDelegate& cb) {
    auto& component = Resolve<NetworkBehaviourILRuntime>(id);
    // A null delegate removes the callback, so the component no longer holds anything of the game.
    if (!cb) {
        component.delegateMethodSyncVarsFun = {};
        return;
    }
    // Captured below as a plain pointer, which does not keep the domain alive. The closure may use
    // it only after the target test, since the target is empty once the domain is gone.
    AppDomain* domain = &AppDomain::Calling();
    auto call = cb.As<void(ObjectRef, hotfix::NetworkReaderRef, bool)>();
    component.delegateMethodSyncVarsFun =
        [call = std::move(call), target = cb.Object(), domain,
         label = DroppedCallbackLabel("NetworkBehaviourILRuntime", component, "syncVarsFun")](
            eng::GameObject* go, net::NetworkReader& reader, bool initial) {
            if (!target) {
                WarnDroppedCallback(label);
                return;
            }
            ObjectRef managed = ManagedReader(*domain, reader);
            call(hotfix::WrapEngineObject(*domain, go), hotfix::NetworkReaderRef(managed), initial);
            // Runs only when the call returns; an exception from it leaves the native reader where
            // it was.
            ManagedReaderDone(reader, managed);
        };
}

// Casts for itself and does not use Resolve, because this is a question and not a command: an id
// that is gone or is not a GameObject answers 0 where Resolve would throw.
int64_t ILRuntimeOf(int64_t gameObject) {
    auto* go = dynamic_cast<eng::GameObject*>(hotfix::ResolveEngineObject(gameObject));
    return go != nullptr ? hotfix::EngineObjectId(go->GetComponent<NetworkBehaviourILRuntime>()) : 0;
}

bool ILRuntimeSendCommand(int64_t id, const eng::OptString& name, const std::vector<uint8_t>& payload,
                          int32_t channel, bool auth) {
    return Resolve<NetworkBehaviourILRuntime>(id).SendCommand(Text(name, "functionFullName"),
                                                              WriterOf(payload), channel, auth);
}

// --- Remote-call handlers and messages of managed code: each registration belongs to the domain that made
// it and is removed when that domain is disposed (unless a later registration replaced it).

std::map<std::string, int, std::less<>>& RemoteOwners() {
    // Maps each name to the serial of the domain that registered it last. Dispose hooks compare
    // with it before they remove a handler.
    static auto* owners = new std::map<std::string, int, std::less<>>;  // lives until process exit
    return *owners;
}

// Wraps a managed handler for the native registry, then records the calling domain as its owner. A
// null name or handler throws before either is touched.
void RegisterRemoteCall(RemoteCallKind kind, const eng::OptString& fullName, const ManagedDelegate& cb,
                        bool requiresAuthority) {
    const std::string& name = Text(fullName, "fullName");
    if (!cb) throw hotfix::NullReferenceError("handler is null");
    AppDomain* domain = &AppDomain::Calling();
    auto call = cb.As<void(hotfix::NetworkBehaviourRef, hotfix::NetworkReaderRef,
                           hotfix::NetworkConnectionToClientRef)>();
    // `name` is a reference into the argument, but capturing it by value copies the text, so the
    // handler and the dispose hook below each own theirs.
    net::RemoteCalls::Handler handler = [call = std::move(call), target = cb.Object(), domain, name](
                                            net::NetworkBehaviour& b, net::NetworkReader& r,
                                            net::NetworkConnectionToClient* sender) {
        if (!target) {
            eng::Log::Warning("remote call " + name + " for a destroyed game dropped");
            // The payload is consumed even though the call is dropped, so the reader is not left
            // standing in the middle of its bytes.
            r.ReadBytes(r.Remaining());
            return;
        }
        ObjectRef reader = ManagedReader(*domain, r);
        // The managed handler gets a new face of the component for each call, and an empty
        // connection when there is no sender.
        call(hotfix::NetworkBehaviourRef(Face(*domain, &b)), hotfix::NetworkReaderRef(reader),
             hotfix::NetworkConnectionToClientRef(ManagedConnection(*domain, sender)));
        ManagedReaderDone(r, reader);
    };
    // Only commands take requiresAuthority; for the two calls that go to clients the flag is
    // ignored.
    switch (kind) {
        case RemoteCallKind::Command:
            net::RemoteCalls::RegisterCommand(name, std::move(handler), requiresAuthority);
            break;
        case RemoteCallKind::ClientRpc:
            net::RemoteCalls::RegisterRpc(name, std::move(handler));
            break;
        case RemoteCallKind::TargetRpc:
            net::RemoteCalls::RegisterTargetRpc(name, std::move(handler));
            break;
    }
    // The owner is kept as a number and not as the domain's address, which a later domain could be
    // given again after this one is freed.
    const int serial = domain->Serial();
    RemoteOwners()[name] = serial;
    // If domain 1 registers a name and domain 2 registers it again, the owner is 2: disposing 1
    // finds 2 and leaves the handler, disposing 2 removes it. A domain that registers a name twice
    // adds two hooks; the first removes the entry and the second finds none.
    domain->AddDisposeHook([name, serial] {
        auto it = RemoteOwners().find(name);
        if (it == RemoteOwners().end() || it->second != serial) return;
        RemoteOwners().erase(it);
        net::RemoteCalls::Unregister(name);
    });
}

bool UnregisterRemoteCall(const eng::OptString& fullName) {
    const std::string& name = Text(fullName, "fullName");
    // The owner goes too, so the hook left in the domain finds no entry at disposal and does not
    // remove a handler registered under this name by other means.
    RemoteOwners().erase(name);
    return net::RemoteCalls::Unregister(name);
}

// --- NetworkServer: interest management

bool ServerSetInterest(const eng::OptString& kind, float view, float cell) {
    return net::SetInterestPolicy(Text(kind, "kind"), view, cell);
}
std::string ServerInterest() {
    return net::InterestPolicyName();
}

// Sends a message made by managed code. Without a connection it warns and returns false, so a game
// may call it while offline; a null message name throws in both cases.
bool ClientSend(const eng::OptString& messageName, const std::vector<uint8_t>& body, int32_t channel) {
    net::NetworkConnectionToServer* conn = net::NetworkClient::connection();
    if (conn == nullptr) {
        eng::Log::Warning("NetworkClient.Send " + Text(messageName, "messageName") + " without a connection");
        return false;
    }
    net::NetworkWriter w;
    // The id comes first, then the body. It is the same hash that ClientRegisterHandler files
    // handlers under, so both sides must spell the message name exactly alike.
    w.WriteUInt16(net::StableHash16(Text(messageName, "messageName")));
    w.WriteBytes(body);
    return conn->SendBytes(w.ToSpan(), channel);
}

// The same ownership record as RemoteOwners, but keyed by the 16-bit hash that the handler table
// uses. Two names with the same hash share one entry here, and the later registration becomes its
// owner.
std::map<uint16_t, int>& HandlerOwners() {
    static auto* owners = new std::map<uint16_t, int>;  // lives until process exit
    return *owners;
}

// Follows the pattern of RegisterRemoteCall: checks first, then the wrapped handler, then the
// owner and its dispose hook.
void ClientRegisterHandler(const eng::OptString& messageName, const ManagedDelegate& cb,
                           bool requireAuthentication) {
    const std::string& name = Text(messageName, "messageName");
    if (!cb) throw hotfix::NullReferenceError("handler is null");
    AppDomain* domain = &AppDomain::Calling();
    auto call = cb.As<void(hotfix::NetworkReaderRef)>();
    const uint16_t id = net::StableHash16(name);
    // The managed handler receives only the reader; the connection and the last argument of the
    // native callback are not passed on. The message name is captured for the warning alone, as
    // the lookup goes by id.
    net::NetworkClient::session().handlers().RegisterRaw(
        id,
        [call = std::move(call), target = cb.Object(), domain, name](net::NetworkConnectionToServer&,
                                                                     net::NetworkReader& r, int) {
            if (!target) {
                eng::Log::Warning("message " + name + " for a destroyed game dropped");
                r.ReadBytes(r.Remaining());
                return;
            }
            ObjectRef reader = ManagedReader(*domain, r);
            call(hotfix::NetworkReaderRef(reader));
            ManagedReaderDone(r, reader);
        },
        requireAuthentication);
    const int serial = domain->Serial();
    HandlerOwners()[id] = serial;
    // Removes the handler only if this domain is still its recorded owner, so disposing an old
    // game does not take away the handler of a newer one.
    domain->AddDisposeHook([id, serial] {
        auto it = HandlerOwners().find(id);
        if (it == HandlerOwners().end() || it->second != serial) return;
        HandlerOwners().erase(it);
        net::NetworkClient::session().handlers().UnregisterRaw(id);
    });
}

bool ClientUnregisterHandler(const eng::OptString& messageName) {
    const uint16_t id = net::StableHash16(Text(messageName, "messageName"));
    // Dropped first for the same reason as in UnregisterRemoteCall: the pending dispose hook must
    // find nothing to remove.
    HandlerOwners().erase(id);
    return net::NetworkClient::session().handlers().UnregisterRaw(id);
}

// --- NetworkAuthenticatorAdapter

void Report(int64_t id, AuthReport which, int32_t connectionId) {
    auto& adapter = Resolve<NetworkAuthenticatorAdapter>(id);
    // A function and not a value, so the lookup happens only in the two server reports. The client
    // reports ignore connectionId and work with any number, while a server report for an unknown
    // connection throws before the adapter is told anything.
    auto connection = [connectionId]() -> net::NetworkConnectionToClient& {
        net::NetworkConnectionToClient* conn = net::NetworkServer::FindConnection(connectionId);
        if (conn == nullptr) throw std::invalid_argument("no connection " + std::to_string(connectionId));
        return *conn;
    };
    switch (which) {
        case AuthReport::ServerAccept:
            adapter.SetServerAccept(connection());
            break;
        case AuthReport::ServerReject:
            adapter.SetServerReject(connection());
            break;
        case AuthReport::ClientAccept:
            adapter.SetClientAccept();
            break;
        case AuthReport::ClientReject:
            adapter.SetClientReject();
            break;
    }
}

// Pairs each managed internal call, by class and method name, with its native function. The
// wrapper is built from the function's own signature, so a changed parameter or return type here
// must be changed in the managed declaration as well. GetData is bound for two classes, since
// DataOf accepts either adapter.
const hotfix::InternalCall kAdapterCalls[] = {
    {"HotFixAdapterCalls::INTERNAL_SetAction", hotfix::IcallMainThread<&SetAction>()},
    {"HotFixAdapterCalls::INTERNAL_GetClientInstance", hotfix::IcallMainThread<&GetClientInstance>()},
    {"HotFixAdapterCalls::INTERNAL_GetClassName", hotfix::IcallMainThread<&GetClassName>()},
    {"NormalBehaviorAdapter::INTERNAL_GetData", hotfix::IcallMainThread<&GetData>()},
    {"NormalBehaviorAdapter::INTERNAL_Add", hotfix::IcallMainThread<&AddNormal>()},
    {"PPMonoBehaviourAdapter::INTERNAL_Add", hotfix::IcallMainThread<&AddMono>()},
    {"NetworkBehaviourAdapter::INTERNAL_Add", hotfix::IcallMainThread<&AddNamed<NetworkBehaviourAdapter>>()},
    {"NetworkBehaviourAdapter::INTERNAL_GetRoles", hotfix::IcallMainThread<&Roles>()},
    {"NetworkManagerAdapter::INTERNAL_Add", hotfix::IcallMainThread<&AddNamed<NetworkManagerAdapter>>()},
    {"NetworkAuthenticatorAdapter::INTERNAL_Add",
     hotfix::IcallMainThread<&AddNamed<NetworkAuthenticatorAdapter>>()},
    {"NetworkManagerAdapter::INTERNAL_SetAddress", hotfix::IcallMainThread<&ManagerSetAddress>()},
    {"NetworkManagerAdapter::INTERNAL_GetAddress", hotfix::IcallMainThread<&ManagerGetAddress>()},
    {"NetworkManagerAdapter::INTERNAL_SetPort", hotfix::IcallMainThread<&ManagerSetPort>()},
    {"NetworkManagerAdapter::INTERNAL_GetPort", hotfix::IcallMainThread<&ManagerGetPort>()},
    {"NetworkManagerAdapter::INTERNAL_SetAutoCreatePlayer",
     hotfix::IcallMainThread<&ManagerSetAutoCreatePlayer>()},
    {"NetworkManagerAdapter::INTERNAL_GetAutoCreatePlayer",
     hotfix::IcallMainThread<&ManagerGetAutoCreatePlayer>()},
    {"NetworkManagerAdapter::INTERNAL_Start", hotfix::IcallMainThread<&ManagerStart>()},
    {"NetworkManagerAdapter::INTERNAL_Stop", hotfix::IcallMainThread<&ManagerStop>()},
    {"NetworkManagerAdapter::INTERNAL_GetMode", hotfix::IcallMainThread<&ManagerMode>()},
    {"NetworkManagerAdapter::INTERNAL_GetServerPort", hotfix::IcallMainThread<&ManagerServerPort>()},
    {"NetworkManagerAdapter::INTERNAL_SetAuthenticator", hotfix::IcallMainThread<&ManagerSetAuthenticator>()},
    {"PPMonoBehaviourAdapter::INTERNAL_GetData", hotfix::IcallMainThread<&GetData>()},
    {"PPMonoBehaviourAdapter::INTERNAL_SetData", hotfix::IcallMainThread<&SetData>()},
    {"PPMonoBehaviourAdapter::INTERNAL_InitClientInstance", hotfix::IcallMainThread<&InitClientInstance>()},
    {"NetworkBehaviourAdapter::INTERNAL_GetSyncObjCnt", hotfix::IcallMainThread<&GetSyncObjCnt>()},
    {"NetworkBehaviourAdapter::INTERNAL_GetSyncObject", hotfix::IcallMainThread<&GetSyncObject>()},
    {"NetworkBehaviourAdapter::INTERNAL_InitSyncObject", hotfix::IcallMainThread<&InitSyncObject>()},
    {"NetworkBehaviourAdapter::INTERNAL_SendCommand", hotfix::IcallMainThread<&SendCommand>()},
    {"NetworkBehaviourAdapter::INTERNAL_SendRpc", hotfix::IcallMainThread<&SendRpc>()},
    {"NetworkBehaviourAdapter::INTERNAL_SendTargetRpc", hotfix::IcallMainThread<&SendTargetRpc>()},
    {"NetworkBehaviourILRuntime::INTERNAL_SetSyncVarsFun", hotfix::IcallMainThread<&SetSyncVarsFun>()},
    {"NetworkBehaviourILRuntime::INTERNAL_Of", hotfix::IcallMainThread<&ILRuntimeOf>()},
    {"NetworkBehaviourILRuntime::INTERNAL_SendCommand", hotfix::IcallMainThread<&ILRuntimeSendCommand>()},
    {"NetworkAuthenticatorAdapter::INTERNAL_Report", hotfix::IcallMainThread<&Report>()},
    {"KorEngine.Networking.SyncObject::INTERNAL_Create", hotfix::IcallMainThread<&SyncCreate>()},
    {"KorEngine.Networking.SyncObject::INTERNAL_Count", hotfix::IcallMainThread<&SyncCount>()},
    {"KorEngine.Networking.SyncObject::INTERNAL_Clear", hotfix::IcallMainThread<&SyncClear>()},
    {"KorEngine.Networking.SyncObject::INTERNAL_RemoveAt", hotfix::IcallMainThread<&SyncRemoveAt>()},
    {"KorEngine.Networking.SyncObject::INTERNAL_GetInt", hotfix::IcallMainThread<&SyncGet<int32_t>>()},
    {"KorEngine.Networking.SyncObject::INTERNAL_GetFloat", hotfix::IcallMainThread<&SyncGet<float>>()},
    {"KorEngine.Networking.SyncObject::INTERNAL_GetString", hotfix::IcallMainThread<&SyncGetString>()},
    {"KorEngine.Networking.SyncObject::INTERNAL_PutInt", hotfix::IcallMainThread<&SyncPut<int32_t>>()},
    {"KorEngine.Networking.SyncObject::INTERNAL_PutFloat", hotfix::IcallMainThread<&SyncPut<float>>()},
    {"KorEngine.Networking.SyncObject::INTERNAL_PutString", hotfix::IcallMainThread<&SyncPutString>()},
    {"KorEngine.Networking.RemoteCalls::INTERNAL_Register", hotfix::IcallMainThread<&RegisterRemoteCall>()},
    {"KorEngine.Networking.RemoteCalls::INTERNAL_Unregister",
     hotfix::IcallMainThread<&UnregisterRemoteCall>()},
    {"KorEngine.Networking.NetworkClient::INTERNAL_Send", hotfix::IcallMainThread<&ClientSend>()},
    {"KorEngine.Networking.NetworkServer::INTERNAL_SetInterest",
     hotfix::IcallMainThread<&ServerSetInterest>()},
    {"KorEngine.Networking.NetworkServer::INTERNAL_GetInterest", hotfix::IcallMainThread<&ServerInterest>()},
    {"KorEngine.Networking.NetworkClient::INTERNAL_RegisterHandler",
     hotfix::IcallMainThread<&ClientRegisterHandler>()},
    {"KorEngine.Networking.NetworkClient::INTERNAL_UnregisterHandler",
     hotfix::IcallMainThread<&ClientUnregisterHandler>()},
};

}  // namespace

// Connects both directions: the table for calls from managed code, then the two conversions that
// native code uses to hand components and readers to managed methods.
void RegisterAdapterHotfixBindings() {
    hotfix::BindingTable::AddGroup("ComponentAdapters", kAdapterCalls);
    // The domain is asked for on each conversion and not captured here, so the bindings can be
    // registered before a game is loaded and go on working when another domain takes its place.
    // With no domain the component travels as a native handle.
    HotFixAdapterBase::SetManagedFace([](eng::Component& adapter) -> HotFixValue {
        AppDomain* domain = HotFixFunctionHelper::AppDomain();
        if (domain == nullptr) return eng::Handle<eng::Object>(&adapter);
        return Face(*domain, &adapter);
    });
    // Two functions that belong together: the first makes the reader value passed to a method, the
    // second gets that same value back afterwards to move the native reader on.
    SetManagedReaderForm(ManagedReaderForm{[](net::NetworkReader& reader) -> HotFixValue {
                                               AppDomain* domain = HotFixFunctionHelper::AppDomain();
                                               if (domain == nullptr) return NativeReaderValue(reader);
                                               return ManagedReader(*domain, reader);
                                           },
                                           [](net::NetworkReader& reader, const HotFixValue& made) {
                                               // Only a managed reader worked on a copy and needs
                                               // its position carried back; a value of any other
                                               // form is left alone.
                                               if (auto* o = std::get_if<ObjectRef>(&made))
                                                   ManagedReaderDone(reader, *o);
                                           }});
}
