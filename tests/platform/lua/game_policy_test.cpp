// What a game state lets its game reach under each trust setting: a contained game is refused every way out
// of its state (programs, native code, files outside its folders, the budget's hook, bytecode), each refusal
// an error in the game and a log line; a fully trusted game keeps all of it. And the per-state memory cap.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "LuaFixture.h"
#include "platform/lua/LuaException.h"

namespace {

using luatest::LuaTest;

// Lays out one folder the game may read, one it may write and some files outside both. MakeState
// builds a state over these folders under a given trust, and Run executes code in it as the game
// would.
class GamePolicyTest : public LuaTest {
  protected:
    void SetUp() override {
        LuaTest::SetUp();
        game = Dir("games/7");
        writable = Dir("persistent/GameData/7");
        // No file is put in this folder during setup, so it is created explicitly; opening a file
        // for writing from Lua does not create missing folders.
        std::filesystem::create_directories(writable);
        Write("games/7/data.txt", "game data\n");
        Write("games/7/helper.lua", "return 40 + 2\n");
        Write("outside.txt", "host secret\n");
        Write("outside.lua", "return 'outside'\n");
        // The link's own path lies inside the game folder while its target lies outside, so a
        // check of the path's text alone would let it through.
        std::filesystem::create_symlink(Dir("outside.txt"), Dir("games/7/link.txt"));
    }
    // A state for a game in `game`, made under the trust setting.
    std::unique_ptr<luab::LuaState> MakeState(GameTrust trust) {
        LuaConst::gameTrust() = trust;
        auto state = std::make_unique<luab::LuaState>();
        state->SetGameFolders({game, writable});
        // The paths become the globals that the table's code refers to. They are pasted into
        // single-quoted Lua literals, so a quote or backslash in a path would break this chunk.
        state->DoString(
            "OUTSIDE = '" + Dir("outside.txt") + "' GAME = '" + game + "' WRITABLE = '" + writable + "'",
            "=setup");
        return state;
    }
    // Runs code as the game's; returns the error message, empty when it ran through.
    static std::string Run(luab::LuaState& state, const std::string& code) {
        try {
            state.DoString(code, "@game.lua");
        } catch (const luab::LuaException& e) {
            return e.message();
        }
        return "";
    }
    std::string game, writable;
};

// One way out of the state, described for both trust settings: `code` must be refused when
// contained, and `underFull` must succeed when trusted.
struct HostileCase {
    const char* code;
    const char*
        refused;  // the error's text after "game.lua:1: " and the log line's "Lua game called <refused>"
    const char* error;  // the rest of the error; empty for a path, whose error says it is outside the folders
    // Under full trust: code that returns what the call gave (true when it did what it asked).
    const char* underFull;
};

// For rows about paths, `refused` stops right after the opening quote, as in io.open(", because
// the path that follows depends on the test's folder. Their empty `error` selects the check for
// "is outside the game's". The `underFull` code that removes or renames files first creates its
// own in WRITABLE, so it leaves the shared files in place for the rows after it.
const HostileCase kHostile[] = {
    {"require('ffi')", "ffi", " is not allowed for a contained game", "return require('ffi').C ~= nil"},
    {"require('string.buffer')", "string.buffer", " is not allowed for a contained game",
     "return require('string.buffer') ~= nil"},
    {"io.popen('true')", "io.popen", " is not allowed for a contained game",
     "local f = io.popen('true') f:close() return true"},
    {"io.tmpfile()", "io.tmpfile", " is not allowed for a contained game", "return io.tmpfile() ~= nil"},
    {"os.execute('true')", "os.execute", " is not allowed for a contained game",
     "return os.execute('true') == 0"},
    {"os.remove(OUTSIDE)", "os.remove", " is not allowed for a contained game",
     "local f = WRITABLE .. '/gone' io.open(f, 'w'):close() return os.remove(f)"},
    {"os.rename(OUTSIDE, OUTSIDE .. '.moved')", "os.rename", " is not allowed for a contained game",
     "local f = WRITABLE .. '/a' io.open(f, 'w'):close() return os.rename(f, f .. '.b')"},
    {"os.tmpname()", "os.tmpname", " is not allowed for a contained game",
     "local n = os.tmpname() os.remove(n) return type(n) == 'string'"},
    {"package.loadlib('libc.so.6', 'system')", "package.loadlib", " is not allowed for a contained game",
     "return type(package.loadlib) == 'function'"},
    {"jit.on()", "jit.on", " is not allowed for a contained game", "jit.on() jit.off() return true"},
    {"debug.sethook()", "debug.sethook", " is not allowed for a contained game",
     "return type(debug.sethook) == 'function'"},
    {"debug.getregistry()", "debug.getregistry", " is not allowed for a contained game",
     "return type(debug.getregistry()) == 'table'"},
    {"debug.getupvalue(io.open, 1)", "debug.getupvalue", " is not allowed for a contained game",
     "return type(debug.getupvalue) == 'function'"},
    {"debug.setupvalue(print, 1, nil)", "debug.setupvalue", " is not allowed for a contained game",
     "return type(debug.setupvalue) == 'function'"},
    {"debug.setlocal(1, 1, nil)", "debug.setlocal", " is not allowed for a contained game",
     "return type(debug.setlocal) == 'function'"},
    {"debug.setmetatable('', {})", "debug.setmetatable on a string", " is not allowed for a contained game",
     "local mt = debug.getmetatable('') debug.setmetatable('', mt) return true"},
    {"io.open(OUTSIDE)", "io.open(\"", "", "return io.open(OUTSIDE):read('*l') == 'host secret'"},
    {"io.open(GAME .. '/../../outside.txt')", "io.open(\"", "",
     "return io.open(GAME .. '/../../outside.txt') ~= nil"},
    {"io.open(GAME .. '/link.txt')", "io.open(\"", "", "return io.open(GAME .. '/link.txt') ~= nil"},
    {"io.open(GAME .. '/data.txt', 'a')", "io.open(\"", "",
     "return io.open(GAME .. '/data.txt', 'a') ~= nil"},
    {"io.lines(OUTSIDE)", "io.lines(\"", "", "return io.lines(OUTSIDE)() == 'host secret'"},
    {"io.output(OUTSIDE .. '.new')", "io.output(\"", "",
     "io.output(WRITABLE .. '/o') io.output(io.stdout) return true"},
    {"dofile('../../outside.lua')", "dofile(\"", "",
     "return dofile(GAME .. '/../../outside.lua') == 'outside'"},
    {"loadfile(OUTSIDE)", "loadfile(\"", "", "return loadfile(GAME .. '/../../outside.lua') ~= nil"},
};

// One state serves the whole table, so each row also shows that the refusals before it left the
// state usable.
TEST_F(GamePolicyTest, AContainedGameIsRefusedEachWayOutWithAnErrorAndALogLine) {
    auto state = MakeState(GameTrust::Contained);
    for (const HostileCase& c : kHostile) {
        SCOPED_TRACE(c.code);
        // Without this, a log line from an earlier row could satisfy the checks of a later one,
        // since several rows share the same `refused` text.
        log->Clear();
        const std::string error = Run(*state, c.code);
        // A refusal inside require has no Lua caller of its own: its message has no position.
        if (*c.error != '\0') {
            // For os.tmpname this looks for "os.tmpname is not allowed for a contained game"
            // anywhere in the message, because the require rows have no position in front.
            EXPECT_NE(error.find(std::string(c.refused) + c.error), std::string::npos) << error;
        } else {
            EXPECT_TRUE(error.starts_with("game.lua:1: ") &&
                        error.find("is outside the game's") != std::string::npos)
                << error;
        }
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, std::string("Lua game called ") + c.refused))
            << c.code;
        // Holds for the require rows too: their error carries no position, but their log line
        // does.
        EXPECT_TRUE(log->Contains("at game.lua:1: refused (not allowed for a contained game)"));
    }
    // An error alone does not prove that nothing happened, so the disk is checked as well:
    // outside.txt would be gone after os.remove or os.rename, ".new" would come from io.output and
    // ".moved" from os.rename.
    EXPECT_TRUE(std::filesystem::exists(Dir("outside.txt"))) << "nothing outside the folders changed";
    EXPECT_FALSE(std::filesystem::exists(Dir("outside.txt.new")));
    EXPECT_FALSE(std::filesystem::exists(Dir("outside.txt.moved")));
    EXPECT_EQ(Eval<int>(*state, "1 + 1"), 2) << "the state goes on";
}

