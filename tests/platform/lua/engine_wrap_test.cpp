/*
 * Runs short Lua scripts against the engine's bound classes and checks the outcome from two sides:
 * on the C++ objects a script made, and on the globals it left behind. A chunk goes in through
 * DoString, and Eval then reads its results by name, so a value declared `local` in a chunk is out
 * of Eval's reach. GameObjects are picked up again in C++ with GameObject::Find, by the name the
 * script gave them. Engine::Step moves the frame on where a test depends on time or on deferred
 * destruction.
 */
#include <gmock/gmock.h>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Time.h"
#include "platform/engine/Transform.h"
#include "platform/lua/LuaBinder.h"
#include "platform/lua/LuaLooper.h"
#include "tests/platform/lua/LuaFixture.h"

namespace luatest {
namespace {

using ::testing::HasSubstr;

class EngineWrapTest : public BoundLuaTest {};

// `found == go` compares two values that reached Lua by different calls, New and Find, so it holds
// only if the binding makes both equal for one engine object.
TEST_F(EngineWrapTest, CreateFindAndNameSceneObjects) {
    state->DoString(R"(
        local go = GameObject.New('Player')
        go.name = 'Hero'
        go:SetActive(false)
        inactive = not go.activeSelf
        go:SetActive(true)
        found = GameObject.Find('Hero')
        same = (found == go)
        missing = GameObject.Find('Nobody')
        id = go:GetInstanceID()
    )");
    // The object was created as 'Player', so finding it as 'Hero' shows that the assignment to
    // `go.name` reached the engine. It is active again by now; the inactive moment in between
    // survives in the global `inactive`.
    eng::GameObject* hero = eng::GameObject::Find("Hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_TRUE(hero->activeSelf());
    EXPECT_TRUE(Eval<bool>(*state, "inactive"));
    EXPECT_TRUE(Eval<bool>(*state, "same"));
    EXPECT_TRUE(Eval<bool>(*state, "missing == nil"));
    EXPECT_EQ(Eval<int64_t>(*state, "id"), hero->GetInstanceID());
    EXPECT_EQ(Eval<std::string>(*state, "tostring(found)"), "GameObject(Hero)");
}

// Vectors cross the border as plain tables with x, y and z, in both directions: `p` is read back
// from the transform and sums to 1 + 2 + 3 = 6.
TEST_F(EngineWrapTest, TransformValuesAsTables) {
    state->DoString(R"(
        local go = GameObject.New('Box')
        local t = go.transform
        t.position = { x = 1, y = 2, z = 3 }
        t.localScale = { x = 2, y = 2, z = 2 }
        t.eulerAngles = { x = 0, y = 90, z = 0 }
        p = t.position
        child = GameObject.New('Child')
        child.transform:SetParent(t, false)
        parentName = child.transform.parent.gameObject.name
        count = t.childCount
        byFind = t:Find('Child').gameObject.name
    )");
    eng::GameObject* box = eng::GameObject::Find("Box");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->transform()->position(), (eng::Vector3{1, 2, 3}));
    EXPECT_EQ(box->transform()->localScale(), (eng::Vector3{2, 2, 2}));
    // The angle is compared with a tolerance, while position and scale must match exactly.
    EXPECT_NEAR(box->transform()->eulerAngles().y, 90.0f, 1e-3f);
    EXPECT_EQ(Eval<double>(*state, "p.x + p.y + p.z"), 6.0);
    EXPECT_EQ(Eval<std::string>(*state, "parentName"), "Box");
    EXPECT_EQ(Eval<int>(*state, "count"), 1);
    EXPECT_EQ(Eval<std::string>(*state, "byFind"), "Child");
}

// Component types are named by strings. The two failing calls pass `go` twice because pcall takes
// a bare function: once to look up AddComponent and once as its self argument. 'Transform' is
// refused by AddComponent although GetComponent finds it.
TEST_F(EngineWrapTest, ComponentsByName) {
    state->DoString(R"(
        go = GameObject.New('Runner')
        looper = go:AddComponent('LuaLooper')
        again = go:GetComponent('LuaLooper')
        tr = go:GetComponent('Transform')
        kind = tostring(looper)
        sameObject = (looper.gameObject == go)
        ok, err = pcall(go.AddComponent, go, 'Nope')
        ok2, err2 = pcall(go.AddComponent, go, 'Transform')
    )");
    eng::GameObject* go = eng::GameObject::Find("Runner");
    ASSERT_NE(go, nullptr);
    EXPECT_NE(go->GetComponent<luab::LuaLooper>(), nullptr);
    EXPECT_TRUE(Eval<bool>(*state, "again == looper"));
    EXPECT_TRUE(Eval<bool>(*state, "tr == go.transform"));
    EXPECT_EQ(Eval<std::string>(*state, "kind"), "LuaLooper(Runner)");
    EXPECT_TRUE(Eval<bool>(*state, "sameObject"));
    EXPECT_THAT(Eval<std::string>(*state, "err"), HasSubstr("unknown component type 'Nope'"));
    EXPECT_THAT(Eval<std::string>(*state, "err2"), HasSubstr("cannot be added"));
}

// The global `go` outlives its engine object here, and each check looks at one way of using such a
// leftover handle.
TEST_F(EngineWrapTest, DestroyedObjectsReadAsNil) {
    state->DoString(R"(
        go = GameObject.New('Doomed')
        function Keep() return go end
    )");
    eng::GameObject* go = eng::GameObject::Find("Doomed");
    ASSERT_NE(go, nullptr);
    // Takes effect at once, so no Step is needed before the checks, unlike Destroy called from
    // Lua.
    eng::DestroyImmediate(go);
    EXPECT_TRUE(Eval<bool>(*state, "IsNull(go)"));
    EXPECT_TRUE(Eval<bool>(*state, "IsNull(nil)"));
    EXPECT_FALSE(Eval<bool>(*state, "IsNull(GameObject.New('Alive'))"));
    // Where an object may be absent it arrives as nullptr; where it is required the call fails clearly.
    state->DoString("ok, err = pcall(function() return go.name end)");
    EXPECT_FALSE(Eval<bool>(*state, "ok"));
    EXPECT_THAT(Eval<std::string>(*state, "err"), HasSubstr("destroyed GameObject"));
    // Keep hands the stale handle back to C++, where it turns up as nil. Turning it into text on
    // the Lua side does not raise an error either, whereas reading `go.name` does.
    eng::Value v = state->GetFunction("Keep")->Invoke<eng::Value>();
    EXPECT_TRUE(v.IsNil());
    EXPECT_EQ(Eval<std::string>(*state, "tostring(go)"), "GameObject: destroyed");
    state->DoString("Destroy(go)");  // destroying again does nothing
}

TEST_F(EngineWrapTest, DestroyFromLuaHappensAtTheEndOfTheFrame) {
    state->DoString("victim = GameObject.New('Victim'); Destroy(victim)");
    // Still found, because Destroy has merely marked the object; the Step that follows carries it
    // out.
    EXPECT_NE(eng::GameObject::Find("Victim"), nullptr);
    eng::Engine::Step(0.016);
    EXPECT_EQ(eng::GameObject::Find("Victim"), nullptr);
    EXPECT_TRUE(Eval<bool>(*state, "IsNull(victim)"));
}

// The two steps differ in length so that deltaTime can be told apart: it must be the last one,
// 0.25, not 0.5 or the sum. fixedDeltaTime stays 0.02 whatever the steps were.
TEST_F(EngineWrapTest, TimeAndDebugLog) {
    eng::Engine::Step(0.5);
    eng::Engine::Step(0.25);
    EXPECT_DOUBLE_EQ(Eval<double>(*state, "Time.time"), eng::Time::time());
    EXPECT_DOUBLE_EQ(Eval<double>(*state, "Time.deltaTime"), 0.25);
    EXPECT_EQ(Eval<int>(*state, "Time.frameCount"), 2);
    EXPECT_DOUBLE_EQ(Eval<double>(*state, "Time.fixedDeltaTime"), 0.02);
    state->DoString(
        "Debug.Log('hello', 1, nil, true) Debug.LogWarning('careful') Debug.LogError('broken') "
        "print('printed')");
    // Log joins its arguments with spaces, and a nil in the middle is printed without ending the
    // list.
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Info, "hello 1 nil true"));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "careful"));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "broken"));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Info, "printed"));
}

