/*
 * Fills a Lua state with the platform's classes and functions. Bind makes one Registrar for the
 * state, registers the global functions at once, hands the class registrations over as lazy units,
 * and last runs the binders that other layers added. A lazy unit is a plain function that runs
 * again for each class being built, so it should do nothing but register. The list of added
 * binders is shared by the whole process and read afresh by each Bind, so a binder has to be added
 * before the Bind that should run it.
 */
#include "platform/lua/LuaBinder.h"

#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/LogOrigin.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"
#include "platform/lua/ByteBuffer.h"
#include "platform/lua/ComponentRegistry.h"
#include "platform/lua/LuaConst.h"
#include "platform/lua/LuaLooper.h"
#include "platform/lua/LuaState.h"

namespace luab {

namespace {

// The name is the key: Add replaces and Remove erases by it, so the list holds at most one entry
// per name.
struct NamedBinder {
    std::string name;
    LuaBinder::Binder binder;
};

// A function-local static is constructed on the first call, so Add also works from the static
// initialisers of other source files.
std::vector<NamedBinder>& Binders() {
    static std::vector<NamedBinder> binders;
    return binders;
}

// The arguments converted with tostring and joined with spaces (as print does).
std::string JoinArgs(lua_State* L) {
    // Taken before anything is pushed. Each pass of the loop leaves the stack as it found it, so
    // index i keeps naming argument i. For example, ("a", nil, 3) gives "a nil 3", and no
    // arguments give an empty string.
    int n = lua_gettop(L);
    std::string out;
    for (int i = 1; i <= n; ++i) {
        // Looked up for each argument, so a script that replaces the global tostring changes what
        // is logged.
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t len = 0;
        const char* s = lua_tolstring(L, -1, &len);
        if (i > 1) out += ' ';
        // s is null when a replaced tostring returns neither a string nor a number; the argument
        // then adds no text, though its separating space stays.
        if (s) out.append(s, len);
        // Popped only after the append: s points into a string that Lua may collect once it is off
        // the stack.
        lua_pop(L, 1);
    }
    return out;
}

// A game's own lines (print, Debug.Log*): marked as the game's for the sinks that tell them apart.
int DebugLog(lua_State* L) {
    // Declared before the log call so that the mark covers both the conversion of the arguments
    // and the logging.
    eng::GameLogScope game;
    eng::Log::Info(JoinArgs(L));
    return 0;
}
int DebugLogWarning(lua_State* L) {
    eng::GameLogScope game;
    eng::Log::Warning(JoinArgs(L));
    return 0;
}
int DebugLogError(lua_State* L) {
    eng::GameLogScope game;
    eng::Log::Error(JoinArgs(L));
    return 0;
}

// IsNull(x): true for nil and for a destroyed engine object.
int IsNull(lua_State* L) {
    // A missing argument counts as nil, so IsNull() is true as well.
    if (lua_isnoneornil(L, 1)) {
        lua_pushboolean(L, 1);
        return 1;
    }
    // A value that has no holder gives false; a holder whose object is gone gives true.
    Holder* h = ToHolder(L, 1);
    lua_pushboolean(L, h && h->Get() == nullptr);
    return 1;
}

// Does its work once per process, however many states are bound. The Has checks leave alone a
// component already registered under the same name.
void RegisterComponents() {
    static bool done = false;
    if (done) return;
    done = true;
    if (!ComponentRegistry::Has("Transform")) ComponentRegistry::RegisterGetOnly<eng::Transform>("Transform");
    if (!ComponentRegistry::Has("LuaLooper")) ComponentRegistry::Register<LuaLooper>("LuaLooper");
}

}  // namespace

void LuaBinder::Add(const std::string& name, Binder binder) {
    for (auto& b : Binders())
        if (b.name == name) {
            // Replaced in place, so the entry keeps its turn: with A and B added, adding A again
            // runs the new A and then B. States bound earlier keep what the old binder registered.
            b.binder = std::move(binder);
            return;
        }
    Binders().push_back(NamedBinder{name, std::move(binder)});
}

// An unknown name changes nothing, and states already bound keep their registrations.
void LuaBinder::Remove(const std::string& name) {
    auto& v = Binders();
    std::erase_if(v, [&](const NamedBinder& b) { return b.name == name; });
}

void LuaBinder::Bind(LuaState& state) {
    Registrar reg(state);
    BindEngine(reg);
    reg.Lazy(&BindByteBuffer);
    reg.Lazy(&BindLuaConst);
    // Runs over a copy, so a binder may itself call Add or Remove without invalidating the loop or
    // destroying the callable being run. Such a change counts from the next Bind.
    for (const auto& b : std::vector<NamedBinder>(Binders())) b.binder(reg);
}

void LuaBinder::BindEngine(Registrar& reg) {
    RegisterComponents();
    // The delay may be left out: Destroy(obj) passes 0 and Destroy(obj, 2) passes 2.
    reg.Function("Destroy",
                 [](eng::Object* obj, std::optional<double> delay) { eng::Destroy(obj, delay.value_or(0)); })
        .Function("DestroyImmediate", [](eng::Object* obj) { eng::DestroyImmediate(obj); })
        .Function("DontDestroyOnLoad", [](eng::Object* obj) { eng::DontDestroyOnLoad(obj); })
        .RawFunction<&IsNull>("IsNull")
        .RawFunction<&DebugLog>("print");
    // Only classes can wait for their first use, since the placeholder that triggers the build is
    // a class table. The plain functions above have none and are registered directly.
    reg.Lazy(&BindEngineClasses);
}

void LuaBinder::BindEngineClasses(Registrar& reg) {
    using eng::Component;
    using eng::GameObject;
    using eng::Transform;

    // The lambdas given to Method are ordinary callables whose first parameter is Lua argument 1,
    // which is the object in obj:AddComponent("X"). New without a name calls the Create overload
    // that takes none. activeSelf has no setter; scripts change it through SetActive.
    reg.BeginClass<GameObject>("GameObject")
        .Function("Find", [](std::string_view path) { return GameObject::Find(path); })
        .Function("New",
                  [](eng::OptString name) { return name ? GameObject::Create(*name) : GameObject::Create(); })
        .Property("name", &GameObject::name, &GameObject::setName)
        .Property("activeSelf", &GameObject::activeSelf)
        .Property("activeInHierarchy", &GameObject::activeInHierarchy)
        .Property("layer", &GameObject::layer, &GameObject::setLayer)
        .Property("transform", &GameObject::transform)
        .Method("SetActive", &GameObject::SetActive)
        .Method("GetInstanceID", &GameObject::GetInstanceID)
        .Method("AddComponent",
                [](GameObject& go, std::string_view type) { return ComponentRegistry::Add(go, type); })
        .Method("GetComponent",
                [](GameObject& go, std::string_view type) { return ComponentRegistry::Get(go, type); })
        .Method("SendMessage", [](GameObject& go, std::string_view method,
                                  const eng::Value& value) { return go.SendMessage(method, value); })
        .EndClass();

    // Comes before Transform and LuaLooper, which name Component as their base.
    reg.BeginClass<Component>("Component")
        .Property("gameObject", &Component::gameObject)
        .Property("transform", &Component::transform)
        .Property("name", &Component::name)
        .Property("enabled", &Component::enabled, &Component::setEnabled)
        .Property("isActiveAndEnabled", &Component::isActiveAndEnabled)
        .Method("GetInstanceID", &Component::GetInstanceID)
        .Method("GetComponent",
                [](Component& c, std::string_view type) -> Component* {
                    // A component without a game object yields nullptr here instead of
                    // dereferencing a null pointer.
                    return c.gameObject() ? ComponentRegistry::Get(*c.gameObject(), type) : nullptr;
                })
        .EndClass();

    // Assigning parent passes true as the second argument of SetParent, the same as calling
    // SetParent(p) without it. Only SetParent(p, false) passes false.
    reg.BeginClass<Transform, Component>("Transform")
        .Property("position", &Transform::position, &Transform::setPosition)
        .Property("localPosition", &Transform::localPosition, &Transform::setLocalPosition)
        .Property("rotation", &Transform::rotation, &Transform::setRotation)
        .Property("localRotation", &Transform::localRotation, &Transform::setLocalRotation)
        .Property("eulerAngles", &Transform::eulerAngles, &Transform::setEulerAngles)
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::setLocalEulerAngles)
        .Property("localScale", &Transform::localScale, &Transform::setLocalScale)
        .Property("lossyScale", &Transform::lossyScale)
        .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.SetParent(p, true); })
        .Property("childCount", &Transform::childCount)
        .Property("forward", &Transform::forward)
        .Property("right", &Transform::right)
        .Property("up", &Transform::up)
        .Method("SetParent", [](Transform& t, Transform* p,
                                std::optional<bool> stays) { t.SetParent(p, stays.value_or(true)); })
        .Method("GetChild", &Transform::GetChild)
        .Method("Find", &Transform::Find)
        .Method("Translate", &Transform::Translate)
        .Method("Rotate", &Transform::Rotate)
        .EndClass();

    // Adds no members of its own; the registration gives its instances a class derived from
    // Component.
    reg.BeginClass<LuaLooper, Component>("LuaLooper").EndClass();

    // Each property has a getter only, so scripts can read these values but not assign them.
    reg.BeginStaticClass("Time")
        .Property("time", &eng::Time::time)
        .Property("deltaTime", &eng::Time::deltaTime)
        .Property("unscaledTime", &eng::Time::unscaledTime)
        .Property("fixedDeltaTime", &eng::Time::fixedDeltaTime)
        .Property("frameCount", &eng::Time::frameCount)
        .Property("realtimeSinceStartup", &eng::Time::realtimeSinceStartup)
        .EndClass();

    // Log uses the same function as the global print, so both join and mark their arguments alike.
    reg.BeginStaticClass("Debug")
        .RawFunction<&DebugLog>("Log")
        .RawFunction<&DebugLogWarning>("LogWarning")
        .RawFunction<&DebugLogError>("LogError")
        .EndClass();
}

