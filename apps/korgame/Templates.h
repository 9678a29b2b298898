// The games `korgame new` writes: each shows every call of the SDK facade and every host event once, with
// what it does, and runs as it stands in the mock host.
#pragma once

namespace korgame {

// Holds the two starter games as raw string literals, which New in main.cpp streams unchanged into
// a new folder, this one as main.lua and the other as main.cs. Each registers its host event
// callbacks before it sends its first command, so an event raised while a command is handled finds
// its callback set. For the Lua text korgame build only loads the script with luaL_loadbuffer and
// never runs it, so a misspelled facade call here passes the build and shows up only in korgame
// run. The text must not contain a closing parenthesis followed by LUA and a double quote, which
// would end the literal early.
inline constexpr const char* kLuaTemplate =
    R"LUA(-- A mini game in Lua. The host calls Main(json) when it loads the game and Quit(json) when it destroys it.
-- Every call of the SDK facade and every host event appears once below: keep what you need.
--   korgame build DIR           checks the syntax of every script
--   korgame run DIR --seconds 5 runs it in the mock host (type help there for the buttons and event states)
-- Reference: docs/api.md.
local cjson = require "cjson"                -- also "cjson.safe", "lpeg", "bit", "socket.core", "pb"
local SDK = Kor.KorMGSDK.KorMGSDK            -- the facade
local Logger = Kor.KorMGSDK.KorLogger        -- Verbose/Debug/Info/Warn/Error(tag, msg) and ...Format
local State = Kor.KorMGSDK.FSMCommonState    -- the protocol's state texts
local TAG = "MyGame"

-- A command's callback: ok is true when the host answered with success, answer is the answer's JSON text.
-- The mock host answers inside the call (run with --answer-delay N to get the answers N frames later, as
-- from a real host); a refused command is answered at once with
-- false, {"retCode":-1, "retMsg":"Game has destroyed"} or {"retCode":-1, "retMsg":"params invalid"}.
local function answered(op)
    return function(ok, answer)
        Logger.Info(TAG, op .. " answered " .. tostring(ok) .. " " .. tostring(answer))
    end
end

function Main(json)
    local load = cjson.decode(json)          -- {"mgId":..,"unityFrameworkType":1,"gamePath":".."}
    -- JSON numbers are Lua numbers: "%.0f" writes a game id in full (tostring would give 1.1e+14).
    Logger.Info(TAG, "Main mgId = " .. string.format("%.0f", load.mgId) .. " SDK " .. SDK.GetVersion() .. " " ..
        SDK.GetVersionAlias())
    -- SDK.setLogLevel(Logger.kLogLevelInfo) -- the SDK's log level, 2 (verbose) to 7 (silent); 3 by default

    -- Host events: one callback each, dropped by a destroy event.
    SDK.setOnNotifyNetStatus(function(data) Logger.Info(TAG, "net status " .. data) end)   -- a2ms-notify-net-status
    SDK.setOnUpdateCode(function(data) Logger.Info(TAG, "new login code " .. data) end)    -- a2ms-update-code
    SDK.setOnPauseGame(function(data) Logger.Info(TAG, "paused " .. data) end)             -- a2ms-notify-pause-game
    SDK.setOnResumeGame(function(data) Logger.Info(TAG, "resumed " .. data) end)           -- a2ms-notify-resume-game
    SDK.setOnStateChange(function(state, data)                                            -- every other state,
        Logger.Info(TAG, "host state " .. state .. " " .. data)                           -- e.g. app_common_self_in
    end)
    SDK.setOnNotifyDestroyGame(function(data)                                             -- a2ms-notify-destroy-game
        -- Tear the game down, then tell the host: the game counts as running until it says so, and every
        -- command after this one is refused.
        Logger.Info(TAG, "destroy " .. data)
        SDK.notifyGameStateChange(State.kMg2AppStateGameDestroyCompleted, "{}", answered("destroy completed"))
    end)

