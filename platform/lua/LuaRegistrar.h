// Registrar: declarative registration of C++ functions and classes with a Lua state.
//
//   luab::Registrar reg(state);
//   reg.BeginNamespace("Kor.KorMGSDK")                  // nested tables Kor.KorMGSDK (created on demand)
//       .BeginStaticClass("KorMGSDK")                   // a table of static members
//           .Function("login", &KorMGSDK::login)         // Kor.KorMGSDK.KorMGSDK.login(cb)
//           .Constant("kTag", "KorMGSDK")
//           .Property("logLevel", &GetLevel, &SetLevel)  // static property: X.logLevel, X.logLevel = 4
//       .EndClass()
//       .BeginClass<KorSocket>("KorSocket")             // instances are userdata
//           .Constructor<std::string, int>()             // KorSocket.New(host, port) or KorSocket(host,
//           port) .Method("Send", &KorSocket::Send)            // sock:Send(bytes) .Property("connected",
//           &KorSocket::connected)  // sock.connected (getter only) .Function("Create", &KorSocket::Create)
//           // static: KorSocket.Create(...)
//       .EndClass()
//   .EndNamespace();
//
// Arguments and results are converted by Stack<T> (LuaStack.h); callbacks by DelegateFactory.h. Every
// function goes through the binding's trampoline, so C++ exceptions become Lua errors of the caller.
// Methods take self as the first argument: member function pointers, or free functions / lambdas whose first
// parameter is T& (or T*). Properties: a data member pointer (read and write), or a getter and an optional
// setter (member functions, or callables taking T&). In a static class, Property is a static property
// (getter R(), setter void(V)); StaticProperty does the same in an instance class.
// A derived class names its base: BeginClass<Derived, Base>("Derived") — the base must be registered before;
// its methods and properties are inherited. Registering again updates the same tables.
// Misuse of the scopes (e.g. Method outside a class) throws std::logic_error.
//
// Lazy(&BindSockets) registers the classes of a function lazily: each class and static class it opens gets
// its table at once (empty), and its members the first time the table is read, written or called, or an
// instance of the class is pushed (LazyClasses.h). The function runs again then, with only that class's
// registrations taking effect, so it must register the same classes every time and do nothing else (no side
// effects); functions and constants it puts straight into a namespace are registered at once.
#pragma once

#include <lua.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/lua/DelegateFactory.h"
#include "platform/lua/LazyClasses.h"
#include "platform/lua/LuaBind.h"
#include "platform/lua/LuaStack.h"

namespace luab {

class LuaState;

namespace detail {
template <class T, int Offset, class... A, size_t... I>
int ConstructImpl(lua_State* L, std::index_sequence<I...>) {
    ArgPack<ArgOf<A>...> args{Stack<std::remove_cvref_t<A>>::Get(L, static_cast<int>(I) + Offset)...};
    (void)args;
    PushHolder<ValueHolder<T>>(L, &ClassOf<T>(), ArgAt<I>(args)...);
    return 1;
}
// T.New(args...) (Offset 1) and T(args...) through __call (Offset 2: argument 1 is the class table).
template <class T, int Offset, class... A>
int Construct(lua_State* L) {
    static_assert(!std::is_base_of_v<eng::Object, T>, "engine objects are created by the engine, not by Lua");
    try {
        return ConstructImpl<T, Offset, A...>(L, std::index_sequence_for<A...>{});
    } catch (const std::exception& e) {
        PushErrorMessage(L, e);
    }
    return lua_error(L);
}

// Makes a callable that takes self from a property getter/setter given as a member pointer or callable.
template <class C, class G>
auto AsGetter(G g) {
    if constexpr (std::is_member_object_pointer_v<G>) {
        using V = std::remove_cvref_t<decltype(std::declval<C&>().*g)>;
        return FieldGetter<C, V>{g};
    } else {
        return g;
    }
}
template <class C, class S>
auto AsSetter(S s) {
    if constexpr (std::is_member_object_pointer_v<S>) {
        using V = std::remove_cvref_t<decltype(std::declval<C&>().*s)>;
        return FieldSetter<C, V>{s};
    } else {
        return s;
    }
}
}  // namespace detail

template <class T>
class ClassBuilder;

class Registrar {
  public:
    explicit Registrar(LuaState& state);
    explicit Registrar(lua_State* L);
    // Closes any scope left open and restores the stack.
    ~Registrar();
    Registrar(const Registrar&) = delete;
    Registrar& operator=(const Registrar&) = delete;

