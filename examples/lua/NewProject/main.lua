-- A new mini game starts here. The host calls Main with the load request (JSON: mgId, unityFrameworkType,
-- gamePath) and Quit with the destroy request. Talk to the host through Kor.KorMGSDK.KorMGSDK.
local cjson = require "cjson"
local SDK = Kor.KorMGSDK.KorMGSDK
local Logger = Kor.KorMGSDK.KorLogger

function Main(json)
    local load = cjson.decode(json)
    Logger.DebugFormat("NewProject", "Main mgId = {0}", load.mgId)

    -- Tell the host when the game has torn itself down: it counts as running until then.
    SDK.setOnNotifyDestroyGame(function(data)
        SDK.notifyGameStateChange(Kor.KorMGSDK.FSMCommonState.kMg2AppStateGameDestroyCompleted, data, nil)
    end)

    SDK.notifyGameLoadCompleted(function(ok, answer)
        Logger.DebugFormat("NewProject", "load completed answered {0} {1}", ok, answer)
    end)
end

function Quit(json)
    Logger.Debug("NewProject", "Quit")
end
