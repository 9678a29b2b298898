#include <gmock/gmock.h>

#include "platform/lua/DelegateFactory.h"
#include "platform/lua/LuaRegistrar.h"
#include "tests/platform/lua/LuaFixture.h"

namespace luatest {
namespace {

using ::testing::HasSubstr;

// A C++ API that stores callbacks, as the SDK's channels do.
struct Host {
    std::function<void(bool, std::string)> result;
    std::function<void(std::string)> event;
    std::function<void(std::string, std::string)> stateChange;
    std::function<int(int)> compute;
};

class DelegateTest : public LuaTest {
  protected:
    void SetUp() override {
        LuaTest::SetUp();
        state = std::make_unique<luab::LuaState>();
        Host* h = &host;
        luab::Registrar reg(*state);
        reg.BeginStaticClass("Host")
            .Function("login", [h](std::function<void(bool, std::string)> cb) { h->result = std::move(cb); })
            .Function("onEvent", [h](std::function<void(std::string)> cb) { h->event = std::move(cb); })
            .Function(
                "onState",
                [h](std::function<void(std::string, std::string)> cb) { h->stateChange = std::move(cb); })
            .Function("compute", [h](std::function<int(int)> cb) { h->compute = std::move(cb); })
            .Function("callNow", [](std::function<void(std::string)> cb) { cb("now"); })
            .EndClass();
        state->DoString(R"(
            got = {}
            Host.login(function(ok, json) got[#got + 1] = tostring(ok) .. ':' .. json end)
            Host.onEvent(function(s) got[#got + 1] = 'event:' .. s end)
            Host.onState(function(a, b) got[#got + 1] = a .. '->' .. b end)
            Host.compute(function(n) return n * n end)
        )");
    }
    void TearDown() override {
        host = Host{};
        state.reset();
        LuaTest::TearDown();
    }
    std::string Got() { return Eval<std::string>(*state, "table.concat(got, ' ')"); }
    Host host;
    std::unique_ptr<luab::LuaState> state;
};

TEST_F(DelegateTest, LuaFunctionsBecomeCallbacks) {
    ASSERT_TRUE(host.result && host.event && host.stateChange && host.compute);
    host.result(true, R"({"code":"x"})");
    host.event("pause");
    host.stateChange("idle", "playing");
    EXPECT_EQ(host.compute(9), 81);
    EXPECT_EQ(Got(), R"(true:{"code":"x"} event:pause idle->playing)");
    EXPECT_EQ(state->LuaGetTop(), 0);
}

TEST_F(DelegateTest, NilGivesAnEmptyCallbackAndOtherValuesAreRefused) {
    state->DoString("Host.login(nil)");
    EXPECT_FALSE(host.result);
    EXPECT_THROW(state->DoString("Host.login(42)"), luab::LuaException);
    try {
        state->DoString("Host.login('not a function')", "@cb.lua");
    } catch (const luab::LuaException& e) {
        EXPECT_THAT(e.message(),
                    HasSubstr("cb.lua:1: bad argument #1 to 'login' (function expected, got string)"));
    }
}

TEST_F(DelegateTest, LuaErrorInsideACallbackReachesTheCppCaller) {
    state->DoString("Host.onEvent(function(s) error('bad event ' .. s) end)", "@game.lua");
    try {
        host.event("e1");
        FAIL();
    } catch (const luab::LuaException& e) {
        EXPECT_THAT(e.message(), HasSubstr("game.lua:1: bad event e1"));
    }
    state->DoString("Host.compute(function(n) return 'text' end)");
    EXPECT_THROW(host.compute(1), luab::LuaException);
    EXPECT_EQ(state->LuaGetTop(), 0);
}

TEST_F(DelegateTest, CallbackCalledSynchronouslyFromLua) {
    state->DoString("Host.callNow(function(s) got[#got + 1] = s end)");
    EXPECT_EQ(Got(), "now");
    // An error in it travels back through C++ into the script that called.
    state->DoString("ok, msg = pcall(Host.callNow, function() error('inner') end)");
    EXPECT_FALSE(Eval<bool>(*state, "ok"));
    EXPECT_THAT(Eval<std::string>(*state, "msg"), HasSubstr("inner"));
}

TEST_F(DelegateTest, CallbackAfterDisposeWarnsAndDoesNothing) {
    state->Dispose();
    log->Clear();
    host.result(true, "{}");
    host.event("late");
    EXPECT_EQ(host.compute(3), 0);
    EXPECT_EQ(log->Count("called after its Lua state was disposed"), 3u);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "function@"));
    // Destroying the callbacks after the state is gone is harmless too.
    state.reset();
    host = Host{};
}

TEST_F(DelegateTest, CallbackOutlivingItsStateObject) {
    state.reset();  // destroys the state while callbacks still reference it
    host.event("late");
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "called after its Lua state was disposed"));
}

TEST_F(DelegateTest, NamedShapesAfterInit) {
    luab::DelegateFactory::Init();
    luab::DelegateFactory::Init();  // again: harmless
    EXPECT_TRUE(luab::DelegateFactory::IsInited());
    for (const char* shape : {"Action", "Action<bool,string>", "Action<string>", "Action<string,string>"})
        EXPECT_TRUE(luab::DelegateFactory::Has(shape)) << shape;
    state->DoString("function OnUpdate(code) got[#got + 1] = 'code=' .. code end");
    auto any = luab::DelegateFactory::Create("Action<string>", state->GetFunction("OnUpdate"));
    auto cb = std::any_cast<std::function<void(std::string)>>(any);
    cb("123");
    EXPECT_EQ(Got(), "code=123");
    EXPECT_THROW(luab::DelegateFactory::Create("Action<nope>", state->GetFunction("OnUpdate")),
                 std::invalid_argument);
    auto typed = luab::DelegateFactory::Create<void(bool, std::string)>(nullptr);
    EXPECT_FALSE(typed);
}

}  // namespace
}  // namespace luatest
