using System;
using System.Runtime.CompilerServices;

// The SDK's in-memory byte buffer (native): typed little-endian reads and writes at one position; texts carry
// an unsigned 16-bit byte count. A read past the end throws and leaves the position unchanged.
public sealed class ByteBuffer : IDisposable
{
    internal long m_Id;

    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_New(byte[] bytes);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Release(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_WriteInteger(long id, int size, long value);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_ReadInteger(long id, int size);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_WriteReal(long id, int size, double value);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern double INTERNAL_ReadReal(long id, int size);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_WriteString(long id, string text);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern string INTERNAL_ReadString(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_WriteBytes(long id, byte[] bytes);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern byte[] INTERNAL_ReadBytes(long id, int count);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern byte[] INTERNAL_ToBytes(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Clear(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_Get(long id, int which);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetPosition(long id, long position);

    public ByteBuffer() { m_Id = INTERNAL_New(null); }
    public ByteBuffer(byte[] bytes) { m_Id = INTERNAL_New(bytes); }
    internal ByteBuffer(long id) { m_Id = id; }
    ~ByteBuffer() { INTERNAL_Release(m_Id); }

    public void Dispose()
    {
        INTERNAL_Release(m_Id);
        m_Id = 0;
        GC.SuppressFinalize(this);
    }

    public void WriteByte(byte v) { INTERNAL_WriteInteger(m_Id, 1, v); }
    public void WriteShort(short v) { INTERNAL_WriteInteger(m_Id, 2, v); }
    public void WriteInt(int v) { INTERNAL_WriteInteger(m_Id, 4, v); }
    public void WriteLong(long v) { INTERNAL_WriteInteger(m_Id, 8, v); }
    public void WriteFloat(float v) { INTERNAL_WriteReal(m_Id, 4, v); }
    public void WriteDouble(double v) { INTERNAL_WriteReal(m_Id, 8, v); }
    public void WriteString(string v) { INTERNAL_WriteString(m_Id, v); }
    public void WriteBytes(byte[] v) { INTERNAL_WriteBytes(m_Id, v); }

    public byte ReadByte() { return (byte)INTERNAL_ReadInteger(m_Id, 1); }
    public short ReadShort() { return (short)INTERNAL_ReadInteger(m_Id, 2); }
    public int ReadInt() { return (int)INTERNAL_ReadInteger(m_Id, 4); }
    public long ReadLong() { return INTERNAL_ReadInteger(m_Id, 8); }
    public float ReadFloat() { return (float)INTERNAL_ReadReal(m_Id, 4); }
    public double ReadDouble() { return INTERNAL_ReadReal(m_Id, 8); }
    public string ReadString() { return INTERNAL_ReadString(m_Id); }
    public byte[] ReadBytes(int count) { return INTERNAL_ReadBytes(m_Id, count); }

    public byte[] ToBytes() { return INTERNAL_ToBytes(m_Id); }
    public void Clear() { INTERNAL_Clear(m_Id); }

    public long position { get { return INTERNAL_Get(m_Id, 0); } set { INTERNAL_SetPosition(m_Id, value); } }
    public long length { get { return INTERNAL_Get(m_Id, 1); } }
    public long remaining { get { return INTERNAL_Get(m_Id, 2); } }
}

// TCP message client (native): frames are a two-byte big-endian length counting itself, then the payload.
// Callbacks run on the main thread from the SDK's event queue and receive a string (connected, closed, error)
// or a ByteBuffer (a message). A socket lives until Dispose, or until its game is destroyed.
public sealed class KorSocket : IDisposable
{
    public const int MAX_READ = 8192;

    private long m_Id;

    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_New();
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetCallback(long id, int slot, Action<object> callback);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Connect(long id, string host, int port);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SendData(long id, long buffer);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Close(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Dispose(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_IsConnected(long id);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_GetLoggedIn();
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetLoggedIn(bool value);

    public KorSocket() { m_Id = INTERNAL_New(); }

    public Action<object> OnConnected { set { INTERNAL_SetCallback(m_Id, 0, value); } }
    public Action<object> OnSocketClose { set { INTERNAL_SetCallback(m_Id, 1, value); } }
    public Action<object> OnMessage { set { INTERNAL_SetCallback(m_Id, 2, value); } }
    public Action<object> OnSocketError { set { INTERNAL_SetCallback(m_Id, 3, value); } }

    public void Connect(string host, int port) { INTERNAL_Connect(m_Id, host, port); }
    public void SendData(ByteBuffer message)
    {
        if (message == null) throw new ArgumentNullException("message");
        INTERNAL_SendData(m_Id, message.m_Id);
    }
    public void Close() { INTERNAL_Close(m_Id); }
    public void Dispose() { INTERNAL_Dispose(m_Id); }
    public bool IsConnected { get { return INTERNAL_IsConnected(m_Id); } }

    public static bool loggedIn { get { return INTERNAL_GetLoggedIn(); } set { INTERNAL_SetLoggedIn(value); } }
}
