/*
 * Exercises the binding of C++ functions, constants, properties and classes to Lua, from argument
 * conversion and error texts to object lifetime and inheritance. The fixture builds a new Lua
 * state for each test and registers plain functions, lambdas and small classes in it through one
 * chained Registrar. Tests then run Lua chunks and read globals back with Eval, or pass an
 * expression to Try, which turns success or failure into a prefixed string. Some native effects
 * show only in process-wide variables, so the fixture resets these first. Several tests open a
 * further Registrar on the same state to add names or misuse scopes.
 */
#include <gmock/gmock.h>

#include "platform/lua/LuaRegistrar.h"
#include "tests/platform/lua/LuaFixture.h"

namespace luatest {
namespace {

using ::testing::HasSubstr;

// An absent second argument prints as a marker, which keeps it apart from an empty string:
// Greet('a') gives "a|<absent>" while Greet('', '') gives "|".
std::string Greet(const std::string& a, eng::OptString b) {
    return a + "|" + (b ? *b : "<absent>");
}
int Add(int a, int b) {
    return a + b;
}
bool Not(bool b) {
    return !b;
}
// The parameter is narrower than a Lua number, so 256 and -1 have to be refused before the call; a
// plain cast would wrap them to 0 and 255.
uint8_t Byte(uint8_t b) {
    return b;
}
int64_t Big(int64_t v) {
    return v;
}
void Throw() {
    throw std::runtime_error("native failure");
}
std::vector<int> Doubled(std::vector<int> v) {
    for (int& x : v) x *= 2;
    return v;
}
// The tuple's elements arrive in Lua as separate results, not as one table: select('#', D.Pair())
// is 2.
std::tuple<int, std::string> Pair() {
    return {7, "seven"};
}

// Backs the `level` property, whose getter and setter lambdas use it directly, so a test can check
// a Lua assignment from the C++ side.
int gLevel = 3;
std::vector<std::string> gLogged;

// Both constructors add one to `alive` and the destructor takes one away, so copies balance too,
// and a count of zero shows that Lua has destroyed the counters it owned.
class Counter {
  public:
    explicit Counter(int start) : value(start) { ++alive; }
    Counter(const Counter& o) : value(o.value), label_(o.label_) { ++alive; }
    ~Counter() { --alive; }
    int Next() { return ++value; }
    std::string label() const { return label_; }
    void setLabel(std::string l) { label_ = std::move(l); }
    int value;
    static inline int alive = 0;

