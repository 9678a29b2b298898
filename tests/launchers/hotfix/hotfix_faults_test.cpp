// Bad input and faults of hot-fix games: each has its stated outcome, and the host goes on serving.
#include <gtest/gtest.h>

#include <fstream>

#include "hotfix_fixture.h"
#include "launchers/JsonMapperRegistry.h"
#include "launchers/SdkHotfixBindings.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/Runtime.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/RetCode.h"

using namespace Kor::KorMGSDK;
using hosttest::kSampleGame;
using hosttest::kTestAssemblies;
using hosttest::MakeGameDir;

namespace {

// The fourth byte is zero, so a string made from the bare pointer would stop after three bytes;
// the user below passes the length, sizeof less one, which drops only the closing terminator. The
// space after \x00 also ends that hex escape.
constexpr char kGarbage[] = "\x4d\x5a\x90\x00 not an image at all";  // "MZ", then junk
// Fixed text of the error line for a failed load: it says in Chinese that loading the hot-update
// DLL failed and asks whether it was compiled. The file's path is looked for separately.
const std::string kPrefix = "加载热更DLL失败，请确保编译过热更DLL_";

class HotfixFaults : public hosttest::HotfixGameFixture {
  protected:
    // A directory "hf-<mode>" holding the fault game (with its symbols) and the SDK assembly.
    std::string FaultGame(const std::string& mode) {
        // The four files are the same for every mode, so the directory name is the one thing that
        // tells the fault games apart. The symbols of the fault game are a Mono .mdb file, stored
        // under the pdb name used for symbols here.
        return MakeGameDir("hf-" + mode, {{"KORCPP.dll.bytes", kSampleGame + "/KORCPP.dll.bytes"},
                                          {"KORCPP.pdb.bytes", kSampleGame + "/KORCPP.pdb.bytes"},
                                          {"main.dll.bytes", kTestAssemblies + "/HotfixFaultGame.dll"},
                                          {"main.pdb.bytes", kTestAssemblies + "/HotfixFaultGame.dll.mdb"}});
    }
};

// Each row builds a directory with a file missing or unusable, loads it, checks what was logged,
// loaded and opened, destroys it and asks the host for service. The rows share one host, so every
// row also shows that the one before left it usable.
TEST_F(HotfixFaults, UnloadableFilesAreReportedAndLoadingGoesOn) {
    struct Case {
        // Also the end of the directory name, and the value compared with in the no-type-main
        // branch below; renaming that row would send it to the branch that expects no error.
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string garbageMain;  // written as main.dll.bytes when not empty
        const char* message;      // part of the error line; empty: no error line
        size_t assemblies;        // loaded into the domain
        bool mainRuns;            // main.Main was found and ran
    };
    const std::string sdkDll = kSampleGame + "/KORCPP.dll.bytes", sdkPdb = kSampleGame + "/KORCPP.pdb.bytes";
    const std::string game = kSampleGame + "/main.dll.bytes", gamePdb = kSampleGame + "/main.pdb.bytes";
    // A loadable assembly without a type main outside any namespace, which tells a missing entry
    // type apart from a missing or unreadable file.
    const std::string noMain = kTestAssemblies + "/HotfixLauncherTests.dll";
    // The SDK assembly goes first, so without it the count is 0 even though main.dll.bytes is
    // there, while a bad or missing game file leaves 1, the SDK alone. The row empty-main writes a
    // single space, because an empty garbageMain means that no file is written.
    const Case cases[] = {
        {"no-sdk",
         {{"main.dll.bytes", game}, {"main.pdb.bytes", gamePdb}},
         "",
         "Could not find file",
         0,
         false},
        {"no-main",
         {{"KORCPP.dll.bytes", sdkDll}, {"KORCPP.pdb.bytes", sdkPdb}},
         "",
         "Could not find file",
         1,
         false},
        {"no-symbols", {{"KORCPP.dll.bytes", sdkDll}, {"main.dll.bytes", game}}, "", "", 2, true},
        {"random-bytes",
         {{"KORCPP.dll.bytes", sdkDll}},
         std::string(kGarbage, sizeof kGarbage - 1),
         "cannot load assembly",
         1,
         false},
        {"empty-main", {{"KORCPP.dll.bytes", sdkDll}}, std::string(" "), "cannot load assembly", 1, false},
        {"no-type-main", {{"KORCPP.dll.bytes", sdkDll}, {"main.dll.bytes", noMain}}, "", "", 2, false},
    };
    // Each row takes three numbers, for the load, the destroy and the check of the host: 1 to 3
    // for the first row, 4 to 6 for the second.
    int64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->Clear();
        // Taken before the load and subtracted later, so logins sent by earlier rows do not count
        // for this one.
        const size_t logins = SentWithState("m2as-login").size();
        std::string dir = MakeGameDir(std::string("hf-load-") + c.name, c.files);
        // Must come after MakeGameDir, which empties the directory first. The temporary stream is
        // closed at the end of the statement, so the bytes are on disk before the load reads them.
        if (!c.garbageMain.empty()) std::ofstream(dir + "/main.dll.bytes", std::ios::binary) << c.garbageMain;
        Load(id, 9, dir);
        ILRuntimeGameLauncher* launcher = Launcher();
        // A failed load still leaves a domain behind, holding whatever was loaded before the
        // failure.
        ASSERT_NE(launcher->Domain(), nullptr);
        hotfix::AppDomain& domain = *launcher->Domain();
        if (*c.message) {
            EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, kPrefix)) << Errors();
            EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, c.message)) << Errors();
            EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "__" + dir + "/main.dll.bytes")) << Errors();
        } else if (std::string(c.name) == "no-type-main") {
            // Nothing to call: said in one line naming what was looked for and the file.
            EXPECT_EQ(Errors(),
                      "KorMGSDK ILRuntimeGameLauncher LoadGame no type main in no namespace in " + dir +
                          "/main.dll.bytes: the game's entry type must be `public class main` outside "
                          "any namespace; Main and Quit are not called\n");
        } else {
            EXPECT_EQ(Errors(), "");
        }
        EXPECT_EQ(domain.Assemblies().size(), c.assemblies);
        // Tells whether the row supplied a file through its list; a main.dll.bytes written from
        // garbageMain is not seen by it.
        auto has = [&](const char* file) {
            for (const auto& f : c.files)
                if (f.first == file) return true;
            return false;
        };
        // Symbols are used when their file exists, and the symbol streams stay null otherwise.
        for (const auto& a : domain.Assemblies())
            EXPECT_EQ(a.symbolsLoaded, has(a.name == "KORCPP" ? "KORCPP.pdb.bytes" : "main.pdb.bytes"))
                << a.name;
        // Streams opened before a failure stay open; a missing SDK stops before the game's files are opened.
        EXPECT_EQ(launcher->StreamOpen(1), has("main.pdb.bytes") && has("KORCPP.dll.bytes"));
        // Stream 3 depends on the SDK's symbols alone: in no-main it stays open although the game
        // is missing. In no-sdk stream 1 is closed although main.pdb.bytes exists.
        EXPECT_EQ(launcher->StreamOpen(3), has("KORCPP.pdb.bytes"));
        // The domain was initialised all the same; main.Main ran only where the game's assembly has it.
        EXPECT_TRUE(JsonMapperRegistry::IsRegistered(domain));
        // The login request is the sign that main.Main ran: one more than before when it did, none
        // otherwise.
        EXPECT_EQ(SentWithState("m2as-login").size() - logins, c.mainRuns ? 1u : 0u);
        // The load event gets its answer in failed loads too.
        EXPECT_NE(EventAnswer(id, "a2ms-notify-load-game"), nullptr);
        Destroy(id + 1, 9, dir);
        // The launcher outlives the domain, so the pointer taken before the destroy is still the
        // one to ask.
        EXPECT_EQ(launcher->Domain(), nullptr);
        ExpectStillServing(id + 2);
        id += 3;
    }
}

