// MockAppLaunchGame: the mock host's launcher panel.
//
// Placed on a scene object, before its first frame it sets the SDK up (adds the SDK component to its own
// object and hands the SDK a launcher dispatcher), creates the answering service (MockAppKorFSMMG) and
// registers it with the native bridge, and binds the 28 buttons of the panel by name: load and destroy of
// four sample games, the show switch of the panel root, and one button (or a true/false pair) per common host
// event. A load first fetches a login code over HTTPS; only when a code arrived is the load event sent. Every
// event leaves through MockAppKorFSTAPP::notifyStateChange.
//
// Buttons are looked up with GameObject::Find when the panel starts; a missing one is logged as an error and
// the others are still bound. The listeners hold the panel weakly and are removed when it is destroyed, so
// buttons that outlive it do nothing. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mockapp/MockAppKorFSMMG.h"
#include "platform/engine/Button.h"
#include "platform/engine/Component.h"
#include "platform/engine/Handle.h"
#include "platform/engine/JsonModel.h"

namespace Kor::MockApp {

class MockAppLaunchGame : public eng::Component {
  public:
    static constexpr const char* kTag = "MockAppLaunchGame";
    static constexpr const char* kRootPath = "KorCanvas/LaunchGamePanel/Root";
    // The state under which the text-hit notice travels.
    static constexpr const char* kStateSelfTextHit = "app_common_self_text_hit";
    static constexpr const char* kLoadRefused = "已经有游戏进行中，请先卸载...";
    static constexpr const char* kGameSettingSelectInfoJson = R"({"ludo":{"mode":0, "chessNum":2,"item":0}})";

    // Folders of the four sample games under the engine's data path.
    static constexpr const char* kGamePath1 = "/Examples/1-KorGame/Output";
    static constexpr const char* kGamePath2 = "/Examples/2-MirrorTank/Output";
    static constexpr const char* kGamePath3 = "/NewProject/Output";
    static constexpr const char* kGamePath4 = "/Examples/3-ILRuntimeDemo/Output";

    // The button names, in binding order.
    static constexpr std::array<const char*, 28> kButtonNames = {
        "btn_load_mg1",
        "btn_destroy_mg1",
        "btn_load_mg2",
        "btn_destroy_mg2",
        "btn_load_mg3",
        "btn_destroy_mg3",
        "btn_load_mg4",
        "btn_destroy_mg4",
        "btn_show",
        "btn_app_common_self_in_true",
        "btn_app_common_self_in_false",
        "btn_app_common_self_ready_true",
        "btn_app_common_self_ready_false",
        "btn_app_common_self_playing_true",
        "btn_app_common_self_playing_false",
        "btn_app_common_self_captain",
        "btn_app_common_self_kick",
        "btn_app_common_self_end",
        "btn_app_common_self_text_hit",
        "btn_app_common_open_bg_music_true",
        "btn_app_common_open_bg_music_false",
        "btn_app_common_open_sound_true",
        "btn_app_common_open_sound_false",
        "btn_app_common_open_vibrate_true",
        "btn_app_common_open_vibrate_false",
        "btn_app_common_game_sound_volume",
        "btn_app_common_game_setting_select_info",
        "btn_app_common_game_add_ai_players",
    };