// The reads follow the order of the writes exactly, and ReadBytes has to be told its length of 2.
// Once `left` is 0, ReadInt must fail; setting position to 0 rewinds to the 7. Position 1000 lies
// past the end, and 300 does not fit in a byte.
TEST_F(EngineWrapTest, ByteBufferRoundTrip) {
    state->DoString(R"(
        local b = ByteBuffer.New()
        b:WriteByte(7) b:WriteShort(-2) b:WriteInt(123456) b:WriteLong(-5) b:WriteFloat(0.5)
        b:WriteDouble(2.25) b:WriteString('hé') b:WriteBytes('\0\1')
        bytes = b:ToBytes()
        local r = ByteBuffer.New(bytes)
        values = table.concat({ r:ReadByte(), r:ReadShort(), r:ReadInt(), r:ReadLong(), r:ReadFloat(),
                                r:ReadDouble(), r:ReadString(), #r:ReadBytes(2) }, ',')
        left = r.remaining
        ok, err = pcall(r.ReadInt, r)
        r.position = 0
        first = r:ReadByte()
        okPos = pcall(function() r.position = 1000 end)
        okByte = pcall(b.WriteByte, b, 300)
    )");
    EXPECT_EQ(Eval<std::string>(*state, "values"), "7,-2,123456,-5,0.5,2.25,hé,2");
    EXPECT_EQ(Eval<int>(*state, "left"), 0);
    EXPECT_FALSE(Eval<bool>(*state, "ok"));
    EXPECT_EQ(Eval<int>(*state, "first"), 7);
    EXPECT_FALSE(Eval<bool>(*state, "okPos"));
    EXPECT_FALSE(Eval<bool>(*state, "okByte"));
    // Byte, short, int, long, float and double come first; the string takes 2 bytes on top of the
    // 3 that 'hé' needs in UTF-8, then come the 2 raw bytes: 34 in total.
    EXPECT_EQ(Eval<int>(*state, "#bytes"), 1 + 2 + 4 + 8 + 4 + 8 + 2 + 3 + 2);
}

TEST_F(EngineWrapTest, LuaConstSettings) {
    EXPECT_EQ(Eval<std::string>(*state, "LuaConst.osDir"), "Android");
    EXPECT_EQ(Eval<std::string>(*state, "LuaConst.luaResDir"), LuaConst::luaResDir());
    state->DoString("LuaConst.luaResDir = '/tmp/elsewhere'; LuaConst.openLuaDebugger = true");
    EXPECT_EQ(LuaConst::luaResDir(), "/tmp/elsewhere");
    EXPECT_TRUE(LuaConst::openLuaDebugger());
    // The settings are static and not held by a state, so what the script assigned has to be
    // undone here.
    LuaConst::Reset();
}

TEST_F(EngineWrapTest, LaterLayersAddTheirBinders) {
    luab::LuaBinder::Add("TestLayer", [](luab::Registrar& reg) {
        reg.BeginNamespace("Kor.KorMGSDK")
            .BeginStaticClass("Layer")
            .Constant("kName", "first")
            .EndClass()
            .EndNamespace();
    });
    // Adding under a name already in use replaces the earlier binder, so a state bound afterwards
    // sees "replaced".
    luab::LuaBinder::Add("TestLayer", [](luab::Registrar& reg) {
        reg.BeginNamespace("Kor.KorMGSDK")
            .BeginStaticClass("Layer")
            .Constant("kName", "replaced")
            .EndClass()
            .EndNamespace();
    });
    luab::LuaState other;
    luab::LuaBinder::Bind(other);
    // Has to come after Bind, which runs the binder; what `other` received stays in place.
    // Removing it keeps the test layer out of states bound later.
    luab::LuaBinder::Remove("TestLayer");
    EXPECT_EQ(Eval<std::string>(other, "Kor.KorMGSDK.Layer.kName"), "replaced");
    EXPECT_EQ(Eval<std::string>(other, "type(GameObject.Find)"), "function");
}

}  // namespace
}  // namespace luatest