    lua_State* L() const { return L_; }

    // Enters a table path relative to the current namespace (the global table at the outermost level);
    // tables along the path are created when missing. "" stays in the current table.
    Registrar& BeginNamespace(std::string_view path);
    Registrar& EndNamespace();

    // A table of static members in the current namespace; closed by EndClass().
    Registrar& BeginStaticClass(std::string_view name);
    Registrar& EndClass();

    // An instance class in the current namespace; the builder's EndClass() returns here.
    template <class T, class Base = void>
    ClassBuilder<T> BeginClass(std::string_view name);

    // Runs build here with its classes registered on first use (see the top of this file).
    Registrar& Lazy(void (*build)(Registrar&));

    // True inside a scope whose registrations take no effect now (a lazy class not being built).
    bool Skipping() const { return scopes_.back().skip; }

    // A function in the current table (namespace or static class).
    template <class F>
    Registrar& Function(std::string_view name, F f) {
        RequireTable("Function");
        if (Skipping()) return *this;
        PushFunction(L_, std::move(f), name, ScopeName());
        SetInCurrent(name);
        return *this;
    }
    // A raw C function; it still runs inside the trampoline (C++ exceptions become Lua errors).
    template <lua_CFunction F>
    Registrar& RawFunction(std::string_view name) {
        RequireTable("RawFunction");
        if (Skipping()) return *this;
        lua_pushcfunction(L_, &Protect<F>);
        SetInCurrent(name);
        return *this;
    }
    template <class V>
    Registrar& Constant(std::string_view name, const V& value) {
        RequireTable("Constant");
        if (Skipping()) return *this;
        Stack<std::decay_t<const V&>>::Push(L_, value);
        SetInCurrent(name);
        return *this;
    }
    // A static property of the current table: getter R(), optional setter void(V).
    template <class G>
    Registrar& Property(std::string_view name, G getter) {
        RequireTable("Property");
        if (Skipping()) return *this;
        PushFunction(L_, std::move(getter));
        SetStaticAccessor(true, name);
        return *this;
    }
    template <class G, class S>
    Registrar& Property(std::string_view name, G getter, S setter) {
        Property(name, std::move(getter));
        if (Skipping()) return *this;
        PushFunction(L_, std::move(setter));
        SetStaticAccessor(false, name);
        return *this;
    }

  private:
    template <class T>
    friend class ClassBuilder;
    friend void lazy::Build(lua_State* L, int index);
    enum Kind { kNamespace, kStaticClass, kClass };
    enum ClassSlot { kMethods = 2, kGetters = 3, kSetters = 4 };
    // Eager: every registration takes effect. Install: inside Lazy, classes become placeholders. Build: a
    // unit runs again for one class (target_), every other registration is skipped.
    enum Mode { kEager, kInstall, kBuild };
    struct Scope {
        Kind kind;
        int table;      // stack index of the scope's table; 0 when skipped
        int metatable;  // kClass: stack index of the instance metatable
        std::string name;
        std::string qualified;  // the names of the scopes down to this one, joined by '.'
        bool skip = false;
        lazy::ClassRecord* lazy = nullptr;  // Install: the placeholder's record
        ClassInfo* cls = nullptr;           // kClass
        int members[4] = {0, 0, 0, 0};      // methods, getters, setters, and members of the table
    };

    // Build mode: runs unit's registrations of target's class into the table at stack index table.
    Registrar(lua_State* L, const lazy::Unit& unit, lazy::ClassRecord& target, int table);

    std::string Qualified(std::string_view name) const;
    // The scope's qualified name, which names its functions in error messages.
    const std::string& ScopeName() const { return scopes_.back().qualified; }
    void PushScope(Kind kind, int table, int metatable, std::string_view name, bool skip = false,
                   lazy::ClassRecord* record = nullptr);
    void PopScope();
    // Opens the table of a class or static class in the current namespace; false when the scope is pushed as
    // skipped (a placeholder installed or extended, or another class than the one being built).
    bool OpenClassTable(Kind kind, std::string_view name, const ClassInfo* cls);
    void OpenClass(std::string_view name, ClassInfo* cls, const ClassInfo* base);
    void CloseClass();
    void RequireTable(const char* what) const;
    // Pops a value and stores it under name in the current table.
    void SetInCurrent(std::string_view name);
    // Pops a value and stores it under name in a table of the current class's metatable.
    void SetInClassSlot(ClassSlot slot, std::string_view name);
    // Pops a getter (getter=true) or setter and stores it as a static property of the current table.
    void SetStaticAccessor(bool getter, std::string_view name);
    void SetConstructors(lua_CFunction byNew, lua_CFunction byCall);

