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
// Flow control: what a client's connection has received but Update has not yet delivered is bounded. Above
// kQueuePauseBytes (payload plus a fixed per-message cost) the client stops reading from the peer, so TCP
// pushes back on the sender; once delivery brings it to kQueueResumeBytes or below, reading resumes. One
// Update runs events for at most its time budget (4 ms by default) and, if set, at most a number of events;
// the rest run on the next Update, in order. Nothing is dropped.
//
// Closing: Close (and Dispose) queue OnSocketClose at once and stop receiving, but frames sent before the
// Close still go out: the connection ends (FIN) once they are written, or after kCloseDrainMs if the peer
// does not take them.
//
// Thread-safety: Connect, SendData, Close and Dispose may be called from any thread (Close from another
// thread while the main thread sends is safe); the client's connection state is guarded by its own lock.
// AddEvent is safe from any thread. Destroy a client on the main thread; destroying it closes its connection
// without events and drops the events it still has queued.
#pragma once

#include <atomic>
#include <chrono>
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
    // Received-but-undelivered bytes of one client above which reading pauses, and at or below which it
    // resumes. Each message counts its payload plus kQueuedMessageCost.
    static constexpr size_t kQueuePauseBytes = 4u << 20;
    static constexpr size_t kQueueResumeBytes = 1u << 20;
    static constexpr size_t kQueuedMessageCost = 192;
    // How long frames sent before a Close may take to go out before the connection is cut.
    static constexpr int kCloseDrainMs = 5000;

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
    // Frames of one client go out in call order. A payload longer than a frame can hold (65533 bytes) is
    // refused with an error line and nothing is sent.
    void SendData(const luab::ByteBuffer& message);
    // Closes the connection: logs "Close__________111" when it was connected, queues OnSocketClose("") when
    // there was a connection or attempt, and always sets loggedIn to false.
    void Close();
    // Close, then this client can no longer receive, and its four callbacks are emptied.
    void Dispose();

    // Queues (callback, value) for the next Update; safe from any thread. An empty callback is dropped then.
    static void AddEvent(KorSocketAction callback, KorSocketValue value);
    // Runs queued events in order on the calling thread, within the pass's budget (SetUpdateBudget); what the
    // budget leaves runs first on the next call. An event queued by a callback (on this thread)
    // runs in the same pass; events queued by other threads meanwhile run in the next pass. A callback that
    // throws ends the pass: the exception passes to the caller and the events behind it stay queued. The
    // queue is taken under m_lockObject, but callbacks run outside it, so other threads never wait for them.
    static void Update();
    // Drops every queued event.
    static void DisposeAll();
    // Bounds one Update pass: it ends once maxTime has passed or maxEvents events ran (0: no count limit),
    // whichever comes first; it always runs at least one event. Defaults: 4 ms, no count limit.
    static void SetUpdateBudget(std::chrono::microseconds maxTime, size_t maxEvents = 0);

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
    // Received bytes of this client waiting for delivery (as counted for flow control).
    size_t Test_QueuedBytes() const;
    // True while reading from the peer is paused for flow control.
    bool Test_ReadPaused() const;

    struct Core;
    struct Connection;

  private:
    enum class Slot { Connected, SocketClose, Message, SocketError };
    struct Event {
        KorSocketAction callback;      // taken when the event was queued
        std::shared_ptr<Core> source;  // or: the client whose slot is read at delivery
        Slot slot = Slot::Connected;
        uint32_t cost = 0;  // flow-control bytes of a received message, released when it leaves the queue
        KorSocketValue value;
    };
    // A received message leaves the queue (run or dropped): releases its bytes and resumes reading if due.
    static void Dequeued(const Event& event);
    static void ResumeReading(const std::shared_ptr<Core>& core);
    static void StartDrainTimer(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn);
    // Under core->mutex: a closing connection whose frames are all written is closed now.
    static bool FinishDrainLocked(Connection& conn);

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
    enum class ReadState { Drained, More, Paused, Gone, Failed };
    // Reads what the socket holds (up to eight reads) and queues the messages; with onlyIfFree, does nothing
    // while another thread reads. Decides the pause. Failed sets failure.
    static ReadState ReadPass(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn,
                              bool onlyIfFree, std::string& failure);
    // I/O thread: reads until drained, then waits for readability.
    static void PumpReads(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn);
    static void OnReadable(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn,
                           const std::error_code& error);
    // Update: reads every open connection whose reader is free.
    static void ReadOnThisThread();
    static void PostClose(const std::shared_ptr<Connection>& conn);
    static void Unregister(const Connection* conn);
    static std::mutex mLiveMutex;
    static std::vector<std::pair<std::shared_ptr<Core>, std::shared_ptr<Connection>>> mLive;
    static std::atomic<size_t> mLiveCount;
    static std::atomic<uint64_t> mLiveVersion;  // changes with every change of mLive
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
        size_t ran = 0;                                  // events run so far
        std::chrono::steady_clock::time_point deadline;  // the pass ends once past it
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
    // Events a pass left for the next one (older than mEvents), from mCarryNext on; under the lock.
    static std::vector<Event> mCarry;
    static size_t mCarryNext;
    static std::atomic<int64_t> mBudgetMicros;
    static std::atomic<size_t> mBudgetEvents;
    // Hands what a pass did not run to the next one, in front of the queue.
    static void KeepRest(Pass& pass);
    // True while the queue holds events (written under the lock, on the empty-to-filled change only); lets
    // Update skip the lock when there is nothing to run.
    static std::atomic<bool> mHasEvents;
    // Under the lock, after a push.
    static void MarkQueued() {
        if (!mHasEvents.load(std::memory_order_relaxed)) mHasEvents.store(true, std::memory_order_release);
    }
};