void LuaBinder::BindByteBuffer(Registrar& reg) {
    reg.BeginClass<ByteBuffer>("ByteBuffer")
        .Function("New",
                  [](std::optional<std::vector<uint8_t>> bytes) {
                      // The converted bytes belong to this call's parameter, so they are moved
                      // into the buffer and not copied again. New() starts with a
                      // default-constructed buffer.
                      return bytes ? ByteBuffer(std::move(*bytes)) : ByteBuffer();
                  })
        .Method("WriteByte", &ByteBuffer::WriteByte)
        .Method("WriteShort", &ByteBuffer::WriteShort)
        .Method("WriteInt", &ByteBuffer::WriteInt)
        .Method("WriteLong", &ByteBuffer::WriteLong)
        .Method("WriteFloat", &ByteBuffer::WriteFloat)
        .Method("WriteDouble", &ByteBuffer::WriteDouble)
        .Method("WriteString", &ByteBuffer::WriteString)
        .Method("WriteBytes", &ByteBuffer::WriteBytes)
        .Method("ReadByte", &ByteBuffer::ReadByte)
        .Method("ReadShort", &ByteBuffer::ReadShort)
        .Method("ReadInt", &ByteBuffer::ReadInt)
        .Method("ReadLong", &ByteBuffer::ReadLong)
        .Method("ReadFloat", &ByteBuffer::ReadFloat)
        .Method("ReadDouble", &ByteBuffer::ReadDouble)
        .Method("ReadString", &ByteBuffer::ReadString)
        .Method("ReadBytes", &ByteBuffer::ReadBytes)
        .Method("ToBytes", &ByteBuffer::ToBytes)
        .Method("Clear", &ByteBuffer::Clear)
        .Method("Dispose", &ByteBuffer::Dispose)
        .Property("position", &ByteBuffer::position, &ByteBuffer::SetPosition)
        .Property("length", &ByteBuffer::length)
        .Property("remaining", &ByteBuffer::remaining)
        .EndClass();
}

