using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using KorEngine;
using KorEngine.Networking;

// Players and spawning from C#. A networked object carries a NetworkIdentity with an asset id; the server
// spawns it (NetworkServer.Spawn, with an owner or not) or makes it a connection's player (the manager's
// playerFactory, or NetworkServer.AddPlayerForConnection); each client builds it with the spawn handler it
// registered for that asset id, which adds the same components in the same order as the server's object.
public partial class NetworkManagerAdapter
{
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetPlayerFactory(long id, Func<int, long> factory);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_HasPlayerFactory(long id);

    private static readonly Dictionary<long, Func<NetworkConnectionToClient, GameObject>> s_Factories =
        new Dictionary<long, Func<NetworkConnectionToClient, GameObject>>();

    // Server only: makes the player object of a connection that asks for one (autoCreatePlayer on the client).
    // It returns a new object with a NetworkIdentity (not yet spawned); the manager spawns it as the
    // connection's player. One that throws, returns null, or returns an object without a NetworkIdentity
    // leaves the connection without a player, with an error in the log; the server keeps running.
    public Func<NetworkConnectionToClient, GameObject> playerFactory
    {
        get
        {
            Func<NetworkConnectionToClient, GameObject> f;
            return INTERNAL_HasPlayerFactory(m_NativeId) && s_Factories.TryGetValue(m_NativeId, out f) ? f : null;
        }
        set
        {
            if (value == null)
            {
                INTERNAL_SetPlayerFactory(m_NativeId, null);
                s_Factories.Remove(m_NativeId);
                return;
            }
            Func<int, long> native = connectionId =>
            {
                GameObject go = value(new NetworkConnectionToClient(connectionId));
                return ReferenceEquals(go, null) ? 0 : go.m_NativeId;
            };
            INTERNAL_SetPlayerFactory(m_NativeId, native);
            s_Factories[m_NativeId] = value;
        }
    }
}

namespace KorEngine.Networking
{
    // What makes a scene object networked: its net id (given at the spawn, 0 before) and its asset id (which
    // spawn handler builds it on a client).
    public class NetworkIdentity : Component
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_Add(long go, uint assetId);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_Of(long go);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern uint INTERNAL_GetNetId(long id);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern uint INTERNAL_GetAssetId(long id);

        internal NetworkIdentity(long id) : base(id) { }
        internal static NetworkIdentity FromId(long id) { return id == 0 ? null : new NetworkIdentity(id); }

        // Adds the identity to go (before its networked components); ArgumentException if it has one.
        public static NetworkIdentity AddTo(GameObject go, uint assetId)
        {
            if (ReferenceEquals(go, null)) throw new ArgumentNullException("go");
            return FromId(INTERNAL_Add(go.m_NativeId, assetId));
        }
        // The object's identity, or null.
        public static NetworkIdentity Of(GameObject go) { return ReferenceEquals(go, null) ? null : FromId(INTERNAL_Of(go.m_NativeId)); }

        public uint netId { get { return INTERNAL_GetNetId(m_NativeId); } }
        public uint assetId { get { return INTERNAL_GetAssetId(m_NativeId); } }
    }

    public partial class NetworkConnectionToClient
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_GetIdentity(int connectionId);

        // Server only: the connection's player (null before it has one, or once the connection is gone).
        public NetworkIdentity identity { get { return NetworkIdentity.FromId(INTERNAL_GetIdentity(connectionId)); } }
        public GameObject playerObject { get { NetworkIdentity i = identity; return i == null ? null : i.gameObject; } }
    }

    public static partial class NetworkServer
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_Spawn(long go, int ownerConnectionId);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_AddPlayerForConnection(int connectionId, long go);

        // Server only: spawns go (which has a NetworkIdentity) on every client, owned by owner when it is not
        // null (owner's client gets isOwned and may send it commands that require authority).
        public static bool Spawn(GameObject go, NetworkConnectionToClient owner)
        {
            if (ReferenceEquals(go, null)) throw new ArgumentNullException("go");
            return INTERNAL_Spawn(go.m_NativeId, owner == null ? -1 : owner.connectionId);
        }
        public static bool Spawn(GameObject go) { return Spawn(go, null); }
        // Server only: makes player the connection's player (spawned with conn as its owner if it is not yet
        // spawned); false when it has no NetworkIdentity or conn has a player already.
        public static bool AddPlayerForConnection(NetworkConnectionToClient conn, GameObject player)
        {
            if (conn == null) throw new ArgumentNullException("conn");
            if (ReferenceEquals(player, null)) throw new ArgumentNullException("player");
            return INTERNAL_AddPlayerForConnection(conn.connectionId, player.m_NativeId);
        }
    }

    public static partial class NetworkClient
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_RegisterSpawnHandler(uint assetId, Func<uint, long> spawn);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_GetLocalPlayer();
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_AddPlayer();

        // Client only: builds the objects of asset id assetId that the server spawns. spawn gets the net id and
        // returns a new object with a NetworkIdentity and the same networked components, added in the same
        // order, as the server's; null (or an exception, logged) spawns nothing. Register before connecting.
        // A null spawn removes the handler. A game's handlers go with its domain.
        public static void RegisterSpawnHandler(uint assetId, Func<uint, GameObject> spawn)
        {
            if (spawn == null) { INTERNAL_RegisterSpawnHandler(assetId, null); return; }
            INTERNAL_RegisterSpawnHandler(assetId, netId =>
            {
                GameObject go = spawn(netId);
                return ReferenceEquals(go, null) ? 0 : go.m_NativeId;
            });
        }
        public static void UnregisterSpawnHandler(uint assetId) { INTERNAL_RegisterSpawnHandler(assetId, null); }

        // Client only: this client's player (null before the server gave it one).
        public static NetworkIdentity localPlayer { get { return NetworkIdentity.FromId(INTERNAL_GetLocalPlayer()); } }
        // Client only: asks the server for a player (what autoCreatePlayer does after connecting).
        public static bool AddPlayer() { return INTERNAL_AddPlayer(); }
    }
}
