/*
 * Publishes the SDK to Lua scripts: facade, logger, constants, web requests, sockets and the
 * launcher's component. BindSdkToLua is the entry; it queues the Bind functions on one registrar,
 * some inside the Kor.KorMGSDK namespace and the others outside it, then lets the util and
 * framework bindings add theirs. Two specialisations of luab::Stack carry the socket value and the
 * header table across, and must stand ahead of the bindings that use them. Objects pass to Lua
 * directly, without id tables.
 */
#include "launchers/SdkLuaBindings.h"

#include <vector>

#include "launchers/FrameworkLuaBindings.h"
#include "launchers/LuaBehaviour.h"
#include "launchers/UtilLuaBindings.h"
#include "platform/engine/LogOrigin.h"
#include "platform/lua/ComponentRegistry.h"
#include "platform/lua/LuaRegistrar.h"
#include "platform/lua/LuaState.h"
#include "sdk/FSMCommon.h"
#include "sdk/FSMCommonState.h"
#include "sdk/FacadeTable.h"
#include "sdk/KorLogger.h"
#include "sdk/KorMGSDK.h"
#include "sdk/KorMGSDKVersion.h"
#include "sdk/RetCode.h"
#include "sdk/UnityFrameworkType.h"
#include "sdk/Version.h"
#include "util/KorSocket.h"

// A socket event reaches Lua as a string (connected, closed, error) or as the message's byte buffer.
template <>
struct luab::Stack<KorSocketValue> {
    // A buffer is pushed as a shared_ptr, so Lua shares the message's bytes with whoever else
    // holds them instead of receiving a copy.
    static void Push(lua_State* L, const KorSocketValue& value) {
        if (value.isBuffer())
            Stack<std::shared_ptr<luab::ByteBuffer>>::Push(L, value.buffer());
        else
            Stack<std::string>::Push(L, value.text());
    }
    // nil is an empty text; a buffer that Lua holds by value (ByteBuffer.New) travels as a copy.
    static KorSocketValue Get(lua_State* L, int index) {
        // Also covers a missing argument, so KorSocket.AddEvent(fn) works without a value.
        if (lua_isnoneornil(L, index)) return KorSocketValue(std::string());
        // Tests the exact type: lua_isstring would accept numbers too, and these go on to the
        // buffer lookup instead.
        if (lua_type(L, index) == LUA_TSTRING) return KorSocketValue(Stack<std::string>::Get(L, index));
        luab::ByteBuffer* buffer = Stack<luab::ByteBuffer*>::Get(L, index);
        if (!buffer) return KorSocketValue(std::string());
        // The holder's owner is untyped, so the new pointer shares its reference count but points
        // at the buffer. The event then keeps the buffer alive even if Lua drops its own
        // reference.
        if (std::shared_ptr<void> owner = ToHolder(L, index)->Owner())
            return KorSocketValue(std::shared_ptr<luab::ByteBuffer>(owner, buffer));
        // With no shared owner the bytes belong to the Lua object and go when it is collected,
        // perhaps before the event runs. The copy also fixes the content: bytes that the script
        // writes after AddEvent are not in the event.
        return KorSocketValue(std::make_shared<luab::ByteBuffer>(*buffer));
    }
};

namespace Kor::KorMGSDK {

namespace {

// The answer's headers as a Lua table, name -> value (names as the server wrote them; of repeated names the
// last one).
struct HeaderTable {
    // Borrowed from the request, so a HeaderTable must be pushed while that request is alive and
    // not kept.
    const std::vector<eng::WebRequest::Header>* headers;
};

}  // namespace
}  // namespace Kor::KorMGSDK

// Stands at global scope because a specialisation of luab::Stack cannot be declared inside
// Kor::KorMGSDK; the namespace is closed above and reopened below for that reason.
template <>
struct luab::Stack<Kor::KorMGSDK::HeaderTable> {
    static void Push(lua_State* L, const Kor::KorMGSDK::HeaderTable& table) {
        // Space for one hash entry per header; repeated names simply leave some of it unused.
        lua_createtable(L, 0, static_cast<int>(table.headers->size()));
        for (const auto& [name, value] : *table.headers) {
            lua_pushlstring(L, name.data(), name.size());
            lua_pushlstring(L, value.data(), value.size());
            // The stack holds table, name, value, which puts the table at -3. rawset pops the
            // other two, so the table is on top again for the next header and at the end. A name
            // seen before is overwritten: Set-Cookie: a followed by Set-Cookie: b leaves b.
            lua_rawset(L, -3);
        }
    }
};

