// The launcher panel: set-up, buttons, the load and destroy flows, the failure paths of the code fetch, the
// common host events, scene loads and the destruction of the panel.
#include <filesystem>
#include <fstream>
#include <random>

#include "MockAppFixture.h"
#include "platform/engine/Application.h"
#include "platform/engine/RandomBytes.h"
#include "sdk/DestroyGameModel.h"
#include "sdk/LoadGameModel.h"
#include "sdk/RetCode.h"

namespace mocktest {
namespace {

namespace fs = std::filesystem;
using Kor::MockApp::MockAppCfg;
using Kor::MockApp::MockAppCodeService;
using Kor::MockApp::MockAppLaunchGame;

class PanelTest : public MockAppTest {
  protected:
    void SetUp() override {
        MockAppTest::SetUp();
        std::random_device rd;
        // Two random draws go into the name, so runs that share the temp directory do not write
        // into or delete each other's files.
        dataDir =
            fs::temp_directory_path() / ("mockapp_panel_" + std::to_string(rd()) + std::to_string(rd()));
        // Game 1 is a Lua game, game 4 an assembly game, games 2 and 3 hold neither file.
        WriteFile(dataDir / "Examples/1-KorGame/Output/main.lua", "function Main(j) end");
        // The assembly file is what makes the panel report type 4 for game 4. Its content is only
        // a placeholder; the tests check the type, the path and the events.
        WriteFile(dataDir / "Examples/3-ILRuntimeDemo/Output/main.dll.bytes", "MZ");
        // Game 3's folder exists but is empty, while game 2's folder is never created. Both are
        // expected to load as type 1, so a missing folder and an empty one are both covered.
        fs::create_directories(dataDir / "NewProject/Output");
        // The expected paths in the tests are this directory plus the game's folder, so the paths
        // must be set before a test builds the panel.
        eng::Application::setDataPath(dataDir.string());
        eng::Application::setStreamingAssetsPath((dataDir / "StreamingAssets").string());
    }
    void TearDown() override {
        MockAppTest::TearDown();
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not end the test run with an exception.
        std::error_code ec;
        fs::remove_all(dataDir, ec);
    }
    static void WriteFile(const fs::path& path, const std::string& text) {
        // An output stream creates the file but not its folders, so without this the write would
        // fail silently.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // Reads the loaded game's id from the panel's state; 0 stands for no game, which is what the
    // tests expect after a failed fetch or a destroy.
    int64_t CurrentMgId() const { return panel->korFSMMG()->getCurrentMgId(); }
    // Filters the sent events by state and keeps their order, so back() is the latest one and a
    // size taken before a press can be compared with the size after it.
    std::vector<Kor::KorMGSDK::AppCustomCommandEventModel> EventsOf(const std::string& state) const {
        std::vector<Kor::KorMGSDK::AppCustomCommandEventModel> out;
        for (auto& e : Events())
            if (e.State() == state) out.push_back(e);
        return out;
    }
    // Presses a load button and runs frames until its fetch ended.
    void LoadAndWait(const std::string& button) {
        // A failed ASSERT returns only from this helper, not from the test that called it; the
        // failure is recorded and the test goes on with its next line.
        ASSERT_TRUE(Press(button));
        ASSERT_TRUE(StepUntilIdle());
    }

    fs::path dataDir;
};

TEST_F(PanelTest, StartSetsUpTheSdkBindsEveryButtonAndSendsReady) {
    StartService();
    BuildPanel();
    eng::GameObject* host = panel->gameObject();
    EXPECT_NE(host->GetComponent<Kor::KorMGSDK::KorMGSDK>(), nullptr);
    EXPECT_EQ(Kor::KorMGSDK::KorMGSDK::Instance(), host->GetComponent<Kor::KorMGSDK::KorMGSDK>());
    EXPECT_EQ(panel->BoundButtons(), std::vector<std::string>(MockAppLaunchGame::kButtonNames.begin(),
                                                              MockAppLaunchGame::kButtonNames.end()));
    // Set-up order in the log.
    auto entries = log->Entries();
    // Collects just these five messages, in the order in which the log holds them. The comparison
    // is on the whole message, so longer lines that merely contain one of them do not count.
    std::vector<std::string> order;
    for (auto& e : entries)
        for (const char* line : {"KorMGSDK MockAppLaunchGame Start", "KorMGSDK KorMGSDK Awake",
                                 "KorMGSDK MockAppLaunchGame SetupLogic call DelegateFactory.Init();",
                                 "KorMGSDK KorMGSDK SetGameLauncher", "KorMGSDK KorMGSDK Start"})
            if (e.message == line) order.push_back(line);
    // The min keeps resize from growing the list: with three lines found it stays at three, and
    // the failure then shows the real lines instead of padding with empty strings.
    order.resize(std::min<size_t>(order.size(), 5));  // the fixture sets a launcher of its own afterwards
    EXPECT_EQ(order,
              (std::vector<std::string>{"KorMGSDK MockAppLaunchGame Start", "KorMGSDK KorMGSDK Awake",
                                        "KorMGSDK MockAppLaunchGame SetupLogic call DelegateFactory.Init();",
                                        "KorMGSDK KorMGSDK SetGameLauncher", "KorMGSDK KorMGSDK Start"}));
    // The SDK-ready notice reached the handler through the bridge and was answered.
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[0].name, "onGameCustomCommand");
    EXPECT_EQ(trace[0].state, "m2as-kor-mg-sdk-game-object-ready");
    // Command ids start at 1, and the ready notice is the first command to cross the bridge.
    EXPECT_EQ(trace[0].ctxId, 1);
    EXPECT_EQ(Answers().at(0).State(), "m2as-kor-mg-sdk-game-object-ready");
}

// One load button with what its event must carry: the game's id, its folder below the data path
// and its framework type, 4 for the assembly game and 1 for the rest.
struct LoadCase {
    const char* button;
    int64_t mgId;
    const char* folder;
    int32_t type;
};

TEST_F(PanelTest, LoadFetchesACodeThenSendsTheLoadEvent) {
    StartService();
    BuildPanel();
    const LoadCase cases[] = {
        {"btn_load_mg1", MockAppCfg::kMgId1, "/Examples/1-KorGame/Output", 1},
        {"btn_load_mg2", MockAppCfg::kMgId2, "/Examples/2-MirrorTank/Output", 1},
        {"btn_load_mg3", MockAppCfg::kMgId3, "/NewProject/Output", 1},
        {"btn_load_mg4", MockAppCfg::kMgId4, "/Examples/3-ILRuntimeDemo/Output", 4},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.button);
        // Events and requests pile up over the rounds, so each round compares with the counts
        // taken just before its press.
        size_t before = EventsOf("a2ms-notify-load-game").size();
        int requests = service.requestCount();
        ASSERT_TRUE(Press(c.button));
        EXPECT_EQ(EventsOf("a2ms-notify-load-game").size(), before)
            << "nothing is sent before the code arrived";
        ASSERT_TRUE(StepUntilIdle());
        EXPECT_EQ(service.requestCount(), requests + 1);
        auto loads = EventsOf("a2ms-notify-load-game");
        ASSERT_EQ(loads.size(), before + 1);
        const std::string path = dataDir.string() + c.folder;
        // The payload is compared as a whole JSON text, so the id, type, path and member order
        // must all match the model's own output.
        EXPECT_EQ(loads.back().DataJson(), Kor::KorMGSDK::LoadGameModel(c.mgId, c.type, path).ToJson());
        EXPECT_EQ(CurrentMgId(), c.mgId);
        ASSERT_FALSE(launcher->loads.empty());
        EXPECT_EQ(launcher->loads.back().GamePath(), path);
        // Makes sure that a full code was stored. An empty one would be found at position 0 of any
        // message and turn the search below into a misleading failure.
        EXPECT_EQ(MockAppCfg::kCode.size(), 32u);
        // The framework line is a plain engine line; the code appears only redacted.
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Info, "tframeworkType___" + std::to_string(c.type)));
        // Looks for an entry equal to the bare text, which proves that no logger prefix such as
        // "KorMGSDK MockAppLaunchGame" stands before it.
        bool plain = false;
        for (auto& e : log->Entries()) {
            if (e.message == "tframeworkType___" + std::to_string(c.type)) plain = true;
            EXPECT_EQ(e.message.find(MockAppCfg::kCode), std::string::npos) << e.message;
        }
        EXPECT_TRUE(plain);
        EXPECT_TRUE(log->Contains("OnLoadMG GamePath = " + path));
        // Unloads the game so that the next round's load is not refused. The first game's button
        // serves for every round, because a destroy does not depend on which game is loaded.
        ASSERT_TRUE(Press("btn_destroy_mg1"));
    }
    // The game receives the real code when it logs in.
    std::vector<std::pair<bool, std::string>> answers;
    LoadAndWait("btn_load_mg1");
    // The answer arrives before login returns, so the count is checked below without running a
    // frame.
    Kor::KorMGSDK::KorMGSDK::login([&](bool ok, const std::string& json) { answers.emplace_back(ok, json); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].first);
    EXPECT_NE(answers[0].second.find("\"code\":\"" + MockAppCfg::kCode + "\""), std::string::npos);
    EXPECT_NE(answers[0].second.find("\"mg_id\":110000000000000"), std::string::npos);
}

