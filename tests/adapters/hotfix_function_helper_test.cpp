/*
 * Creates objects and calls methods by name through HotFixFunctionHelper, in interpreted mode
 * against C# assemblies in a domain and in native mode against a C++ class in NativeTypeRegistry.
 * Arguments and results cross as HotFixValue variants: whole numbers as int64_t, no value as
 * monostate. Mode, registry and engine are shared by the whole process, so the fixture resets them
 * around each test. Tests that need C# call UseDomain first, and some switch modes midway with
 * Init to mix values of both or compare their failures.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "adapters/AdaptersHotfixBindings.h"
#include "adapters/HotFixFunctionHelper.h"
#include "adapters/NativeTypeRegistry.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/EngineAdaptors.h"
#include "tests/common/LogCapture.h"

namespace {

// Reads the bytes unchanged and throws with the path if the file cannot be opened, which ends the
// test before any assembly is loaded.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Native classes of the registry.
struct Counter {
    Counter() = default;
    Counter(std::string n, int32_t start) : name(std::move(n)), count(start) {}
    // Returns the new total, not the amount added: a counter started at 3 gives 7 for Add(4).
    int32_t Add(int32_t n) { return count += n; }
    std::string Name() const { return name; }
    // Two overloads with one parameter each. A call by name with an integer is ambiguous although
    // only one would accept it, so the registry does not choose by argument type.
    void Over(int32_t) {}
    void Over(std::string) {}
    // Needs no instance, so the test calls it with monostate in place of the object.
    static int64_t Twice(int64_t v) { return 2 * v; }
    std::string OnObject(eng::GameObject* go) { return go ? go->name() : "none"; }
    std::string name = "counter";
    int32_t count = 0;
};

class HelperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::Engine::Reset();
        HotFixFunctionHelper::Reset();
        // The two constructors differ in parameter count, so no arguments choose the first and two
        // the second. The casts name one overload each, since &Counter::Over alone could mean
        // either.
        NativeTypeRegistry::Register<Counter>("HotFixCodePP.Counter")
            .Constructor<>()
            .Constructor<std::string, int32_t>()
            .Method("Add", &Counter::Add)
            .Method("Name", &Counter::Name)
            .Method("Over", static_cast<void (Counter::*)(int32_t)>(&Counter::Over))
            .Method("Over", static_cast<void (Counter::*)(std::string)>(&Counter::Over))
            .Method("OnObject", &Counter::OnObject)
            .StaticMethod("Twice", &Counter::Twice);
    }
    void TearDown() override {
        // The helper points at the domain without owning it, so it must forget it before the
        // domain is destroyed below.
        HotFixFunctionHelper::Reset();
        NativeTypeRegistry::Unregister("HotFixCodePP.Counter");
        domain.reset();
        eng::Engine::Reset();
    }
    // Kept out of SetUp so that native tests run without the assemblies. Afterwards the helper is
    // in interpreted mode.
    void UseDomain() {
        domain = std::make_unique<hotfix::AppDomain>();
        domain->LoadAssembly(ReadFile(std::string(KOR_BUILD_DIR) + "/hotfix/KORCPP.dll"));
        domain->LoadAssembly(ReadFile(std::string(KOR_BUILD_DIR) + "/hotfix/tests/HotfixAdapterTests.dll"));
        HotFixFunctionHelper::Init(domain.get(), true);
    }
    kor_test::LogCapture log;
    std::unique_ptr<hotfix::AppDomain> domain;
};

TEST_F(HelperTest, ClassNamesAreCompleted) {
    // The prefix is added only to a name without a dot: "Foo" becomes "HotFixCodePP.Foo", while
    // "Game.Foo" and even ".Foo" stay as they are.
    const std::pair<const char*, const char*> cases[] = {{"Foo", "HotFixCodePP.Foo"},
                                                         {"HotFixCodePP.Foo", "HotFixCodePP.Foo"},
                                                         {"Game.Foo", "Game.Foo"},
                                                         {"", "HotFixCodePP."},
                                                         {".Foo", ".Foo"}};
    for (auto [in, out] : cases) EXPECT_EQ(HotFixFunctionHelper::CompleteClassName(in), out) << in;
}

TEST_F(HelperTest, InterpretedModeCreatesAndCallsByName) {
    UseDomain();
    HotFixValue foo = HotFixFunctionHelper::InstantiateObject("Foo");
    HotFixArgs ctor{std::string("ann"), int64_t{10}};
    HotFixValue ann = HotFixFunctionHelper::InstantiateObject("HotFixCodePP.Foo", &ctor);
    HotFixArgs one{int64_t{5}};
    // The object made without arguments counts from 0 and gives 5, the one started at 10 gives 15:
    // each keeps its own state.
    EXPECT_EQ(std::get<int64_t>(HotFixFunctionHelper::DoFunction(foo, "Foo", "Hit", &one)), 5);
    EXPECT_EQ(std::get<int64_t>(HotFixFunctionHelper::DoFunction(ann, "HotFixCodePP.Foo", "Hit", &one)), 15);
    EXPECT_EQ(std::get<std::string>(HotFixFunctionHelper::DoFunction(ann, "Foo", "Name")), "ann");
    // Inherited methods, static methods, and a dotted name used as it is.
    HotFixValue bar = HotFixFunctionHelper::InstantiateObject("Bar");
    EXPECT_EQ(std::get<std::string>(HotFixFunctionHelper::DoFunction(bar, "Bar", "Name")), "bar");
    HotFixArgs text{std::string("hey")};
    EXPECT_EQ(
        std::get<std::string>(HotFixFunctionHelper::DoFunction(std::monostate{}, "Foo", "Shout", &text)),
        "HEY");
    HotFixValue gameFoo = HotFixFunctionHelper::InstantiateObject("Game.Foo");
    EXPECT_EQ(std::get<std::string>(HotFixFunctionHelper::DoFunction(gameFoo, "Game.Foo", "Where")),
              "Game.Foo");
    // Missing methods and classes do nothing, give nil and log nothing.
    log->Clear();
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(HotFixFunctionHelper::DoFunction(foo, "Foo", "Missing")));
    // Hit takes one argument. Called with none it counts as a missing method and gives nil,
    // whereas an argument of the wrong type throws, as checked below.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(HotFixFunctionHelper::DoFunction(foo, "Foo", "Hit")));
    EXPECT_TRUE(
        std::holds_alternative<std::monostate>(HotFixFunctionHelper::DoFunction(foo, "Nope", "Hit", &one)));
    EXPECT_TRUE(log->Entries().empty());
    // Errors that reach the caller.
    EXPECT_THROW(HotFixFunctionHelper::InstantiateObject("Nope"), hotfix::NotFoundError);
    // Shape and IThing are found in the domain but cannot be instantiated, hence a TypeError and
    // not the NotFoundError of an unknown name.
    EXPECT_THROW(HotFixFunctionHelper::InstantiateObject("Shape"), hotfix::TypeError);
    EXPECT_THROW(HotFixFunctionHelper::InstantiateObject("IThing"), hotfix::TypeError);
    EXPECT_THROW(HotFixFunctionHelper::DoFunction(foo, "Foo", "Hit", &text), hotfix::TypeError);
    // The comma expression switches to native mode first and then creates the Counter. Interpreted
    // mode is restored afterwards, and the C# method must refuse the native object as an argument.
    NativeInstance native = std::get<NativeInstance>(
        (HotFixFunctionHelper::Init(nullptr, false), HotFixFunctionHelper::InstantiateObject("Counter")));
    HotFixFunctionHelper::Init(domain.get(), true);
    HotFixArgs nativeArg{native};
    EXPECT_THROW(HotFixFunctionHelper::DoFunction(foo, "Foo", "Hit", &nativeArg), hotfix::TypeError);
    // An engine object becomes its managed face.
    eng::GameObject* go = eng::GameObject::Create("Probe");
    HotFixArgs engine{eng::Handle<eng::Object>(go)};
    EXPECT_THROW(HotFixFunctionHelper::DoFunction(foo, "Foo", "Hit", &engine), hotfix::TypeError);
}

TEST_F(HelperTest, InitNeedsADomainForInterpretedModeAndForgetsADisposedOne) {
    EXPECT_FALSE(HotFixFunctionHelper::UseDll());
    // Interpreted mode without a domain is refused at Init, not at the first call.
    EXPECT_THROW(HotFixFunctionHelper::Init(nullptr, true), std::invalid_argument);
    UseDomain();
    EXPECT_TRUE(HotFixFunctionHelper::UseDll());
    // Only disposed, not destroyed: the object still exists, yet the helper stops offering it and
    // later creations throw logic_error.
    domain->Dispose();
    EXPECT_EQ(HotFixFunctionHelper::AppDomain(), nullptr);
    EXPECT_THROW(HotFixFunctionHelper::InstantiateObject("Foo"), std::logic_error);
}

TEST_F(HelperTest, NativeModeUsesTheRegistry) {
    HotFixValue plain = HotFixFunctionHelper::InstantiateObject("Counter");
    HotFixArgs ctor{std::string("c"), int64_t{3}};
    HotFixValue c = HotFixFunctionHelper::InstantiateObject("HotFixCodePP.Counter", &ctor);
    // An empty argument list means the same as passing no list: both reach the default
    // constructor.
    HotFixArgs empty;
    EXPECT_TRUE(std::get<NativeInstance>(HotFixFunctionHelper::InstantiateObject("Counter", &empty)));
    HotFixArgs four{int64_t{4}};
    // 3 + 4 gives 7 here and 0 + 4 gives 4 on the next line, so the two counters are separate
    // objects.
    EXPECT_EQ(std::get<int64_t>(HotFixFunctionHelper::DoFunction(c, "Counter", "Add", &four)), 7);
    EXPECT_EQ(std::get<int64_t>(HotFixFunctionHelper::DoFunction(plain, "Counter", "Add", &four)), 4);
    EXPECT_EQ(std::get<std::string>(HotFixFunctionHelper::DoFunction(c, "Counter", "Name")), "c");
    EXPECT_EQ(
        std::get<int64_t>(HotFixFunctionHelper::DoFunction(std::monostate{}, "Counter", "Twice", &four)), 8);
    eng::GameObject* go = eng::GameObject::Create("Probe");
    // The handle is typed as the base class Object, and the registry turns it into the GameObject
    // pointer that OnObject takes.
    HotFixArgs engine{eng::Handle<eng::Object>(go)};
    EXPECT_EQ(std::get<std::string>(HotFixFunctionHelper::DoFunction(c, "Counter", "OnObject", &engine)),
              "Probe");

    struct Missing {
        const char* cls;
        const char* method;
    };
    // An unknown method and an unknown class end alike: nil and one error that names the completed
    // class but not the method. Interpreted mode gives nil without logging.
    for (Missing m : {Missing{"Counter", "Nope"}, Missing{"Ghost", "Add"}}) {
        // Cleared on each round so that the first case's error cannot satisfy the second.
        log->Clear();
        EXPECT_TRUE(
            std::holds_alternative<std::monostate>(HotFixFunctionHelper::DoFunction(c, m.cls, m.method)));
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error,
                                  "can not find method " + HotFixFunctionHelper::CompleteClassName(m.cls)));
        EXPECT_FALSE(log->Contains(m.method));
    }
    EXPECT_THROW(HotFixFunctionHelper::DoFunction(c, "Counter", "Over", &four), AmbiguousMatchError);
    // Creating an unregistered class throws, while calling a method on one, as above, only logs.
    EXPECT_THROW(HotFixFunctionHelper::InstantiateObject("Ghost"), std::invalid_argument);
    HotFixArgs bad{std::string("x")};
    EXPECT_THROW(HotFixFunctionHelper::DoFunction(c, "Counter", "Add", &bad), std::invalid_argument);
    // Unlike interpreted mode, a wrong argument count on a registered method is an error here and
    // not a missing method.
    EXPECT_THROW(HotFixFunctionHelper::DoFunction(c, "Counter", "Add"), std::invalid_argument);
    HotFixArgs three{int64_t{1}, int64_t{2}, int64_t{3}};
    EXPECT_THROW(HotFixFunctionHelper::InstantiateObject("Counter", &three), std::invalid_argument);
}

// Each failure reaches C# as its own managed exception type, caught by kind in the game's code.
TEST_F(HelperTest, FailuresReachManagedCallersAsExceptionsOfTheirKind) {
    UseDomain();
    // The bindings have to be in the table before Init applies it, or the C# probe could not call
    // the helper.
    RegisterAdaptersHotfixBindings();
    hotfix::BindingTable::Init(*domain);
    struct Case {
        const char* which;
        bool interpreted;
        const char* caught;  // the catch clause, then a part of the message
        const char* detail;
    };
    const Case cases[] = {
        {"missing-type", true, "TypeLoadException", "HotFixCodePP.Nope"},
        {"missing-ctor", true, "MissingMemberException", "no constructor with 3 parameters"},
        {"not-a-class", true, "InvalidCastException", "HotFixCodePP.Shape"},
        {"bad-argument", true, "ArgumentException", "argument 1 of HotFixCodePP.Foo.Hit(System.Int32)"},
        {"native-missing-class", false, "ArgumentException", "HotFixCodePP.Ghost"},
        {"native-bad-argument", false, "ArgumentException", ""},
        {"native-ambiguous", false, "AmbiguousMatchException", "HotFixCodePP.Counter.Over"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        // Only the helper changes mode. The C# probe is always run by the domain directly, so it
        // can also provoke and catch native-mode failures.
        HotFixFunctionHelper::Init(c.interpreted ? domain.get() : nullptr, c.interpreted);
        auto result = domain->InvokeStatic("HelperProbe.Faults", "Kind", {std::string(c.which)});
        ASSERT_TRUE(result.has_value());
        const std::string text = std::get<std::string>(*result);
        // Searching backwards from position 0 tests for a prefix. The added blank makes the
        // exception's name match in full and not as the start of a longer one.
        EXPECT_EQ(text.rfind(std::string(c.caught) + " ", 0), 0u) << text;
        EXPECT_NE(text.find(c.detail), std::string::npos) << text;
    }
}

TEST_F(HelperTest, DoCoroutineRunsOnTheHotFixHost) {
    int steps = 0;
    // Calls 1 to 3 yield for a frame and call 4 returns nothing, which ends the routine. It writes
    // to steps by reference, so that variable must outlive it.
    auto routine =
        std::make_shared<eng::FunctionEnumerator>([&steps]() -> std::optional<eng::YieldInstruction> {
            if (++steps > 3) return std::nullopt;
            return eng::YieldInstruction::Null();
        });
    eng::Coroutine c = HotFixFunctionHelper::DoCoroutine(routine);
    EXPECT_TRUE(c);
    ASSERT_NE(eng::GameObject::Find("HotFix_CouroutineMono"), nullptr);
    // Five frames are enough for the four calls, and steps staying at 4 shows that a finished
    // routine is not called again.
    for (int i = 0; i < 5; ++i) eng::Engine::Step(0.016);
    EXPECT_EQ(steps, 4);
    EXPECT_FALSE(c.IsRunning());
}

}  // namespace
