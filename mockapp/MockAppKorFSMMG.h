// The mock host's answering service: plays the native host for every game command.
//
// It receives each command the SDK hands to the native bridge (ctx id, cmd, param, state, data JSON), picks
// the answer a host would give by the state, and sends it back into the SDK as a command callback
// (KorMGSDK::SendGameCustomCommandCallback), as a rule before OnSendGameCustomCommandEvent returns. All
// answers are canned except the login code, which comes from the mock configuration and is renewed over HTTPS
// when the game reports it expired. "mg_common_game_asr" is never answered. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Handle.h"
#include "platform/engine/JsonModel.h"
#include "platform/engine/OptString.h"

namespace Kor::MockApp {

// An instance holds two things: the current game id and a weak handle to its owner. The answer
// delay is static and so shared by all instances. A command that is accepted travels through the
// handlers as a KorFSMStateHandle, whose success() sends the answer; a refused one goes out
// through SendFailure. The models below give the answers their JSON shape.
class MockAppKorFSMMG {
  public:
    static constexpr const char* kTag = "KorFSMMG";
    // Hand-written, with retCode and retMsg as keys where the models below write ret_code and
    // ret_msg, so code that reads one shape finds nothing in the other. It also has spaces after
    // the commas, so it can't be compared as text with compact ToJson output.
    static constexpr const char* kNetStatusJson = R"({"retCode":0, "retMsg":"success", "net_type":1})";
    // An object without keys rather than empty text, so the receiver can still parse it as JSON.
    static constexpr const char* kEmptyJson = "{}";
    static constexpr const char* kFailCmdNull = "param invalid cmd is null";
    static constexpr const char* kFailParamNull = "param invalid param is null";
    static constexpr const char* kFailCmdUnknown = "param invalid cmd is not game or player";

    // Answers leave inside the call that sent the command (0, the default), or this many frames later, in
    // the order they were made, as an asynchronous host would send them. Process-wide; main thread only.
    static void SetAnswerDelayFrames(int frames);
    static int AnswerDelayFrames();
    // Sends the delayed answers that are due; called once per frame.
    static void SendDueAnswers();
    // Delayed answers not sent yet.
    static size_t PendingAnswers();

    // One accepted command until its answer is sent.
    class KorFSMStateHandle {
      public:
        // Takes the state by value and moves it in, so the handle keeps its own copy and does not
        // depend on the arguments of the call that brought the command. The handlers get the
        // handle by reference; work that answers after they return must copy it first, or it would
        // use a handle that is gone.
        KorFSMStateHandle(int64_t ctxId, eng::OptString state) : mCtxId(ctxId), mState(std::move(state)) {}
        // Answers the command with is_success true and the given data JSON.
        void success(const std::string& dataJson) const;
        int64_t CtxId() const { return mCtxId; }
        // A reference into the handle, good for as long as that handle lives.
        const eng::OptString& State() const { return mState; }

      private:
        // The id and the state are all the handle stores. It has no flag for "already answered",
        // and success() is const, so sending one answer per command is up to whoever holds it.
        int64_t mCtxId;
        eng::OptString mState;
    };

    // Answer models; each ToJson writes compact JSON with the keys in declaration order.
    class GameLoginModel {
      public:
        // The defaults of ret_code and ret_msg already report success, so a builder fills in just
        // the payload. An answer that reports an error has to change both, as nothing ties the
        // text to the number.
        int32_t ret_code = 0;
        std::string ret_msg = "success";
        std::string user_id;
        std::string room_id;
        // Sent as a number and again as text in mg_id_str, because a JSON reader that keeps
        // numbers as doubles is exact only up to 2^53: 9007199254740993 would come back as
        // 9007199254740992. Nothing derives one from the other, so the builder must set both from
        // the same id.
        int64_t mg_id = 0;
        std::string mg_id_str;
        std::string code;
        std::string app_id;
        int32_t platform = 0;
        std::string bundle_id;
        std::string kor_sdk_trace_id;

        // Pairs each JSON key with a member pointer, for ToJson to write. The tuple fixes both the
        // key text and the key order: renaming a member leaves the JSON as it was, moving an entry
        // changes the output, and a new member stays out of the answer until it gets an entry
        // here.
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("ret_code", &GameLoginModel::ret_code),
                                   eng::JsonField("ret_msg", &GameLoginModel::ret_msg),
                                   eng::JsonField("user_id", &GameLoginModel::user_id),
                                   eng::JsonField("room_id", &GameLoginModel::room_id),
                                   eng::JsonField("mg_id", &GameLoginModel::mg_id),
                                   eng::JsonField("mg_id_str", &GameLoginModel::mg_id_str),
                                   eng::JsonField("code", &GameLoginModel::code),
                                   eng::JsonField("app_id", &GameLoginModel::app_id),
                                   eng::JsonField("platform", &GameLoginModel::platform),
                                   eng::JsonField("bundle_id", &GameLoginModel::bundle_id),
                                   eng::JsonField("kor_sdk_trace_id", &GameLoginModel::kor_sdk_trace_id));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };

