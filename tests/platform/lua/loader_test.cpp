/*
 * Checks where Lua source is found when a script is run by name or required, and which place wins
 * when several hold the same file. The tests write small scripts into different folders, each
 * setting the global `origin` to tell where it came from, then run one and read `origin` back. The
 * installed LuaResLoader looks in the resource directory, then in the packaged resources, then
 * along the state's search paths. DoFile and require both go through it.
 */
#include <gmock/gmock.h>

#include "platform/lua/LuaResLoader.h"
#include "tests/platform/lua/LuaFixture.h"

namespace luatest {
namespace {

using ::testing::HasSubstr;

class LoaderTest : public LuaTest {
  protected:
    void SetUp() override {
        LuaTest::SetUp();
        luab::LuaResLoader::Install();
    }
    // Where main.lua comes from, as the script itself reports it.
    std::string RunMain(luab::LuaState& state) {
        // DoFile reads the file anew on each call, so one state can be asked again after a test
        // adds files or changes its paths.
        state.DoFile("main.lua");
        return Eval<std::string>(state, "origin");
    }
};

TEST_F(LoaderTest, DefaultsComeFromApplicationPaths) {
    EXPECT_EQ(LuaConst::luaDir(), Dir("data") + "/Lua");
    EXPECT_EQ(LuaConst::toluaDir(), Dir("data") + "/ToLua/Lua");
    EXPECT_EQ(LuaConst::osDir(), "Android");
    EXPECT_EQ(LuaConst::luaResDir(), Dir("persistent") + "/Android/Lua");
    EXPECT_EQ(LuaConst::zbsDir(), Dir("persistent") + "/Android/Lua/mobdebug/");
    EXPECT_TRUE(LuaConst::openLuaSocket());
    EXPECT_FALSE(LuaConst::openLuaDebugger());
}

// The copies are added from the lowest rank to the highest, so each new one has to displace the
// winner before it, in the same state.
TEST_F(LoaderTest, PrecedenceIsResDirThenResourcesThenSearchPaths) {
    Write("game/main.lua", "origin = 'game'");
    luab::LuaState state;
    state.Start();
    state.AddSearchPath(Dir("game"));
    EXPECT_EQ(RunMain(state), "game");

    Write("data/Resources/Lua/main.lua", "origin = 'resources'");
    EXPECT_EQ(RunMain(state), "resources");

    Write("persistent/Android/Lua/main.lua", "origin = 'resdir'");
    EXPECT_EQ(RunMain(state), "resdir");
}

TEST_F(LoaderTest, SearchPathsAreTriedInOrderAndCanBeRemoved) {
    Write("a/main.lua", "origin = 'a'");
    Write("b/main.lua", "origin = 'b'");
    Write("b/only_b.lua", "origin = 'only b'");
    luab::LuaState state;
    state.AddSearchPath(Dir("a"));
    state.AddSearchPath(Dir("b"));
    EXPECT_EQ(RunMain(state), "a");
    // The name works without its extension, and the search goes on to folder b after finding
    // nothing in a.
    state.DoFile("only_b");
    EXPECT_EQ(Eval<std::string>(state, "origin"), "only b");
    EXPECT_TRUE(state.RemoveSeachPath(Dir("a")));
    EXPECT_EQ(RunMain(state), "b");
    EXPECT_TRUE(state.RemoveSeachPath(Dir("b")));
    // With both folders removed there is nowhere left to find the file, so the call throws.
    EXPECT_THROW(state.DoFile("main.lua"), luab::LuaException);
}

TEST_F(LoaderTest, RequireUsesTheSameLoader) {
    Write("game/main.lua",
          "local util = require 'lib.util'\norigin = util.where .. '+' .. require('helper').name");
    Write("game/lib/util.lua", "return { where = 'game util' }");
    Write("data/Resources/Lua/helper.lua", "return { name = 'packaged helper' }");
    Write("game/helper.lua", "return { name = 'game helper' }");
    luab::LuaState state;
    state.Start();
    state.AddSearchPath(Dir("game"));
    // The dot in 'lib.util' becomes a folder separator, giving lib/util.lua. helper.lua exists in
    // two places, and the packaged one wins because resources come before search paths.
    EXPECT_EQ(RunMain(state), "game util+packaged helper");
}

TEST_F(LoaderTest, RequireOfAMissingOrBrokenModuleFailsClearly) {
    Write("game/broken.lua", "this is not lua");
    luab::LuaState state;
    state.Start();
    state.AddSearchPath(Dir("game"));
    try {
        state.DoString("require 'nothing.here'", "@caller.lua");
        FAIL();
    } catch (const luab::LuaException& e) {
        EXPECT_THAT(e.message(), HasSubstr("module 'nothing.here' not found"));
        // The message also lists the files that were tried, with the module's dot turned into a
        // slash.
        EXPECT_THAT(e.message(), HasSubstr("nothing/here.lua"));
    }
    try {
        state.DoString("require 'broken'", "@caller.lua");
        FAIL();
    } catch (const luab::LuaException& e) {
        EXPECT_THAT(e.message(), HasSubstr("error loading module 'broken'"));
        EXPECT_THAT(e.message(), HasSubstr("broken.lua:1:"));
    }
    // Both failures must leave the Lua stack as they found it.
    EXPECT_EQ(state.LuaGetTop(), 0);
}

TEST_F(LoaderTest, SystemLuaPathsAreNotSearched) {
    // The standard file searcher is gone: package.path is not consulted.
    Write("game/sneaky.lua", "return 1");
    luab::LuaState state;
    state.Start();
    state.DoString("package.path = '" + Dir("game") + "/?.lua'");
    EXPECT_THROW(state.DoString("require 'sneaky'"), luab::LuaException);
}

TEST_F(LoaderTest, AbsoluteNamesAndPatternsResolve) {
    std::string abs = Write("elsewhere/abs.lua", "origin = 'absolute'");
    Write("pattern/x/mod.lua", "origin = 'pattern'");
    luab::LuaState state;
    state.DoFile(abs);
    EXPECT_EQ(Eval<std::string>(state, "origin"), "absolute");
    // The '?' stands for the requested name, so 'mod' resolves to pattern/x/mod.lua.
    state.AddSearchPath(Dir("pattern") + "/x/?.lua");
    state.DoFile("mod");
    EXPECT_EQ(Eval<std::string>(state, "origin"), "pattern");
}

TEST_F(LoaderTest, BaseLoaderIgnoresResDirAndResources) {
    // Drops the loader that SetUp installed, leaving the base one, which knows just the search
    // paths. Of the three copies of main.lua, the one in game is then found.
    luab::LuaFileUtils::SetInstance(nullptr);
    Write("persistent/Android/Lua/main.lua", "origin = 'resdir'");
    Write("data/Resources/Lua/main.lua", "origin = 'resources'");
    Write("game/main.lua", "origin = 'game'");
    luab::LuaState state;
    state.AddSearchPath(Dir("game"));
    EXPECT_EQ(RunMain(state), "game");
}

TEST_F(LoaderTest, DebuggerSwitchAddsTheDebuggerFolder) {
    // Set before Start, so that the debugger folder is among the search paths checked afterwards.
    // It is listed there without the trailing slash that zbsDir has.
    LuaConst::openLuaDebugger() = true;
    luab::LuaState state;
    state.Start();
    const auto& paths = state.SearchPaths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), Dir("persistent") + "/Android/Lua/mobdebug"),
              paths.end());
    LuaConst::Reset();
}

}  // namespace
}  // namespace luatest