TEST_F(GamePolicyTest, AFullyTrustedGameKeepsWhatItsRuntimeOffers) {
    auto state = MakeState(GameTrust::Full);
    for (const HostileCase& c : kHostile) {
        SCOPED_TRACE(c.underFull);
        // The wrapping function lets the row's code use `return`, and assert turns a false or nil
        // result into an error. An empty message thus means that the call ran and also gave what
        // was asked.
        std::string error = Run(*state, std::string("assert((function() ") + c.underFull + " end)())");
        EXPECT_EQ(error, "");
    }
    EXPECT_FALSE(log->Contains("refused (not allowed for a contained game)"));
}

TEST_F(GamePolicyTest, AContainedGameReadsItsFolderAndWritesItsWritableFolder) {
    auto state = MakeState(GameTrust::Contained);
    EXPECT_EQ(Eval<std::string>(*state, "io.open('data.txt'):read('*l')"), "game data")
        << "relative: game folder";
    EXPECT_EQ(Eval<std::string>(*state, "io.open(GAME .. '/data.txt', 'r'):read('*l')"), "game data");
    EXPECT_EQ(Eval<int>(*state, "dofile('helper.lua')"), 42);
    EXPECT_EQ(Eval<int>(*state, "loadfile(GAME .. '/helper.lua')()"), 42);
    EXPECT_EQ(Eval<std::string>(*state, "io.lines(GAME .. '/data.txt')()"), "game data");
    // The file is closed before it is opened again, so that the written text has left the buffer
    // when it is read back.
    EXPECT_EQ(
        Eval<std::string>(*state,
                          "(function() local f = io.open(WRITABLE .. '/save.txt', 'w') f:write('saved') "
                          "f:close() return io.open(WRITABLE .. '/save.txt'):read('*a') end)()"),
        "saved");
    EXPECT_TRUE(
        Eval<bool>(*state, "type(debug.traceback('x')) == 'string' and debug.getinfo(1, 'l') ~= nil"));
    // HOME may be unset, in which case getenv gives nil, so the check asks for no particular
    // value.
    EXPECT_TRUE(Eval<bool>(*state, "type(os.time()) == 'number' and type(os.getenv('HOME')) ~= 'table'"));
    EXPECT_TRUE(Eval<bool>(*state, "load('return 1')() == 1 and loadstring('return 2')() == 2"));
    // Bytecode is refused: LuaJIT does not check it, and a crafted chunk writes anywhere.
    EXPECT_TRUE(Eval<bool>(*state, "load(string.dump(function() return 1 end)) == nil"));
    // Allowed on a table, though the same function is refused on a string: a table has its own
    // metatable, while all strings of a state share one.
    EXPECT_TRUE(Eval<bool>(*state, "debug.setmetatable({}, {__index = {k = 3}}) ~= nil"));
    // Covers the bytecode above as well: load answers it with nil and leaves no "refused" line.
    EXPECT_FALSE(log->Contains("refused")) << "nothing here is refused";
}