  private:
    std::string label_ = "none";
};

class Base {
  public:
    virtual ~Base() = default;
    virtual std::string Who() const { return "base"; }
    std::string BaseOnly() const { return "from base"; }
    int baseField = 1;
};
// The override of Who() is not registered for this class. Lua reaches it through the binding of
// Base, so getting "derived" proves both the inherited lookup and the virtual call.
class Derived : public Base {
  public:
    std::string Who() const override { return "derived"; }
    std::string Extra() const { return "extra"; }
};

class RegistrarTest : public LuaTest {
  protected:
    void SetUp() override {
        LuaTest::SetUp();
        Counter::alive = 0;
        gLevel = 3;
        gLogged.clear();
        state = std::make_unique<luab::LuaState>();
        luab::Registrar reg(*state);
        // The dotted name opens two nested tables, yet the single EndNamespace at the end of the
        // chain closes both, which is why Counter below becomes a global. `level` has a getter and
        // a setter; `readOnly` has a getter alone, and assigning to it is an error.
        reg.BeginNamespace("Kor.KorMGSDK")
            .BeginStaticClass("Demo")
            .Function("Greet", &Greet)
            .Function("Add", &Add)
            .Function("Not", &Not)
            .Function("Byte", &Byte)
            .Function("Big", &Big)
            .Function("U64", [](uint64_t v) { return static_cast<double>(v); })
            .Function("Throw", &Throw)
            .Function("Doubled", &Doubled)
            .Function("Pair", &Pair)
            .Function("Lambda", [](int x) { return x * 10; })
            .Constant("kTag", "Demo")
            .Constant("kAnswer", 42)
            .Property(
                "level", [] { return gLevel; }, [](int v) { gLevel = v; })
            .Property("readOnly", [] { return std::string("ro"); })
            .EndClass()
            .BeginStaticClass("KorLogger")
            .Function("Debug", [](std::string tag, std::string msg) { gLogged.push_back(tag + ":" + msg); })
            .EndClass()
            .EndNamespace();
        // AddTo adds first and then, through the comma operator, returns the Self marker, which
        // makes the call yield the object again for chaining. Shared hands Lua a shared_ptr,
        // unlike New, and the two kinds of ownership are told apart when a shared_ptr parameter is
        // converted. MaybeValue takes a pointer so that nil can be passed.
        reg.BeginClass<Counter>("Counter")
            .Constructor<int>()
            .Method("Next", &Counter::Next)
            .Method("AddTo", [](Counter& c, int n) { return c.value += n, luab::Self{}; })
            .Property("value", &Counter::value)
            .Property("label", &Counter::label, &Counter::setLabel)
            .Function("Shared", [](int start) { return std::make_shared<Counter>(start); })
            .Function("ValueOf", [](const Counter& c) { return c.value; })
            .Function("MaybeValue", [](Counter* c) { return c ? c->value : -1; })
            .EndClass();
        // Derived names Base as its parent and registers only what it adds; Who, BaseOnly and
        // baseField have to be found through Base. WhoOf and ExtraOf take references, to test
        // which instances are accepted as arguments.
        reg.BeginNamespace("Shapes")
            .BeginClass<Base>("Base")
            .Function("New", [] { return std::make_shared<Base>(); })
            .Method("Who", &Base::Who)
            .Method("BaseOnly", &Base::BaseOnly)
            .Property("baseField", &Base::baseField)
            .Function("WhoOf", [](const Base& b) { return b.Who(); })
            .EndClass()
            .BeginClass<Derived, Base>("Derived")
            .Function("New", [] { return std::make_shared<Derived>(); })
            .Method("Extra", &Derived::Extra)
            .Function("ExtraOf", [](const Derived& d) { return d.Extra(); })
            .EndClass()
            .EndNamespace();
    }
    void TearDown() override {
        // The state goes first, with the objects it still holds, before the base fixture is taken
        // down: the reverse of the order in SetUp.
        state.reset();
        LuaTest::TearDown();
    }
    // Result of pcall(expr) as "ok:<value>" or "err:<message>", evaluated in a chunk named cases.lua.
    std::string Try(const std::string& expr) {
        state->DoString("local D = Kor.KorMGSDK.Demo\nlocal ok, v = pcall(function() local r = " + expr +
                            "; return r end)\n__r = (ok and 'ok:' or 'err:') .. tostring(v)",
                        "@cases.lua");
        return Eval<std::string>(*state, "__r");
    }
    std::unique_ptr<luab::LuaState> state;
};

TEST_F(RegistrarTest, NamespacesAreNestedTables) {
    // The three type names are joined without a separator, so one comparison covers each level of
    // the path.
    EXPECT_EQ(Eval<std::string>(*state, "type(Kor) .. type(Kor.KorMGSDK) .. type(Kor.KorMGSDK.Demo)"),
              "tabletabletable");
    state->DoString("Kor.KorMGSDK.KorLogger.Debug('tag', 'message')");
    EXPECT_EQ(gLogged, std::vector<std::string>{"tag:message"});
    EXPECT_EQ(Eval<std::string>(*state, "Kor.KorMGSDK.Demo.kTag"), "Demo");
    EXPECT_EQ(Eval<int>(*state, "Kor.KorMGSDK.Demo.kAnswer"), 42);
    // A second registration into the same namespace keeps what is there.
    {
        luab::Registrar reg(*state);
        reg.BeginNamespace("Kor")
            .BeginNamespace("KorMGSDK")
            .Function("Extra", [] { return 1; })
            .EndNamespace()
            .EndNamespace();
    }
    // Extra gives 1 and Add(1, 1) gives 2, so the sum of 3 needs both the new function and the
    // class registered in SetUp.
    EXPECT_EQ(Eval<int>(*state, "Kor.KorMGSDK.Extra() + Kor.KorMGSDK.Demo.Add(1, 1)"), 3);
    EXPECT_EQ(state->LuaGetTop(), 0);
}

TEST_F(RegistrarTest, ArgumentConversionRules) {
    struct Case {
        const char* expr;
        const char* expected;  // "ok:..." exact, or "err:..." substring
    };
    // Limits are tried on both sides: -2^31 fits an int and 2^31 does not, being one above
    // 2147483647. For 2^53 the expected text is rounded because tostring writes 14 significant
    // digits, so 9007199254740992 shows as 9.007199254741e+15. A missing boolean counts as false,
    // but 0 is refused rather than converted.
    for (Case c : {
             Case{"D.Greet('a', 'b')", "ok:a|b"},
             Case{"D.Greet('a', nil)", "ok:a|<absent>"},
             Case{"D.Greet('a')", "ok:a|<absent>"},
             Case{"D.Greet('', '')", "ok:|"},
             Case{"D.Greet(12, 1.5)", "ok:12|1.5"},
             Case{"D.Greet(nil, 'b')",
                  "err:cases.lua:2: bad argument #1 to 'Greet' (string expected, got nil)"},
             Case{"D.Greet({}, 'b')",
                  "err:cases.lua:2: bad argument #1 to 'Greet' (string expected, got table)"},
             Case{"D.Greet('a', {})", "err:bad argument #2 to 'Greet' (string expected, got table)"},
             Case{"D.Greet('a', true)", "err:string expected, got boolean"},
             Case{"D.Add(2, 3)", "ok:5"},
             Case{"D.Add('2', 3)", "ok:5"},
             Case{"D.Add(2.5, 3)", "err:bad argument #1 to 'Add' (number has no integer representation)"},
             Case{"D.Add(2^31, 0)", "err:number out of range"},
             Case{"D.Add(-2^31, 0)", "ok:-2147483648"},
             Case{"D.Add(1)", "err:bad argument #2 to 'Add' (number expected, got no value)"},
             Case{"D.Add('x', 1)", "err:number expected, got string"},
             Case{"D.Byte(255)", "ok:255"},
             Case{"D.Byte(256)", "err:number out of range"},
             Case{"D.Byte(-1)", "err:number out of range"},
             Case{"D.Big(-2^53)", "ok:-9.007199254741e+15"},
             Case{"D.U64(2^53)", "ok:9.007199254741e+15"},
             Case{"D.U64(-1)", "err:number out of range"},
             Case{"D.U64(2^64)", "err:number out of range"},
             Case{"D.Not(true)", "ok:false"},
             Case{"D.Not(nil)", "ok:true"},
             Case{"D.Not()", "ok:true"},
             Case{"D.Not(0)", "err:boolean expected, got number"},
             Case{"D.Lambda(4)", "ok:40"},
             Case{"table.concat(D.Doubled({1, 2, 3}), ',')", "ok:2,4,6"},
             Case{"D.Doubled({1, 'x'})", "err:element 2: number expected, got string"},
             Case{"select('#', D.Pair())", "ok:2"},
             Case{"select(2, D.Pair())", "ok:seven"},
         }) {
        std::string got = Try(c.expr);
        std::string want = c.expected;
        // Finding the prefix at position 0 is a starts-with test. Successes must match in full;
        // failures are matched without their "err:" because a position such as "cases.lua:2: " may
        // stand before the message.
        if (want.rfind("ok:", 0) == 0)
            EXPECT_EQ(got, want) << c.expr;
        else
            EXPECT_THAT(got, HasSubstr(want.substr(4))) << c.expr;
        // Compares the first three characters, "ok:" or "err", so a call that succeeds and merely
        // returns the expected words does not pass as a failure.
        EXPECT_EQ(got.rfind(want.substr(0, 3), 0), 0u) << c.expr << " -> " << got;
    }
    EXPECT_EQ(state->LuaGetTop(), 0);
}

// A call site that gives no name (a tail call) leaves the name given at registration, with its scopes.
TEST_F(RegistrarTest, ErrorsOfTailCallsNameTheFunctionWithItsScopes) {
    struct Case {
        const char* expr;
        const char* expected;
    };
    // The inner `return f(...)` is the tail call; it replaces its caller's frame, and the name
    // used at the call site is lost with it. The third case calls a method through a Derived
    // instance but passes a Base as self, so the type check has to look at the argument, not at
    // where the method was found.
    for (Case c : {
             Case{"(function() return D.Greet(nil, 'b') end)()",
                  "bad argument #1 to 'Kor.KorMGSDK.Demo.Greet' (string expected, got nil)"},
             Case{"(function() return Shapes.Derived.ExtraOf(Shapes.Base.New()) end)()",
                  "bad argument #1 to 'Shapes.Derived.ExtraOf' (Shapes.Derived expected, got Shapes.Base)"},
             Case{"(function(d) return d.Extra(Shapes.Base.New()) end)(Shapes.Derived.New())",
                  "bad argument #1 to 'Shapes.Derived.Extra' (Shapes.Derived expected, got Shapes.Base)"},
         })
        EXPECT_THAT(Try(c.expr), HasSubstr(c.expected)) << c.expr;
}

TEST_F(RegistrarTest, CppExceptionsBecomeLuaErrors) {
    EXPECT_EQ(Try("Kor.KorMGSDK.Demo.Throw()"), "err:cases.lua:2: native failure");
    try {
        // The throwing call is put on the second line to show that the reported position is that
        // of the Lua call site. DoString must throw here; returning normally runs into FAIL.
        state->DoString("local a = 1\nKor.KorMGSDK.Demo.Throw()\n", "@script.lua");
        FAIL();
    } catch (const luab::LuaException& e) {
        EXPECT_THAT(e.message(), HasSubstr("script.lua:2: native failure"));
        EXPECT_THAT(e.traceback(), HasSubstr("stack traceback:"));
    }
}

TEST_F(RegistrarTest, StaticProperties) {
    EXPECT_EQ(Eval<int>(*state, "Kor.KorMGSDK.Demo.level"), 3);
    state->DoString("Kor.KorMGSDK.Demo.level = 6");
    EXPECT_EQ(gLevel, 6);
    // An assignment is a statement, so it is wrapped in a function that is called at once to fit
    // into Try.
    EXPECT_THAT(Try("(function() Kor.KorMGSDK.Demo.readOnly = 'x' end)()"),
                HasSubstr("property 'readOnly' is read-only"));
    EXPECT_EQ(Eval<std::string>(*state, "Kor.KorMGSDK.Demo.readOnly"), "ro");
    // Unknown keys remain ordinary fields.
    state->DoString("Kor.KorMGSDK.Demo.custom = 5");
    EXPECT_EQ(Eval<int>(*state, "Kor.KorMGSDK.Demo.custom"), 5);
}

TEST_F(RegistrarTest, InstancesMethodsPropertiesAndCollection) {
    // Starting from 5, Next gives 6 and 7; the value is then set to 100, and the chained AddTo(1)
    // and AddTo(2) make it 103. `c` is local while the results are globals holding plain values,
    // so no counter stays reachable after the chunk.
    state->DoString(R"(
        local c = Counter.New(5)
        a = c:Next()
        b = c:Next()
        c.value = 100
        v = c.value
        c.label = 'named'
        label = c.label
        chained = c:AddTo(1):AddTo(2).value
        byCall = Counter(9).value
        byValue = Counter.ValueOf(c)
        missing = c.nothing
        same = (c == c)
    )");
    EXPECT_EQ(Eval<int>(*state, "a"), 6);
    EXPECT_EQ(Eval<int>(*state, "b"), 7);
    EXPECT_EQ(Eval<int>(*state, "v"), 100);
    EXPECT_EQ(Eval<std::string>(*state, "label"), "named");
    EXPECT_EQ(Eval<int>(*state, "chained"), 103);
    EXPECT_EQ(Eval<int>(*state, "byCall"), 9);
    EXPECT_EQ(Eval<int>(*state, "byValue"), 103);
    EXPECT_TRUE(Eval<bool>(*state, "missing == nil"));
    EXPECT_TRUE(Eval<bool>(*state, "same"));
    EXPECT_EQ(Eval<int>(*state, "Counter.MaybeValue(nil)"), -1);

    // The dot instead of a colon passes no self, and the error counts self as argument 1.
    EXPECT_THAT(Try("Counter.New(1).Next()"),
                HasSubstr("bad argument #1 to 'Next' (Counter expected, got no value)"));
    // Next ignores the extra 'x' and returns 2, which is true in Lua, so evaluation goes on to
    // ValueOf, the call that fails.
    EXPECT_THAT(Try("Counter.New(1):Next('x') and Counter.ValueOf({})"),
                HasSubstr("Counter expected, got table"));
    // Reading an unknown key of an instance gives nil, but writing one is an error, unlike on a
    // static class, where it makes an ordinary field.
    EXPECT_THAT(Try("(function() local c = Counter.New(1); c.nothing = 1 end)()"),
                HasSubstr("cannot set 'nothing' of Counter"));
    EXPECT_THAT(Try("Counter.ValueOf(Shapes.Base.New())"), HasSubstr("Counter expected, got Shapes.Base"));
    EXPECT_THAT(Try("tostring(Counter.New(1))"), HasSubstr("ok:Counter: "));

    state->DoString("collectgarbage(); collectgarbage()");
    EXPECT_EQ(Counter::alive, 0);
}

TEST_F(RegistrarTest, SharedObjectsStayWithTheirOwners) {
    std::weak_ptr<Counter> weak;
    {
        luab::Registrar reg(*state);
        // Keep stores only a weak reference, so it does not extend the object's life. It refers to
        // the local `weak`, and may therefore be called only while this test body runs.
        reg.Function("Keep", [&weak](std::shared_ptr<Counter> c) { weak = c; });
    }
    state->DoString("local c = Counter.Shared(4); c:Next(); Keep(c)");
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(weak.lock()->value, 5);
    // Lua held the last owning pointer, so collecting the unreachable userdata must destroy the
    // counter.
    state->DoString("collectgarbage(); collectgarbage()");
    EXPECT_TRUE(weak.expired());
    EXPECT_THAT(Try("Keep(Counter.New(1))"), HasSubstr("shared Counter expected"));
}

TEST_F(RegistrarTest, InheritanceAndVirtualCalls) {
    EXPECT_EQ(Try("Shapes.Derived.New():Who()"), "ok:derived");
    EXPECT_EQ(Try("Shapes.Derived.New():BaseOnly()"), "ok:from base");
    EXPECT_EQ(Try("Shapes.Derived.New().baseField"), "ok:1");
    EXPECT_EQ(Try("Shapes.Base.WhoOf(Shapes.Derived.New())"), "ok:derived");
    EXPECT_EQ(Try("Shapes.Derived.New():Extra()"), "ok:extra");
    EXPECT_THAT(Try("Shapes.Derived.ExtraOf(Shapes.Base.New())"),
                HasSubstr("Shapes.Derived expected, got Shapes.Base"));
    // This message comes from Lua itself: the lookup on a Base instance yields nil, so no bound
    // function is entered and no argument check runs.
    EXPECT_THAT(Try("Shapes.Base.New():Extra()"), HasSubstr("attempt to call method 'Extra'"));
}

TEST_F(RegistrarTest, ScopeMisuseIsRefused) {
    luab::Registrar reg(*state);
    EXPECT_THROW(reg.EndNamespace(), std::logic_error);
    EXPECT_THROW(reg.EndClass(), std::logic_error);
    reg.BeginStaticClass("S");
    // The refused call leaves the class scope open, so the EndClass that follows still matches it.
    EXPECT_THROW(reg.BeginNamespace("X"), std::logic_error);
    reg.EndClass();
    state->DoString("NotATable = 1");
    EXPECT_THROW(reg.BeginNamespace("NotATable.Sub"), std::logic_error);
}

TEST_F(RegistrarTest, RegistrarLeavesTheStackAsItFoundIt) {
    lua_State* L = state->L();
    // A value placed below the registrar's own entries shows that its destructor removes exactly
    // what it pushed, even with the namespace and class scopes still open. The function registered
    // in them remains in place.
    lua_pushinteger(L, 1);
    {
        luab::Registrar reg(*state);
        reg.BeginNamespace("A.B").BeginStaticClass("C").Function("f", [] {});  // scopes left open
    }
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
    EXPECT_EQ(Try("type(A.B.C.f)"), "ok:function");
}

}  // namespace
}  // namespace luatest
