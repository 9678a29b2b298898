/*
 * Checks that the native Lua libraries can be loaded with require once a state has been started,
 * with or without opening them explicitly first. Scripts store their results in globals, which the
 * tests then read back with Eval. Further tests cover the switch that leaves the socket library
 * out and the error for opening a library into a table that is not there.
 */
#include <gmock/gmock.h>

#include "platform/lua/NativeLibs.h"
#include "tests/platform/lua/LuaFixture.h"

namespace luatest {
namespace {

class NativeLibsTest : public LuaTest {
  protected:
    // The launcher's opening sequence.
    static void OpenAll(luab::LuaState& state) {
        luab::OpenNativeLibs(state);
        state.Start();
    }
};

TEST_F(NativeLibsTest, LauncherSequenceMakesEveryLibraryRequirable) {
    luab::LuaState state;
    OpenAll(state);
    EXPECT_EQ(state.LuaGetTop(), 0);
    // The libraries are held in locals and the results in globals, because locals are gone when
    // the chunk ends. cjson.safe returns nil and a message for bad JSON where cjson raises, so
    // both styles are checked on the same input. The pb result is 2 because 300 needs two varint
    // bytes.
    state.DoString(R"(
        local cjson = require "cjson"
        local safe = require "cjson.safe"
        local lpeg = require "lpeg"
        local bit = require "bit"
        local socket = require "socket.core"
        local pb = require "pb"
        local t = cjson.decode('{"a":[1,2,3],"b":"x"}')
        json_sum = t.a[1] + t.a[2] + t.a[3]
        json_text = cjson.encode({ k = "v" })
        safe_result, safe_err = safe.decode('{bad')
        json_raises = not pcall(cjson.decode, '{bad')
        local digits = lpeg.C(lpeg.R('09')^1)
        lpeg_match = digits:match('12345abc')
        bit_and = bit.band(0xff, 0x0f)
        bit_shift = bit.lshift(1, 10)
        socket_time = type(socket.gettime)
        pb_varint = #pb.varint(300)
        same_cjson = (cjson == package.loaded['cjson'])
    )");
    EXPECT_EQ(Eval<int>(state, "json_sum"), 6);
    EXPECT_EQ(Eval<std::string>(state, "json_text"), R"({"k":"v"})");
    EXPECT_TRUE(Eval<bool>(state, "safe_result == nil"));
    EXPECT_TRUE(Eval<bool>(state, "type(safe_err) == 'string'"));
    EXPECT_TRUE(Eval<bool>(state, "json_raises"));
    EXPECT_EQ(Eval<std::string>(state, "lpeg_match"), "12345");
    EXPECT_EQ(Eval<int>(state, "bit_and"), 0x0f);
    EXPECT_EQ(Eval<int>(state, "bit_shift"), 1024);
    EXPECT_EQ(Eval<std::string>(state, "socket_time"), "function");
    EXPECT_EQ(Eval<int>(state, "pb_varint"), 2);
    EXPECT_TRUE(Eval<bool>(state, "same_cjson"));
}

TEST_F(NativeLibsTest, StartAloneLetsScriptsRequireTheNativeLibraries) {
    luab::LuaState state;
    state.Start();
    state.DoString(
        "local j = require 'cjson.safe'; ok = j.encode({1,2}) == '[1,2]'; lp = require('lpeg').version ~= "
        "nil");
    EXPECT_TRUE(Eval<bool>(state, "ok"));
    EXPECT_TRUE(Eval<bool>(state, "lp"));
}

TEST_F(NativeLibsTest, SocketCoreNotPreloadedWhenSwitchedOff) {
    // The setting is shared by the whole process. It has to be changed before the state starts,
    // and Reset() restores it so that later tests get the socket library again.
    LuaConst::openLuaSocket() = false;
    luab::LuaState state;
    state.Start();
    EXPECT_THROW(state.DoString("require 'socket.core'"), luab::LuaException);
    LuaConst::Reset();
}

TEST_F(NativeLibsTest, OpenLibsToFieldNeedsATable) {
    luab::LuaState state;
    // The stack is empty, so there is no table to receive the library. The call must throw and
    // leave nothing on the stack.
    EXPECT_THROW(state.OpenLibsToField(luaopen_cjson, "cjson"), luab::LuaException);
    EXPECT_EQ(state.LuaGetTop(), 0);
}

}  // namespace
}  // namespace luatest
