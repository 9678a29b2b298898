using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using System.Text;
using KorEngine;
using KorEngine.Networking;

// The component adapters as hot-fix code sees them: managed faces of native components that hold only the
// native instance id. An adapter hands itself to the constructor of its instance's class as the second
// argument (the first is its scene object), as the face of its own kind.
//
// The callback fields (updateAction, fixedUpdateAction, lateUpdateAction, onDestroyAction, startAction) are
// called by the engine while they are set; setting null stops the forwarding. A call on an adapter that was
// destroyed is dropped with a warning in the engine log.
// Which callback field (native twin: adapters/AdapterEnums.h).
internal enum AdapterCallback { Update = 0, FixedUpdate = 1, OnDestroy = 2, Start = 3, LateUpdate = 4 }

// Which of the authenticator's reports (native twin: adapters/AdapterEnums.h).
internal enum AuthReport { ServerAccept = 0, ServerReject = 1, ClientAccept = 2, ClientReject = 3 }

internal static class HotFixAdapterCalls
{
    internal const AdapterCallback Update = AdapterCallback.Update, FixedUpdate = AdapterCallback.FixedUpdate,
        OnDestroy = AdapterCallback.OnDestroy, Start = AdapterCallback.Start, LateUpdate = AdapterCallback.LateUpdate;

    [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void INTERNAL_SetAction(long id, AdapterCallback slot, Action action);
    [MethodImpl(MethodImplOptions.InternalCall)] internal static extern object INTERNAL_GetClientInstance(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] internal static extern string INTERNAL_GetClassName(long id, bool server);

    internal static Action Get(long id, AdapterCallback slot) { return NativeHelperComponents.Get(id, (int)slot) as Action; }
    internal static void Set(long id, AdapterCallback slot, Action action)
    {
        INTERNAL_SetAction(id, slot, action);
        NativeHelperComponents.Put(id, (int)slot, action);
    }
}

// The per-frame members of the component adapters on a plain engine component (native twin:
// adapters/ComponentAdapter.h): the five callback fields, whose getters return what was set from C#.
// NetworkBehaviourAdapter, a NetworkBehaviour, declares the same five itself. Only the adapters of this file
// derive from it.
public abstract class ComponentAdapter : Component
{
    internal ComponentAdapter(long id) : base(id) { }

    public Action updateAction { get { return HotFixAdapterCalls.Get(m_NativeId, HotFixAdapterCalls.Update); } set { HotFixAdapterCalls.Set(m_NativeId, HotFixAdapterCalls.Update, value); } }
    public Action fixedUpdateAction { get { return HotFixAdapterCalls.Get(m_NativeId, HotFixAdapterCalls.FixedUpdate); } set { HotFixAdapterCalls.Set(m_NativeId, HotFixAdapterCalls.FixedUpdate, value); } }
    public Action lateUpdateAction { get { return HotFixAdapterCalls.Get(m_NativeId, HotFixAdapterCalls.LateUpdate); } set { HotFixAdapterCalls.Set(m_NativeId, HotFixAdapterCalls.LateUpdate, value); } }
    public Action onDestroyAction { get { return HotFixAdapterCalls.Get(m_NativeId, HotFixAdapterCalls.OnDestroy); } set { HotFixAdapterCalls.Set(m_NativeId, HotFixAdapterCalls.OnDestroy, value); } }
    public Action startAction { get { return HotFixAdapterCalls.Get(m_NativeId, HotFixAdapterCalls.Start); } set { HotFixAdapterCalls.Set(m_NativeId, HotFixAdapterCalls.Start, value); } }
}

public class NormalBehaviorAdapter : ComponentAdapter
{
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_Add(long go, string ilClsName, string serverClsName);

    internal NormalBehaviorAdapter(long id) : base(id) { }

    // Adds an adapter to go; it makes its instances at once (the class names are set before that).
    public static NormalBehaviorAdapter AddTo(GameObject go, string ilClsName, string serverClsName)
    {
        if (ReferenceEquals(go, null)) throw new ArgumentNullException("go");
        long id = INTERNAL_Add(go.m_NativeId, ilClsName, serverClsName);
        return id == 0 ? null : new NormalBehaviorAdapter(id);
    }