TEST_F(PanelTest, LoadWhileAGameIsLoadedIsRefusedWithoutAFetch) {
    StartService();
    BuildPanel();
    LoadAndWait("btn_load_mg1");
    int requests = service.requestCount();
    size_t events = Events().size();
    // Emptied after the first load, so the single entry expected below can only come from the
    // refused press.
    log->Clear();
    ASSERT_TRUE(Press("btn_load_mg4"));
    // Checked before any frame runs: the press itself must not have started a request. The frames
    // that follow give a stray one the chance to reach the service's counter.
    EXPECT_EQ(eng::WebRequest::InFlightCount(), 0u);
    StepUntilIdle();
    EXPECT_EQ(service.requestCount(), requests);
    EXPECT_EQ(Events().size(), events);
    EXPECT_EQ(CurrentMgId(), MockAppCfg::kMgId1);
    auto entries = log->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message,
              std::string("KorMGSDK MockAppLaunchGame ") + MockAppLaunchGame::kLoadRefused);
}

TEST_F(PanelTest, TwoLoadPressesBeforeTheFetchCompletesSendTwoLoads) {
    MockAppCodeService::Options options;
    // The delay keeps the first fetch open while the second button is pressed. A game counts as
    // loaded only once its code has arrived, so the second press is not refused.
    options.delayMs = 200;
    StartService(options);
    BuildPanel();
    ASSERT_TRUE(Press("btn_load_mg1"));
    ASSERT_TRUE(Press("btn_load_mg4"));
    ASSERT_TRUE(StepUntilIdle());
    auto loads = EventsOf("a2ms-notify-load-game");
    ASSERT_EQ(loads.size(), 2u);
    // Either fetch may finish first, so the expected id is taken from the last event sent instead
    // of being fixed to game 1 or game 4.
    auto last = eng::FromJson<Kor::KorMGSDK::LoadGameModel>(loads.back().DataJson());
    EXPECT_EQ(CurrentMgId(), last->MgId()) << "the later completion wins";
    EXPECT_EQ(launcher->loads.size(), 2u);
}