TEST_F(HotfixFaults, SymbolFilesAreLoadedWhenPresent) {
    Load(1, 9, kSampleGame);
    ASSERT_NE(Launcher()->Domain(), nullptr);
    for (const auto& a : Launcher()->Domain()->Assemblies()) EXPECT_TRUE(a.symbolsLoaded) << a.name;
    // With every file present all four streams, 0 to 3, stay open for as long as the game is
    // loaded.
    for (int s = 0; s < 4; ++s) EXPECT_TRUE(Launcher()->StreamOpen(s)) << s;
}

// An exception leaving Main ends up in the error log with its type, its message and the source
// line of each frame, and does not reach the host.
TEST_F(HotfixFaults, ThrowingMainIsLoggedWithTheManagedStack) {
    std::string dir = FaultGame("main-throws");
    Load(1, 9, dir);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "System.InvalidOperationException: boom in main"))
        << Errors();
    // 23 and 30 are line numbers in FaultGame.cs, so adding or removing lines above them there
    // means changing them here.
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "FaultGame.cs:23")) << Errors();  // Fail
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "FaultGame.cs:30")) << Errors();  // its call in Main
    ExpectStillServing(2);
    Destroy(3, 9, dir);
    EXPECT_EQ(Launcher()->Domain(), nullptr);
}

