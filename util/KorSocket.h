// KorSocket: a TCP message client for mini games, with one process-wide event queue run on the main thread.
//
// Frames on the wire, both directions: a two-byte big-endian length L counting itself, then L - 2 payload
// bytes (payloads up to 65533 bytes; see KorSocketFramer). Connect, reads and writes complete on the
// process's one socket I/O thread (started on first use); everything meant for the user is queued as an event
// and runs on the thread that calls KorSocket::Update (the main thread, every frame): OnConnected(""),
// OnMessage(byte buffer), OnSocketClose(""), OnSocketError(text). A closed connection queues OnSocketClose,
// then OnSocketError with the reason ("bytesRead < 1" for an orderly end, the system's text for a failure,
// also for a refused, unreachable or timed-out connection attempt).
//
// Callbacks take one KorSocketValue: a text, or a shared luab::ByteBuffer holding one payload positioned at
// its start. The four callback slots are main-thread state: set them on the main thread. Events raised by the
// I/O thread name the slot and read it when Update delivers them, so a slot changed before delivery gets the
// event and a slot emptied (Dispose) drops it; events raised by a call on the user's thread (Close, Dispose)
// take the slot's callback at that moment.
//
// Thread-safety: Connect, SendData, Close and Dispose may be called from any thread (Close from another
// thread while the main thread sends is safe); the client's connection state is guarded by its own lock.
// AddEvent is safe from any thread. Destroy a client on the main thread; destroying it closes its connection
// without events and drops the events it still has queued.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/engine/WebRequest.h"
#include "platform/lua/ByteBuffer.h"

// The value handed to a socket callback: a text (connected, closed, error) or a message payload.
class KorSocketValue {
  public:
    KorSocketValue() = default;
    KorSocketValue(std::string text) : text_(std::move(text)) {}
    KorSocketValue(const char* text) : text_(text ? text : "") {}
    KorSocketValue(std::shared_ptr<luab::ByteBuffer> buffer) : buffer_(std::move(buffer)) {}

    bool isBuffer() const { return buffer_ != nullptr; }
    // The text; empty for a buffer value.
    const std::string& text() const { return text_; }
    // The buffer; null for a text value.
    const std::shared_ptr<luab::ByteBuffer>& buffer() const { return buffer_; }

  private:
    std::string text_;
    std::shared_ptr<luab::ByteBuffer> buffer_;
};

using KorSocketAction = std::function<void(const KorSocketValue&)>;

// The kind of a disconnection; both kinds are handled alike.
enum class DisType { Exception = 0, Disconnect = 1 };

class KorSocket {
  public:
    static constexpr int MAX_READ = 8192;

    KorSocket();
    ~KorSocket();
    KorSocket(const KorSocket&) = delete;
    KorSocket& operator=(const KorSocket&) = delete;

    KorSocketAction OnConnected;
    KorSocketAction OnSocketClose;
    KorSocketAction OnMessage;
    KorSocketAction OnSocketError;

    // Resolves host (on the calling thread) and starts connecting to the first address family it gives. A
    // host that resolves to nothing logs "host invalid" (names under the reserved "invalid" domain are
    // refused here without asking the resolver); other failures close the client and log their text. An
    // earlier connection of this client is dropped without events.
    void Connect(const std::string& host, int32_t port);
    // Frames the buffer's bytes and sends them, or logs "client.connected----->>false" when not connected.
    // Frames of one client go out in call order.
    void SendData(const luab::ByteBuffer& message);
    // Closes the connection: logs "Close__________111" when it was connected, queues OnSocketClose("") when
    // there was a connection or attempt, and always sets loggedIn to false.
    void Close();
    // Close, then this client can no longer receive, and its four callbacks are emptied.
    void Dispose();