// One way for the code fetch to fail. The expected code is -1 when no usable answer came back;
// otherwise it is the answer's own, such as 1 for ret_code 1, or 0 for a successful answer whose
// code is empty.
struct FailureCase {
    const char* name;
    // Runs after the fixture's SetUp and before the panel is built. It gets the fixture so that it
    // can start the service with a fault, or leave it out and change only the address.
    std::function<void(PanelTest&)> setUp;
    int retCode;
    const char* detail;  // a line of the fetch that shows which path it took
};

TEST_F(PanelTest, EveryFetchFailureTakesTheFailurePathAndSendsNoLoad) {
    // Builds a set-up step for a service fault. The values are captured by copy because the step
    // runs later, in the loop, when this call has long returned.
    auto withFault = [](MockAppCodeService::Fault fault, int delayMs = 0) {
        return [fault, delayMs](PanelTest& t) {
            MockAppCodeService::Options o;
            o.fault = fault;
            o.delayMs = delayMs;
            t.StartService(o);
        };
    };
    const FailureCase cases[] = {
        {"refused",
         [](PanelTest&) {
             // Port 1 on loopback: nothing listens there.
             MockAppCfg::kGetCodeUrl = "https://127.0.0.1:1/login/v3";
         },
         -1, "doPost request.result = connection error"},
        {"plain http refused", [](PanelTest&) { MockAppCfg::kGetCodeUrl = "http://127.0.0.1:1/login/v3"; },
         -1, "doPost request.result = refused: not an https URL"},
        {"timeout",
         [withFault](PanelTest& t) {
             // The override is far shorter than the service's delay of 3000 ms, so the client
             // gives up first. The fetch then reports a connection error, the same text as for a
             // refused connection.
             Kor::MockApp::MockAppHttpAPI::SetTimeoutOverride(1);
             withFault(MockAppCodeService::Fault::None, 3000)(t);
         },
         -1, "doPost request.result = connection error"},
        {"status 500", withFault(MockAppCodeService::Fault::Status500), -1,
         "doPost request.result = protocol error"},
        {"not JSON", withFault(MockAppCodeService::Fault::NotJson), -1,
         "getCode fail respData = (21 bytes withheld: not JSON"},
        {"ret_code 1", withFault(MockAppCodeService::Fault::RetCode1), 1, "getCode success respData = "},
        {"empty code", withFault(MockAppCodeService::Fault::EmptyCode), 0, "getCode success respData = "},
        {"untrusted certificate", withFault(MockAppCodeService::Fault::Untrusted), -1,
         "doPost request.result = connection error"},
        {"no extra authority",
         [](PanelTest& t) {
             // The service starts as usual and only then is the extra authority taken away, so the
             // missing authority is the one difference from a working fetch.
             t.StartService();
             MockAppCfg::kGetCodeCaPem.reset();
         },
         -1, "doPost request.result = connection error"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a fresh fixture within one test. The framework has already called SetUp
        // once, so the teardown comes first; the framework's own teardown at the end then pairs
        // with the last SetUp here.
        TearDown();
        SetUp();
        c.setUp(*this);
        BuildPanel();
        ASSERT_TRUE(Press("btn_load_mg1"));
        // Waits for the failure line instead of for idle, since a case such as the plain http
        // address is refused without a connection. The frames after it let a wrongly sent load
        // appear before its absence is checked.
        ASSERT_TRUE(StepUntil([&] { return log->Contains("OnLoadMG getCode fail retCode"); }));
        StepUntilIdle();
        EXPECT_TRUE(log->Contains(
            eng::LogSeverity::Error,
            "KorMGSDK MockAppLaunchGame OnLoadMG getCode fail retCode = " + std::to_string(c.retCode)));
        // The lambda runs only when the check fails, and then prints the whole log to show which
        // path the fetch took.
        EXPECT_TRUE(log->Contains(c.detail)) << [&] {
            std::string all;
            for (auto& e : log->Entries()) all += e.message + "\n";
            return all;
        }();
        // Only the -1 cases log the response as failed. With ret_code 1 or an empty code the
        // answer was read, so its response line says success although the load still fails.
        if (c.retCode == -1) {
            EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "getCode fail respData = "));
        }
        EXPECT_TRUE(EventsOf("a2ms-notify-load-game").empty());
        EXPECT_TRUE(launcher->loads.empty());
        EXPECT_EQ(CurrentMgId(), 0);
        // The framework type is logged on the way to sending a load, so its absence shows that the
        // flow stopped before that step.
        EXPECT_FALSE(log->Contains("tframeworkType___"));
    }
}