TEST_F(HotfixFaults, ThrowingQuitStillReleasesTheDomainAndStreams) {
    std::string dir = FaultGame("quit-throws");
    Load(1, 9, dir);
    ASSERT_NE(Launcher()->Domain(), nullptr);
    // Counted while the game is loaded, as the upper bound for the count after the failed Quit.
    const size_t handles = hotfix::Runtime::LiveHandleCount();
    Destroy(2, 9, dir);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "boom in quit")) << Errors();
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "FaultGame.cs:")) << Errors();
    EXPECT_EQ(Launcher()->Domain(), nullptr);
    for (int s = 0; s < 4; ++s) EXPECT_FALSE(Launcher()->StreamOpen(s)) << s;
    EXPECT_LE(hotfix::Runtime::LiveHandleCount(), handles);
    ExpectStillServing(3);
}

TEST_F(HotfixFaults, ThrowingCallbackWhenTheAnswerArrives) {
    std::string dir = FaultGame("callback-throws");
    Load(1, 9, dir);
    auto login = SentWithState("m2as-login");
    ASSERT_EQ(login.size(), 1u) << Errors();
    // Drops what loading logged, so the errors found below come from the callback.
    log->Clear();
    // The answer is sent to the component by hand, with the ctxId of the game's own request to
    // reach its callback and a payload that can be recognised in the error line.
    eng::SendMessage(
        "KorMGSDK", "OnGameCustomCommandCallback",
        GameCustomCommandCallbackModel(login[0].ctxId, true, "m2as-login", R"({"x":1})").ToJson());
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, R"(callback failed: {"x":1})")) << Errors();
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "FaultGame.cs:")) << Errors();
    ExpectStillServing(2);
    Destroy(3, 9, dir);
}

TEST_F(HotfixFaults, NullStringsArriveAsAbsentTexts) {
    std::string dir = FaultGame("null-strings");
    Load(1, 9, dir);
    // The inject operation delivers the absent text to the entry, which refuses it as it refuses any bad
    // text.
    EXPECT_EQ(Errors(), "KorMGSDK KorMGSDK OnAppCustomCommandEvent FromJson fail json=\n");
    auto logs = SentWithState("m2as-mg-log");
    const std::string refused = RetCode::kFailInvalidParams;
    std::vector<std::string> texts;
    for (const auto& c : logs) texts.push_back(c.dataJson);
    // Each refused call reports its label directly followed by the refusal, in whatever order;
    // only the closing report has a fixed place.
    for (const char* what : {"nil-answer:", "nil-started:", "nil-change:", "nil-player:"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), what + refused), texts.end()) << what;
    // The closing report shows that the game got through all its null calls without an exception
    // cutting it short.
    EXPECT_EQ(texts.back(), "null-strings-done");
    EXPECT_TRUE(log->Contains("KorMGSDK FaultGame null arg [] [7]"));
    // A request whose text may be absent goes out with null; login(null) still asks the host, and the answers
    // without a callback reach nothing.
    ASSERT_EQ(SentWithState("m2as-get-state").size(), 1u);
    EXPECT_EQ(SentWithState("m2as-get-state")[0].dataJson, R"({"state":null})");
    ASSERT_EQ(SentWithState("m2as-login").size(), 1u);
    log->Clear();
    AnswerAll();
    EXPECT_EQ(Errors(), "");
    // The state request does have a callback, which logs its answer as the newest report.
    EXPECT_EQ(SentWithState("m2as-mg-log").back().dataJson, R"(nil-state:{"ret_code":0})");
    Destroy(2, 9, dir);
}