    // Queues (callback, value) for the next Update; safe from any thread. An empty callback is dropped then.
    static void AddEvent(KorSocketAction callback, KorSocketValue value);
    // Runs every queued event in order on the calling thread. An event queued by a callback (on this thread)
    // runs in the same pass; events queued by other threads meanwhile run in the next pass. A callback that
    // throws ends the pass: the exception passes to the caller and the events behind it stay queued. The
    // queue is taken under m_lockObject, but callbacks run outside it, so other threads never wait for them.
    static void Update();
    // Drops every queued event.
    static void DisposeAll();

    // An unsent GET with "Content-Type" and "Accept" set to "application/json" and the time-out in seconds.
    static std::shared_ptr<eng::WebRequest> HttpGet(const std::string& url, int32_t timeout);
    // An unsent POST with the same headers and time-out; an empty body keeps the empty form body, otherwise
    // the body's UTF-8 bytes are the upload, with content type "application/json".
    static std::shared_ptr<eng::WebRequest> HttpPost(const std::string& url, const std::string& body,
                                                     int32_t timeout);

    // False at start and after every Close; the SDK never sets it to true (games may).
    static std::atomic<bool> loggedIn;

    // True between the connection's completion and its close.
    bool IsConnected() const;

    // Test hooks.
    // Largest capacity the receive stream of any connection of this client reached.
    size_t Test_MaxMemStreamCapacity() const;
    // Bytes the receive stream of the current connection keeps for the next read.
    size_t Test_MemStreamSize() const;
    // Events waiting in the queue.
    static size_t Test_EventCount();

    struct Core;
    struct Connection;

  private:
    enum class Slot { Connected, SocketClose, Message, SocketError };
    struct Event {
        KorSocketAction callback;      // taken when the event was queued
        std::shared_ptr<Core> source;  // or: the client whose slot is read at delivery
        Slot slot = Slot::Connected;
        KorSocketValue value;
    };

    static void AddSlotEvent(const std::shared_ptr<Core>& core, Slot slot, KorSocketValue value);
    KorSocketAction& SlotRef(Slot slot);
    // Closes the client's connection if it is the expected one (any when expected is null) and queues the
    // close event: with closeCallback when given (a call on the user's thread), else naming the slot (the I/O
    // thread). Returns false when there was nothing to close.
    static bool CloseConnection(const std::shared_ptr<Core>& core,
                                const std::shared_ptr<Connection>& expected,
                                const KorSocketAction* closeCallback);
    static void ConnectNext(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn);
    static void OnConnect(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn,
                          const std::error_code& error);
    static void StartRead(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn);
    static void OnRead(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn,
                       const std::error_code& error, size_t bytesRead);
    static void OnReceive(const std::shared_ptr<Core>& core, Connection& conn, size_t bytesRead);
    static void StartWrite(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn);
    static void OnWrite(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn,
                        const std::error_code& error);
    static void OnDisconnected(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn,
                               DisType kind, const std::string& text);

    std::shared_ptr<Core> core_;

    // One run of Update: the events taken from the queue, and the next one to run.
    struct Pass {
        std::vector<Event> events;
        size_t next = 0;
        std::vector<std::pair<std::shared_ptr<Core>, std::shared_ptr<Connection>>> flush;  // sends to finish
    };
    // Writes the queued frames now from the calling thread if no write is under way; what the socket does not
    // take at once goes to the I/O thread.
    static void SendNow(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn);
    static void FlushPass(Pass& pass);
    static void RunPass(Pass& pass);
    static void RunEvent(Event& event);
    class BatchQueue;
    static thread_local Pass* t_pass;

    static std::recursive_mutex m_lockObject;
    static std::vector<Event> mEvents;  // first in, first out
    // True while the queue holds events (written under the lock, on the empty-to-filled change only); lets
    // Update skip the lock when there is nothing to run.
    static std::atomic<bool> mHasEvents;
    // Under the lock, after a push.
    static void MarkQueued() {
        if (!mHasEvents.load(std::memory_order_relaxed)) mHasEvents.store(true, std::memory_order_release);
    }
};