// Without a random source there is no request id: the fetch fails at once, before any request.
TEST_F(PanelTest, ABrokenRandomSourceFailsTheFetchBeforeAnyRequest) {
    StartService();
    BuildPanel();
    // Swaps in a source that always fails and keeps the one it replaced. The destructor puts it
    // back even when an ASSERT leaves the test early, so later tests get their random bytes again.
    struct FailingSource {
        eng::RandomSource before =
            eng::SetRandomSourceForTests([](std::span<unsigned char>) { return false; });
        ~FailingSource() { eng::SetRandomSourceForTests(before); }
    } failing;
    ASSERT_TRUE(Press("btn_load_mg1"));
    ASSERT_TRUE(StepUntil([&] { return log->Contains("OnLoadMG getCode fail retCode"); }));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error,
                              "KorMGSDK MockAppLaunchGame OnLoadMG getCode fail retCode = -1"));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error,
                              "getCode fail: no request id: the system's random source failed"));
    // The service is running and could have counted a request, so zero means that none was sent,
    // not that none could arrive.
    EXPECT_EQ(service.requestCount(), 0);
    EXPECT_TRUE(EventsOf("a2ms-notify-load-game").empty());
    EXPECT_EQ(CurrentMgId(), 0);
}

// The destroy event carries the button's game: its id, its own folder and its framework type (a C# game's is
// 4), whatever is loaded.
TEST_F(PanelTest, DestroySendsItsEventWhateverIsLoaded) {
    StartService();
    BuildPanel();
    ASSERT_TRUE(Press("btn_destroy_mg3"));  // nothing loaded
    LoadAndWait("btn_load_mg1");
    ASSERT_TRUE(Press("btn_destroy_mg2"));  // another game than the loaded one
    LoadAndWait("btn_load_mg4");
    ASSERT_TRUE(Press("btn_destroy_mg4"));
    ASSERT_TRUE(Press("btn_destroy_mg1"));
    auto destroys = EventsOf("a2ms-notify-destroy-game");
    // Four destroy presses give four events in press order: game 3, 2, 4, then 1. The last press
    // comes when game 4 has already been destroyed and still sends its event.
    ASSERT_EQ(destroys.size(), 4u);
    using Kor::KorMGSDK::DestroyGameModel;
    const std::string data = dataDir.string();
    EXPECT_EQ(destroys[0].DataJson(),
              DestroyGameModel(MockAppCfg::kMgId3, 1, data + "/NewProject/Output").ToJson());
    EXPECT_EQ(destroys[1].DataJson(),
              DestroyGameModel(MockAppCfg::kMgId2, 1, data + "/Examples/2-MirrorTank/Output").ToJson());
    EXPECT_EQ(destroys[2].DataJson(),
              DestroyGameModel(MockAppCfg::kMgId4, 4, data + "/Examples/3-ILRuntimeDemo/Output").ToJson());
    EXPECT_EQ(destroys[3].DataJson(),
              DestroyGameModel(MockAppCfg::kMgId1, 1, data + "/Examples/1-KorGame/Output").ToJson());
    EXPECT_EQ(CurrentMgId(), 0);
    EXPECT_EQ(launcher->destroys.size(), 4u);
    EXPECT_EQ(log->Count("KorMGSDK MockAppLaunchGame OnDestroyMG"), 4u);
}

