#include <gmock/gmock.h>

#include <memory>
#include <string>

#include "platform/lua/LuaRegistrar.h"
#include "tests/platform/lua/LuaFixture.h"

namespace luatest {
namespace {

class Animal {
  public:
    virtual ~Animal() = default;
    std::string Sound() const { return "woof"; }
    int legs = 4;
};
class Dog : public Animal {
  public:
    explicit Dog(std::string n) : name(std::move(n)) {}
    std::string Name() const { return name; }
    std::string name;
};

bool gOpen = true;

void BindPets(luab::Registrar& reg) {
    reg.BeginNamespace("Pets");
    reg.Function("Adopt", [] { return std::make_shared<Dog>("stray"); });
    reg.BeginClass<Animal>("Animal")
        .Method("Sound", &Animal::Sound)
        .Property("legs", &Animal::legs)
        .EndClass();
    reg.BeginClass<Dog, Animal>("Dog")
        .Constructor<std::string>()
        .Method("Name", &Dog::Name)
        .Property("name", [](Dog& d) { return d.name; })
        .EndClass();
    reg.BeginStaticClass("Shelter")
        .Constant("kCapacity", 12)
        .Property(
            "open", [] { return gOpen; }, [](bool v) { gOpen = v; })
        .Function("NameOf", [](const Dog& d) { return d.name; })
        .EndClass();
    reg.EndNamespace();
}

class LazyClassesTest : public LuaTest {
  protected:
    // A state with the pets registered at once (lazy false) or on first use.
    std::unique_ptr<luab::LuaState> NewState(bool lazy) {
        gOpen = true;
        auto state = std::make_unique<luab::LuaState>();
        luab::Registrar reg(*state);
        if (lazy)
            reg.Lazy(&BindPets);
        else
            BindPets(reg);
        return state;
    }
    // "ok:<value>" or "err:<message>" of expr, in a chunk named cases.lua.
    std::string Try(luab::LuaState& state, const std::string& expr) {
        state.DoString("local ok, v = pcall(function() local r = " + expr +
                           "; return r end)\n__r = (ok and 'ok:' or 'err:') .. tostring(v)",
                       "@cases.lua");
        return Eval<std::string>(state, "__r");
    }
};

// Whatever a game does first with a class registered on first use, it sees what it sees of one registered at
// once: values, inheritance, static members, constructors, and the same errors for unknown names and misuse.
TEST_F(LazyClassesTest, AClassRegisteredOnFirstUseBehavesAsOneRegisteredAtOnce) {
    const char* cases[] = {
        "Pets.Dog.New('rex'):Name()",
        "Pets.Dog('rex'):Name()",
        "Pets.Dog('rex'):Sound() .. Pets.Dog('rex').legs",
        "Pets.Adopt():Sound()",
        "Pets.Adopt().name",
        "Pets.Shelter.kCapacity",
        "Pets.Shelter.open",
        "(function() Pets.Shelter.open = false; return Pets.Shelter.open end)()",
        "(function() Pets.Shelter.kCapacity = 3; return Pets.Shelter.kCapacity end)()",
        "(function() Pets.Dog.Extra = 7; return Pets.Dog.Extra end)()",
        "Pets.Shelter.NameOf(Pets.Dog('rex'))",
        "Pets.Shelter.NameOf(Pets.Shelter)",
        "Pets.Dog.Nope",
        "Pets.Dog('rex'):Nope()",
        "Pets.Nope.x",
        "Pets.Shelter()",
        "Pets.Dog()",
        "(function() Pets.Dog('rex').name = 'x' end)()",
        "type(Pets.Dog) .. type(Pets.Animal) .. type(Pets.Shelter)",
        "(function() local n = 0 for _ in pairs(Pets) do n = n + 1 end return n end)()",
        "(function() local d = Pets.Dog; d.New('a'); return rawequal(d, Pets.Dog) end)()",
        "(function() Pets.Dog = 5; return Pets.Dog end)()",
        "getmetatable(Pets.Animal) and getmetatable(Pets.Animal).__index({}, 'Sound')",
        // Building a class reaches nothing a contained game is refused.
        "(function() local _ = Pets.Dog.New and Pets.Shelter.open; return os.execute('true') end)()",
    };
    for (const char* expr : cases) {
        auto eager = NewState(false);
        auto lazy = NewState(true);
        EXPECT_EQ(Try(*lazy, expr), Try(*eager, expr)) << expr;
    }
}

// Nothing of a class is made before its first use, and an instance pushed first builds its class and the
// classes it derives from.
TEST_F(LazyClassesTest, MembersAreMadeOnFirstUse) {
    auto state = NewState(true);
    EXPECT_EQ(Try(*state, "rawget(Pets.Dog, 'New') == nil and rawget(Pets.Shelter, 'kCapacity') == nil"),
              "ok:true");
    EXPECT_EQ(Try(*state, "Pets.Adopt():Sound()"), "ok:woof");
    EXPECT_EQ(Try(*state, "type(rawget(Pets.Dog, 'New')) .. tostring(rawget(Pets.Shelter, 'kCapacity'))"),
              "ok:functionnil");
    EXPECT_EQ(Try(*state, "getmetatable(Pets.Animal) == nil and getmetatable(Pets.Shelter) ~= nil"),
              "ok:true");
    EXPECT_EQ(Try(*state, "Pets.Shelter.kCapacity"), "ok:12");
    EXPECT_EQ(Try(*state, "rawget(Pets.Shelter, 'kCapacity')"), "ok:12");
    EXPECT_EQ(state->LuaGetTop(), 0);
}

// A registration of its own (a later layer's binder) that extends a class not built yet extends the whole
// class.
TEST_F(LazyClassesTest, ExtendingAClassNotBuiltYetKeepsItsMembers) {
    auto state = NewState(true);
    {
        luab::Registrar reg(*state);
        reg.BeginNamespace("Pets")
            .BeginClass<Dog, Animal>("Dog")
            .Method("Shout", [](Dog& d) { return d.name + "!"; })
            .EndClass()
            .EndNamespace();
    }
    EXPECT_EQ(Try(*state, "Pets.Dog('rex'):Shout() .. Pets.Dog('rex'):Name() .. Pets.Dog('rex'):Sound()"),
              "ok:rex!rexwoof");
}

}  // namespace
}  // namespace luatest