namespace Kor::KorMGSDK {

namespace {

// KorLogger.<Level>Format(tag, format, ...): the arguments after the format become the format's arguments.
template <int32_t Level>
int LogFormat(lua_State* L) {
    std::string tag = luab::Stack<std::string>::Get(L, 1);
    std::string format = luab::Stack<std::string>::Get(L, 2);
    // Leaves before the arguments are looked at, so a disabled level does not run any tostring
    // code of the script.
    if (!KorLogger::IsEnabled(Level)) return 0;
    int top = lua_gettop(L);
    std::vector<std::string> texts;  // keeps converted texts alive while the arguments refer to them
    // Needed for more than speed: args holds views into these strings, and a growing vector would
    // move them and leave the views dangling. top is more than the number of conversions there can
    // be, so the vector does not grow.
    texts.reserve(static_cast<size_t>(top));
    std::vector<eng::FormatArg> args;
    args.reserve(static_cast<size_t>(top));
    // Slots 1 and 2 are the tag and the format. With five values on the stack, slots 3 to 5 become
    // format arguments 0 to 2.
    for (int i = 3; i <= top; ++i) {
        switch (lua_type(L, i)) {
            case LUA_TNIL:
                // A nil between other arguments keeps its place, so those after it keep their
                // index.
                args.emplace_back(std::nullopt);
                break;
            case LUA_TBOOLEAN:
                args.emplace_back(lua_toboolean(L, i) != 0);
                break;
            case LUA_TNUMBER: {
                lua_Number n = lua_tonumber(L, i);
                // A number without a fraction is passed as an integer: 3.0 survives the round trip
                // and goes in as 3, while 2.5 comes back as 2 and stays a double.
                if (n == static_cast<lua_Number>(static_cast<int64_t>(n)))
                    args.emplace_back(static_cast<int64_t>(n));
                else
                    args.emplace_back(static_cast<double>(n));
                break;
            }
            case LUA_TSTRING: {
                size_t len = 0;
                const char* s = lua_tolstring(L, i, &len);
                // Points into Lua's own string, which stays valid because the argument keeps its
                // stack slot until this function returns.
                args.emplace_back(std::string_view(s, len));
                break;
            }
            default: {
                // Tables, functions, userdata: their tostring form.
                lua_getglobal(L, "tostring");
                // Calls on a copy, since lua_call removes the function and its argument. After the
                // pop below the stack is back at its old height, and the remaining slots are still
                // found by i.
                lua_pushvalue(L, i);
                lua_call(L, 1, 1);
                size_t len = 0;
                const char* s = lua_tolstring(L, -1, &len);
                // Copied before the pop, after which Lua may collect the result. If the script's
                // tostring returns something that is not text, s is null and the argument becomes
                // empty.
                texts.emplace_back(s ? std::string(s, len) : std::string());
                lua_pop(L, 1);
                args.emplace_back(std::string_view(texts.back()));
            }
        }
    }
    eng::GameLogScope game;  // the game's own line
    KorLogger::logf(Level, tag, format, std::span<const eng::FormatArg>(args.data(), args.size()));
    // No values are returned to Lua.
    return 0;
}

// The static facade, every operation of FacadeTable.h by its own name.
#define KOR_LUA_COMMAND(op, params, args, logged, cmd, param, state, payload) .Function(#op, &KorMGSDK::op)
// The entries are chained calls, so unlike array elements they need no separator. The operation's
// name is also its Lua name, so renaming one in FacadeTable.h renames it for scripts.
#define KOR_LUA_OPERATION(op, ...) .Function(#op, &KorMGSDK::op)
// The operations are bound by address, so they must not be overloaded. Callbacks and texts are
// converted by the registrar here, not by wrappers such as those of the hot-fix bindings.
void BindFacade(luab::Registrar& reg) {
    reg.BeginStaticClass("KorMGSDK")
        .Constant("kTag", KorMGSDK::kTag)     //
        KOR_FACADE_OTHERS(KOR_LUA_OPERATION)  //
        KOR_FACADE_COMMANDS(KOR_LUA_COMMAND)  //
        KOR_FACADE_EVENTS(KOR_LUA_OPERATION)  //
        .EndClass();
}
#undef KOR_LUA_COMMAND
#undef KOR_LUA_OPERATION

void BindLogger(luab::Registrar& reg) {
    // Makes one logging function per level. The level is captured by value because the parameter
    // is gone once plain returns.
    auto plain = [](int32_t level) {
        return [level](std::string_view tag, std::string_view msg) {
            eng::GameLogScope game;  // the game's own line
            KorLogger::log(level, tag, msg);
        };
    };
    // The Format variants take the level as a template argument: a raw function is a plain
    // function that reads the Lua stack itself and has no captures to keep a level in. setLogLevel
    // is spelled as in C++, while the logging functions start with a capital.
    reg.BeginStaticClass("KorLogger")
        .Constant("kLogLevelVerbose", KorLogger::kLogLevelVerbose)
        .Constant("kLogLevelDebug", KorLogger::kLogLevelDebug)
        .Constant("kLogLevelInfo", KorLogger::kLogLevelInfo)
        .Constant("kLogLevelWarn", KorLogger::kLogLevelWarn)
        .Constant("kLogLevelError", KorLogger::kLogLevelError)
        .Constant("kLogLevelAssert", KorLogger::kLogLevelAssert)
        .Function("setLogLevel", &KorLogger::setLogLevel)
        .Function("Verbose", plain(KorLogger::kLogLevelVerbose))
        .Function("Debug", plain(KorLogger::kLogLevelDebug))
        .Function("Info", plain(KorLogger::kLogLevelInfo))
        .Function("Warn", plain(KorLogger::kLogLevelWarn))
        .Function("Error", plain(KorLogger::kLogLevelError))
        .Function("Assert", plain(KorLogger::kLogLevelAssert))
        .RawFunction<&LogFormat<KorLogger::kLogLevelVerbose>>("VerboseFormat")
        .RawFunction<&LogFormat<KorLogger::kLogLevelDebug>>("DebugFormat")
        .RawFunction<&LogFormat<KorLogger::kLogLevelInfo>>("InfoFormat")
        .RawFunction<&LogFormat<KorLogger::kLogLevelWarn>>("WarnFormat")
        .RawFunction<&LogFormat<KorLogger::kLogLevelError>>("ErrorFormat")
        .RawFunction<&LogFormat<KorLogger::kLogLevelAssert>>("AssertFormat")
        .EndClass();
}

// One function fills five tables, so they share a single Lazy entry in BindSdkToLua. Scripts see
// exactly the names listed here; a constant added to one of the C++ classes needs a line of its
// own to reach Lua.
void BindConstants(luab::Registrar& reg) {
    reg.BeginStaticClass("FSMCommon")
        .Constant("kCmdTypeGame", FSMCommon::kCmdTypeGame)
        .Constant("kCmdTypePlayer", FSMCommon::kCmdTypePlayer)
        .EndClass();
    reg.BeginStaticClass("FSMCommonState")
        .Constant("kApp2MgStateNotifyNetStatus", FSMCommonState::kApp2MgStateNotifyNetStatus)
        .Constant("kApp2MgStateNotifyLoadGame", FSMCommonState::kApp2MgStateNotifyLoadGame)
        .Constant("kApp2MgStateNotifyDestroyGame", FSMCommonState::kApp2MgStateNotifyDestroyGame)
        .Constant("kApp2MgStateNotifyPauseGame", FSMCommonState::kApp2MgStateNotifyPauseGame)
        .Constant("kApp2MgStateNotifyResumeGame", FSMCommonState::kApp2MgStateNotifyResumeGame)
        .Constant("kMg2AppStateGetNetStatus", FSMCommonState::kMg2AppStateGetNetStatus)
        .Constant("kMg2AppStateGetGameViewInfo", FSMCommonState::kMg2AppStateGetGameViewInfo)
        .Constant("kMg2AppStateGetGameCfg", FSMCommonState::kMg2AppStateGetGameCfg)
        .Constant("kMg2AppStateVibrate", FSMCommonState::kMg2AppStateVibrate)
        .Constant("kMg2AppStateGetSDKInfo", FSMCommonState::kMg2AppStateGetSDKInfo)
        .Constant("kMg2AppStateGetState", FSMCommonState::kMg2AppStateGetState)
        .Constant("kMg2AppStateNotifyGameLoadStarted", FSMCommonState::kMg2AppStateNotifyGameLoadStarted)
        .Constant("kMg2AppStateNotifyGameLoadCompleted", FSMCommonState::kMg2AppStateNotifyGameLoadCompleted)
        .Constant("kMg2AppStateNotifyGameStarted", FSMCommonState::kMg2AppStateNotifyGameStarted)
        .Constant("kMg2AppStateSetDebug", FSMCommonState::kMg2AppStateSetDebug)
        .Constant("kMg2AppStateMGLog", FSMCommonState::kMg2AppStateMGLog)
        .Constant("kMg2AppStateKorMGSDKGameObjectReady", FSMCommonState::kMg2AppStateKorMGSDKGameObjectReady)
        .Constant("kMg2AppStateGameAsr", FSMCommonState::kMg2AppStateGameAsr)
        .Constant("kMg2AppStateGameDestroyCompleted", FSMCommonState::kMg2AppStateGameDestroyCompleted)
        .Constant("kApp2MgStateUpdateCode", FSMCommonState::kApp2MgStateUpdateCode)
        .Constant("kMg2AppStateLogin", FSMCommonState::kMg2AppStateLogin)
        .Constant("kMg2AppStateExpireCode", FSMCommonState::kMg2AppStateExpireCode)
        .EndClass();
    reg.BeginStaticClass("RetCode")
        .Constant("kSuccessJson", RetCode::kSuccessJson)
        .Constant("kFailNotImplementJson", RetCode::kFailNotImplementJson)
        .Constant("kFailInvalidParams", RetCode::kFailInvalidParams)
        .Constant("kFailGameHasDestroyed", RetCode::kFailGameHasDestroyed)
        .Constant("kSuccess", RetCode::kSuccess)
        .Constant("kFail", RetCode::kFail)
        .EndClass();
    reg.BeginStaticClass("UnityFrameworkType")
        .Constant("kTypeTolua", UnityFrameworkType::kTypeTolua)
        .Constant("kTypeXlua", UnityFrameworkType::kTypeXlua)
        .Constant("kTypeSlua", UnityFrameworkType::kTypeSlua)
        .Constant("kTypeILRuntime", UnityFrameworkType::kTypeILRuntime)
        .EndClass();
    // The version of the SDK interface under Kor.KorMGSDK; BindVersion publishes another class
    // with the same three names under Kor.KorCPP.
    reg.BeginStaticClass("KorMGSDKVersion")
        .Constant("kVersion", KorMGSDKVersion::kVersion)
        .Constant("kVersionAlias", KorMGSDKVersion::kVersionAlias)
        .Constant("kVersionFileName", KorMGSDKVersion::kVersionFileName)
        .EndClass();
}

// CallFunction is bound as a static function, so a script calls it with a dot and passes the
// object itself. The lambda returns nothing to Lua.
void BindLauncherClasses(luab::Registrar& reg) {
    reg.BeginClass<LuaBehaviour, eng::Component>("LuaBehaviour")
        .Property("luaname", &LuaBehaviour::luaname)
        .Function("CallFunction", [](const std::string& funcName,
                                     eng::GameObject* obj) { LuaBehaviour::CallFunction(funcName, obj); })
        .EndClass();
}

// The web requests of KorSocket.HttpGet / HttpPost, global WebRequest:
//   local req = KorSocket.HttpGet(url, 10)
//   req:SetRequestHeader("X-Game", "1")      -- before Send
//   local op = req:Send()                     -- op.isDone, op.webRequest; SendWebRequest is the same
//   coroutine.yield(WaitUntil(function() return req.isDone end))
//   req.result ("success", "connection error", "protocol error", "data processing error", "in progress"),
//   req.isSuccess, req.responseCode, req.error, req.text, req.data (the bytes, as a Lua string),
//   req:GetResponseHeader("Content-Type"), req:GetResponseHeaders() (a table), req:Abort()
void BindWebRequest(luab::Registrar& reg) {
    using eng::WebRequest;
    using eng::WebRequestOperation;
    // What Send gives back: a script can poll isDone on it and reach the request again through
    // webRequest.
    reg.BeginClass<WebRequestOperation>("WebRequestOperation")
        .Property("isDone", &WebRequestOperation::isDone)
        .Property("webRequest", [](WebRequestOperation& op) { return op.request(); })
        .EndClass();
    // Shared by Send and SendWebRequest below, so the two names cannot drift apart.
    auto send = [](WebRequest& r) { return r.Send(); };
    // The lambdas return plain auto, so url, method, error and data hand over copies and not
    // references into the request. Of the properties here timeout alone is given a setter.
    // GetResponseHeaders wraps a pointer to the request's own list, which Stack<HeaderTable>::Push
    // turns into a table.
    reg.BeginClass<WebRequest>("WebRequest")
        .Property("url", [](WebRequest& r) { return r.url(); })
        .Property("method", [](WebRequest& r) { return r.method(); })
        .Property("timeout", &WebRequest::timeout, &WebRequest::SetTimeout)
        .Method("SetRequestHeader",
                [](WebRequest& r, std::string name, std::string value) {
                    r.SetRequestHeader(std::move(name), std::move(value));
                })
        .Method("GetRequestHeader",
                [](WebRequest& r, std::string_view name) { return r.GetRequestHeader(name); })
        .Method("Send", send)
        .Method("SendWebRequest", send)
        .Method("Abort", &WebRequest::Abort)
        .Property("isSent", &WebRequest::isSent)
        .Property("isDone", &WebRequest::isDone)
        .Property("isSuccess", &WebRequest::isSuccess)
        .Property("result", [](WebRequest& r) { return std::string(r.resultText()); })
        .Property("responseCode", [](WebRequest& r) { return static_cast<int64_t>(r.responseCode()); })
        .Property("error", [](WebRequest& r) { return r.error(); })
        .Property("text", &WebRequest::text)
        .Property("data", [](WebRequest& r) { return r.data(); })
        .Method("GetResponseHeader",
                [](WebRequest& r, std::string_view name) { return r.GetResponseHeader(name); })
        .Method("GetResponseHeaders", [](WebRequest& r) { return HeaderTable{&r.responseHeaders()}; })
        .EndClass();
}

// KorSocket in the global table: KorSocket.New(), sock:Connect(host, port), sock:SendData(buffer),
// sock.OnMessage = function(buffer) ... end, KorSocket.Update(), KorSocket.loggedIn, KorSocket.HttpGet(url,
// timeout), ...
void BindSocket(luab::Registrar& reg) {
    // The four handlers are bound as data members, so a script assigns a function to them instead
    // of calling a setter. AddEvent takes its value through Stack<KorSocketValue>::Get above,
    // which is why nil, a string and a ByteBuffer are all accepted. Sockets made by Constructor
    // are not entered in the hot-fix socket table and do not appear in HotfixSocketCount.
    reg.BeginClass<KorSocket>("KorSocket")
        .Constructor<>()
        .Method("Connect", &KorSocket::Connect)
        .Method("SendData", &KorSocket::SendData)
        .Method("Close", &KorSocket::Close)
        .Method("Dispose", &KorSocket::Dispose)
        .Property("connected", [](KorSocket& s) { return s.IsConnected(); })
        .Property("OnConnected", &KorSocket::OnConnected)
        .Property("OnSocketClose", &KorSocket::OnSocketClose)
        .Property("OnMessage", &KorSocket::OnMessage)
        .Property("OnSocketError", &KorSocket::OnSocketError)
        .Function("AddEvent",
                  [](KorSocketAction callback, KorSocketValue value) {
                      KorSocket::AddEvent(std::move(callback), std::move(value));
                  })
        .Function("Update", &KorSocket::Update)
        .Function("DisposeAll", &KorSocket::DisposeAll)
        .Function("HttpGet", &KorSocket::HttpGet)
        .Function("HttpPost", &KorSocket::HttpPost)
        .StaticProperty(
            "loggedIn", [] { return KorSocket::loggedIn.load(); }, [](bool v) { KorSocket::loggedIn = v; })
        .Constant("MAX_READ", KorSocket::MAX_READ)
        .EndClass();
}

// Opens its own namespace, so it is queued outside the Kor.KorMGSDK block in BindSdkToLua.
void BindVersion(luab::Registrar& reg) {
    reg.BeginNamespace("Kor.KorCPP")
        .BeginStaticClass("Version")
        .Constant("kVersion", Kor::KorCPP::Version::kVersion)
        .Constant("kVersionAlias", Kor::KorCPP::Version::kVersionAlias)
        .Constant("kVersionFileName", Kor::KorCPP::Version::kVersionFileName)
        .EndClass()
        .EndNamespace();
}

}  // namespace

// Every class is registered on first use (LuaRegistrar.h): a game pays for the classes it touches.
void BindSdkToLua(luab::LuaState& state) {
    // Done at once and not lazily: the component registry is separate from the Lua class of the
    // same name that BindLauncherClasses sets up.
    luab::ComponentRegistry::Register<LuaBehaviour>("LuaBehaviour");
    luab::Registrar reg(state);
    reg.BeginNamespace("Kor.KorMGSDK");
    // Queued between BeginNamespace and EndNamespace, so scripts reach these as
    // Kor.KorMGSDK.KorMGSDK, Kor.KorMGSDK.KorLogger and so on.
    reg.Lazy(&BindFacade).Lazy(&BindLogger).Lazy(&BindConstants);
    reg.EndNamespace();
    // Queued after EndNamespace: LuaBehaviour, WebRequest and KorSocket are global names. Moving
    // one of them up into the block would change the name scripts must use.
    reg.Lazy(&BindVersion).Lazy(&BindLauncherClasses).Lazy(&BindWebRequest).Lazy(&BindSocket);
    BindUtilToLua(reg);
    BindFrameworkToLua(reg);
}

}  // namespace Kor::KorMGSDK
