// Internal calls of players and spawning from C# (Runtime/NetworkPlayers.cs): NetworkIdentity.AddTo/Of and
// its ids, the manager adapter's playerFactory, NetworkServer.Spawn with an owner and AddPlayerForConnection,
// a connection's player, the client's spawn handlers and local player. Registered with the adapters' calls.
#pragma once

void RegisterNetworkPlayersHotfixBindings();
