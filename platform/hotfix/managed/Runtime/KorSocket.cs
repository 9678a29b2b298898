using System;
using System.Collections.Generic;
using System.Runtime.CompilerServices;
using KorEngine;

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
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_AddEvent(Action<object> callback, object value);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_HttpGet(string url, int timeout);
    [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_HttpPost(string url, string body, int timeout);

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

    // Queues (callback, value) on the SDK's event queue; value is a string or a ByteBuffer (null: ""). Safe from
    // any thread; the callback runs in the next Update on the main thread.
    public static void AddEvent(Action<object> callback, object value) { INTERNAL_AddEvent(callback, value); }
    // Runs every queued event now (the SDK also runs the queue every frame). Main thread only.
    [MethodImpl(MethodImplOptions.InternalCall)] public static extern void Update();
    // Drops every queued event. Main thread only.
    [MethodImpl(MethodImplOptions.InternalCall)] public static extern void DisposeAll();

    // An unsent GET of url with "Content-Type" and "Accept" set to "application/json" and a time-out in
    // seconds. Send it, then read the answer once isDone.
    public static WebRequest HttpGet(string url, int timeout) { return new WebRequest(INTERNAL_HttpGet(url, timeout)); }
    // An unsent POST with the same headers and time-out; a non-empty body goes as its UTF-8 bytes with content
    // type "application/json", an empty one leaves the empty form body.
    public static WebRequest HttpPost(string url, string body, int timeout)
    {
        return new WebRequest(INTERNAL_HttpPost(url, body, timeout));
    }
}

namespace KorEngine
{
    // An HTTP request of the engine (native): made unsent by KorSocket.HttpGet / HttpPost, sent once with Send,
    // finished by the frame loop (isDone turns true in a later frame). Main thread only. The native request is
    // released by Dispose, by the finalizer, or when the game is destroyed (a request still in flight is then
    // aborted).
    public sealed class WebRequest : IDisposable
    {
        private long m_Id;

        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Release(long id);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Send(long id);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_Abort(long id);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern void INTERNAL_SetRequestHeader(long id, string name, string value);
        // which: 0 request header, 1 response header; null when absent.
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string INTERNAL_GetHeader(long id, int which, string name);
        // Name, value, name, value ... of the answer's headers.
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string[] INTERNAL_ResponseHeaders(long id);
        // which: 0 method, 1 url, 2 result, 3 error, 4 text.
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern string INTERNAL_GetText(long id, int which);
        // which: 0 sent, 1 done, 2 success.
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern bool INTERNAL_GetFlag(long id, int which);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern long INTERNAL_ResponseCode(long id);
        [MethodImpl(MethodImplOptions.InternalCall)] private static extern byte[] INTERNAL_Data(long id);

        internal WebRequest(long id) { m_Id = id; }
        ~WebRequest() { INTERNAL_Release(m_Id); }

        public void Dispose()
        {
            INTERNAL_Release(m_Id);
            m_Id = 0;
            GC.SuppressFinalize(this);
        }

        // Starts the transfer; a second Send throws InvalidOperationException.
        public void Send() { INTERNAL_Send(m_Id); }
        // Ends a transfer in flight: done at once with "connection error" and the error "Request aborted".
        public void Abort() { INTERNAL_Abort(m_Id); }

        public void SetRequestHeader(string name, string value) { INTERNAL_SetRequestHeader(m_Id, name, value); }
        public string GetRequestHeader(string name) { return INTERNAL_GetHeader(m_Id, 0, name); }
        public string GetResponseHeader(string name) { return INTERNAL_GetHeader(m_Id, 1, name); }
        // The answer's headers by name (a repeated name keeps its last value).
        public Dictionary<string, string> GetResponseHeaders()
        {
            string[] flat = INTERNAL_ResponseHeaders(m_Id);
            var headers = new Dictionary<string, string>(StringComparer.OrdinalIgnoreCase);
            for (int i = 0; i + 1 < flat.Length; i += 2) headers[flat[i]] = flat[i + 1];
            return headers;
        }

        public string method { get { return INTERNAL_GetText(m_Id, 0); } }
        public string url { get { return INTERNAL_GetText(m_Id, 1); } }
        public bool isSent { get { return INTERNAL_GetFlag(m_Id, 0); } }
        public bool isDone { get { return INTERNAL_GetFlag(m_Id, 1); } }
        public bool isSuccess { get { return INTERNAL_GetFlag(m_Id, 2); } }
        // "in progress", "success", "connection error", "protocol error" or "data processing error".
        public string result { get { return INTERNAL_GetText(m_Id, 2); } }
        // The HTTP status of the answer; 0 when none arrived.
        public long responseCode { get { return INTERNAL_ResponseCode(m_Id); } }
        // Empty on success.
        public string error { get { return INTERNAL_GetText(m_Id, 3); } }
        // The answer's body as text and as bytes.
        public string text { get { return INTERNAL_GetText(m_Id, 4); } }
        public byte[] data { get { return INTERNAL_Data(m_Id); } }
    }
}