TEST_F(GamePolicyTest, ABudgetSurvivesAContainedGameThatTriesToRemoveItsHook) {
    LuaConst::callBudgetSeconds() = 0.3;
    auto state = MakeState(GameTrust::Contained);
    // The loop has no end of its own, and its pcall swallows each refusal of debug.sethook. Run
    // returns only if the budget's hook is still in place and its error gets out of the loop
    // despite the pcall.
    const std::string error = Run(*state, "while true do pcall(debug.sethook) end");
    EXPECT_NE(error.find("game script ran 0.3 s without returning"), std::string::npos) << error;
}

TEST_F(GamePolicyTest, AGameThatGrowsPastItsMemoryCapGetsOutOfMemoryAndTheHostGoesOn) {
    // 32 << 20 is 33,554,432 bytes. It is set before MakeState, so the state is created with the
    // cap in place.
    LuaConst::memoryLimitBytes() = size_t{32} << 20;
    auto state = MakeState(GameTrust::Contained);
    // The label opens the log line expected below, so it has to be set before the script runs.
    state->core()->SetLabel("Lua game 7");
    // 64 MB of distinct strings with the collector stopped.
    const std::string error = Run(
        *state,
        "collectgarbage('stop') hoard = {} for i = 1, 65536 do hoard[i] = string.rep('x', 1000) .. i end");
    EXPECT_NE(error.find("not enough memory"), std::string::npos) << error;
    // The failed allocation is not counted, so usage stays within the cap even after the error.
    EXPECT_LE(state->core()->memory().used, size_t{32} << 20);
    EXPECT_TRUE(
        log->Contains(eng::LogSeverity::Error,
                      "Lua game 7 reached its memory cap of 32 MB: the allocation failed as out of memory "
                      "in the game"));
    state->Dispose();
    auto next = MakeState(GameTrust::Contained);
    EXPECT_EQ(Eval<int>(*next, "1 + 1"), 2) << "the next game's state works";
}

}  // namespace