    // Unlike the other models it has constructors, so it can't be filled by a brace list of its
    // members.
    class UpdateCodeModel {
      public:
        // Written out because the constructor below would otherwise suppress the implicit default
        // one.
        UpdateCodeModel() = default;
        // Sets the code and leaves ret_code 0 and ret_msg "success", so UpdateCodeModel("abc")
        // writes {"ret_code":0,"ret_msg":"success","code":"abc"}. It is explicit so that a plain
        // string does not turn into an answer unnoticed.
        explicit UpdateCodeModel(std::string newCode) : code(std::move(newCode)) {}
        const std::string& Code() const { return code; }

        int32_t ret_code = 0;
        std::string ret_msg = "success";
        std::string code;

        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("ret_code", &UpdateCodeModel::ret_code),
                                   eng::JsonField("ret_msg", &UpdateCodeModel::ret_msg),
                                   eng::JsonField("code", &UpdateCodeModel::code));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };

    // Has no ToJson of its own because it is written as a nested object, the value of view_size in
    // GameViewInfo.
    class GameViewSize {
      public:
        int32_t width = 0;
        int32_t height = 0;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("width", &GameViewSize::width),
                                   eng::JsonField("height", &GameViewSize::height));
        }
    };

    // The four numbers are written as they stand. Nothing here requires right to exceed left or
    // bottom to exceed top, so their meaning rests with the code that fills them.
    class GameViewGameRect {
      public:
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("left", &GameViewGameRect::left),
                                   eng::JsonField("top", &GameViewGameRect::top),
                                   eng::JsonField("right", &GameViewGameRect::right),
                                   eng::JsonField("bottom", &GameViewGameRect::bottom));
        }
    };

    // Untouched, it writes
    // {"ret_code":0,"ret_msg":"success","view_size":{"width":0,"height":0},"view_game_rect":{"left":0,"top":0,"right":0,"bottom":0}}.
    // Zero sizes therefore still go out as a success, and the builder has to put in real ones.
    class GameViewInfo {
      public:
        int32_t ret_code = 0;
        std::string ret_msg = "success";
        GameViewSize view_size;
        GameViewGameRect view_game_rect;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("ret_code", &GameViewInfo::ret_code),
                                   eng::JsonField("ret_msg", &GameViewInfo::ret_msg),
                                   eng::JsonField("view_size", &GameViewInfo::view_size),
                                   eng::JsonField("view_game_rect", &GameViewInfo::view_game_rect));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };

    // One of three small flag types that differ in the keys they write. The type chosen for an
    // element in KorMGCfgUI decides what the game sees: ping writes {"hide":false},
    // block_change_seat writes {"custom":false}, and share_btn writes both keys.
    class KorMGCfgUIHide {
      public:
        bool hide = false;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("hide", &KorMGCfgUIHide::hide));
        }
    };

    class KorMGCfgUICustom {
      public:
        bool custom = false;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("custom", &KorMGCfgUICustom::custom));
        }
    };

    // Has no constructor, so it stays an aggregate and KorMGCfgUI can set it with a brace list.
    // Adding a constructor would stop those lists from compiling unless it took the same two
    // flags.
    class KorMGCfgUICustomHide {
      public:
        // Must stay ahead of hide: brace lists fill the members in declaration order. With the two
        // swapped, {false, true} would still compile but would mean custom rather than hide.
        bool custom = false;
        bool hide = false;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("custom", &KorMGCfgUICustomHide::custom),
                                   eng::JsonField("hide", &KorMGCfgUICustomHide::hide));
        }
    };

    // The 28 element switches of the game's UI; every flag false except the hide flags of share_btn,
    // game_settle_close_btn and game_settle_again_btn.
    class KorMGCfgUI {
      public:
        KorMGCfgUIHide gameSettle;
        KorMGCfgUIHide ping;
        KorMGCfgUIHide version;
        KorMGCfgUIHide level;
        KorMGCfgUIHide lobby_setting_btn;
        KorMGCfgUIHide lobby_help_btn;
        KorMGCfgUICustomHide lobby_players;
        KorMGCfgUIHide lobby_player_captain_icon;
        KorMGCfgUIHide lobby_player_kickout_icon;
        KorMGCfgUIHide lobby_rule;
        KorMGCfgUIHide lobby_game_setting;
        KorMGCfgUICustomHide join_btn;
        KorMGCfgUICustomHide cancel_join_btn;
        KorMGCfgUICustomHide ready_btn;
        KorMGCfgUICustomHide cancel_ready_btn;
        KorMGCfgUICustomHide start_btn;
        // Reads as custom false, hide true, so the element is hidden without being marked custom.
        KorMGCfgUICustomHide share_btn{false, true};
        KorMGCfgUIHide game_setting_btn;
        KorMGCfgUIHide game_help_btn;
        KorMGCfgUICustomHide game_settle_close_btn{false, true};
        KorMGCfgUICustomHide game_settle_again_btn{false, true};
        KorMGCfgUIHide game_bg;
        KorMGCfgUICustom block_change_seat;
        KorMGCfgUIHide game_setting_select_pnl;
        KorMGCfgUIHide game_managed_image;
        KorMGCfgUIHide game_table_image;
        KorMGCfgUIHide game_countdown_time;
        KorMGCfgUIHide game_selected_tips;

        // The keys are spelled by hand and follow the member names, with gameSettle as the one
        // camel-case key among lower-case ones. A switch missing from this list would keep its
        // default in memory but not reach the game.
        static constexpr auto JsonFields() {
            return std::make_tuple(
                eng::JsonField("gameSettle", &KorMGCfgUI::gameSettle),
                eng::JsonField("ping", &KorMGCfgUI::ping), eng::JsonField("version", &KorMGCfgUI::version),
                eng::JsonField("level", &KorMGCfgUI::level),
                eng::JsonField("lobby_setting_btn", &KorMGCfgUI::lobby_setting_btn),
                eng::JsonField("lobby_help_btn", &KorMGCfgUI::lobby_help_btn),
                eng::JsonField("lobby_players", &KorMGCfgUI::lobby_players),
                eng::JsonField("lobby_player_captain_icon", &KorMGCfgUI::lobby_player_captain_icon),
                eng::JsonField("lobby_player_kickout_icon", &KorMGCfgUI::lobby_player_kickout_icon),
                eng::JsonField("lobby_rule", &KorMGCfgUI::lobby_rule),
                eng::JsonField("lobby_game_setting", &KorMGCfgUI::lobby_game_setting),
                eng::JsonField("join_btn", &KorMGCfgUI::join_btn),
                eng::JsonField("cancel_join_btn", &KorMGCfgUI::cancel_join_btn),
                eng::JsonField("ready_btn", &KorMGCfgUI::ready_btn),
                eng::JsonField("cancel_ready_btn", &KorMGCfgUI::cancel_ready_btn),
                eng::JsonField("start_btn", &KorMGCfgUI::start_btn),
                eng::JsonField("share_btn", &KorMGCfgUI::share_btn),
                eng::JsonField("game_setting_btn", &KorMGCfgUI::game_setting_btn),
                eng::JsonField("game_help_btn", &KorMGCfgUI::game_help_btn),
                eng::JsonField("game_settle_close_btn", &KorMGCfgUI::game_settle_close_btn),
                eng::JsonField("game_settle_again_btn", &KorMGCfgUI::game_settle_again_btn),
                eng::JsonField("game_bg", &KorMGCfgUI::game_bg),
                eng::JsonField("block_change_seat", &KorMGCfgUI::block_change_seat),
                eng::JsonField("game_setting_select_pnl", &KorMGCfgUI::game_setting_select_pnl),
                eng::JsonField("game_managed_image", &KorMGCfgUI::game_managed_image),
                eng::JsonField("game_table_image", &KorMGCfgUI::game_table_image),
                eng::JsonField("game_countdown_time", &KorMGCfgUI::game_countdown_time),
                eng::JsonField("game_selected_tips", &KorMGCfgUI::game_selected_tips));
        }
    };

    // Complete as constructed: without changes it writes
    // {"gameMode":1,"gameCPU":0,"gameSoundControl":0,"gameSoundVolume":100,"ui":{...}}. It has no
    // ret_code or ret_msg, so a reader can't test this answer for success the way it can test a
    // login answer.
    class KorMGCfg {
      public:
        int32_t gameMode = 1;
        int32_t gameCPU = 0;
        int32_t gameSoundControl = 0;
        int32_t gameSoundVolume = 100;
        KorMGCfgUI ui;
        static constexpr auto JsonFields() {
            return std::make_tuple(eng::JsonField("gameMode", &KorMGCfg::gameMode),
                                   eng::JsonField("gameCPU", &KorMGCfg::gameCPU),
                                   eng::JsonField("gameSoundControl", &KorMGCfg::gameSoundControl),
                                   eng::JsonField("gameSoundVolume", &KorMGCfg::gameSoundVolume),
                                   eng::JsonField("ui", &KorMGCfg::ui));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };

    // Like KorMGCfg it carries no result fields. Its JSON text becomes a value inside
    // GameGetSDKInfo, so it must be filled and turned into text before it is stored there; later
    // changes to this object don't reach the stored text.
    class MgApiCfg {
      public:
        std::string game_login_url;
        std::string app_server_info_url;
        std::string game_login_discover_url;
        static constexpr auto JsonFields() {
            return std::make_tuple(
                eng::JsonField("game_login_url", &MgApiCfg::game_login_url),
                eng::JsonField("app_server_info_url", &MgApiCfg::app_server_info_url),
                eng::JsonField("game_login_discover_url", &MgApiCfg::game_login_discover_url));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };

    class GameGetSDKInfo {
      public:
        int32_t ret_code = 0;
        std::string ret_msg = "success";
        int32_t env_type = 0;
        std::string language;
        std::string wordLanguage;
        // This list and the next are single strings, so they are written as quoted text and not as
        // JSON arrays.
        std::string asr_text_language_list;
        std::string asr_number_language_list;
        std::string sdk_version;
        std::string app_id;
        int32_t platform = 0;
        std::string bundle_id;
        std::string kor_sdk_trace_id;
        // As in GameLoginModel, the number and mg_id_str carry the same id and are set separately.
        int64_t mg_id = 0;
        std::string mg_id_str;
        // Being a string, it is escaped when the outer object is written: {"game_login_url":"u"}
        // goes out as "{\"game_login_url\":\"u\"}". The game has to parse the answer and then
        // parse this value again. Giving the member the type MgApiCfg would send a nested object
        // instead and break such a reader.
        std::string mg_api_cfg;  // the JSON text of an MgApiCfg, as a string value
        // This URL and game_login_url also occur inside mg_api_cfg, while game_login_discover_url
        // occurs just there. Nothing here keeps the copies equal, so a changed URL has to be set
        // in both places.
        std::string app_server_info_url;
        std::string game_login_url;
        static constexpr auto JsonFields() {
            return std::make_tuple(
                eng::JsonField("ret_code", &GameGetSDKInfo::ret_code),
                eng::JsonField("ret_msg", &GameGetSDKInfo::ret_msg),
                eng::JsonField("env_type", &GameGetSDKInfo::env_type),
                eng::JsonField("language", &GameGetSDKInfo::language),
                eng::JsonField("wordLanguage", &GameGetSDKInfo::wordLanguage),
                eng::JsonField("asr_text_language_list", &GameGetSDKInfo::asr_text_language_list),
                eng::JsonField("asr_number_language_list", &GameGetSDKInfo::asr_number_language_list),
                eng::JsonField("sdk_version", &GameGetSDKInfo::sdk_version),
                eng::JsonField("app_id", &GameGetSDKInfo::app_id),
                eng::JsonField("platform", &GameGetSDKInfo::platform),
                eng::JsonField("bundle_id", &GameGetSDKInfo::bundle_id),
                eng::JsonField("kor_sdk_trace_id", &GameGetSDKInfo::kor_sdk_trace_id),
                eng::JsonField("mg_id", &GameGetSDKInfo::mg_id),
                eng::JsonField("mg_id_str", &GameGetSDKInfo::mg_id_str),
                eng::JsonField("mg_api_cfg", &GameGetSDKInfo::mg_api_cfg),
                eng::JsonField("app_server_info_url", &GameGetSDKInfo::app_server_info_url),
                eng::JsonField("game_login_url", &GameGetSDKInfo::game_login_url));
        }
        std::string ToJson() const { return eng::ToJson(*this); }
    };

    // mono: the component on which code renewals run (the panel); not owned, held weakly.
    explicit MockAppKorFSMMG(eng::Component* owner);

    // Stores the id unchecked. The panel sets it right before it raises the load event and puts 0
    // back before it raises the destroy event, so commands sent while a load event is being
    // handled already find the new id.
    void setCurrentMgId(int64_t mgId) { mMgId = mgId; }
    int64_t getCurrentMgId() const { return mMgId; }

    // The entry of every game command; the parameters of the bridge's game-command listener.
    void OnSendGameCustomCommandEvent(int64_t ctxId, const eng::OptString& cmd, const eng::OptString& param,
                                      const eng::OptString& state, const eng::OptString& dataJson);
    // The game's answers to app events: ignored.
    void OnSendAppCustomCommandEventCallback(int64_t ctxId, const eng::OptString& state,
                                             const eng::OptString& dataJson);

    // The answers as they are built (for the handlers and for tests).
    GameLoginModel onLogin() const;
    // This answer and onGetGameCfg are static, so they can't depend on the current game id.
    // onLogin and onGetSDKInfo are members and can read it.
    static GameViewInfo onGetGameViewInfo();
    static KorMGCfg onGetGameCfg();
    GameGetSDKInfo onGetSDKInfo() const;

  private:
    // Takes the ctx id and the state directly instead of a handle, so a command can be refused
    // before any handle has been made for it.
    static void SendFailure(int64_t ctxId, const eng::OptString& state, const std::string& message);

    // The handlers share one shape: the handle to answer with, then the state and the data. All
    // three are references borrowed for the length of the call, so whatever is needed later must
    // be copied.
    void handleSetDebug(const KorFSMStateHandle& h, const eng::OptString& state,
                        const eng::OptString& dataJson);
    void handleMgLog(const KorFSMStateHandle& h, const eng::OptString& state, const eng::OptString& dataJson);
    void handleGetNetStatus(const KorFSMStateHandle& h, const eng::OptString& state,
                            const eng::OptString& dataJson);
    void handleGetGameViewInfo(const KorFSMStateHandle& h, const eng::OptString& state,
                               const eng::OptString& dataJson);
    void handleGetGameCfg(const KorFSMStateHandle& h, const eng::OptString& state,
                          const eng::OptString& dataJson);
    void handleVibrate(const KorFSMStateHandle& h, const eng::OptString& state,
                       const eng::OptString& dataJson);
    void handleGetSDKInfo(const KorFSMStateHandle& h, const eng::OptString& state,
                          const eng::OptString& dataJson);
    void handleGetState(const KorFSMStateHandle& h, const eng::OptString& state,
                        const eng::OptString& dataJson);
    void handleNotifyGameLoadStarted(const KorFSMStateHandle& h, const eng::OptString& state,
                                     const eng::OptString& dataJson);
    void handleNotifyGameLoadCompleted(const KorFSMStateHandle& h, const eng::OptString& state,
                                       const eng::OptString& dataJson);
    void handleNotifyGameStarted(const KorFSMStateHandle& h, const eng::OptString& state,
                                 const eng::OptString& dataJson);
    void handleExpireCode(const KorFSMStateHandle& h, const eng::OptString& state,
                          const eng::OptString& dataJson);
    void handleGameASR(const KorFSMStateHandle& h, const eng::OptString& state,
                       const eng::OptString& dataJson);
    void handleLogin(const KorFSMStateHandle& h, const eng::OptString& state, const eng::OptString& dataJson);
    void handleGameNotifyStateChange(const KorFSMStateHandle& h, const eng::OptString& state,
                                     const eng::OptString& dataJson);
    // Takes a user id ahead of the state. Both have the same type, so swapped arguments would
    // compile without a warning.
    void handlePlayerNotifyStateChange(const KorFSMStateHandle& h, const eng::OptString& userId,
                                       const eng::OptString& state, const eng::OptString& dataJson);

    // Gets the data but no handle, so it can't answer the command; that stays with the handler.
    // The same holds for onGameStateChange and onPlayerStateChange.
    void onGameLog(const eng::OptString& dataJson);
    // Gets the handle because its answer depends on the renewal, which can end after this call has
    // returned. The pending work needs a copy of h, not the reference.
    void onExpireCode(const KorFSMStateHandle& h);
    void onGameStateChange(const eng::OptString& state, const eng::OptString& dataJson);
    void onPlayerStateChange(const eng::OptString& userId, const eng::OptString& state,
                             const eng::OptString& dataJson);

    // Points back at the component that owns this object through a unique_ptr, so it must not own
    // in turn. Fetch the pointer with Get() at each use and test it, since the component may be
    // destroyed while a renewal is under way.
    eng::Handle<eng::Component> mono;
    // 0 means that no game is current. The panel refuses a load while this is above 0, so a game
    // id has to be positive for that guard to hold.
    int64_t mMgId = 0;
};

}  // namespace Kor::MockApp
