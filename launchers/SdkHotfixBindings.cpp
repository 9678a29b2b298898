/*
 * Gives managed hot-fix code its native entry points: tables that pair a managed method name with
 * a C++ function, handed to the binding table by RegisterSdkHotfixBindings. Managed objects hold
 * no native pointers; byte buffers, sockets and web requests live in process-wide tables here
 * under an int64 id, which later calls look up. Delegates travel the other way, wrapped in native
 * callbacks that test, when called, whether their domain still exists. Sockets and requests also
 * remember the domain that made them, so that a dispose hook can release what it left behind.
 */
#include "launchers/SdkHotfixBindings.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Format.h"
#include "platform/engine/Log.h"
#include "platform/engine/LogOrigin.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/ManagedData.h"
#include "platform/lua/ByteBuffer.h"
#include "sdk/FacadeTable.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "util/KorSocket.h"

namespace Kor::KorMGSDK {
namespace {

using hotfix::AppDomain;
using hotfix::ManagedDelegate;
using hotfix::ObjectRef;

// Native code may hold a callback longer than its domain lives, and no managed caller is waiting
// then to receive an exception, so the call ends in a warning and returns normally.
void WarnDropped(const char* what) {
    eng::Log::Warning(std::string("hotfix: dropped a ") + what + " of a disposed game domain");
}

// Managed callbacks as the SDK's native callback types. The shapes must be registered with the domain.
GameCallback ToGameCallback(const ManagedDelegate& del) {
    // A null delegate becomes an empty callback, not a lambda that wraps nothing.
    if (!del) return {};
    // The conversion uses the domain that is calling now, so it has to happen here and not later
    // inside the lambda, when another domain or none may be calling.
    auto fn = AppDomain::Calling().DelegateManager().ToFunction<void(bool, std::string)>(del);
    ObjectRef target = del.Object();
    return [fn = std::move(fn), target = std::move(target)](bool ok, const std::string& json) {
        // Tested on each call, before fn, because the domain can be disposed between the request
        // and its answer.
        if (!target) return WarnDropped("game callback");
        fn(ok, json);
    };
}

EventCallback ToEventCallback(const ManagedDelegate& del) {
    if (!del) return {};
    auto fn = AppDomain::Calling().DelegateManager().ToFunction<void(std::string)>(del);
    ObjectRef target = del.Object();
    return [fn = std::move(fn), target = std::move(target)](const std::string& data) {
        if (!target) return WarnDropped("event callback");
        fn(data);
    };
}

// Same guard as in ToGameCallback, for the shape with two texts: the state first, then its data.
StateChangeCallback ToStateChangeCallback(const ManagedDelegate& del) {
    if (!del) return {};
    auto fn = AppDomain::Calling().DelegateManager().ToFunction<void(std::string, std::string)>(del);
    ObjectRef target = del.Object();
    return
        [fn = std::move(fn), target = std::move(target)](const std::string& state, const std::string& data) {
            if (!target) return WarnDropped("state-change callback");
            fn(state, data);
        };
}

// --- Kor.KorMGSDK.KorMGSDK: every operation of FacadeTable.h, main thread only. A facade parameter arrives
// as its managed form (a delegate for a callback, a nullable string for a text) and a returned C text leaves
// as a string.
template <class T>
struct ManagedParam {
    using Type = std::remove_cvref_t<T>;
    // The general case drops const and reference, so a const T& parameter arrives as a T by value
    // that lives until the facade function returns. The specialisations below match the bare
    // callback types only: a parameter declared const GameCallback& would land here and not be
    // converted.
    static Type From(Type v) { return v; }
};
template <>
struct ManagedParam<GameCallback> {
    using Type = ManagedDelegate;
    static GameCallback From(const ManagedDelegate& d) { return ToGameCallback(d); }
};
template <>
struct ManagedParam<EventCallback> {
    using Type = ManagedDelegate;
    static EventCallback From(const ManagedDelegate& d) { return ToEventCallback(d); }
};
template <>
struct ManagedParam<StateChangeCallback> {
    using Type = ManagedDelegate;
    static StateChangeCallback From(const ManagedDelegate& d) { return ToStateChangeCallback(d); }
};

// A returned const char* is copied into a std::string before the call ends, so managed code does
// not depend on how long the SDK keeps the text.
template <class R>
using ManagedResult = std::conditional_t<std::is_same_v<R, const char*>, std::string, R>;

// Declared without a body: only plain function pointers match the specialisation below, so an
// operation of another kind, such as a non-static member function, fails to compile.
template <auto Fn, class F = decltype(Fn)>
struct FacadeCall;
template <auto Fn, class R, class... A>
struct FacadeCall<Fn, R (*)(A...)> {
    // R and A are read from the operation's own type, and A and args expand in step. An operation
    // void f(int32_t, GameCallback) gives Call(int32_t, ManagedDelegate), whose second argument
    // passes through ToGameCallback on its way to Fn.
    static ManagedResult<R> Call(typename ManagedParam<A>::Type... args) {
        return Fn(ManagedParam<A>::From(std::move(args))...);
    }
};

// The managed method and the C++ function share one name, as the operation is both turned into
// text and looked up. It must not be overloaded, or its address would be ambiguous. The trailing
// comma lets the rows run together as array elements.
#define KOR_HOTFIX_OPERATION(op, ...) \
    {"Kor.KorMGSDK.KorMGSDK::" #op, hotfix::IcallMainThread<&FacadeCall<&KorMGSDK::op>::Call>()},
#define KOR_HOTFIX_COMMAND(op, params, args, logged, cmd, param, state, payload) KOR_HOTFIX_OPERATION(op)
// A row added to FacadeTable.h appears here without further code, as long as ManagedParam and
// ManagedResult can express its types.
const hotfix::InternalCall kFacadeCalls[] = {
    KOR_FACADE_OTHERS(KOR_HOTFIX_OPERATION)  //
    KOR_FACADE_COMMANDS(KOR_HOTFIX_COMMAND)  //
    KOR_FACADE_EVENTS(KOR_HOTFIX_OPERATION)  //
};
#undef KOR_HOTFIX_COMMAND
#undef KOR_HOTFIX_OPERATION

// --- Kor.KorMGSDK.KorLogger
void LoggerSetLevel(int32_t level) {
    KorLogger::setLogLevel(level);
}
int32_t LoggerLevel() {
    return KorLogger::LogLevel();
}
bool LoggerIsEnabled(int32_t level) {
    return KorLogger::IsEnabled(level);
}
void LoggerLog(int32_t level, const eng::OptString& tag, const eng::OptString& msg) {
    if (!KorLogger::IsEnabled(level)) return;
    eng::GameLogScope game;  // the game's own line
    KorLogger::log(level, tag.value_or(""), msg.value_or(""));
}

// Format arguments of managed values: primitives keep their kind, anything else is its ToString().
void LoggerLogFormat(int32_t level, const eng::OptString& tag, const eng::OptString& format,
                     const std::vector<hotfix::BoxedValue>& args) {
    // Leaves before any argument is converted when the level is off.
    if (!KorLogger::IsEnabled(level)) return;
    std::vector<eng::FormatArg> list;
    list.reserve(args.size());
    for (const hotfix::BoxedValue& arg : args) {
        std::visit(
            [&list](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // A null argument keeps its place in the list, so the later ones keep their index:
                // (1, null, "x") still has "x" at index 2. Text goes in as a view of the string
                // inside args, which outlives the logf call below.
                if constexpr (std::is_same_v<T, std::monostate>)
                    list.emplace_back(std::nullopt);
                else if constexpr (std::is_same_v<T, std::string>)
                    list.emplace_back(std::string_view(v));
                else
                    list.emplace_back(v);
            },
            arg);
    }
    eng::GameLogScope game;  // the game's own line
    KorLogger::logf(level, tag.value_or(""), format.value_or(""),
                    std::span<const eng::FormatArg>(list.data(), list.size()));
}

const hotfix::InternalCall kLoggerCalls[] = {
    {"Kor.KorMGSDK.KorLogger::setLogLevel", hotfix::Icall<&LoggerSetLevel>()},
    {"Kor.KorMGSDK.KorLogger::LogLevel", hotfix::Icall<&LoggerLevel>()},
    {"Kor.KorMGSDK.KorLogger::IsEnabled", hotfix::Icall<&LoggerIsEnabled>()},
    {"Kor.KorMGSDK.KorLogger::log", hotfix::Icall<&LoggerLog>()},
    {"Kor.KorMGSDK.KorLogger::INTERNAL_LogFormat", hotfix::Icall<&LoggerLogFormat>()},
};

// --- ByteBuffer: native buffers by id. Guarded, since managed finalizers release them on their own thread.
struct BufferTable {
    // Covers the table, not the bytes in a buffer: two threads that use one buffer must keep their
    // own order.
    std::mutex mutex;
    // Last id given out. The first is 1, so 0 is never a buffer, and ids are not reused, so a
    // stale id finds nothing instead of a newer buffer.
    int64_t next = 0;
    // Shared, so a call that has looked a buffer up keeps it alive if another thread releases the
    // id meanwhile.
    std::unordered_map<int64_t, std::shared_ptr<luab::ByteBuffer>> buffers;
};
BufferTable& Buffers() {
    // Never deleted, so a finalizer thread still running during process exit does not meet a
    // destroyed mutex.
    static auto* table = new BufferTable;  // lives until process exit
    return *table;
}

int64_t AddBuffer(std::shared_ptr<luab::ByteBuffer> buffer) {
    BufferTable& t = Buffers();
    std::lock_guard lock(t.mutex);
    const int64_t id = ++t.next;
    t.buffers.emplace(id, std::move(buffer));
    return id;
}

// The lock ends on return; from then on the returned share is what keeps the buffer alive. An
// unknown id becomes a managed null-reference error.
std::shared_ptr<luab::ByteBuffer> FindBuffer(int64_t id) {
    BufferTable& t = Buffers();
    std::lock_guard lock(t.mutex);
    auto it = t.buffers.find(id);
    if (it == t.buffers.end()) throw hotfix::NullReferenceError("the byte buffer was disposed");
    return it->second;
}

int64_t BufferNew(std::vector<uint8_t> bytes) {
    return AddBuffer(std::make_shared<luab::ByteBuffer>(std::move(bytes)));
}
void BufferRelease(int64_t id) {
    BufferTable& t = Buffers();
    std::lock_guard lock(t.mutex);
    // An unknown id erases nothing, so a finalizer that follows an explicit release does no harm.
    t.buffers.erase(id);
}
// Sizes 1, 2 and 4 keep the low bytes of value, and any other size writes all eight. Size 1 with
// 300 writes 44 (300 - 256); size 2 with 40000 writes -25536, which has the same 16 bits.
void BufferWriteInteger(int64_t id, int32_t size, int64_t value) {
    auto b = FindBuffer(id);
    switch (size) {
        case 1:
            return b->WriteByte(static_cast<uint8_t>(value));
        case 2:
            return b->WriteShort(static_cast<int16_t>(value));
        case 4:
            return b->WriteInt(static_cast<int32_t>(value));
        default:
            return b->WriteLong(value);
    }
}
// Picks the width as BufferWriteInteger does, so a value written with size 2 has to be read with
// size 2. The result is widened to int64.
int64_t BufferReadInteger(int64_t id, int32_t size) {
    auto b = FindBuffer(id);
    switch (size) {
        case 1:
            return b->ReadByte();
        case 2:
            return b->ReadShort();
        case 4:
            return b->ReadInt();
        default:
            return b->ReadLong();
    }
}
// Size 4 narrows the value: 0.1 becomes the nearest float, about 0.10000000149. Any other size
// keeps the full double.
void BufferWriteReal(int64_t id, int32_t size, double value) {
    auto b = FindBuffer(id);
    if (size == 4)
        b->WriteFloat(static_cast<float>(value));
    else
        b->WriteDouble(value);
}
double BufferReadReal(int64_t id, int32_t size) {
    auto b = FindBuffer(id);
    return size == 4 ? b->ReadFloat() : b->ReadDouble();
}
void BufferWriteString(int64_t id, const eng::OptString& text) {
    FindBuffer(id)->WriteString(text.value_or(""));
}
std::string BufferReadString(int64_t id) {
    return FindBuffer(id)->ReadString();
}
void BufferWriteBytes(int64_t id, std::vector<uint8_t> bytes) {
    FindBuffer(id)->WriteBytes(bytes);
}
std::vector<uint8_t> BufferReadBytes(int64_t id, int32_t count) {
    // Checked before the cast: as size_t, -1 would become the largest possible count.
    if (count < 0) throw std::out_of_range("negative byte count");
    return FindBuffer(id)->ReadBytes(static_cast<size_t>(count));
}
// Copies all that bytes() spans without going through a read call, while b keeps the buffer alive.
std::vector<uint8_t> BufferToBytes(int64_t id) {
    auto b = FindBuffer(id);
    return std::vector<uint8_t>(b->bytes().begin(), b->bytes().end());
}
void BufferClear(int64_t id) {
    FindBuffer(id)->Clear();
}
// which: 0 is the position, 1 the length, anything else the bytes remaining.
int64_t BufferGet(int64_t id, int32_t which) {
    auto b = FindBuffer(id);
    switch (which) {
        case 0:
            return static_cast<int64_t>(b->position());
        case 1:
            return static_cast<int64_t>(b->length());
        default:
            return static_cast<int64_t>(b->remaining());
    }
}
void BufferSetPosition(int64_t id, int64_t position) {
    if (position < 0) throw std::out_of_range("negative position");
    FindBuffer(id)->SetPosition(static_cast<size_t>(position));
}

const hotfix::InternalCall kBufferCalls[] = {
    {"ByteBuffer::INTERNAL_New", hotfix::Icall<&BufferNew>()},
    {"ByteBuffer::INTERNAL_Release", hotfix::Icall<&BufferRelease>()},
    {"ByteBuffer::INTERNAL_WriteInteger", hotfix::Icall<&BufferWriteInteger>()},
    {"ByteBuffer::INTERNAL_ReadInteger", hotfix::Icall<&BufferReadInteger>()},
    {"ByteBuffer::INTERNAL_WriteReal", hotfix::Icall<&BufferWriteReal>()},
    {"ByteBuffer::INTERNAL_ReadReal", hotfix::Icall<&BufferReadReal>()},
    {"ByteBuffer::INTERNAL_WriteString", hotfix::Icall<&BufferWriteString>()},
    {"ByteBuffer::INTERNAL_ReadString", hotfix::Icall<&BufferReadString>()},
    {"ByteBuffer::INTERNAL_WriteBytes", hotfix::Icall<&BufferWriteBytes>()},
    {"ByteBuffer::INTERNAL_ReadBytes", hotfix::Icall<&BufferReadBytes>()},
    {"ByteBuffer::INTERNAL_ToBytes", hotfix::Icall<&BufferToBytes>()},
    {"ByteBuffer::INTERNAL_Clear", hotfix::Icall<&BufferClear>()},
    {"ByteBuffer::INTERNAL_Get", hotfix::Icall<&BufferGet>()},
    {"ByteBuffer::INTERNAL_SetPosition", hotfix::Icall<&BufferSetPosition>()},
};

// --- KorSocket: native clients by id, owned per domain (released when the domain is disposed). Main thread.
struct SocketEntry {
    // Used for comparison only, to find the sockets of a domain; it is not followed.
    AppDomain* domain;
    // The sole owner: erasing the entry destroys the client.
    std::unique_ptr<KorSocket> socket;
};
std::map<int64_t, SocketEntry>& Sockets() {
    static auto* table = new std::map<int64_t, SocketEntry>;  // lives until process exit
    return *table;
}
int64_t gNextSocket = 0;

// The reference stays good as long as the entry exists, since map nodes do not move when others
// are added or erased.
KorSocket& FindSocket(int64_t id) {
    auto it = Sockets().find(id);
    if (it == Sockets().end()) throw hotfix::NullReferenceError("the socket was disposed");
    return *it->second.socket;
}

// The managed face of a socket value: a string, or a new managed ByteBuffer over the payload.
ObjectRef ToManagedSocketValue(AppDomain& domain, const KorSocketValue& value) {
    if (!value.isBuffer()) return domain.NewString(value.text());
    ObjectRef buffer = hotfix::NewUninitialisedObject(domain, "ByteBuffer");
    // Each delivery registers the payload under a new id without copying its bytes. Two callbacks
    // given the same buffer get two managed objects over one native buffer, and releasing one id
    // leaves the other valid.
    hotfix::SetInt64Field(buffer, "m_Id", AddBuffer(value.buffer()));
    return buffer;
}

int64_t SocketNew() {
    AppDomain& domain = AppDomain::Calling();
    const int64_t id = ++gNextSocket;
    // Has to be settled before the new entry goes in, which would itself count as one of the
    // domain's sockets.
    bool first = true;
    for (const auto& [_, entry] : Sockets())
        if (entry.domain == &domain) first = false;
    Sockets().emplace(id, SocketEntry{&domain, std::make_unique<KorSocket>()});
    if (first) {
        // The hook erases whatever sockets the domain has when it is disposed, so those opened
        // while others exist need no hook of their own.
        domain.AddDisposeHook([d = &domain] {
            std::erase_if(Sockets(), [d](const auto& entry) { return entry.second.domain == d; });
        });
    }
    return id;
}
// A null delegate leaves the action empty, which removes the handler. slot: 0 is connected, 1
// closed, 2 message, anything else error.
void SocketSetCallback(int64_t id, int32_t slot, const ManagedDelegate& cb) {
    KorSocket& socket = FindSocket(id);
    KorSocketAction action;
    if (cb) {
        AppDomain& domain = AppDomain::Calling();
        auto fn = domain.DelegateManager().ToFunction<void(ObjectRef)>(cb);
        ObjectRef target = cb.Object();
        action = [fn = std::move(fn), target = std::move(target), d = &domain](const KorSocketValue& value) {
            // d is a bare pointer, so target is tested first; the domain is used only after that.
            if (!target) return WarnDropped("socket callback");
            fn(ToManagedSocketValue(*d, value));
        };
    }
    switch (slot) {
        case 0:
            socket.OnConnected = std::move(action);
            break;
        case 1:
            socket.OnSocketClose = std::move(action);
            break;
        case 2:
            socket.OnMessage = std::move(action);
            break;
        default:
            socket.OnSocketError = std::move(action);
            break;
    }
}
void SocketConnect(int64_t id, const eng::OptString& host, int32_t port) {
    FindSocket(id).Connect(host.value_or(""), port);
}
// The share returned by FindBuffer lives until the end of the full expression, so a release on a
// finalizer thread cannot free the buffer during SendData.
void SocketSendData(int64_t id, int64_t buffer) {
    FindSocket(id).SendData(*FindBuffer(buffer));
}
void SocketClose(int64_t id) {
    FindSocket(id).Close();
}
// Unlike the calls that go through FindSocket, this accepts an unknown id, so disposing twice is
// allowed.
void SocketDispose(int64_t id) {
    auto it = Sockets().find(id);
    if (it == Sockets().end()) return;
    it->second.socket->Dispose();
    Sockets().erase(it);
}
bool SocketIsConnected(int64_t id) {
    return FindSocket(id).IsConnected();
}
// One flag for the whole process, not one per socket or domain.
bool SocketGetLoggedIn() {
    return KorSocket::loggedIn.load();
}
void SocketSetLoggedIn(bool value) {
    KorSocket::loggedIn = value;
}

// KorSocket.AddEvent: the managed value as the socket's value (a string, or the native buffer of a
// ByteBuffer).
KorSocketValue ToSocketValue(const ObjectRef& value) {
    // Null becomes an empty text. A ByteBuffer is passed on as its shared native buffer, and one
    // already released fails in FindBuffer.
    if (!value) return KorSocketValue(std::string());
    if (std::optional<std::string> text = hotfix::StringOf(value)) return KorSocketValue(std::move(*text));
    if (value.TypeName() == "ByteBuffer")
        return KorSocketValue(FindBuffer(hotfix::GetInt64Field(value, "m_Id")));
    throw std::invalid_argument("KorSocket.AddEvent: the value must be a string or a ByteBuffer, not " +
                                value.TypeName());
}

void SocketAddEvent(const ManagedDelegate& cb, const ObjectRef& value) {
    // Converted first, so an unsupported value throws before anything is queued.
    KorSocketValue native = ToSocketValue(value);
    KorSocketAction action;
    if (cb) {
        AppDomain& domain = AppDomain::Calling();
        auto fn = domain.DelegateManager().ToFunction<void(ObjectRef)>(cb);
        ObjectRef target = cb.Object();
        action = [fn = std::move(fn), target = std::move(target), d = &domain](const KorSocketValue& v) {
            if (!target) return WarnDropped("socket event");
            fn(ToManagedSocketValue(*d, v));
        };
    }
    KorSocket::AddEvent(std::move(action), std::move(native));
}
void SocketUpdate() {
    KorSocket::Update();
}
void SocketDisposeAll() {
    KorSocket::DisposeAll();
}

// --- KorEngine.WebRequest: native requests by id, owned per domain (aborted and released when the domain is
// disposed). Guarded, since managed finalizers release them on their own thread; a request released there is
// destroyed on the main thread, where its transfer lives.
struct RequestEntry {
    AppDomain* domain;
    std::shared_ptr<eng::WebRequest> request;
};
struct RequestTable {
    // Held for every access to the members below.
    std::mutex mutex;
    int64_t next = 0;
    std::unordered_map<int64_t, RequestEntry> requests;
    std::vector<std::shared_ptr<eng::WebRequest>> released;  // by other threads, destroyed on the main thread
    // Domains that already have a dispose hook.
    std::set<AppDomain*> hooked;
};
RequestTable& Requests() {
    static auto* table = new RequestTable;  // lives until process exit
    return *table;
}

// Takes the list out under the lock and destroys it after the lock is gone, since dropped is
// declared outside the inner block. A finalizer thread is thus not kept waiting while requests are
// torn down.
void DropReleasedRequests() {
    std::vector<std::shared_ptr<eng::WebRequest>> dropped;
    {
        RequestTable& t = Requests();
        std::lock_guard lock(t.mutex);
        dropped.swap(t.released);
    }
}

int64_t AddRequest(std::shared_ptr<eng::WebRequest> request) {
    // Called before locking, since it takes the same non-recursive mutex. Both callers of this
    // function are bound to the main thread, which makes this the place to destroy what other
    // threads released.
    DropReleasedRequests();
    AppDomain& domain = AppDomain::Calling();
    RequestTable& t = Requests();
    std::lock_guard lock(t.mutex);
    const int64_t id = ++t.next;
    t.requests.emplace(id, RequestEntry{&domain, std::move(request)});
    // insert reports true just for the domain's first request, so one hook serves the later ones
    // too.
    if (t.hooked.insert(&domain).second) {
        domain.AddDisposeHook([d = &domain] {
            std::vector<std::shared_ptr<eng::WebRequest>> gone;
            {
                RequestTable& table = Requests();
                std::lock_guard guard(table.mutex);
                // Forgotten, so that a later domain at the same address gets a hook of its own.
                table.hooked.erase(d);
                for (auto it = table.requests.begin(); it != table.requests.end();) {
                    if (it->second.domain != d) {
                        ++it;
                        continue;
                    }
                    // Moved out, to be aborted and destroyed once the lock is released.
                    gone.push_back(std::move(it->second.request));
                    it = table.requests.erase(it);
                }
            }
            // Unsent and finished requests have no transfer to stop and are simply dropped with
            // the list.
            for (const auto& pending : gone)
                if (pending->isSent() && !pending->isDone()) pending->Abort();
        });
    }
    return id;
}

std::shared_ptr<eng::WebRequest> FindRequest(int64_t id) {
    RequestTable& t = Requests();
    std::lock_guard lock(t.mutex);
    auto it = t.requests.find(id);
    if (it == t.requests.end()) throw hotfix::NullReferenceError("the web request was disposed");
    return it->second.request;
}

int64_t RequestHttpGet(const eng::OptString& url, int32_t timeout) {
    return AddRequest(KorSocket::HttpGet(url.value_or(""), timeout));
}
int64_t RequestHttpPost(const eng::OptString& url, const eng::OptString& body, int32_t timeout) {
    return AddRequest(KorSocket::HttpPost(url.value_or(""), body.value_or(""), timeout));
}
void RequestRelease(int64_t id) {
    // Declared outside the lock: on the main thread the request is destroyed as the function
    // returns, with the mutex already free.
    std::shared_ptr<eng::WebRequest> request;
    RequestTable& t = Requests();
    {
        std::lock_guard lock(t.mutex);
        auto it = t.requests.find(id);
        if (it == t.requests.end()) return;
        request = std::move(it->second.request);
        t.requests.erase(it);
        // On another thread the share is parked instead, and waits for the next AddRequest.
        if (!eng::Engine::IsMainThread()) {
            t.released.push_back(std::move(request));
            return;
        }
    }
}
void RequestSend(int64_t id) {
    FindRequest(id)->Send();
}
void RequestAbort(int64_t id) {
    FindRequest(id)->Abort();
}
void RequestSetHeader(int64_t id, eng::OptString name, const eng::OptString& value) {
    // A missing name is an error, while a missing value is set as an empty text.
    if (!name) throw hotfix::NullReferenceError("the header name is null");
    FindRequest(id)->SetRequestHeader(*name, value.value_or(""));
}
eng::OptString RequestGetHeader(int64_t id, int32_t which, eng::OptString name) {
    // A null name answers null before the id is looked up, even for a released request.
    if (!name) return std::nullopt;
    auto request = FindRequest(id);
    return which == 0 ? request->GetRequestHeader(*name) : request->GetResponseHeader(*name);
}
// Names and values alternating.
std::vector<std::string> RequestResponseHeaders(int64_t id) {
    // Two headers A: 1 and B: 2 give {A, 1, B, 2}, hence the doubled reserve.
    auto request = FindRequest(id);
    std::vector<std::string> texts;
    texts.reserve(request->responseHeaders().size() * 2);
    for (const auto& [name, value] : request->responseHeaders()) {
        texts.push_back(name);
        texts.push_back(value);
    }
    return texts;
}
// which: 0 is the method, 1 the URL, 2 the result, 3 the error, anything else the response text.
// Managed code passes these numbers, so they must not be reordered.
std::string RequestGetText(int64_t id, int32_t which) {
    auto request = FindRequest(id);
    switch (which) {
        case 0:
            return request->method();
        case 1:
            return request->url();
        case 2:
            return std::string(request->resultText());
        case 3:
            return request->error();
        default:
            return request->text();
    }
}
bool RequestGetFlag(int64_t id, int32_t which) {
    auto request = FindRequest(id);
    switch (which) {
        case 0:
            return request->isSent();
        case 1:
            return request->isDone();
        default:
            return request->isSuccess();
    }
}
int64_t RequestResponseCode(int64_t id) {
    return static_cast<int64_t>(FindRequest(id)->responseCode());
}
std::vector<uint8_t> RequestData(int64_t id) {
    auto request = FindRequest(id);
    return request->data();
}

// Release alone has no main-thread check, as finalizers call it from their own thread; the other
// entries work on the request itself.
const hotfix::InternalCall kRequestCalls[] = {
    {"KorEngine.WebRequest::INTERNAL_Release", hotfix::Icall<&RequestRelease>()},
    {"KorEngine.WebRequest::INTERNAL_Send", hotfix::IcallMainThread<&RequestSend>()},
    {"KorEngine.WebRequest::INTERNAL_Abort", hotfix::IcallMainThread<&RequestAbort>()},
    {"KorEngine.WebRequest::INTERNAL_SetRequestHeader", hotfix::IcallMainThread<&RequestSetHeader>()},
    {"KorEngine.WebRequest::INTERNAL_GetHeader", hotfix::IcallMainThread<&RequestGetHeader>()},
    {"KorEngine.WebRequest::INTERNAL_ResponseHeaders", hotfix::IcallMainThread<&RequestResponseHeaders>()},
    {"KorEngine.WebRequest::INTERNAL_GetText", hotfix::IcallMainThread<&RequestGetText>()},
    {"KorEngine.WebRequest::INTERNAL_GetFlag", hotfix::IcallMainThread<&RequestGetFlag>()},
    {"KorEngine.WebRequest::INTERNAL_ResponseCode", hotfix::IcallMainThread<&RequestResponseCode>()},
    {"KorEngine.WebRequest::INTERNAL_Data", hotfix::IcallMainThread<&RequestData>()},
};

const hotfix::InternalCall kSocketCalls[] = {
    {"KorSocket::INTERNAL_AddEvent", hotfix::Icall<&SocketAddEvent>()},
    {"KorSocket::Update", hotfix::IcallMainThread<&SocketUpdate>()},
    {"KorSocket::DisposeAll", hotfix::IcallMainThread<&SocketDisposeAll>()},
    {"KorSocket::INTERNAL_HttpGet", hotfix::IcallMainThread<&RequestHttpGet>()},
    {"KorSocket::INTERNAL_HttpPost", hotfix::IcallMainThread<&RequestHttpPost>()},
    {"KorSocket::INTERNAL_New", hotfix::Icall<&SocketNew>()},
    {"KorSocket::INTERNAL_SetCallback", hotfix::Icall<&SocketSetCallback>()},
    {"KorSocket::INTERNAL_Connect", hotfix::Icall<&SocketConnect>()},
    {"KorSocket::INTERNAL_SendData", hotfix::Icall<&SocketSendData>()},
    {"KorSocket::INTERNAL_Close", hotfix::Icall<&SocketClose>()},
    {"KorSocket::INTERNAL_Dispose", hotfix::Icall<&SocketDispose>()},
    {"KorSocket::INTERNAL_IsConnected", hotfix::Icall<&SocketIsConnected>()},
    {"KorSocket::INTERNAL_GetLoggedIn", hotfix::Icall<&SocketGetLoggedIn>()},
    {"KorSocket::INTERNAL_SetLoggedIn", hotfix::Icall<&SocketSetLoggedIn>()},
};

}  // namespace

// Each group name equals the part before the "::" in its table's entries.
void RegisterSdkHotfixBindings() {
    hotfix::BindingTable::AddGroup("Kor.KorMGSDK.KorMGSDK", kFacadeCalls);
    hotfix::BindingTable::AddGroup("Kor.KorMGSDK.KorLogger", kLoggerCalls);
    hotfix::BindingTable::AddGroup("ByteBuffer", kBufferCalls);
    hotfix::BindingTable::AddGroup("KorSocket", kSocketCalls);
    hotfix::BindingTable::AddGroup("KorEngine.WebRequest", kRequestCalls);
}

// Requests parked by other threads for destruction no longer count here.
size_t HotfixWebRequestCount() {
    RequestTable& t = Requests();
    std::lock_guard lock(t.mutex);
    return t.requests.size();
}

// Reads the table without a lock, so it belongs on the main thread.
size_t HotfixSocketCount() {
    return Sockets().size();
}

// Buffers made for socket messages count too, until their managed owner releases them.
size_t HotfixByteBufferCount() {
    BufferTable& t = Buffers();
    std::lock_guard lock(t.mutex);
    return t.buffers.size();
}

}  // namespace Kor::KorMGSDK
