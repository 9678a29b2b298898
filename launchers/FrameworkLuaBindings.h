// Registers the multiplayer framework and the networking package with a Lua state, for Lua games:
//   PPNetworkManager      go:AddComponent("PPNetworkManager"): networkAddress, networkPort, autoCreatePlayer,
//                         dontDestroyOnLoad, mode, serverPort (the port the server listens on, 0 when none),
//                         StartHost(), StartServer(), StartClient([address, port]), StopHost(), StopServer(),
//                         StopClient(), RegisterCommonMsg(), ResetNetworkScene(), ServerChangeScene(name),
//                         onServerConnectEvent / onServerDisconnectEvent = function(conn) end,
//                         onClientError = function(reason) end, onClientConnectEvent /
//                         onClientDisconnectEvent = function() end, playerFactory = function(conn) return go
//                         end, authenticator (a PPAuthenticator: playerId, gameEnd);
//                         PPNetworkManager.singleton
//   NetworkIdentity       assetId, netId, isServer, isClient, isOwned, isLocalPlayer
//   NetworkConnection     connectionId, address, isReady, isAuthenticated, identity, playerObject (what the
//                         server's callbacks and commands get)
//   NetworkServer         active, Spawn(go [, ownerConn]), AddPlayerForConnection(conn, go), UnSpawn(go),
//                         Destroy(go), connectionCount
//   NetworkClient         active, isConnected, isHostClient, ready, localPlayer, AddPlayer(),
//                         RegisterSpawnHandler(assetId, function(netId) return go end),
//                         UnregisterSpawnHandler
//   Framework.PPTransform syncPos, syncRot, syncScale, disableInterpol, posError, angleError, checkInterval,
//                         locking, parentId, SetLock(b), SetParentId(id), BackToOrigin()
//   PP.PPAnimator         RegisterAnim(name, function(name) end), PlayAnim(name, layer), ResetAnim(),
//                         curAnimID, layer1AnimID (the state), lastCurAnimID, lastLayer1AnimID (the last
//                         played)
//   NetworkBehaviourLua   luaClassName, syncInterval, netId, isServer, isClient, isOwned,
//                         SetSyncVarDirtyBit(bits), SendCommand(fullName, writer, channelId,
//                         requiresAuthority), SendRpc(fullName, writer, channelId, includeOwner),
//                         SendTargetRpc(conn, fullName, writer, channelId);
//                         NetworkBehaviourLua.RegisterCommand(fullName, function(component, reader, conn) end
//                         [, requiresAuthority]), RegisterRpc / RegisterTargetRpc(fullName,
//                         function(component, reader) end), UnregisterRemoteCall(fullName)
//   NetworkReader         ReadByte, ReadBool, ReadInt16, ReadUInt16, ReadInt32, ReadUInt32, ReadInt64,
//   ReadUInt64,
//                         ReadFloat, ReadDouble, ReadString (nil when absent), ReadVector2, ReadVector3,
//                         ReadQuaternion, ReadBytes(n) (a Lua string); Position, Remaining, Length
//   NetworkWriter         NetworkWriter.New(), the Write forms of the same values, Position, Reset(),
//   ToBytes() Channels              Reliable (0), Unreliable (1)
// Components are added by name: "NetworkIdentity", "PPTransform", "PPAnimator", "NetworkBehaviourLua",
// "PPNetworkManager", "PPAuthenticator" (and "LuaBehaviour", bound with the launcher's classes).
//
// Spawn functions and remote-call handlers that a game registers are process-wide in the package; the
// launcher forgets them (ForgetFrameworkLuaCallbacks) when it disposes the game's state, and a new state
// starts without them.
#pragma once

namespace luab {
class Registrar;
}

namespace Kor::KorMGSDK {

void BindFrameworkToLua(luab::Registrar& reg);
// Players, the client's connection events and the user-id authenticator (FrameworkLuaPlayers.cpp): the
// component names once per binding, the classes through Registrar::Lazy.
void RegisterFrameworkPlayerComponents();
void BindFrameworkPlayersToLua(luab::Registrar& reg);
// Unregisters the spawn functions and remote-call handlers registered from Lua.
void ForgetFrameworkLuaCallbacks();
// Connects NetworkBehaviourLua to LuaBehaviour and the Lua launcher's state. Idempotent.
void InstallNetworkBehaviourLuaSide();

}  // namespace Kor::KorMGSDK
