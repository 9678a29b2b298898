-- MirrorTank: the multiplayer sample, a two-player game. One mock host runs it as the host (server and its
-- own client in this process), others as clients that join it. Every tank carries PPTransform, PPAnimator, a
-- LuaBehaviour and a NetworkBehaviourLua driven by the Lua class Tank below: one synchronised variable (hits)
-- and a remote call each way (Tank::CmdFire from a client to the server, Tank::RpcHit from the server to
-- every client).
--
-- The host spawns three tanks that it drives around a circle, and gives every connecting client (its own
-- client too) a player tank through the manager's player factory. Each client fires from its own player tank
-- at the other tanks: the command requires that the sender owns the tank it is sent on. The uid
-- authenticator admits each client before it gets anything.
--
-- The environment chooses the role: KOR_MIRRORTANK_ROLE "host" (default) or "client",
-- KOR_MIRRORTANK_ADDRESS (default 127.0.0.1) and KOR_MIRRORTANK_PORT (the host's port; unset or 0 on the
-- host: the system picks a free one, which the log names: "MirrorTank host started on 127.0.0.1:PORT").
-- KOR_MIRRORTANK_LOSS (a probability) and KOR_MIRRORTANK_LATENCY_MS put the loss decorator under the transport.
-- Both roles log each tank's position once a second ("MirrorTank tank 1 at 3.93 0.77"), each animation
-- change ("MirrorTank tank 1 plays Run") and each hit; tanks are named by their network id on both sides.
local SDK = Kor.KorMGSDK.KorMGSDK
local State = Kor.KorMGSDK.FSMCommonState

local TANK_ASSET = 7001
local TANK_COUNT = 3
local RADIUS = 4
local FIRE_EVERY = 30 -- frames between two shots of a client
local REST_REPORT_DELAY = 0.5 -- seconds after a client sees a tank stop before it reports where it rests

local game = { role = "host", manager = nil, managerObject = nil, driven = {}, frame = 0, port = 0 }

local function log(text)
    Debug.Log("MirrorTank " .. text)
end

-- The Lua class of the tanks' LuaBehaviour ("Tank") and NetworkBehaviourLua. State per scene object.
Tank = { byObject = {} }

local function tankOf(go)
    return Tank.byObject[go:GetInstanceID()]
end

local function netIdOf(tank)
    return tank.go:GetComponent("NetworkIdentity").netId
end