// One host event button with its state, its exact payload and the log line of the method behind
// it. Buttons in true and false pairs share a state and differ in the payload.
struct EventCase {
    const char* button;
    const char* state;
    std::string data;
    const char* logLine;
};

TEST_F(PanelTest, CommonHostEventsCarryTheirStateAndPayload) {
    StartService();
    BuildPanel();
    const std::string robot = MockAppCfg::kStaticContentHost + "/game/common/robot/";
    const EventCase cases[] = {
        {"btn_app_common_self_in_true", "app_common_self_in",
         R"({"isIn":true,"seatIndex":-1,"isSeatRandom":true,"teamId":1})", "OnAppCommonSelfIn isIn = True"},
        {"btn_app_common_self_in_false", "app_common_self_in",
         R"({"isIn":false,"seatIndex":-1,"isSeatRandom":true,"teamId":1})", "OnAppCommonSelfIn isIn = False"},
        {"btn_app_common_self_ready_true", "app_common_self_ready", R"({"isReady":true})",
         "OnAppCommonSelfReady isReady = True"},
        {"btn_app_common_self_ready_false", "app_common_self_ready", R"({"isReady":false})",
         "OnAppCommonSelfReady isReady = False"},
        {"btn_app_common_self_playing_true", "app_common_self_playing",
         R"({"isPlaying":true,"reportGameInfoExtras":"divtoss","reportGameInfoKey":"333333333"})",
         "OnAppCommonSelfPlaying isPlaying = True"},
        {"btn_app_common_self_playing_false", "app_common_self_playing",
         R"({"isPlaying":false,"reportGameInfoExtras":"divtoss","reportGameInfoKey":"333333333"})",
         "OnAppCommonSelfPlaying isPlaying = False"},
        {"btn_app_common_self_captain", "app_common_self_captain", R"({"curCaptainUID":"3332221110"})",
         "OnAppCommonSelfCaptain"},
        {"btn_app_common_self_kick", "app_common_self_kick", R"({"kickedUID":"3332221110"})",
         "OnAppCommonSelfKick"},
        {"btn_app_common_self_end", "app_common_self_end", "{}", "OnAppCommonSelfEnd"},
        {"btn_app_common_self_text_hit", "app_common_self_text_hit",
         R"({"isHit":true,"keyWord":"keyWord","text":"this is my keyWord","wordType":"text","keyWordList":[],)"
         R"("numberList":[]})",
         "OnAppCommonSelfTextHit isHit = True"},
        {"btn_app_common_open_bg_music_true", "app_common_open_bg_music", R"({"isOpen":true})",
         "OnAppCommonOpenBgMusic isOpen = True"},
        {"btn_app_common_open_bg_music_false", "app_common_open_bg_music", R"({"isOpen":false})",
         "OnAppCommonOpenBgMusic isOpen = False"},
        {"btn_app_common_open_sound_true", "app_common_open_sound", R"({"isOpen":true})",
         "OnAppCommonOpenSound isOpen = True"},
        {"btn_app_common_open_sound_false", "app_common_open_sound", R"({"isOpen":false})",
         "OnAppCommonOpenSound isOpen = False"},
        {"btn_app_common_open_vibrate_true", "app_common_open_vibrate", R"({"isOpen":true})",
         "OnAppCommonOpenVibrate isOpen = True"},
        {"btn_app_common_open_vibrate_false", "app_common_open_vibrate", R"({"isOpen":false})",
         "OnAppCommonOpenVibrate isOpen = False"},
        {"btn_app_common_game_sound_volume", "app_common_game_sound_volume", R"({"volume":90})",
         "OnAppCommonGameSoundVolume"},
        {"btn_app_common_game_setting_select_info", "app_common_game_setting_select_info",
         R"({"ludo":{"mode":0, "chessNum":2,"item":0}})", "OnAppCommonGameSettingSelectInfo"},
        {"btn_app_common_game_add_ai_players", "app_common_game_add_ai_players",
         R"({"aiPlayers":[{"userId":"bot1111","avatar":")" + robot +
             R"(1.png","name":"bot1","gender":"male"},{"userId":"bot2222","avatar":")" + robot +
             R"(2.png","name":"bot2","gender":"female"}],"isReady":1})",
         "OnAppCommonGameAddAiPlayers"},
    };
    // No load is sent in this test, so the first event must carry id 1. The counter is raised
    // before each comparison.
    int64_t expectedCtx = 0;
    std::vector<std::pair<std::string, std::string>> seen;  // (state, data) handed to the game
    // Registers the game's own listener, so the test also sees that the events pass through the
    // SDK to the game and not only that they were sent.
    Kor::KorMGSDK::KorMGSDK::setOnStateChange(
        [&](const std::string& state, const std::string& data) { seen.emplace_back(state, data); });
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(Press(c.button));
        auto events = Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().CtxId(), ++expectedCtx) << "ids rise by one per event";
        EXPECT_EQ(events.back().State(), c.state);
        // Compared as text, not as parsed JSON, so member order and even the space after "mode":0
        // in the ludo setting must reach the game unchanged.
        EXPECT_EQ(events.back().DataJson(), c.data);
        EXPECT_TRUE(log->Contains(std::string("KorMGSDK MockAppLaunchGame ") + c.logLine));
        // The SDK answered the event.
        ASSERT_EQ(trace.back().name, "onAppCustomCommandEventCallback");
        EXPECT_EQ(trace.back().ctxId, expectedCtx);
        EXPECT_EQ(trace.back().dataJson, Kor::KorMGSDK::RetCode::kSuccessJson);
    }
    // One call per event: a lost event or one delivered twice would change the count.
    EXPECT_EQ(seen.size(), std::size(cases));
}