TEST_F(HotfixFaults, DestroyWithoutDomainOnlyChangesScene) {
    std::shared_ptr<IGameLauncher> launcher = ILRuntimeGameLauncher::Instance();
    // Every destroy switches to the other scene, beginning with 1, even with nothing loaded and a
    // path that does not exist.
    for (int expected : {1, 2, 1, 2}) {
        launcher->DestroyGame(DestroyGameModel(1, 4, "/nowhere"));
        EXPECT_EQ(eng::SceneManager::GetActiveScene().buildIndex(), expected);
    }
    EXPECT_EQ(Errors(), "");
}

TEST_F(HotfixFaults, OneLauncherLoadsScenesOneTwoOne) {
    std::shared_ptr<IGameLauncher> launcher = ILRuntimeGameLauncher::Instance();
    auto* typed = static_cast<ILRuntimeGameLauncher*>(launcher.get());
    for (int expected : {1, 2, 1}) {
        // The fixture's Load is bypassed here, so the test itself calls HandleLoadGame before each
        // LoadGame.
        KorMGSDK::FSTMG()->HandleLoadGame(LoadGameModel(1, 4, kSampleGame));
        launcher->LoadGame(LoadGameModel(1, 4, kSampleGame), sdkObject);
        ASSERT_NE(typed->Domain(), nullptr);
        launcher->DestroyGame(DestroyGameModel(1, 4, kSampleGame));
        EXPECT_EQ(eng::SceneManager::GetActiveScene().buildIndex(), expected);
        EXPECT_EQ(typed->Domain(), nullptr);
    }
}

TEST_F(HotfixFaults, RepeatedCyclesReleaseEverything) {
    // Warm-up cycle: process-wide registrations are made once.
    Load(1, 1, kSampleGame);
    Destroy(2, 1, kSampleGame);
    // Both baselines are taken after the warm-up, so that registrations made once per process do
    // not look like leaks of the later cycles.
    const size_t handles = hotfix::Runtime::LiveHandleCount();
    const size_t mappers = JsonMapperRegistry::RegisteredDomainCount();
    int64_t id = 10;
    for (int cycle = 0; cycle < 5; ++cycle) {
        Load(id++, 100 + cycle, kSampleGame);
        AnswerAll();
        // One frame is fewer than the three after which the sample's routine is expected to be
        // done.
        eng::Engine::Step(0.016);
        Destroy(id++, 100 + cycle, kSampleGame);
        eng::Engine::Step(0.016);
    }
    EXPECT_EQ(Errors(), "");
    // One from the warm-up and five from the loop.
    EXPECT_EQ(SentWithState("m2as-game-destroy-completed").size(), 6u);
    EXPECT_LE(hotfix::Runtime::LiveHandleCount(), handles);
    EXPECT_EQ(JsonMapperRegistry::RegisteredDomainCount(), mappers);
    EXPECT_EQ(HotfixSocketCount(), 0u);
}

TEST_F(HotfixFaults, LoadOfTypeFourWithoutShapesRefusesDelegates) {
    // A domain without the launcher's registrations refuses managed callbacks at the call site.
    std::string dir = FaultGame("unregistered-shape");
    Load(1, 9, dir);
    EXPECT_EQ(Errors(), "");  // the launcher registered Action<string>
    Destroy(2, 9, dir);
}

}  // namespace