    public string ILClsName { get { return HotFixAdapterCalls.INTERNAL_GetClassName(m_NativeId, false); } }
    public string ServerClsName { get { return HotFixAdapterCalls.INTERNAL_GetClassName(m_NativeId, true); } }
    // The client instance (null when it is native or absent).
    public object clientInstance { get { return HotFixAdapterCalls.INTERNAL_GetClientInstance(m_NativeId); } }

    [MethodImpl(MethodImplOptions.InternalCall)] private static extern string[] INTERNAL_GetData(long id);
    // A copy of the values set with the component.
    public List<string> data { get { return new List<string>(INTERNAL_GetData(m_NativeId)); } }
}

public class PPMonoBehaviourAdapter : ComponentAdapter
{
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_InitClientInstance(long id, string clsName);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern string[] INTERNAL_GetData(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetData(long id, object[] data);

    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_Add(long go, string ilClsName);

    internal PPMonoBehaviourAdapter(long id) : base(id) { }

    // Adds an adapter to go; with a null or empty name it makes no instance until InitClientInstance.
    public static PPMonoBehaviourAdapter AddTo(GameObject go, string ilClsName)
    {
        if (ReferenceEquals(go, null)) throw new ArgumentNullException("go");
        long id = INTERNAL_Add(go.m_NativeId, ilClsName);
        return id == 0 ? null : new PPMonoBehaviourAdapter(id);
    }

    public string ILClsName { get { return HotFixAdapterCalls.INTERNAL_GetClassName(m_NativeId, false); } }
    public object clientInstance { get { return HotFixAdapterCalls.INTERNAL_GetClientInstance(m_NativeId); } }
    // Sets ILClsName and makes the client instance when the name is not empty and there is none yet.
    public void InitClientInstance(string clsName) { INTERNAL_InitClientInstance(m_NativeId, clsName); }

    // A copy of the values set with the component; setting it replaces them.
    public List<string> data
    {
        get { return new List<string>(INTERNAL_GetData(m_NativeId)); }
        set { INTERNAL_SetData(m_NativeId, value == null ? new string[0] : value.ToArray()); }
    }
}

// A networked component whose client half is a hot-fix class: networking events arrive as calls of
// RegisterSyncObj, OnStartClient, OnStopClient, OnStartAuthority, OnStopAuthority and OnDeserialize(reader) of
// the client instance.
public class NetworkBehaviourAdapter : NetworkBehaviour
{
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern int INTERNAL_GetSyncObjCnt(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern object INTERNAL_GetSyncObject(long id, int index);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_InitSyncObject(long id, long syncObject, object face);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_SendCommand(long id, string functionFullName, byte[] payload, int channelId, bool requiresAuthority);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_SendRpc(long id, string functionFullName, byte[] payload, int channelId, bool includeOwner);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_SendTargetRpc(long id, int connectionId, string functionFullName, byte[] payload, int channelId);

    internal NetworkBehaviourAdapter(long id) { m_NativeId = id; }

    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_Add(long go, string ilClsName, string serverClsName);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern int INTERNAL_GetRoles(long id);

    // The object's roles in this process, from its NetworkIdentity: spawned by this process's server, spawned
    // on its client, owned by this client, this client's player.
    public bool isServer { get { return (INTERNAL_GetRoles(m_NativeId) & 1) != 0; } }
    public bool isClient { get { return (INTERNAL_GetRoles(m_NativeId) & 2) != 0; } }
    public bool isOwned { get { return (INTERNAL_GetRoles(m_NativeId) & 4) != 0; } }
    public bool isLocalPlayer { get { return (INTERNAL_GetRoles(m_NativeId) & 8) != 0; } }

    // Adds an adapter to go (which carries a NetworkIdentity to be spawned); it makes its instances at once.
    public static NetworkBehaviourAdapter AddTo(GameObject go, string ilClsName, string serverClsName)
    {
        if (ReferenceEquals(go, null)) throw new ArgumentNullException("go");
        long id = INTERNAL_Add(go.m_NativeId, ilClsName, serverClsName);
        return id == 0 ? null : new NetworkBehaviourAdapter(id);
    }

    public string ILClsName { get { return HotFixAdapterCalls.INTERNAL_GetClassName(m_NativeId, false); } }
    public string ServerClsName { get { return HotFixAdapterCalls.INTERNAL_GetClassName(m_NativeId, true); } }
    public object clientInstance { get { return HotFixAdapterCalls.INTERNAL_GetClientInstance(m_NativeId); } }

    public Action updateAction { get { return HotFixAdapterCalls.Get(m_NativeId, HotFixAdapterCalls.Update); } set { HotFixAdapterCalls.Set(m_NativeId, HotFixAdapterCalls.Update, value); } }
    public Action fixedUpdateAction { get { return HotFixAdapterCalls.Get(m_NativeId, HotFixAdapterCalls.FixedUpdate); } set { HotFixAdapterCalls.Set(m_NativeId, HotFixAdapterCalls.FixedUpdate, value); } }
    public Action lateUpdateAction { get { return HotFixAdapterCalls.Get(m_NativeId, HotFixAdapterCalls.LateUpdate); } set { HotFixAdapterCalls.Set(m_NativeId, HotFixAdapterCalls.LateUpdate, value); } }
    public Action onDestroyAction { get { return HotFixAdapterCalls.Get(m_NativeId, HotFixAdapterCalls.OnDestroy); } set { HotFixAdapterCalls.Set(m_NativeId, HotFixAdapterCalls.OnDestroy, value); } }
    public Action startAction { get { return HotFixAdapterCalls.Get(m_NativeId, HotFixAdapterCalls.Start); } set { HotFixAdapterCalls.Set(m_NativeId, HotFixAdapterCalls.Start, value); } }

    public int GetSyncObjCnt() { return INTERNAL_GetSyncObjCnt(m_NativeId); }
    // The synchronised object at index (null for one registered by native code); ArgumentOutOfRangeException
    // outside 0 to count - 1.
    public SyncObject GetSyncObject(int index) { return (SyncObject)INTERNAL_GetSyncObject(m_NativeId, index); }
    // Registers data with the component: it is written and read with the component's state. On a client,
    // register in RegisterSyncObj, before the initial state is read.
    public void InitSyncObject(SyncObject data)
    {
        if (data == null) throw new ArgumentNullException("data");
        INTERNAL_InitSyncObject(m_NativeId, data.m_Handle, data);
    }

    public bool SendCommand(string functionFullName, NetworkWriter writer, int channelId, bool requiresAuthority)
    {
        return INTERNAL_SendCommand(m_NativeId, functionFullName, NetworkWriter.BytesOf(writer), channelId, requiresAuthority);
    }
    public bool SendRpc(string functionFullName, NetworkWriter writer, int channelId, bool includeOwner)
    {
        return INTERNAL_SendRpc(m_NativeId, functionFullName, NetworkWriter.BytesOf(writer), channelId, includeOwner);
    }
    public bool SendTargetRpc(NetworkConnectionToClient conn, string functionFullName, NetworkWriter writer, int channelId)
    {
        return INTERNAL_SendTargetRpc(m_NativeId, conn == null ? -1 : conn.connectionId, functionFullName, NetworkWriter.BytesOf(writer), channelId);
    }
}

// (scene object, reader, initial state): reads every synchronised variable of the object.
public delegate void DelegateMethodSyncVars(GameObject gameObject, NetworkReader reader, bool initialState);

public class NetworkBehaviourILRuntime : NetworkBehaviour
{
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetSyncVarsFun(long id, DelegateMethodSyncVars fun);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_SendCommand(long id, string functionFullName, byte[] payload, int channelId, bool requiresAuthority);

    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_Of(long gameObject);

