// A test host (HostFixture.h) with a started Lua state bound to the engine and the SDK, as the launcher binds
// a game's state. A test that keeps Lua references elsewhere (sockets, components) releases them in its own
// TearDown before calling this one, which disposes of the state.
#pragma once

#include "launchers/SdkLuaBindings.h"
#include "platform/lua/LuaBinder.h"
#include "platform/lua/LuaState.h"
#include "tests/launchers/HostFixture.h"

namespace hosttest {

class LuaHostFixture : public HostFixture {
  protected:
    void SetUp() override {
        HostFixture::SetUp();
        lua.Start();
        luab::LuaBinder::Bind(lua);
        Kor::KorMGSDK::BindSdkToLua(lua);
    }
    void TearDown() override {
        lua.Dispose();
        HostFixture::TearDown();
    }
    luab::LuaState lua;
};

}  // namespace hosttest
