-- MirrorTank: the multiplayer sample. It starts a host (server and its own client in this process) through
-- PPNetworkManager on 127.0.0.1, spawns tanks that carry PPTransform and PPAnimator, drives them around a
-- circle, stops and starts them, and plays their animations by name. Each tank also carries a
-- NetworkBehaviourLua driven by the Lua class Tank below: one synchronised variable (hits) and a remote call
-- each way (Tank::CmdFire from a client to the server, Tank::RpcHit from the server to every client).
--
-- The port is KOR_MIRRORTANK_PORT when that is set, else 0: the system picks a free one, which the log
-- names ("MirrorTank host started on 127.0.0.1:PORT"). Quit stops the host, which releases the port.
local SDK = Kor.KorMGSDK.KorMGSDK
local State = Kor.KorMGSDK.FSMCommonState

local TANK_ASSET = 7001
local TANK_COUNT = 3
local RADIUS = 4
local FIRE_EVERY = 30 -- frames between two shots of the host's client

local game = { manager = nil, managerObject = nil, tanks = {}, frame = 0, port = 0 }

local function log(text)
    Debug.Log("MirrorTank " .. text)
end

-- The Lua class of the tanks' LuaBehaviour ("Tank") and NetworkBehaviourLua. State per scene object.
Tank = { byObject = {} }

local function tankOf(go)
    return Tank.byObject[go:GetInstanceID()]
end

-- Server: writes the synchronised variables (the full state at spawn, the change later).
function Tank.SerializeSyncVars(go, writer, initialState)
    local tank = tankOf(go)
    if not tank then return false end
    writer:WriteInt32(tank.hits)
    return true
end

-- Client: reads them, with the same layout.
function Tank.DeserializeSyncVars(go, reader, initialState)
    local tank = tankOf(go)
    local hits = reader:ReadInt32()
    if tank then tank.hits = hits end
end

-- The server's half of the command: a hit on this tank.
NetworkBehaviourLua.RegisterCommand("Tank::CmdFire", function(component, reader, conn)
    local tank = tankOf(component.gameObject)
    local power = reader:ReadInt32()
    if not tank then return end
    tank.hits = tank.hits + power
    component:SetSyncVarDirtyBit(1)
    local w = NetworkWriter.New()
    w:WriteInt32(tank.hits)
    component:SendRpc("Tank::RpcHit", w, Channels.Reliable, true)
end, false)

-- The clients' half of the answer.
NetworkBehaviourLua.RegisterRpc("Tank::RpcHit", function(component, reader)
    local hits = reader:ReadInt32()
    local tank = tankOf(component.gameObject)
    if tank then log("tank " .. tank.index .. " was hit, hits = " .. hits) end
end)

local function makeTank(index)
    local go = GameObject.New("Tank" .. index)
    go:AddComponent("NetworkIdentity").assetId = TANK_ASSET
    local transform = go:AddComponent("PPTransform")
    transform.syncScale = false
    local animator = go:AddComponent("PPAnimator")
    go:AddComponent("LuaBehaviour").luaname = "Tank"
    go:AddComponent("NetworkBehaviourLua").luaClassName = "Tank"
    local tank = { index = index, go = go, animator = animator, hits = 0, phase = index * 2.1, moving = true }
    Tank.byObject[go:GetInstanceID()] = tank
    for _, name in ipairs({ "Run", "Idle", "Fire", "Empty" }) do
        animator:RegisterAnim(name, function(played) log("tank " .. index .. " plays " .. played) end)
    end
    return tank
end

local function placeTank(tank, t)
    local a = tank.phase + t * 0.8
    tank.go.transform.localPosition = { x = RADIUS * math.cos(a), y = 0, z = RADIUS * math.sin(a) }
    tank.go.transform.localEulerAngles = { x = 0, y = -math.deg(a), z = 0 }
end

local function onUpdate()
    if not NetworkServer.active then return end
    game.frame = game.frame + 1
    local t = Time.time
    for _, tank in ipairs(game.tanks) do
        -- Four seconds on the move, one at rest.
        local moving = (t + tank.index) % 5 < 4
        if moving then placeTank(tank, t) end
        if moving ~= tank.moving or game.frame == 1 then
            tank.moving = moving
            tank.animator:PlayAnim(moving and "Run" or "Idle", 0)
        end
        if game.frame % 60 == tank.index then
            local p = tank.go.transform.localPosition
            log(string.format("tank %d at %.2f %.2f", tank.index, p.x, p.z))
        end
    end
    -- The host's client fires at one tank after the other; the shot's animation runs on layer 1.
    if game.frame % FIRE_EVERY == 0 then
        local tank = game.tanks[(game.frame / FIRE_EVERY) % #game.tanks + 1]
        local w = NetworkWriter.New()
        w:WriteInt32(1)
        local component = tank.go:GetComponent("NetworkBehaviourLua")
        component:SendCommand("Tank::CmdFire", w, Channels.Reliable, false)
        tank.animator:PlayAnim("Fire", 1)
    elseif game.frame % FIRE_EVERY == FIRE_EVERY / 2 then
        for _, tank in ipairs(game.tanks) do tank.animator:ResetAnim() end
    end
end

local function startHost()
    local port = tonumber(os.getenv("KOR_MIRRORTANK_PORT") or "") or 0
    game.managerObject = GameObject.New("MirrorTankNetwork")
    local manager = game.managerObject:AddComponent("PPNetworkManager")
    manager.networkAddress = "127.0.0.1"
    manager.networkPort = port
    manager.autoCreatePlayer = false
    manager.onServerConnectEvent = function(conn) log("connection " .. conn.connectionId .. " joined") end
    if not manager:StartHost() then
        Debug.LogError("MirrorTank cannot start a host on 127.0.0.1:" .. port)
        return false
    end
    game.manager = manager
    game.port = manager.serverPort
    log("host started on 127.0.0.1:" .. game.port)
    return true
end

local function spawnTanks()
    for i = 1, TANK_COUNT do
        local tank = makeTank(i)
        placeTank(tank, 0)
        NetworkServer.Spawn(tank.go)
        game.tanks[i] = tank
        log("spawned tank " .. i .. " netId " .. tank.go:GetComponent("NetworkIdentity").netId)
    end
end

local function stopHost()
    UpdateBeat:Remove(onUpdate)
    if game.manager then
        game.manager:StopHost()
        log("server stopped, port " .. game.port .. " released")
        game.manager = nil
    end
    for _, tank in ipairs(game.tanks) do Destroy(tank.go) end
    game.tanks = {}
    Tank.byObject = {}
    if game.managerObject then Destroy(game.managerObject) end
    game.managerObject = nil
end

function Main(json)
    SDK.setOnNotifyDestroyGame(function(data)
        stopHost()
        SDK.notifyGameStateChange(State.kMg2AppStateGameDestroyCompleted, data, nil)
    end)
    if startHost() then
        spawnTanks()
        UpdateBeat:Add(onUpdate)
    end
end

function Quit(json)
    stopHost()
    log("Quit")
end