TEST_F(PanelTest, ShowSwitchFlipsTheRootAndStaysClickable) {
    StartService();
    BuildPanel();
    // Looked up once, while the root is active, and then used for all later checks, so no search
    // has to find it while it is hidden.
    eng::GameObject* root = eng::GameObject::Find(MockAppLaunchGame::kRootPath);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->activeSelf());
    ASSERT_TRUE(Press("btn_show"));
    EXPECT_FALSE(root->activeSelf());
    EXPECT_FALSE(Press("btn_app_common_self_end")) << "a hidden button takes no click";
    EXPECT_TRUE(Events().empty());
    ASSERT_TRUE(Press("btn_show"));
    EXPECT_TRUE(root->activeSelf());
    EXPECT_TRUE(Press("btn_app_common_self_end"));
    // Exactly one event in total, from the last press; the press on the hidden button left nothing
    // behind to be sent later.
    EXPECT_EQ(Events().size(), 1u);
}

TEST_F(PanelTest, PanelSurvivesTheScenesAGameDestroyLoads) {
    StartService();
    BuildPanel();
    // Goes to scene 1, on to 2 and back to 1, so returning to a scene already visited is covered
    // as well.
    for (int index : {1, 2, 1}) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(eng::SceneManager::LoadScene(index));
        Step();
        EXPECT_NE(eng::GameObject::Find(index == 1 ? "SampleScene1Root" : "SampleScene2Root"), nullptr);
        // The handle turns false once its component is destroyed, so this shows that the same
        // panel lived through the scene change.
        ASSERT_TRUE(panel);
        ASSERT_NE(eng::GameObject::Find(MockAppLaunchGame::kRootPath), nullptr);
        size_t before = Events().size();
        ASSERT_TRUE(Press("btn_app_common_self_captain"));
        EXPECT_EQ(Events().size(), before + 1);
    }
    LoadAndWait("btn_load_mg1");
    EXPECT_EQ(CurrentMgId(), MockAppCfg::kMgId1);
    // The argument true includes inactive buttons. The 28 are 4 load, 4 destroy, 1 show switch and
    // 19 host event buttons, so the scene loads neither doubled nor dropped one.
    EXPECT_EQ(eng::GameObject::Find("KorCanvas")->GetComponentsInChildren<eng::Button>(true).size(), 28u);
}

