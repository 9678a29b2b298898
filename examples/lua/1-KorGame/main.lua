-- Sample mini game: registers every event callback, calls every facade operation once the game has loaded,
-- reports each answer to the host through mgLog, and tells the host when it has torn itself down. It also
-- builds a small playground: a ball inside a trigger box presses a press-and-hold button when the trigger
-- reports it, is then moved out, and the trigger's exit releases the button (the steps appear in the log).
local cjson = require "cjson"
local SDK = Kor.KorMGSDK.KorMGSDK
local Logger = Kor.KorMGSDK.KorLogger
local State = Kor.KorMGSDK.FSMCommonState

local TAG = "KorGame"
local game = { mgId = 0, answers = 0 }

-- Every answer of the host is reported back through mgLog; mgLog's own answers are only counted.
local function report(what)
    return function(ok, json)
        game.answers = game.answers + 1
        SDK.mgLog(cjson.encode({ op = what, ok = ok, answer = json }), function() end)
    end
end

local function onEvent(name)
    return function(data)
        Logger.DebugFormat(TAG, "{0} data = {1}", name, data)
        SDK.mgLog(cjson.encode({ event = name, data = data }), nil)
    end
end

local playground = {}

local function setupPlayground()
    local canvas = GameObject.New("KorGameCanvas")
    canvas:AddComponent("Canvas")
    canvas:AddComponent("CanvasScaler").referenceResolution = { x = 1080, y = 1920 }
    canvas:AddComponent("UIAdapter"):SetDepth(10)
    local button = GameObject.New("KorGameHoldButton")
    button.transform:SetParent(canvas.transform, false)
    button:AddComponent("Button")
    local hold = button:AddComponent("PressedBtn")
    hold.OnBtnPressedDown = function() Debug.Log("KorGame hold button pressed down") end
    hold.OnBtnPressedUp = function() Debug.Log("KorGame hold button released") end

    local gate = GameObject.New("KorGameGate")
    gate:AddComponent("BoxCollider").isTrigger = true
    local ball = GameObject.New("KorGameBall")
    ball:AddComponent("Rigidbody").useGravity = false
    ball:AddComponent("SphereCollider")
    local passer = UnityExpand.GetOrAddCmpt(ball, "CollisionPasser")
    passer.OnTriggerEnterCallback = function(other)
        Debug.Log("KorGame trigger enter " .. other.name)
        local events = EventSystem.current
        if events then
            events:SetPointerOver(button)
            events:PointerDown()
        end
        ball.transform.position = { x = 0, y = 10, z = 0 }
    end
    passer.OnTriggerExitCallback = function(other)
        Debug.Log("KorGame trigger exit " .. (other and other.name or "?"))
        local events = EventSystem.current
        if events then
            events:PointerUp()
            events:SetPointerOver(nil)
        end
    end
    playground = { canvas, gate, ball }
end

local function clearPlayground()
    for _, go in ipairs(playground) do Destroy(go) end
    playground = {}
end

local function callEveryOperation()
    SDK.notifyGameLoadStarted(report("notifyGameLoadStarted"))
    SDK.login(report("login"))
    SDK.getNetStatus(report("getNetStatus"))
    SDK.getGameViewInfo(report("getGameViewInfo"))
    SDK.getGameCfg(report("getGameCfg"))
    SDK.getSDKInfo(report("getSDKInfo"))
    SDK.getState("playing", report("getState"))
    SDK.setDebug(true, report("setDebug"))
    SDK.vibrate(100, report("vibrate"))
    SDK.notifyGameLoadCompleted(report("notifyGameLoadCompleted"))
    SDK.notifyGameStarted(cjson.encode({ mgId = game.mgId }), report("notifyGameStarted"))
    SDK.notifyGameStateChange(State.kMg2AppStateGameAsr, cjson.encode({ text = "hello" }), report("asr"))
    SDK.notifyPlayerStateChange("player-1", "mg_player_ready", "{}", report("notifyPlayerStateChange"))
    SDK.expireCode(report("expireCode"))
end

function Main(json)
    local load = cjson.decode(json)
    game.mgId = load.mgId
    Logger.DebugFormat(TAG, "Main mgId = {0} version = {1}", load.mgId, SDK.GetVersionAlias())
    SDK.setOnNotifyNetStatus(onEvent("net-status"))
    SDK.setOnUpdateCode(onEvent("update-code"))
    SDK.setOnPauseGame(onEvent("pause"))
    SDK.setOnResumeGame(onEvent("resume"))
    SDK.setOnStateChange(function(state, data)
        Logger.DebugFormat(TAG, "state change {0} data = {1}", state, data)
        SDK.mgLog(cjson.encode({ event = state, data = data }), nil)
    end)
    SDK.setOnNotifyDestroyGame(function(data)
        Logger.Debug(TAG, "destroy requested")
        clearPlayground()
        SDK.notifyGameStateChange(State.kMg2AppStateGameDestroyCompleted, data, nil)
    end)
    callEveryOperation()
    setupPlayground()
end

function Quit(json)
    Logger.DebugFormat(TAG, "Quit {0} answers = {1}", json, game.answers)
end
