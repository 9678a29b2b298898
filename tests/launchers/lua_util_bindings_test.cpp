/*
 * Builds small object trees in Lua and checks that the bound helpers and components act on the
 * real engine objects. Results come back either as Lua globals, read as text through Global, or
 * from the C++ components themselves. The contact test also steps the engine between its actions,
 * since contacts are reported during a step.
 */
#include <gtest/gtest.h>

#include "platform/engine/Canvas.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/Physics2D.h"
#include "platform/engine/Time.h"
#include "tests/launchers/LuaHostFixture.h"
#include "util/UIAdapter.h"

namespace {

class LuaUtilBindings : public hosttest::LuaHostFixture {
  protected:
    void TearDown() override {
        eng::Engine::Reset();  // components holding Lua callbacks go before the state
        LuaHostFixture::TearDown();
    }
    // The name is pasted into Lua source, so it must be a global; a script's locals are out of
    // reach. tostring makes a boolean true arrive as "true" and a missing global as "nil".
    std::string Global(const char* name) {
        lua.DoString(std::string("function readGlobal() return tostring(") + name + ") end", "=read");
        return lua.GetFunction("readGlobal")->Invoke<std::string>();
    }
};

TEST_F(LuaUtilBindings, UnityExpandAndUIAdapterByName) {
    lua.DoString(R"(
        local root = GameObject.New("Root")
        local a = GameObject.New("A"); a.transform:SetParent(root.transform, false)
        local t = GameObject.New("Target"); t.transform:SetParent(a.transform, false); t:SetActive(false)
        local found = UnityExpand.FindRecurive(root.transform, "Target")
        local all = UnityExpand.FindMultiRecurive(root.transform, "Target")
        local none = UnityExpand.FindMultiRecurive(root.transform, "Nope")
        UnityExpand.SetLayerRecurive(root, 3)
        local v = UnityExpand.YZero({ x = 1, y = 2, z = 3 })
        result = table.concat({ found.name, #all, #none, t.layer, v.y }, ",")
        local canvas = GameObject.New("Canvas")
        canvas:AddComponent("Canvas")
        local adapter = UnityExpand.GetOrAddCmpt(canvas, "UIAdapter")
        same = UnityExpand.GetOrAddCmpt(canvas, "UIAdapter") == adapter
        adapter:SetDepth(4)
        adapter:SetRenderMode(1)
    )",
                 "=test");
    // Target is inactive and two levels below Root, so the search covers both cases. A name
    // without a match gives an empty table, not nil. Layer 3 set on Root has reached Target, and
    // YZero turned y from 2 to 0.
    EXPECT_EQ(Global("result"), "Target,1,0,3,0");
    EXPECT_EQ(Global("same"), "true");
    eng::Canvas* canvas = eng::GameObject::Find("Canvas")->GetComponent<eng::Canvas>();
    EXPECT_EQ(canvas->sortingOrder, 4);
    EXPECT_EQ(canvas->renderMode, eng::RenderMode::ScreenSpaceCamera);
}

TEST_F(LuaUtilBindings, SlotsAssignedFromLuaReceiveContactsAndPointerEvents) {
    // Neither object is given a position, so ball and gate overlap from the start. With
    // gravityScale 0 the ball stays there until the test moves it.
    lua.DoString(R"(
        journal = ""
        local gate = GameObject.New("Gate")
        gate:AddComponent("BoxCollider2D").isTrigger = true
        local ball = GameObject.New("Ball")
        ball:AddComponent("Rigidbody2D").gravityScale = 0
        ball:AddComponent("CircleCollider2D")
        local passer = ball:AddComponent("CollisionPasser")
        passer.OnTriggerEnter2DCallback = function(other) journal = journal .. "enter " .. other.name .. ";" end
        passer.OnTriggerExit2DCallback = function(other) journal = journal .. "exit;" end
        local ui = GameObject.New("Panel")
        local helper = ui:AddComponent("UIPointEventHelper")
        helper.OnPointerClickCallback = function(e) journal = journal .. "click " .. e.clickCount .. ";" end
    )",
                 "=test");
    eng::Engine::Step(eng::Time::fixedDeltaTime());
    // Five units up takes the ball out of the gate, and the next fixed step reports the exit.
    eng::GameObject::Find("Ball")->transform()->setPosition({0, 5, 0});
    eng::Engine::Step(eng::Time::fixedDeltaTime());
    auto* events = eng::GameObject::Create("EventSystem")->AddComponent<eng::EventSystem>();
    events->Click(eng::GameObject::Find("Panel"));
    EXPECT_EQ(Global("journal"), "enter Gate;exit;click 1;");
}

}  // namespace