TEST_F(PanelTest, BuildingThePanelSceneAgainAddsNothing) {
    StartService();
    BuildPanel();
    // Taken once the panel stands. An equal count after the reload shows that no second canvas or
    // panel object was left, and the check after it shows that the component itself was not
    // replaced.
    size_t objects = eng::Engine::GameObjectCount();
    ASSERT_TRUE(eng::SceneManager::LoadScene(Kor::MockApp::kPanelSceneIndex));
    Step(2);
    EXPECT_EQ(eng::Engine::GameObjectCount(), objects);
    EXPECT_EQ(eng::GameObject::Find(Kor::MockApp::kPanelObjectName)->GetComponent<MockAppLaunchGame>(),
              panel.Get());
}

TEST_F(PanelTest, DestroyingThePanelSendsADestroyForTheFirstGameAndUnbindsTheButtons) {
    StartService();
    BuildPanel();
    // Game 4 is loaded on purpose: the event expected below names game 1, so the panel's own
    // destruction uses the first game and not the loaded one.
    LoadAndWait("btn_load_mg4");
    eng::Destroy(panel.Get());
    // Destroy only marks the component; it goes away during this frame, and its destroy event is
    // sent by then.
    Step();
    EXPECT_FALSE(panel);
    auto destroys = EventsOf("a2ms-notify-destroy-game");
    ASSERT_EQ(destroys.size(), 1u);
    EXPECT_EQ(eng::FromJson<Kor::KorMGSDK::DestroyGameModel>(destroys[0].DataJson())->MgId(),
              MockAppCfg::kMgId1);
    // Buttons outlive the panel and do nothing; game commands find no handler and are dropped.
    size_t events = Events().size();
    // The results of these presses are ignored, because only their effect matters: with the panel
    // gone, neither may add an event.
    Press("btn_app_common_self_end");
    Press("btn_load_mg1");
    StepUntilIdle();
    EXPECT_EQ(Events().size(), events);
    Kor::KorMGSDK::KorMGSDK::getNetStatus([](bool, const std::string&) {});
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "no panel, dropped"));
}

TEST_F(PanelTest, MissingButtonIsReportedAndTheOthersStillWork) {
    StartService();
    Kor::MockApp::RegisterMockAppScenes();
    // Loads the scene by hand instead of calling BuildPanel, because the button must be gone
    // before the first frame, in which the panel binds its buttons.
    ASSERT_TRUE(eng::SceneManager::LoadScene(Kor::MockApp::kPanelSceneIndex));
    eng::DestroyImmediate(eng::GameObject::Find("btn_app_common_self_kick"));
    Step(2);
    // BuildPanel would have set this handle; here the test fills it itself so that it can ask the
    // panel for its bound buttons.
    panel = eng::Handle<MockAppLaunchGame>(
        eng::GameObject::Find(Kor::MockApp::kPanelObjectName)->GetComponent<MockAppLaunchGame>());
    EXPECT_TRUE(
        log->Contains(eng::LogSeverity::Error, "SetupUI button not found name = btn_app_common_self_kick"));
    EXPECT_EQ(panel->BoundButtons().size(), 27u);
    EXPECT_TRUE(Press("btn_app_common_self_captain"));
    EXPECT_EQ(EventStates(), (std::vector<std::string>{"app_common_self_captain"}));
}