    -- Commands: each sends one message to the host; its callback (may be nil) runs once with the answer.
    SDK.notifyGameLoadStarted(answered("notifyGameLoadStarted"))
    SDK.setDebug(true, answered("setDebug"))                             -- {"debug":true}
    SDK.mgLog(cjson.encode({ msg = "hello from " .. TAG }), answered("mgLog"))  -- your own JSON object
    SDK.login(function(ok, answer)                                       -- user_id, room_id, code, ...
        if ok then Logger.Info(TAG, "login user " .. tostring(cjson.decode(answer).user_id)) end
    end)
    SDK.expireCode(answered("expireCode"))                               -- {} now; the new code: setOnUpdateCode
    SDK.getNetStatus(answered("getNetStatus"))                           -- net_type
    SDK.getGameViewInfo(answered("getGameViewInfo"))                     -- view_size, view_game_rect
    SDK.getGameCfg(answered("getGameCfg"))                               -- gameMode, ..., ui
    SDK.vibrate(50, answered("vibrate"))                                 -- milliseconds
    SDK.getSDKInfo(answered("getSDKInfo"))                               -- language, sdk_version, urls, ...
    SDK.getState("my_state", answered("getState"))                       -- {"state":"my_state"}
    SDK.notifyGameLoadCompleted(answered("notifyGameLoadCompleted"))
    SDK.notifyGameStarted("{}", answered("notifyGameStarted"))           -- your own JSON
    SDK.notifyGameStateChange("mg_my_game_state", '{"score":0}', answered("notifyGameStateChange"))
    SDK.notifyPlayerStateChange("3332221110", "mg_my_player_state", "{}", answered("notifyPlayerStateChange"))
    -- SDK.SendAppCustomCommandEvent(json) and SDK.SendGameCustomCommandCallback(json) hand the SDK a host
    -- text (an in-engine host uses them; a game has no need to).

    -- Per-frame work and routines.
    local frames = 0
    UpdateBeat:Add(function() frames = frames + 1 end)
    StartCoroutine(function()
        coroutine.yield(WaitForSeconds(1))
        Logger.Info(TAG, "one second later, " .. frames .. " frames")
    end)
end

function Quit(json)                          -- the destroy request, same keys as the load request
    Logger.Info(TAG, "Quit " .. json)
end
)LUA";

// Written as main.cs, and compiled by BuildCs against KORCPP.dll, so a facade name or signature
// that no longer matches the SDK stops a new game at its first build. The entry has to keep the
// shape CheckEntry looks for: a type whose full name is main, with a static Main of two parameters
// and a static Quit of one; with a third parameter on Main, for example, the build fails and
// nothing is staged. Backslashes reach the file as typed because the literal is raw, so
// "{\"score\":0}" is still an escaped C# string there and becomes {"score":0} only when the game
// runs.
inline constexpr const char* kCsTemplate =
    R"CS(// A mini game in C#, run by the hot-fix runtime. The host calls main.Main(json, domain) when it loads the game
// and main.Quit(json) when it destroys it. The entry type must be `public class main` in no namespace, with
// exactly these two static methods.
// Every call of the SDK facade and every host event appears once below: keep what you need.
//   korgame build DIR           compiles *.cs against KORCPP.dll (mcs -debug) and stages main.dll.bytes,
//                               main.pdb.bytes (symbols: line numbers in stack traces), KORCPP.dll.bytes
//   korgame run DIR --seconds 5 runs it in the mock host (type help there for the buttons and event states)
// Reference: docs/api.md.
using System;
using System.Collections;
using Kor.KorMGSDK;  // KorMGSDK (the facade), KorLogger, FSMCommonState

public class main
{
    private const string TAG = "MyGame";

    // A command's callback: ok is true when the host answered with success, answer is the answer's JSON text.
    // The mock host answers inside the call (run with --answer-delay N to get the answers N frames later);
    // a refused command is answered at once with false and {"retCode":-1, "retMsg":"Game has destroyed"} or
    // {"retCode":-1, "retMsg":"params invalid"}.
    private static Action<bool, string> Answered(string op)
    {
        return (ok, answer) => KorLogger.Info(TAG, op + " answered " + ok + " " + answer);
    }