-- The tanks of this side by network id, in order. A tank whose object went (a player that left, the
-- copies of a client whose host stopped) is forgotten here.
local function tanksInOrder()
    local list = {}
    for key, tank in pairs(Tank.byObject) do
        if IsNull(tank.go) then
            Tank.byObject[key] = nil
        elseif netIdOf(tank) ~= 0 then
            list[#list + 1] = tank
        end
    end
    table.sort(list, function(a, b) return netIdOf(a) < netIdOf(b) end)
    return list
end

local function findTank(netId)
    for _, tank in ipairs(tanksInOrder()) do
        if netIdOf(tank) == netId then return tank end
    end
    return nil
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

-- The server's half of the command, sent on the shooter's own tank (the package refuses it from any other
-- connection): a hit on the target, answered to every client; the shot's animation runs on layer 1.
NetworkBehaviourLua.RegisterCommand("Tank::CmdFire", function(component, reader, conn)
    local targetId = reader:ReadUInt32()
    local power = reader:ReadInt32()
    local shooter = tankOf(component.gameObject)
    local target = findTank(targetId)
    if not shooter or not target or target == shooter then return end
    log("tank " .. netIdOf(shooter) .. " of connection " .. conn.connectionId .. " fires at tank " .. targetId)
    target.hits = target.hits + power
    target.go:GetComponent("NetworkBehaviourLua"):SetSyncVarDirtyBit(1)
    local w = NetworkWriter.New()
    w:WriteInt32(target.hits)
    target.go:GetComponent("NetworkBehaviourLua"):SendRpc("Tank::RpcHit", w, Channels.Reliable, true)
    shooter.animator:PlayAnim("Fire", 1)
    shooter.resetAt = game.frame + FIRE_EVERY / 2
end, true)

-- The clients' half of the answer.
NetworkBehaviourLua.RegisterRpc("Tank::RpcHit", function(component, reader)
    local hits = reader:ReadInt32()
    local tank = tankOf(component.gameObject)
    if tank then log("tank " .. netIdOf(tank) .. " was hit, hits = " .. hits) end
end)

-- The same components in the same order on both sides.
local function makeTank(name)
    local go = GameObject.New(name)
    go:AddComponent("NetworkIdentity").assetId = TANK_ASSET
    local transform = go:AddComponent("PPTransform")
    transform.syncScale = false
    local animator = go:AddComponent("PPAnimator")
    go:AddComponent("LuaBehaviour").luaname = "Tank"
    go:AddComponent("NetworkBehaviourLua").luaClassName = "Tank"
    local tank = { go = go, animator = animator, hits = 0, moving = true }
    Tank.byObject[go:GetInstanceID()] = tank
    for _, anim in ipairs({ "Run", "Idle", "Fire", "Empty" }) do
        animator:RegisterAnim(anim, function(played)
            log("tank " .. netIdOf(tank) .. " plays " .. played)
            if anim == "Run" or anim == "Idle" then
                tank.restReportAt = anim == "Idle" and Time.time + REST_REPORT_DELAY or nil
            end
        end)
    end
    return tank
end

local function placeTank(tank, t)
    local a = tank.phase + t * 0.8
    tank.go.transform.localPosition = { x = RADIUS * math.cos(a), y = 0, z = RADIUS * math.sin(a) }
    tank.go.transform.localEulerAngles = { x = 0, y = -math.deg(a), z = 0 }
end

local function positionText(tank)
    local p = tank.go.transform.localPosition
    return string.format("%.2f %.2f", p.x, p.z)
end

-- Both roles: every tank's position once a second; a client also where a tank came to rest.
local function reportPositions()
    if game.frame % 60 == 0 then
        for _, tank in ipairs(tanksInOrder()) do log("tank " .. netIdOf(tank) .. " at " .. positionText(tank)) end
    end
    if game.role ~= "client" then return end
    for _, tank in ipairs(tanksInOrder()) do
        if tank.restReportAt and Time.time >= tank.restReportAt then
            tank.restReportAt = nil
            log("tank " .. netIdOf(tank) .. " rests at " .. positionText(tank))
        end
    end
end

-- A client (the host's too) fires from its own player tank at the other tanks in turn.
local function fireFromOwnTank()
    local own = NetworkClient.localPlayer
    if not own then return end
    if not game.announced then
        game.announced = true
        log("this client's player is tank " .. own.netId)
    end
    if game.frame % FIRE_EVERY ~= 0 then return end
    local targets = {}
    for _, tank in ipairs(tanksInOrder()) do
        if tank.go ~= own.gameObject then targets[#targets + 1] = tank end
    end
    if #targets == 0 then return end
    local target = targets[(game.frame / FIRE_EVERY) % #targets + 1]
    local w = NetworkWriter.New()
    w:WriteUInt32(netIdOf(target))
    w:WriteInt32(1)
    own.gameObject:GetComponent("NetworkBehaviourLua"):SendCommand("Tank::CmdFire", w, Channels.Reliable, true)
end

local function onUpdate()
    game.frame = game.frame + 1
    if NetworkServer.active then
        local t = Time.time
        for i, tank in ipairs(game.driven) do
            -- Four seconds on the move, one at rest.
            local moving = (t + i) % 5 < 4
            if moving then placeTank(tank, t) end
            if moving ~= tank.moving or game.frame == 1 then
                tank.moving = moving
                tank.animator:PlayAnim(moving and "Run" or "Idle", 0)
                if not moving then log("tank " .. netIdOf(tank) .. " stops at " .. positionText(tank)) end
            end
        end
        for _, tank in ipairs(tanksInOrder()) do
            if tank.resetAt and game.frame >= tank.resetAt then
                tank.resetAt = nil
                tank.animator:ResetAnim()
            end
        end
    end
    if NetworkClient.isConnected then fireFromOwnTank() end
    reportPositions()
end

-- The player tank of a connection, parked on a row of its own.
local function makePlayerTank(conn)
    local tank = makeTank("PlayerTank" .. conn.connectionId)
    tank.go.transform.localPosition = { x = -6 + 3 * conn.connectionId, y = 0, z = -7 }
    tank.animator:PlayAnim("Idle", 0)
    log("player tank for connection " .. conn.connectionId)
    return tank.go
end

local function newManager(address, port)
    game.managerObject = GameObject.New("MirrorTankNetwork")
    local manager = game.managerObject:AddComponent("PPNetworkManager")
    manager.networkAddress = address
    manager.networkPort = port
    manager.autoCreatePlayer = true
    manager.authenticator = game.managerObject:AddComponent("PPAuthenticator")
    manager.onClientConnectEvent = function() log("client connected") end
    manager.onClientDisconnectEvent = function() log("disconnected from the host") end
    manager.onClientError = function(reason) log("client error: " .. reason) end
    -- To try the game over a bad network: unreliable packets lost with this probability, and delayed.
    local loss = tonumber(os.getenv("KOR_MIRRORTANK_LOSS") or "")
    if loss and loss > 0 then
        local latency = tonumber(os.getenv("KOR_MIRRORTANK_LATENCY_MS") or "") or 0
        manager:UseLossyTransport(loss, latency, latency / 2)
        log("over the loss decorator: loss " .. loss .. ", latency " .. latency .. " ms")
    end
    return manager
end

local function startHost(address, port)
    local manager = newManager(address, port)
    manager.playerFactory = makePlayerTank
    manager.onServerConnectEvent = function(conn) log("connection " .. conn.connectionId .. " joined") end
    manager.onServerDisconnectEvent = function(conn) log("connection " .. conn.connectionId .. " left") end
    if not manager:StartHost() then
        Debug.LogError("MirrorTank cannot start a host on " .. address .. ":" .. port)
        return false
    end
    game.manager = manager
    game.port = manager.serverPort
    log("host started on " .. address .. ":" .. game.port)
    for i = 1, TANK_COUNT do
        local tank = makeTank("Tank" .. i)
        tank.phase = i * 2.1
        placeTank(tank, 0)
        NetworkServer.Spawn(tank.go)
        game.driven[i] = tank
        log("spawned tank " .. netIdOf(tank))
    end
    return true
end

local function startClient(address, port)
    NetworkClient.RegisterSpawnHandler(TANK_ASSET, function(netId) return makeTank("TankCopy" .. netId).go end)
    local manager = newManager(address, port)
    if not manager:StartClient(address, port) then
        Debug.LogError("MirrorTank cannot connect to " .. address .. ":" .. port)
        return false
    end
    game.manager = manager
    log("client connecting to " .. address .. ":" .. port)
    return true
end

local function stop()
    UpdateBeat:Remove(onUpdate)
    if game.manager then
        game.manager:StopHost()
        if game.role == "host" then
            log("server stopped, port " .. game.port .. " released")
        else
            log("client stopped")
        end
        game.manager = nil
    end
    for _, tank in pairs(Tank.byObject) do
        if not IsNull(tank.go) then Destroy(tank.go) end
    end
    Tank.byObject = {}
    game.driven = {}
    if game.managerObject then Destroy(game.managerObject) end
    game.managerObject = nil
end

function Main(json)
    SDK.setOnNotifyDestroyGame(function(data)
        stop()
        SDK.notifyGameStateChange(State.kMg2AppStateGameDestroyCompleted, data, nil)
    end)
    game.role = os.getenv("KOR_MIRRORTANK_ROLE") or "host"
    local address = os.getenv("KOR_MIRRORTANK_ADDRESS") or "127.0.0.1"
    local port = tonumber(os.getenv("KOR_MIRRORTANK_PORT") or "") or 0
    game.frame = 0
    game.announced = false
    local started
    if game.role == "client" then
        started = startClient(address, port)
    elseif game.role == "host" then
        started = startHost(address, port)
    else
        Debug.LogError("MirrorTank: KOR_MIRRORTANK_ROLE must be host or client, not " .. game.role)
    end
    if started then UpdateBeat:Add(onUpdate) end
end

function Quit(json)
    stop()
    log("Quit")
end