    private static readonly Dictionary<long, DelegateMethodSyncVars> s_Funs = new Dictionary<long, DelegateMethodSyncVars>();

    internal NetworkBehaviourILRuntime(long id) { m_NativeId = id; }

    // The object's NetworkBehaviourILRuntime, or null.
    public static NetworkBehaviourILRuntime Of(GameObject go)
    {
        long id = ReferenceEquals(go, null) ? 0 : INTERNAL_Of(go.m_NativeId);
        return id == 0 ? null : new NetworkBehaviourILRuntime(id);
    }

    public DelegateMethodSyncVars delegateMethodSyncVarsFun
    {
        get { DelegateMethodSyncVars f; return s_Funs.TryGetValue(m_NativeId, out f) ? f : null; }
        set { INTERNAL_SetSyncVarsFun(m_NativeId, value); s_Funs[m_NativeId] = value; }
    }

    public bool SendCommand(string functionFullName, NetworkWriter writer, int channelId, bool requiresAuthority)
    {
        return INTERNAL_SendCommand(m_NativeId, functionFullName, NetworkWriter.BytesOf(writer), channelId, requiresAuthority);
    }
}

// The networking package's manager; its client instance gets OnClientConnect, OnClientError(reason),
// OnClientDisconnect (after a connection the server ended or lost) and OnStopClient. Start and Stop run the
// server, the client or both; the address, port and autoCreatePlayer are read at each start.
public partial class NetworkManagerAdapter : ComponentAdapter
{
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_Add(long go, string ilClsName, string serverClsName);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetAddress(long id, string address);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern string INTERNAL_GetAddress(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetPort(long id, int port);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern int INTERNAL_GetPort(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetAutoCreatePlayer(long id, bool value);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_GetAutoCreatePlayer(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_Start(long id, int mode);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Stop(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern int INTERNAL_GetMode(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern int INTERNAL_GetServerPort(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetAuthenticator(long id, long authenticator);

    internal NetworkManagerAdapter(long id) : base(id) { }

    // Adds a manager to go; its instances are made at each start.
    public static NetworkManagerAdapter AddTo(GameObject go, string ilClsName, string serverClsName)
    {
        if (ReferenceEquals(go, null)) throw new ArgumentNullException("go");
        long id = INTERNAL_Add(go.m_NativeId, ilClsName, serverClsName);
        return id == 0 ? null : new NetworkManagerAdapter(id);
    }

    public string networkAddress { get { return INTERNAL_GetAddress(m_NativeId); } set { INTERNAL_SetAddress(m_NativeId, value); } }
    // 0 on a server: a free port, see serverPort. ArgumentOutOfRangeException outside 0 to 65535.
    public int networkPort { get { return INTERNAL_GetPort(m_NativeId); } set { INTERNAL_SetPort(m_NativeId, value); } }
    // Ask for a player after connecting (the server's manager makes it).
    public bool autoCreatePlayer { get { return INTERNAL_GetAutoCreatePlayer(m_NativeId); } set { INTERNAL_SetAutoCreatePlayer(m_NativeId, value); } }
    // Offline 0, ServerOnly 1, ClientOnly 2, Host 3.
    public int mode { get { return INTERNAL_GetMode(m_NativeId); } }
    // The port the server listens on, 0 when none.
    public int serverPort { get { return INTERNAL_GetServerPort(m_NativeId); } }
    public NetworkAuthenticatorAdapter authenticator { set { INTERNAL_SetAuthenticator(m_NativeId, ReferenceEquals(value, null) ? 0 : value.m_NativeId); } }

    public bool StartServer() { return INTERNAL_Start(m_NativeId, 1); }
    public bool StartClient() { return INTERNAL_Start(m_NativeId, 2); }
    public bool StartClient(string address, int port) { networkAddress = address; networkPort = port; return StartClient(); }
    public bool StartHost() { return INTERNAL_Start(m_NativeId, 3); }
    // Stops the client and the server this manager runs.
    public void StopHost() { INTERNAL_Stop(m_NativeId); }

    public object clientInstance { get { return HotFixAdapterCalls.INTERNAL_GetClientInstance(m_NativeId); } }
}

// An authenticator: its client instance gets OnStartClient, OnStopClient and OnClientAuthenticate and reports
// the outcome with SetClientAccept or SetClientReject.
public class NetworkAuthenticatorAdapter : ComponentAdapter
{
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Report(long id, AuthReport which, int connectionId);

    internal NetworkAuthenticatorAdapter(long id) : base(id) { }

    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_Add(long go, string ilClsName, string serverClsName);

    // Adds an authenticator to go; it makes its instances at once. Give it to the manager (authenticator)
    // before the start.
    public static NetworkAuthenticatorAdapter AddTo(GameObject go, string ilClsName, string serverClsName)
    {
        if (ReferenceEquals(go, null)) throw new ArgumentNullException("go");
        long id = INTERNAL_Add(go.m_NativeId, ilClsName, serverClsName);
        return id == 0 ? null : new NetworkAuthenticatorAdapter(id);
    }

    public object clientInstance { get { return HotFixAdapterCalls.INTERNAL_GetClientInstance(m_NativeId); } }

    public void SetServerAccept(NetworkConnectionToClient conn) { INTERNAL_Report(m_NativeId, AuthReport.ServerAccept, ConnectionId(conn)); }
    public void SetServerReject(NetworkConnectionToClient conn) { INTERNAL_Report(m_NativeId, AuthReport.ServerReject, ConnectionId(conn)); }
    public void SetClientAccept() { INTERNAL_Report(m_NativeId, AuthReport.ClientAccept, 0); }
    public void SetClientReject() { INTERNAL_Report(m_NativeId, AuthReport.ClientReject, 0); }

    private static int ConnectionId(NetworkConnectionToClient conn)
    {
        if (conn == null) throw new ArgumentNullException("conn");
        return conn.connectionId;
    }
}

namespace KorEngine.Networking
{
    // Writes what a remote call or a message carries, in the networking package's wire forms: little-endian
    // numbers, bool as one byte, texts with an unsigned 16-bit prefix of the UTF-8 byte count plus one (0 for
    // null).
    public class NetworkWriter
    {
        private byte[] m_Buffer = new byte[64];
        private int m_Length;

        public int Position { get { return m_Length; } }
        public void Reset() { m_Length = 0; }
        public byte[] ToArray()
        {
            byte[] copy = new byte[m_Length];
            Buffer.BlockCopy(m_Buffer, 0, copy, 0, m_Length);
            return copy;
        }
        internal static byte[] BytesOf(NetworkWriter w) { return w == null ? new byte[0] : w.ToArray(); }

        private void Ensure(int more)
        {
            if (m_Length + more <= m_Buffer.Length) return;
            int size = m_Buffer.Length * 2;
            while (size < m_Length + more) size *= 2;
            Array.Resize(ref m_Buffer, size);
        }
        private void Put(ulong v, int bytes)
        {
            Ensure(bytes);
            for (int i = 0; i < bytes; ++i) m_Buffer[m_Length++] = (byte)(v >> (8 * i));
        }

        public void WriteByte(byte v) { Put(v, 1); }
        public void WriteBool(bool v) { Put(v ? 1UL : 0UL, 1); }
        public void WriteShort(short v) { Put((ushort)v, 2); }
        public void WriteUShort(ushort v) { Put(v, 2); }
        public void WriteInt(int v) { Put((uint)v, 4); }
        public void WriteUInt(uint v) { Put(v, 4); }
        public void WriteLong(long v) { Put((ulong)v, 8); }
        public void WriteULong(ulong v) { Put(v, 8); }
        public void WriteFloat(float v) { Put(BitConverter.ToUInt32(BitConverter.GetBytes(v), 0), 4); }
        public void WriteDouble(double v) { Put((ulong)BitConverter.DoubleToInt64Bits(v), 8); }
        public void WriteVector3(Vector3 v) { WriteFloat(v.x); WriteFloat(v.y); WriteFloat(v.z); }
        public void WriteString(string v)
        {
            if (v == null) { WriteUShort(0); return; }
            byte[] bytes = Encoding.UTF8.GetBytes(v);
            if (bytes.Length > 32767) throw new ArgumentException("text longer than 32767 bytes");
            WriteUShort((ushort)(bytes.Length + 1));
            WriteBytes(bytes);
        }
        public void WriteBytes(byte[] bytes)
        {
            Ensure(bytes.Length);
            Buffer.BlockCopy(bytes, 0, m_Buffer, m_Length, bytes.Length);
            m_Length += bytes.Length;
        }
    }

    // The reads of the same forms; a read past the end throws EndOfStreamException and leaves Position.
    public partial class NetworkReader
    {
        public int Remaining { get { return buffer.Length - Position; } }

        private ulong Take(int bytes)
        {
            if (Position + bytes > buffer.Length)
                throw new System.IO.EndOfStreamException("read of " + bytes + " bytes past the end at " + Position);
            ulong v = 0;
            for (int i = 0; i < bytes; ++i) v |= (ulong)buffer[Position + i] << (8 * i);
            Position += bytes;
            return v;
        }

        public bool ReadBool() { return Take(1) != 0; }
        public short ReadShort() { return (short)Take(2); }
        public ushort ReadUShort() { return (ushort)Take(2); }
        public int ReadInt() { return (int)Take(4); }
        public uint ReadUInt() { return (uint)Take(4); }
        public long ReadLong() { return (long)Take(8); }
        public ulong ReadULong() { return Take(8); }
        public float ReadFloat() { return BitConverter.ToSingle(BitConverter.GetBytes((uint)Take(4)), 0); }
        public double ReadDouble() { return BitConverter.Int64BitsToDouble((long)Take(8)); }
        public Vector3 ReadVector3() { float x = ReadFloat(), y = ReadFloat(), z = ReadFloat(); return new Vector3(x, y, z); }
        public string ReadString()
        {
            int start = Position;
            ushort prefix = ReadUShort();
            if (prefix == 0) return null;
            if (prefix > 32768 || Position + prefix - 1 > buffer.Length)
            {
                Position = start;
                throw new System.IO.EndOfStreamException("text of " + (prefix - 1) + " bytes past the end");
            }
            string s = Encoding.UTF8.GetString(buffer, Position, prefix - 1);
            Position += prefix - 1;
            return s;
        }
    }

    // A synchronised object of the networking package (native), registered with a component through
    // NetworkBehaviourAdapter.InitSyncObject. Changes made on the server reach every observing client.
    // Native twins of these three: adapters/AdapterEnums.h.
    internal enum SyncListKind { Int = 0, Float = 1, String = 2 }
    internal enum SyncListOp { Add = 0, Insert = 1, Set = 2 }
    internal enum RemoteCallKind { Command = 0, ClientRpc = 1, TargetRpc = 2 }

    public abstract class SyncObject
    {
        internal long m_Handle;

        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern long INTERNAL_Create(SyncListKind kind);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int INTERNAL_Count(long handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void INTERNAL_Clear(long handle);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void INTERNAL_RemoveAt(long handle, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern int INTERNAL_GetInt(long handle, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern float INTERNAL_GetFloat(long handle, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern string INTERNAL_GetString(long handle, int index);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void INTERNAL_PutInt(long handle, SyncListOp op, int index, int value);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void INTERNAL_PutFloat(long handle, SyncListOp op, int index, float value);
        [MethodImpl(MethodImplOptions.InternalCall)] internal static extern void INTERNAL_PutString(long handle, SyncListOp op, int index, string value);

        internal SyncObject(SyncListKind kind) { m_Handle = INTERNAL_Create(kind); }

        public int Count { get { return INTERNAL_Count(m_Handle); } }
        public void Clear() { INTERNAL_Clear(m_Handle); }
        public void RemoveAt(int index) { INTERNAL_RemoveAt(m_Handle, index); }
    }

    // Lists of ints, floats and texts.
    public sealed class SyncListInt : SyncObject
    {
        public SyncListInt() : base(SyncListKind.Int) { }
        public int this[int index] { get { return INTERNAL_GetInt(m_Handle, index); } set { INTERNAL_PutInt(m_Handle, SyncListOp.Set, index, value); } }
        public void Add(int value) { INTERNAL_PutInt(m_Handle, SyncListOp.Add, 0, value); }
        public void Insert(int index, int value) { INTERNAL_PutInt(m_Handle, SyncListOp.Insert, index, value); }
    }

    public sealed class SyncListFloat : SyncObject
    {
        public SyncListFloat() : base(SyncListKind.Float) { }
        public float this[int index] { get { return INTERNAL_GetFloat(m_Handle, index); } set { INTERNAL_PutFloat(m_Handle, SyncListOp.Set, index, value); } }
        public void Add(float value) { INTERNAL_PutFloat(m_Handle, SyncListOp.Add, 0, value); }
        public void Insert(int index, float value) { INTERNAL_PutFloat(m_Handle, SyncListOp.Insert, index, value); }
    }

    public sealed class SyncListString : SyncObject
    {
        public SyncListString() : base(SyncListKind.String) { }
        public string this[int index] { get { return INTERNAL_GetString(m_Handle, index); } set { INTERNAL_PutString(m_Handle, SyncListOp.Set, index, value); } }
        public void Add(string value) { INTERNAL_PutString(m_Handle, SyncListOp.Add, 0, value); }
        public void Insert(int index, string value) { INTERNAL_PutString(m_Handle, SyncListOp.Insert, index, value); }
    }

    // Handlers of remote calls by the function's full name ("Game.Player::CmdFire"): commands run on the
    // server, client and target calls on clients (sender null). A game's handlers go with its domain.
    public static class RemoteCalls
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Register(RemoteCallKind kind, string fullName, RemoteCallDelegate handler, bool requiresAuthority);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_Unregister(string fullName);

        public static void RegisterCommand(string fullName, RemoteCallDelegate handler, bool requiresAuthority) { INTERNAL_Register(RemoteCallKind.Command, fullName, handler, requiresAuthority); }
        public static void RegisterRpc(string fullName, RemoteCallDelegate handler) { INTERNAL_Register(RemoteCallKind.ClientRpc, fullName, handler, false); }
        public static void RegisterTargetRpc(string fullName, RemoteCallDelegate handler) { INTERNAL_Register(RemoteCallKind.TargetRpc, fullName, handler, false); }
        public static bool Unregister(string fullName) { return INTERNAL_Unregister(fullName); }
    }

    // The process's server: which clients observe which objects (interest management). kind is "none" (every
    // client observes everything, the default), "distance" (within view units of its player) or "grid" (cells
    // of cell units, 0 for the view, seen from view units around); false for another kind or a bad view.
    public static partial class NetworkServer
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_SetInterest(string kind, float view, float cell);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string INTERNAL_GetInterest();

        public static bool SetInterest(string kind, float view, float cell) { return INTERNAL_SetInterest(kind, view, cell); }
        public static string Interest { get { return INTERNAL_GetInterest(); } }
    }

    // The process's client connection, for messages of the game's own (an authenticator's exchange): a
    // message is named by its full type name, its body written and read with NetworkWriter / NetworkReader.
    public static partial class NetworkClient
    {
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_Send(string messageName, byte[] body, int channelId);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_RegisterHandler(string messageName, Action<NetworkReader> handler, bool requireAuthentication);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_UnregisterHandler(string messageName);

        public static bool Send(string messageName, NetworkWriter body, int channelId) { return INTERNAL_Send(messageName, NetworkWriter.BytesOf(body), channelId); }
        public static bool Send(string messageName, NetworkWriter body) { return Send(messageName, body, 0); }
        public static void RegisterHandler(string messageName, Action<NetworkReader> handler, bool requireAuthentication) { INTERNAL_RegisterHandler(messageName, handler, requireAuthentication); }
        public static bool UnregisterHandler(string messageName) { return INTERNAL_UnregisterHandler(messageName); }
    }
}