    public static void Main(string json, object domain)  // json: {"mgId":..,"unityFrameworkType":4,"gamePath":".."}
    {
        HotFixFunctionHelper.Init(domain);  // makes classes by name from this domain (HotFixFunctionHelper)
        KorLogger.Info(TAG, "Main " + json + " SDK " + KorMGSDK.GetVersion() + " " + KorMGSDK.GetVersionAlias());
        // KorMGSDK.setLogLevel(KorLogger.kLogLevelInfo);  // 2 (verbose) to 7 (silent); 3 by default

        // Host events: one callback each, dropped by a destroy event.
        KorMGSDK.setOnNotifyNetStatus(data => KorLogger.Info(TAG, "net status " + data));  // a2ms-notify-net-status
        KorMGSDK.setOnUpdateCode(data => KorLogger.Info(TAG, "new login code " + data));   // a2ms-update-code
        KorMGSDK.setOnPauseGame(data => KorLogger.Info(TAG, "paused " + data));            // a2ms-notify-pause-game
        KorMGSDK.setOnResumeGame(data => KorLogger.Info(TAG, "resumed " + data));          // a2ms-notify-resume-game
        KorMGSDK.setOnStateChange((state, data) =>                                        // every other state,
            KorLogger.Info(TAG, "host state " + state + " " + data));                     // e.g. app_common_self_in
        KorMGSDK.setOnNotifyDestroyGame(data =>                                           // a2ms-notify-destroy-game
        {
            // Tear the game down, then tell the host: the game counts as running until it says so, and every
            // command after this one is refused.
            KorLogger.Info(TAG, "destroy " + data);
            KorMGSDK.notifyGameStateChange(FSMCommonState.kMg2AppStateGameDestroyCompleted, "{}",
                                           Answered("destroy completed"));
        });

        // Commands: each sends one message to the host; its callback (may be null) runs once with the answer.
        KorMGSDK.notifyGameLoadStarted(Answered("notifyGameLoadStarted"));
        KorMGSDK.setDebug(true, Answered("setDebug"));                          // {"debug":true}
        KorMGSDK.mgLog("{\"msg\":\"hello from " + TAG + "\"}", Answered("mgLog"));  // your own JSON object
        KorMGSDK.login(Answered("login"));                                      // user_id, room_id, code, ...
        KorMGSDK.expireCode(Answered("expireCode"));                            // {} now; new code: setOnUpdateCode
        KorMGSDK.getNetStatus(Answered("getNetStatus"));                        // net_type
        KorMGSDK.getGameViewInfo(Answered("getGameViewInfo"));                  // view_size, view_game_rect
        KorMGSDK.getGameCfg(Answered("getGameCfg"));                            // gameMode, ..., ui
        KorMGSDK.vibrate(50, Answered("vibrate"));                              // milliseconds
        KorMGSDK.getSDKInfo(Answered("getSDKInfo"));                            // language, sdk_version, urls, ...
        KorMGSDK.getState("my_state", Answered("getState"));                    // {"state":"my_state"}
        KorMGSDK.notifyGameLoadCompleted(Answered("notifyGameLoadCompleted"));
        KorMGSDK.notifyGameStarted("{}", Answered("notifyGameStarted"));        // your own JSON
        KorMGSDK.notifyGameStateChange("mg_my_game_state", "{\"score\":0}", Answered("notifyGameStateChange"));
        KorMGSDK.notifyPlayerStateChange("3332221110", "mg_my_player_state", "{}",
                                         Answered("notifyPlayerStateChange"));
        // KorMGSDK.SendAppCustomCommandEvent(json) and KorMGSDK.SendGameCustomCommandCallback(json) hand the SDK
        // a host text (an in-engine host uses them; a game has no need to).

        // A routine on the SDK's routine host (one group per name).
        CoroutineHelper.instance.DoFunc("MyGame", Later(), false);
    }

    private static IEnumerator Later()
    {
        yield return null;  // the next frame
        KorLogger.Info(TAG, "a frame later");
    }

    public static void Quit(string json)  // the destroy request, same keys as the load request
    {
        KorLogger.Info(TAG, "Quit " + json);
    }
}
)CS";

}  // namespace korgame