// A game component that sends many commands from one frame and checks that every answer arrives in order.
class FloodingGame : public eng::Component {
  public:
    // Both pointers stay owned by the test and are written from the callbacks, so their targets
    // must outlive the component and its pending answers.
    FloodingGame(int count, std::vector<int>* answered, int* failures)
        : count_(count), answered_(answered), failures_(failures) {}
    void Update() override {
        // Update runs every frame, so the flag limits the flood to the first one. Without it a
        // second frame would send the commands again and break the count of 10000.
        if (sent_) return;
        sent_ = true;
        for (int i = 0; i < count_; ++i)
            Kor::KorMGSDK::KorMGSDK::getNetStatus([this, i](bool ok, const std::string& json) {
                // A wrong answer is counted, but its index is still recorded, so the failure count
                // and the order check stay independent of each other.
                if (!ok || json != R"({"retCode":0, "retMsg":"success", "net_type":1})") ++*failures_;
                answered_->push_back(i);
            });
    }

  private:
    int count_;
    std::vector<int>* answered_;
    int* failures_;
    bool sent_ = false;
};

TEST_F(PanelTest, TenThousandCommandsInOneFrameAreAllAnsweredInOrder) {
    StartService();
    BuildPanel();
    std::vector<int> answered;
    int failures = 0;
    // Adds the component at the moment the launcher is told to load, as a real game would start,
    // so the commands come from inside the engine's frame loop.
    launcher->onLoad = [&](const Kor::KorMGSDK::LoadGameModel&) {
        panel->gameObject()->AddComponent<FloodingGame>(10000, &answered, &failures);
    };
    // Raises the level to errors only, so that 10000 commands do not fill the log with their
    // ordinary lines.
    Kor::KorMGSDK::KorLogger::setLogLevel(Kor::KorMGSDK::KorLogger::kLogLevelError);
    LoadAndWait("btn_load_mg1");
    Step(2);
    ASSERT_EQ(answered.size(), 10000u);
    EXPECT_EQ(failures, 0);
    // ASSERT stops at the first index out of place; EXPECT could report thousands of mismatches
    // after a single shift.
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(answered[i], i);
    EXPECT_EQ(Answers().size(), 10001u);  // and the SDK-ready notice
}

TEST_F(PanelTest, SpeechRecognitionCommandStaysPending) {
    StartService();
    BuildPanel();
    LoadAndWait("btn_load_mg1");
    int calls = 0;
    // The callback adds 1 if this command is ever answered; the frames below give a late answer
    // time to come.
    Kor::KorMGSDK::KorMGSDK::notifyGameStateChange("mg_common_game_asr", "{\"text\":\"hi\"}",
                                                   [&](bool, const std::string&) { ++calls; });
    Step(3);
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(trace.back().name, "onGameCustomCommand");
    EXPECT_EQ(trace.back().state, "mg_common_game_asr");
    // The next command is answered as usual.
    Kor::KorMGSDK::KorMGSDK::getState("x", [&](bool ok, const std::string&) { calls += ok ? 10 : 100; });
    EXPECT_EQ(calls, 10);
}

TEST_F(PanelTest, TraceOrderFollowsTheBoundary) {
    StartService();
    BuildPanel();
    LoadAndWait("btn_load_mg1");
    // Load event in, its answer out; then a game command out and its answer in.
    Kor::KorMGSDK::KorMGSDK::getGameViewInfo([](bool, const std::string&) {});
    std::vector<std::string> names;
    for (auto& r : trace) names.push_back(r.name);
    // The ready notice and its answer make two entries, the load and the view info command two
    // each, six in all. This also keeps the step back by four below within the list.
    ASSERT_GE(names.size(), 6u);
    std::vector<std::string> tail(names.end() - 4, names.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"OnAppCustomCommandEvent", "onAppCustomCommandEventCallback",
                                              "onGameCustomCommand", "OnGameCustomCommandCallback"}));
    // Sequence numbers start at 1 and have no gaps, so entry 0 carries 1 and entry 5 carries 6,
    // whichever side the call came from.
    for (size_t i = 0; i < trace.size(); ++i) EXPECT_EQ(trace[i].seq, static_cast<int64_t>(i + 1));
}

}  // namespace
}  // namespace mocktest