    lua_State* L_;
    int baseTop_;
    std::vector<Scope> scopes_;
    Mode mode_ = kEager;
    const lazy::Unit* unit_ = nullptr;     // Install and Build: the unit running
    lazy::ClassRecord* target_ = nullptr;  // Build: the class built
    int targetTable_ = 0;                  // Build: stack index of its table
};

template <class T>
class ClassBuilder {
  public:
    explicit ClassBuilder(Registrar& reg) : reg_(reg) {}

    // T.New(args...) and T(args...): a new object owned by Lua, freed by the garbage collector.
    template <class... A>
    ClassBuilder& Constructor() {
        reg_.SetConstructors(&detail::Construct<T, 1, A...>, &detail::Construct<T, 2, A...>);
        return *this;
    }
    // obj:name(args...): a member function of T (or a base), or a callable taking T& first.
    template <class F>
    ClassBuilder& Method(std::string_view name, F f) {
        if (reg_.Skipping()) return *this;
        PushFunction(reg_.L_, std::move(f), name, reg_.ScopeName());
        reg_.SetInClassSlot(Registrar::kMethods, name);
        return *this;
    }
    // obj.name: a data member (read and write), or a getter (member function or callable taking T&).
    template <class G>
    ClassBuilder& Property(std::string_view name, G getter) {
        if (reg_.Skipping()) return *this;
        PushFunction(reg_.L_, detail::AsGetter<T>(getter));
        reg_.SetInClassSlot(Registrar::kGetters, name);
        if constexpr (std::is_member_object_pointer_v<G>) {
            PushFunction(reg_.L_, detail::AsSetter<T>(getter));
            reg_.SetInClassSlot(Registrar::kSetters, name);
        }
        return *this;
    }
    // obj.name and obj.name = v with a getter and a setter (member functions or callables taking T&).
    template <class G, class S>
    ClassBuilder& Property(std::string_view name, G getter, S setter) {
        if (reg_.Skipping()) return *this;
        PushFunction(reg_.L_, detail::AsGetter<T>(std::move(getter)));
        reg_.SetInClassSlot(Registrar::kGetters, name);
        PushFunction(reg_.L_, detail::AsSetter<T>(std::move(setter)));
        reg_.SetInClassSlot(Registrar::kSetters, name);
        return *this;
    }
    // Class-level members: T.name(...), T.name, constants.
    template <class F>
    ClassBuilder& Function(std::string_view name, F f) {
        reg_.Function(name, std::move(f));
        return *this;
    }
    template <lua_CFunction F>
    ClassBuilder& RawFunction(std::string_view name) {
        reg_.template RawFunction<F>(name);
        return *this;
    }
    template <class V>
    ClassBuilder& Constant(std::string_view name, const V& value) {
        reg_.Constant(name, value);
        return *this;
    }
    template <class G>
    ClassBuilder& StaticProperty(std::string_view name, G getter) {
        reg_.Property(name, std::move(getter));
        return *this;
    }
    template <class G, class S>
    ClassBuilder& StaticProperty(std::string_view name, G getter, S setter) {
        reg_.Property(name, std::move(getter), std::move(setter));
        return *this;
    }

    Registrar& EndClass() {
        reg_.CloseClass();
        return reg_;
    }

  private:
    Registrar& reg_;
};

template <class T, class Base>
ClassBuilder<T> Registrar::BeginClass(std::string_view name) {
    ClassInfo* cls = &ClassOf<T>();
    cls->name = Qualified(name);
    const ClassInfo* base = nullptr;
    if constexpr (!std::is_void_v<Base>) {
        static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
        cls->parent = &ClassOf<Base>();
        cls->toParent = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
        base = cls->parent;
    }
    if constexpr (std::is_base_of_v<eng::Object, T>)
        RegisterEngineClass(typeid(T), cls, &detail::PushEngineAs<T>);
    OpenClass(name, cls, base);
    return ClassBuilder<T>(*this);
}

}  // namespace luab