    // Event payload models.
    class AppCommonSelfInModel {
      public:
        bool isIn = false;
        int32_t seatIndex = -1;
        bool isSeatRandom = true;
        int32_t teamId = 1;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("isIn", &AppCommonSelfInModel::isIn),
                                   eng::JsonField("seatIndex", &AppCommonSelfInModel::seatIndex),
                                   eng::JsonField("isSeatRandom", &AppCommonSelfInModel::isSeatRandom),
                                   eng::JsonField("teamId", &AppCommonSelfInModel::teamId));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };
    class AppCommonSelfReadyModel {
      public:
        bool isReady = false;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("isReady", &AppCommonSelfReadyModel::isReady));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };
    class AppCommonSelfPlayingModel {
      public:
        bool isPlaying = false;
        std::string reportGameInfoExtras;
        std::string reportGameInfoKey;
        static constexpr auto JsonFields() {
            return std::make_tuple(
                eng::JsonField("isPlaying", &AppCommonSelfPlayingModel::isPlaying),
                eng::JsonField("reportGameInfoExtras", &AppCommonSelfPlayingModel::reportGameInfoExtras),
                eng::JsonField("reportGameInfoKey", &AppCommonSelfPlayingModel::reportGameInfoKey));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };
    class AppCommonSelfCaptainModel {
      public:
        std::string curCaptainUID;
        static constexpr auto JsonFields() {
            return std::make_tuple(
                eng::JsonField("curCaptainUID", &AppCommonSelfCaptainModel::curCaptainUID));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };
    class AppCommonSelfKickModel {
      public:
        std::string kickedUID;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("kickedUID", &AppCommonSelfKickModel::kickedUID));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };
    class AppCommonSelfTextHitModel {
      public:
        bool isHit = false;
        std::string keyWord;
        std::string text;
        std::string wordType;
        std::vector<std::string> keyWordList;
        std::vector<int32_t> numberList;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("isHit", &AppCommonSelfTextHitModel::isHit),
                                   eng::JsonField("keyWord", &AppCommonSelfTextHitModel::keyWord),
                                   eng::JsonField("text", &AppCommonSelfTextHitModel::text),
                                   eng::JsonField("wordType", &AppCommonSelfTextHitModel::wordType),
                                   eng::JsonField("keyWordList", &AppCommonSelfTextHitModel::keyWordList),
                                   eng::JsonField("numberList", &AppCommonSelfTextHitModel::numberList));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };
    class AppCommonOpenBgMusicModel {
      public:
        bool isOpen = false;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("isOpen", &AppCommonOpenBgMusicModel::isOpen));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };
    class AppCommonOpenSoundModel {
      public:
        bool isOpen = false;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("isOpen", &AppCommonOpenSoundModel::isOpen));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };
    class AppCommonOpenVibrateModel {
      public:
        bool isOpen = false;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("isOpen", &AppCommonOpenVibrateModel::isOpen));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };
    class AppCommonGameSoundVolumeModel {
      public:
        int32_t volume = 0;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("volume", &AppCommonGameSoundVolumeModel::volume));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };
    class GameAiPlayerModel {
      public:
        std::string userId;
        std::string avatar;
        std::string name;
        std::string gender;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("userId", &GameAiPlayerModel::userId),
                                   eng::JsonField("avatar", &GameAiPlayerModel::avatar),
                                   eng::JsonField("name", &GameAiPlayerModel::name),
                                   eng::JsonField("gender", &GameAiPlayerModel::gender));
        }
    };
    class AppCommonGameAddAiPlayersModel {
      public:
        std::vector<GameAiPlayerModel> aiPlayers;
        int32_t isReady = 0;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("aiPlayers", &AppCommonGameAddAiPlayersModel::aiPlayers),
                                   eng::JsonField("isReady", &AppCommonGameAddAiPlayersModel::isReady));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };

    void Start() override;
    void Update() override;
    void OnDestroy() override;

    // The answering service (null before the panel started).
    MockAppKorFSMMG* korFSMMG() const { return _korFSMMG.get(); }
    // Names of the buttons that were found and bound.
    std::vector<std::string> BoundButtons() const;

    // A game folder of the author's that button 1 ("btn_load_mg1") loads instead of the data path's sample
    // game 1; empty (the default) keeps the sample. Process-wide.
    static void SetGameFolder(std::string path) { sGameFolder = std::move(path); }
    static const std::string& GameFolder() { return sGameFolder; }

  private:
    void SetupKorMGSDK();
    void SetupUI();
    void SetupLogic();
    void Bind(const char* name, void (MockAppLaunchGame::*action)());

    void OnLoadMG(int64_t mgId, const std::string& gamePath);
    void OnLoadMGCodeArrived(int64_t mgId, const std::string& gamePath, int32_t retCode,
                             const std::string& code);
    void OnDestroyMG(int64_t mgId);
    // The folder of a sample game (game 1: the --game folder when one is set), and the framework type a
    // folder's files give (main.lua: Lua; else main.dll.bytes: the assembly; else Lua).
    static std::string GamePathOf(int64_t mgId);
    static int32_t FrameworkTypeOf(const std::string& gamePath);
    void OnShow();
    void OnAppCommonSelfIn(bool isIn);
    void OnAppCommonSelfReady(bool isReady);
    void OnAppCommonSelfPlaying(bool isPlaying);
    void OnAppCommonSelfCaptain();
    void OnAppCommonSelfKick();
    void OnAppCommonSelfEnd();
    void OnAppCommonSelfTextHit(bool isHit);
    void OnAppCommonOpenBgMusic(bool isOpen);
    void OnAppCommonOpenSound(bool isOpen);
    void OnAppCommonOpenVibrate(bool isOpen);
    void OnAppCommonGameSoundVolume();
    void OnAppCommonGameSettingSelectInfo();
    void OnAppCommonGameAddAiPlayers();

    // Actions of the buttons, one per row of the binding table.
    void LoadMG1();
    void DestroyMG1();
    void LoadMG2();
    void DestroyMG2();
    void LoadMG3();
    void DestroyMG3();
    void LoadMG4();
    void DestroyMG4();
    void SelfInTrue() { OnAppCommonSelfIn(true); }
    void SelfInFalse() { OnAppCommonSelfIn(false); }
    void SelfReadyTrue() { OnAppCommonSelfReady(true); }
    void SelfReadyFalse() { OnAppCommonSelfReady(false); }
    void SelfPlayingTrue() { OnAppCommonSelfPlaying(true); }
    void SelfPlayingFalse() { OnAppCommonSelfPlaying(false); }
    void SelfTextHit() { OnAppCommonSelfTextHit(true); }
    void BgMusicTrue() { OnAppCommonOpenBgMusic(true); }
    void BgMusicFalse() { OnAppCommonOpenBgMusic(false); }
    void SoundTrue() { OnAppCommonOpenSound(true); }
    void SoundFalse() { OnAppCommonOpenSound(false); }
    void VibrateTrue() { OnAppCommonOpenVibrate(true); }
    void VibrateFalse() { OnAppCommonOpenVibrate(false); }

    static inline std::string sGameFolder;
    std::unique_ptr<MockAppKorFSMMG> _korFSMMG;
    eng::Handle<eng::GameObject> rootObj;
    // Listeners added to buttons, removed again on destruction.
    std::vector<std::pair<eng::Handle<eng::Button>, int>> mBound;
};

}  // namespace Kor::MockApp