void LuaBinder::BindLuaConst(Registrar& reg) {
    // Takes the accessor and not the string, so each read and write goes to the current
    // process-wide setting, and a value assigned in one state is seen by the others. The inner
    // lambdas capture field by value because they outlive this function; reg is used only while it
    // runs.
    auto text = [&reg](const char* name, std::string& (*field)()) {
        reg.Property(
            name, [field] { return field(); }, [field](std::string v) { field() = std::move(v); });
    };
    // The same for accessors that return a bool.
    auto flag = [&reg](const char* name, bool& (*field)()) {
        reg.Property(
            name, [field] { return field(); }, [field](bool v) { field() = v; });
    };
    // Must come before the text and flag calls, which add to the class that is open. Call budget,
    // game trust, memory limit and game data folder are not registered, so this table does not
    // offer them to scripts.
    reg.BeginStaticClass("LuaConst");
    text("luaDir", &LuaConst::luaDir);
    text("toluaDir", &LuaConst::toluaDir);
    text("osDir", &LuaConst::osDir);
    text("luaResDir", &LuaConst::luaResDir);
    text("zbsDir", &LuaConst::zbsDir);
    flag("openLuaSocket", &LuaConst::openLuaSocket);
    flag("openLuaDebugger", &LuaConst::openLuaDebugger);
    reg.EndClass();
}

}  // namespace luab
