#include "util/KorSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/engine/Log.h"
#include "util/KorSocketFramer.h"

namespace {

// The process's one socket I/O thread, started on first use. At exit the thread is stopped and joined; the
// context itself is kept (never freed) so that sockets still referenced by queued events can be destroyed
// after it safely.
class SocketIo {
  public:
    static SocketIo& Instance() {
        static SocketIo io;
        return io;
    }
    asio::io_context& context() { return *context_; }

    // True once the I/O thread was stopped at exit.
    static bool Stopped() { return stopped_.load(); }

    ~SocketIo() {
        stopped_ = true;
        work_.reset();
        context_->stop();
        if (thread_.joinable()) thread_.join();
    }

  private:
    SocketIo() : context_(new asio::io_context()), work_(asio::make_work_guard(*context_)) {
        thread_ = std::thread([this] { Run(); });
    }

    void Run() {
        for (;;) {
            try {
                context_->run();
                return;
            } catch (const std::exception& e) {
                // Handlers catch their own failures; this keeps the thread alive should one slip through.
                eng::Log::Error(e.what());
            } catch (...) {
                eng::Log::Error("socket I/O thread: unknown failure");
            }
        }
    }

    static inline std::atomic<bool> stopped_{false};
    asio::io_context* context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

// Names under the reserved "invalid" top-level domain never resolve; refuse them here so that no query
// leaves the machine for them.
bool IsReservedInvalidName(std::string_view host) {
    std::string name(host);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!name.empty() && name.back() == '.') name.pop_back();
    return name == "invalid" || name.ends_with(".invalid");
}

void SetTimeouts(asio::ip::tcp::socket& socket, int milliseconds) {
    timeval tv{};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    int fd = socket.native_handle();
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

// State of one client shared with its I/O handlers, which may outlive the client object.
struct KorSocket::Core {
    KorSocket* owner = nullptr;  // main thread only; null once the client is destroyed
    mutable std::mutex mutex;    // guards conn, disposed, and each connection's connected/writing/outgoing
    std::shared_ptr<Connection> conn;  // "client": none before Connect and after Close
    bool disposed = false;
    std::atomic<size_t> maxMemStream{0};
    std::atomic<size_t> memStreamSize{0};
    // Flow control: bytes of received messages still queued, and whether reading is paused because of them.
    std::atomic<size_t> queuedBytes{0};
    std::atomic<bool> readPaused{false};
};

// One connection attempt and, once it succeeded, the connection. The socket, the write in flight, the framer
// and the receive buffer are touched only on the I/O thread.
struct KorSocket::Connection {
    explicit Connection(asio::io_context& io) : socket(io) {}

    asio::ip::tcp::socket socket;
    std::vector<asio::ip::tcp::endpoint> endpoints;
    size_t nextEndpoint = 0;

    // Under Core::mutex. While connected is true the descriptor is open: every close first clears connected
    // under the mutex, then closes on the I/O thread.
    bool connected = false;
    bool flushPending = false;  // frames wait for the end of the running Update pass
    bool writing = false;       // a write is under way: by the I/O thread, or by a direct send
    bool closing = false;       // closed by the user: the socket closes once outgoing is written
    bool paused = false;        // no read pending, for flow control; Update starts the next one
    std::vector<uint8_t> outgoing;

    // The descriptor for direct sends from the user's thread; closing takes the same lock.
    std::mutex sendMutex;
    int fd = -1;
    bool fdOpen = false;
    std::vector<uint8_t> direct;  // the frames of a direct send; owned by the thread that set writing

    // The receiving side: read by the I/O thread when the socket is readable, and by Update on the thread
    // that runs it when the lock is free, so that a busy main thread takes its messages without waiting for
    // the I/O thread. Everything below is under readMutex; closing takes it too.
    std::mutex readMutex;
    int readFd = -1;
    bool readOpen = false;
    bool readEnded = false;       // end of stream or a failure was seen
    std::vector<Event> received;  // messages of the current read, queued together
    size_t receivedCost = 0;      // their flow-control bytes
    KorSocketFramer framer;       // memStream: received bytes not yet framed
    std::array<uint8_t, MAX_READ> byteBuffer{};

    // I/O thread only.
    std::vector<uint8_t> inFlight;
    bool waiting = false;                           // a wait for readability is queued
    std::unique_ptr<asio::steady_timer> idleTimer;  // while Update reads, the I/O thread only looks in
    // When Update last looked for bytes of this connection (steady clock, nanoseconds); any thread.
    std::atomic<int64_t> lastUpdateRead{0};
    std::unique_ptr<asio::steady_timer> drainTimer;  // bounds a graceful close
};

// Open connections, read by Update.
std::mutex KorSocket::mLiveMutex;
std::vector<std::pair<std::shared_ptr<KorSocket::Core>, std::shared_ptr<KorSocket::Connection>>>
    KorSocket::mLive;
std::atomic<size_t> KorSocket::mLiveCount{0};
std::atomic<uint64_t> KorSocket::mLiveVersion{0};

void KorSocket::Unregister(const Connection* conn) {
    std::lock_guard lock(mLiveMutex);
    auto it =
        std::find_if(mLive.begin(), mLive.end(), [conn](const auto& e) { return e.second.get() == conn; });
    if (it == mLive.end()) return;
    mLive.erase(it);
    mLiveCount.store(mLive.size());
    mLiveVersion.fetch_add(1);
}

namespace {

void StopReading(KorSocket::Connection& conn) {
    std::lock_guard readLock(conn.readMutex);
    conn.readOpen = false;
}

}  // namespace

void KorSocket::PostClose(const std::shared_ptr<Connection>& conn) {
    Unregister(conn.get());
    if (SocketIo::Stopped()) {
        // At exit, after the I/O thread ended: nothing else touches the socket any more.
        StopReading(*conn);
        std::lock_guard sendLock(conn->sendMutex);
        conn->fdOpen = false;
        std::error_code ignored;
        conn->socket.close(ignored);
        return;
    }
    asio::post(SocketIo::Instance().context(), [conn] {
        if (conn->drainTimer) conn->drainTimer->cancel();
        if (conn->idleTimer) conn->idleTimer->cancel();
        StopReading(*conn);
        std::lock_guard sendLock(conn->sendMutex);
        conn->fdOpen = false;
        std::error_code ignored;
        conn->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        conn->socket.close(ignored);
    });
}

std::atomic<bool> KorSocket::loggedIn{false};
std::recursive_mutex KorSocket::m_lockObject;
std::vector<KorSocket::Event> KorSocket::mEvents;
std::vector<KorSocket::Event> KorSocket::mCarry;
size_t KorSocket::mCarryNext = 0;
std::atomic<int64_t> KorSocket::mBudgetMicros{4000};
std::atomic<size_t> KorSocket::mBudgetEvents{0};
std::atomic<bool> KorSocket::mHasEvents{false};

KorSocket::KorSocket() : core_(std::make_shared<Core>()) {
    core_->owner = this;
}

KorSocket::~KorSocket() {
    std::shared_ptr<Connection> old;
    {
        std::lock_guard lock(core_->mutex);
        old = std::move(core_->conn);
        core_->disposed = true;
        if (old) old->connected = false;
    }
    if (old) PostClose(old);
    core_->owner = nullptr;
}

KorSocketAction& KorSocket::SlotRef(Slot slot) {
    switch (slot) {
        case Slot::Connected:
            return OnConnected;
        case Slot::SocketClose:
            return OnSocketClose;
        case Slot::Message:
            return OnMessage;
        case Slot::SocketError:
            return OnSocketError;
    }
    return OnSocketError;
}

// The pass of Update running on this thread, if any. Events queued by its callbacks join it, so that they run
// in the same pass, as they would behind the queue's lock.
thread_local KorSocket::Pass* KorSocket::t_pass = nullptr;

namespace {

// Locks m_lockObject, trying a few times first: it is only ever held for a push or a swap, so a short wait
// beats putting the thread to sleep (and the holder's system call to wake it).
class EventLock {
  public:
    explicit EventLock(std::recursive_mutex& mutex) : mutex_(mutex) {
        for (int i = 0; i < 64; ++i) {
            if (mutex_.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        mutex_.lock();
    }
    ~EventLock() {
        mutex_.unlock();
    }
    EventLock(const EventLock&) = delete;
    EventLock& operator=(const EventLock&) = delete;

  private:
    std::recursive_mutex& mutex_;
};

}  // namespace

// Moves a batch of events into the queue when it goes out of scope.
class KorSocket::BatchQueue {
  public:
    BatchQueue(std::vector<Event>& batch, size_t& cost, std::atomic<size_t>& queued)
        : batch_(batch), cost_(cost), queued_(queued) {
        batch_.clear();
        cost_ = 0;
    }
    ~BatchQueue() {
        if (batch_.empty()) return;
        // Counted before the messages can be delivered (and released).
        queued_.fetch_add(cost_);
        cost_ = 0;
        try {
            EventLock lock(m_lockObject);
            for (Event& event : batch_) mEvents.push_back(std::move(event));
            MarkQueued();
        } catch (...) {
            // Out of memory: these messages are lost; the connection is ended by the caller's failure.
            for (const Event& event : batch_) Dequeued(event);
        }
        batch_.clear();
    }
    BatchQueue(const BatchQueue&) = delete;
    BatchQueue& operator=(const BatchQueue&) = delete;

  private:
    std::vector<Event>& batch_;
    size_t& cost_;
    std::atomic<size_t>& queued_;
};

void KorSocket::Dequeued(const Event& event) {
    if (event.cost == 0 || !event.source) return;
    Core& core = *event.source;
    size_t left = core.queuedBytes.fetch_sub(event.cost) - event.cost;
    if (left <= kQueueResumeBytes && core.readPaused.load()) ResumeReading(event.source);
}

void KorSocket::ResumeReading(const std::shared_ptr<Core>& core) {
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard lock(core->mutex);
        if (!core->readPaused.load()) return;
        core->readPaused.store(false);
        if (!core->conn || !core->conn->paused) return;
        conn = core->conn;
        conn->paused = false;
    }
    asio::post(SocketIo::Instance().context(), [core, conn] { PumpReads(core, conn); });
}

void KorSocket::AddEvent(KorSocketAction callback, KorSocketValue value) {
    if (Pass* pass = t_pass) {
        pass->events.push_back(Event{std::move(callback), nullptr, Slot::Connected, 0, std::move(value)});
        return;
    }
    EventLock lock(m_lockObject);
    mEvents.push_back(Event{std::move(callback), nullptr, Slot::Connected, 0, std::move(value)});
    MarkQueued();
}

void KorSocket::AddSlotEvent(const std::shared_ptr<Core>& core, Slot slot, KorSocketValue value) {
    EventLock lock(m_lockObject);
    mEvents.push_back(Event{nullptr, core, slot, 0, std::move(value)});
    MarkQueued();
}

void KorSocket::RunEvent(Event& event) {
    Dequeued(event);
    if (event.source) {
        KorSocket* owner = event.source->owner;
        if (!owner) return;
        // A copy: the callback may replace its own slot or destroy the client.
        KorSocketAction callback = owner->SlotRef(event.slot);
        if (callback) callback(event.value);
    } else if (event.callback) {
        event.callback(event.value);
    }
}

void KorSocket::RunPass(Pass& pass) {
    // Each event is moved out before it runs: a callback may queue more events, which grows the batch.
    const size_t maxEvents = mBudgetEvents.load(std::memory_order_relaxed);
    while (pass.next < pass.events.size()) {
        if (pass.ran > 0) {
            if (maxEvents != 0 && pass.ran >= maxEvents) return;
            // The clock is read every 16 events: cheap against a callback, and fine-grained enough.
            if (pass.ran % 16 == 0 && std::chrono::steady_clock::now() >= pass.deadline) return;
        }
        Event event = std::move(pass.events[pass.next++]);
        ++pass.ran;
        RunEvent(event);
    }
}

void KorSocket::KeepRest(Pass& pass) {
    std::lock_guard lock(m_lockObject);
    if (pass.next >= pass.events.size()) return;
    // The carry was taken by this pass, so it is empty here; what is left is older than anything queued.
    mCarry.swap(pass.events);
    mCarryNext = pass.next;
    pass.events.clear();
    pass.next = 0;
    MarkQueued();
}

void KorSocket::SetUpdateBudget(std::chrono::microseconds maxTime, size_t maxEvents) {
    mBudgetMicros.store(maxTime.count() > 0 ? maxTime.count() : 1);
    mBudgetEvents.store(maxEvents);
}

void KorSocket::Update() {
    if (Pass* pass = t_pass) {
        RunPass(*pass);  // called from a callback: go on with the running pass
        return;
    }
    // What the open connections have received by now is read here rather than left for the I/O thread.
    if (mLiveCount.load(std::memory_order_relaxed) > 0) ReadOnThisThread();
    if (!mHasEvents.load(std::memory_order_acquire)) return;  // nothing queued: no need to lock

    // The queue is taken whole under the lock and run outside it, so that worker threads never wait for the
    // main thread's callbacks. Events other threads queue meanwhile wait for the next pass, as they would
    // behind a held lock.
    thread_local std::vector<Event> spare;
    Pass pass;
    pass.events.swap(spare);
    {
        EventLock lock(m_lockObject);
        if (mCarry.empty()) {
            pass.events.swap(mEvents);
        } else {
            // What the last pass left runs first, then what was queued since.
            pass.events.swap(mCarry);
            pass.events.erase(pass.events.begin(),
                              pass.events.begin() + static_cast<std::ptrdiff_t>(mCarryNext));
            mCarryNext = 0;
            pass.events.insert(pass.events.end(), std::make_move_iterator(mEvents.begin()),
                               std::make_move_iterator(mEvents.end()));
            mEvents.clear();
        }
        mHasEvents.store(false, std::memory_order_relaxed);
    }
    pass.deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(mBudgetMicros.load());
    t_pass = &pass;
    try {
        RunPass(pass);
    } catch (...) {
        t_pass = nullptr;
        FlushPass(pass);
        // The failing event is gone; the rest, events its callbacks queued included, stays in front of the
        // queue, in order.
        KeepRest(pass);
        throw;
    }
    t_pass = nullptr;
    FlushPass(pass);
    KeepRest(pass);
    pass.events.clear();
    spare.swap(pass.events);
}

void KorSocket::DisposeAll() {
    std::vector<Event> dropped, carried;
    size_t carriedFrom = 0;
    {
        std::lock_guard lock(m_lockObject);
        dropped.swap(mEvents);
        carried.swap(mCarry);
        carriedFrom = mCarryNext;
        mCarryNext = 0;
        mHasEvents.store(false, std::memory_order_relaxed);
    }
    if (Pass* pass = t_pass) {
        // Called from a callback: the pass ends too (the batch itself stays until then).
        for (size_t i = pass->next; i < pass->events.size(); ++i) Dequeued(pass->events[i]);
        pass->next = pass->events.size();
    }
    // Dropped messages no longer hold their clients' reading back.
    for (const Event& event : dropped) Dequeued(event);
    for (size_t i = carriedFrom; i < carried.size(); ++i) Dequeued(carried[i]);
}

size_t KorSocket::Test_EventCount() {
    std::lock_guard lock(m_lockObject);
    size_t running = t_pass ? t_pass->events.size() - t_pass->next : 0;
    return mEvents.size() + (mCarry.size() - mCarryNext) + running;
}

size_t KorSocket::Test_QueuedBytes() const {
    return core_->queuedBytes.load();
}

bool KorSocket::Test_ReadPaused() const {
    std::lock_guard lock(core_->mutex);
    return core_->conn && core_->conn->paused;
}

void KorSocket::Connect(const std::string& host, int32_t port) {
    std::shared_ptr<Core> core = core_;
    // An earlier connection is forgotten; nobody could close it any more, so it is dropped without events.
    std::shared_ptr<Connection> old;
    {
        std::lock_guard lock(core->mutex);
        old = std::move(core->conn);
        if (old) old->connected = false;
    }
    if (old) PostClose(old);

    try {
        asio::io_context& io = SocketIo::Instance().context();

        std::vector<asio::ip::tcp::endpoint> endpoints;
        if (!IsReservedInvalidName(host)) {
            asio::ip::tcp::resolver resolver(io);
            std::error_code ec;
            // The host alone is resolved; the port is checked when the connection starts, as it belongs
            // there.
            auto results = resolver.resolve(host, "0", asio::ip::resolver_base::numeric_service, ec);
            if (ec && ec != asio::error::host_not_found && ec != asio::error::no_data)
                throw std::system_error(ec);
            if (!ec) {
                for (const auto& entry : results) endpoints.push_back(entry.endpoint());
            }
        }
        if (endpoints.empty()) {
            eng::Log::Error("host invalid");
            return;
        }

        // The client speaks the family of the first address (IPv6 if it is IPv6, otherwise IPv4) and tries
        // every address of that family in turn.
        auto conn = std::make_shared<Connection>(io);
        auto family = endpoints.front().protocol();
        for (const auto& ep : endpoints)
            if (ep.protocol() == family) conn->endpoints.push_back(ep);
        {
            std::lock_guard lock(core->mutex);
            core->conn = conn;
        }
        // Starting the connection: a port out of range fails here, after the client exists, so the Close
        // below reports it.
        if (port < 0 || port > 65535)
            throw std::out_of_range("port " + std::to_string(port) + " is out of range");
        for (auto& ep : conn->endpoints) ep.port(static_cast<unsigned short>(port));
        asio::post(io, [core, conn] {
            {
                std::lock_guard lock(core->mutex);
                if (core->conn != conn) return;  // closed before the attempt began
            }
            ConnectNext(core, conn);
        });
    } catch (const std::exception& e) {
        Close();
        eng::Log::Error(e.what());
    }
}

void KorSocket::ConnectNext(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn) {
    std::error_code ignored;
    conn->socket.close(ignored);
    const asio::ip::tcp::endpoint& endpoint = conn->endpoints[conn->nextEndpoint++];
    conn->socket.async_connect(endpoint,
                               [core, conn](const std::error_code& error) { OnConnect(core, conn, error); });
}

void KorSocket::OnConnect(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn,
                          const std::error_code& error) {
    {
        std::lock_guard lock(core->mutex);
        if (core->conn != conn) return;  // closed or replaced meanwhile; its socket is closed already
        if (!error) {
            conn->connected = true;
            std::lock_guard sendLock(conn->sendMutex);
            conn->fd = conn->socket.native_handle();
            conn->fdOpen = true;
        }
    }
    if (error) {
        if (conn->nextEndpoint < conn->endpoints.size()) {
            ConnectNext(core, conn);
            return;
        }
        // A failed attempt is reported like a lost connection: OnSocketClose(""), then OnSocketError(text).
        OnDisconnected(core, conn, DisType::Exception, error.message());
        return;
    }
    std::error_code ignored;
    conn->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    SetTimeouts(conn->socket, 1000);
    // Queued before reading starts, so that no message can come before it.
    try {
        AddSlotEvent(core, Slot::Connected, KorSocketValue());
    } catch (const std::exception& e) {
        eng::Log::Error(e.what());
    }
    {
        std::lock_guard readLock(conn->readMutex);
        conn->readFd = conn->socket.native_handle();
        conn->readOpen = true;
    }
    {
        std::lock_guard lock(mLiveMutex);
        mLive.emplace_back(core, conn);
        mLiveCount.store(mLive.size());
        mLiveVersion.fetch_add(1);
    }
    {
        // Closed meanwhile, before it was listed: its close may have missed the list.
        std::lock_guard lock(core->mutex);
        if (core->conn != conn) {
            Unregister(conn.get());
            return;
        }
    }
    PumpReads(core, conn);
}

void KorSocket::PumpReads(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn) {
    for (int round = 0;; ++round) {
        std::string failure;
        ReadState state = ReadPass(core, conn, false, failure);
        if (state == ReadState::Failed) {
            OnDisconnected(core, conn, DisType::Exception, failure);
            return;
        }
        if (state == ReadState::Gone || state == ReadState::Paused) return;
        if (state == ReadState::More) {
            // A fast peer: go on after the other handlers of the I/O thread had their turn.
            asio::post(SocketIo::Instance().context(), [core, conn] { PumpReads(core, conn); });
            return;
        }
        // Drained: wait for more. Readiness is only signalled for data that comes after the wait is queued,
        // so the socket is checked once more afterwards.
        if (!conn->waiting) {
            conn->waiting = true;
            conn->socket.async_wait(asio::socket_base::wait_read, [core, conn](const std::error_code& error) {
                OnReadable(core, conn, error);
            });
        }
        pollfd p{conn->socket.native_handle(), POLLIN, 0};
        if (round >= 8 || ::poll(&p, 1, 0) != 1) return;
    }
}

namespace {

int64_t NowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Update looked at the connection this recently: it is pumping in a loop and reads what comes.
constexpr int64_t kUpdateReadsNanos = 200'000;
// How often the I/O thread looks in meanwhile.
constexpr auto kLookInterval = std::chrono::milliseconds(1);

}  // namespace

void KorSocket::OnReadable(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn,
                           const std::error_code& error) {
    conn->waiting = false;
    if (!error && NowNanos() - conn->lastUpdateRead.load(std::memory_order_relaxed) < kUpdateReadsNanos) {
        // Update reads this connection as fast as data comes: being woken for every arrival would only slow
        // the peer's sends down. Look in now and then instead, and take over once Update stops.
        if (!conn->idleTimer)
            conn->idleTimer = std::make_unique<asio::steady_timer>(SocketIo::Instance().context());
        conn->idleTimer->expires_after(kLookInterval);
        conn->idleTimer->async_wait([core, conn](const std::error_code& e) {
            if (!e) OnReadable(core, conn, e);
        });
        return;
    }
    if (error) {
        if (error == asio::error::operation_aborted) return;
        {
            std::lock_guard lock(core->mutex);
            if (core->conn != conn) return;  // closed by the user: nothing more to tell
        }
        OnDisconnected(core, conn, DisType::Exception, error.message());
        return;
    }
    PumpReads(core, conn);
}

KorSocket::ReadState KorSocket::ReadPass(const std::shared_ptr<Core>& core,
                                         const std::shared_ptr<Connection>& conn, bool onlyIfFree,
                                         std::string& failure) {
    std::unique_lock readLock(conn->readMutex, std::defer_lock);
    if (onlyIfFree) {
        // Noted whether or not there is anything to take: once the I/O thread read a few times in a row,
        // Update would find nothing left and never count as reading, so both would keep reading.
        conn->lastUpdateRead.store(NowNanos(), std::memory_order_relaxed);
        if (!readLock.try_lock()) return ReadState::Gone;
    } else {
        readLock.lock();
    }
    if (!conn->readOpen || conn->readEnded) return ReadState::Gone;
    bool disposed = false;
    {
        std::lock_guard lock(core->mutex);
        if (core->conn != conn) return ReadState::Gone;  // closed by the user: nothing more to tell
        if (conn->paused) return ReadState::Paused;
        disposed = core->disposed;
    }
    ReadState state = ReadState::More;
    bool took = false;
    {
        // The messages of these reads are queued together when this scope ends, under one taking of the
        // lock; messages framed before a failure are queued all the same. At most eight reads, so that a fast
        // peer cannot keep the messages from being handed over.
        BatchQueue batch(conn->received, conn->receivedCost, core->queuedBytes);
        try {
            for (int i = 0; i < 8; ++i) {
                ssize_t n = ::recv(conn->readFd, conn->byteBuffer.data(), MAX_READ, MSG_DONTWAIT);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    state = ReadState::Drained;
                    break;
                }
                if (n < 0) {
                    failure = std::system_category().message(errno);
                    break;
                }
                if (n == 0) {
                    failure = "bytesRead < 1";
                    break;
                }
                if (disposed) throw std::runtime_error("the receive stream of this client was disposed");
                took = true;
                OnReceive(core, *conn, static_cast<size_t>(n));
                std::memset(conn->byteBuffer.data(), 0, conn->byteBuffer.size());
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!failure.empty()) {
        conn->readEnded = true;
        return ReadState::Failed;
    }
    if (!took) return state;  // nothing new queued: the pause stands as it was
    std::lock_guard lock(core->mutex);
    if (core->conn != conn) return ReadState::Gone;
    if (core->queuedBytes.load() > kQueuePauseBytes) {
        // Too much waits for delivery: stop reading, so that the peer is held back by TCP itself. The flag
        // is set before the count is read again; a delivery that brought the count down meanwhile either
        // sees the flag and resumes, or is seen here.
        conn->paused = true;
        core->readPaused.store(true);
        if (core->queuedBytes.load() > kQueueResumeBytes) return ReadState::Paused;
        conn->paused = false;
        core->readPaused.store(false);
    }
    return state;
}

void KorSocket::ReadOnThisThread() {
    // A copy of the list per thread, taken again only when the list changed.
    thread_local std::vector<std::pair<std::shared_ptr<Core>, std::shared_ptr<Connection>>> live;
    thread_local uint64_t version = ~uint64_t{0};
    if (uint64_t now = mLiveVersion.load(); now != version) {
        std::lock_guard lock(mLiveMutex);
        live = mLive;
        version = mLiveVersion.load();
    }
    for (auto& [core, conn] : live) {
        std::string failure;
        if (ReadPass(core, conn, true, failure) == ReadState::Failed)
            OnDisconnected(core, conn, DisType::Exception, failure);
    }
}

void KorSocket::OnReceive(const std::shared_ptr<Core>& core, Connection& conn, size_t bytesRead) {
    conn.framer.Receive(conn.byteBuffer.data(), bytesRead, [&](std::span<const uint8_t> payload) {
        uint32_t cost = static_cast<uint32_t>(payload.size() + kQueuedMessageCost);
        conn.received.push_back(Event{nullptr, core, Slot::Message, cost,
                                      KorSocketValue(std::make_shared<luab::ByteBuffer>(payload))});
        conn.receivedCost += cost;
    });
    core->memStreamSize.store(conn.framer.pending(), std::memory_order_relaxed);
    size_t capacity = conn.framer.capacity();
    if (capacity > core->maxMemStream.load(std::memory_order_relaxed))
        core->maxMemStream.store(capacity, std::memory_order_relaxed);
}

void KorSocket::OnDisconnected(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn,
                               DisType kind, const std::string& text) {
    (void)kind;  // both kinds are handled alike
    if (CloseConnection(core, conn, nullptr)) AddSlotEvent(core, Slot::SocketError, KorSocketValue(text));
}

bool KorSocket::CloseConnection(const std::shared_ptr<Core>& core,
                                const std::shared_ptr<Connection>& expected,
                                const KorSocketAction* closeCallback) {
    std::shared_ptr<Connection> conn;
    bool wasConnected = false;
    bool drain = false;
    {
        std::lock_guard lock(core->mutex);
        if (core->conn && (!expected || core->conn == expected)) {
            conn = std::move(core->conn);
            wasConnected = conn->connected;
            conn->connected = false;
            // A close asked for by the user lets the frames sent before it go out first; a lost connection
            // has nowhere to send them.
            drain = closeCallback && wasConnected &&
                    (conn->writing || conn->flushPending || !conn->outgoing.empty());
            if (drain) {
                conn->closing = true;
            } else {
                conn->outgoing.clear();
            }
        }
    }
    if (!conn) {
        if (!expected) loggedIn = false;
        return false;
    }
    if (drain) {
        StartDrainTimer(core, conn);
    } else {
        PostClose(conn);
    }
    if (wasConnected) eng::Log::Info("Close__________111");
    if (closeCallback) {
        AddEvent(*closeCallback, KorSocketValue());
    } else {
        AddSlotEvent(core, Slot::SocketClose, KorSocketValue());
    }
    loggedIn = false;
    return true;
}

void KorSocket::StartDrainTimer(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn) {
    if (SocketIo::Stopped()) {
        PostClose(conn);
        return;
    }
    asio::io_context& io = SocketIo::Instance().context();
    asio::post(io, [core, conn, &io] {
        {
            std::lock_guard lock(core->mutex);
            if (!conn->closing) return;  // written and closed meanwhile
        }
        conn->drainTimer = std::make_unique<asio::steady_timer>(io, std::chrono::milliseconds(kCloseDrainMs));
        conn->drainTimer->async_wait([core, conn](const std::error_code& error) {
            if (error) return;  // cancelled by the close
            bool cut = false;
            {
                std::lock_guard lock(core->mutex);
                cut = conn->closing;
                conn->closing = false;
                conn->outgoing.clear();
            }
            if (!cut) return;
            eng::Log::Warning("KorSocket: frames sent before Close were not taken by the peer within " +
                              std::to_string(kCloseDrainMs) + " ms; connection cut");
            PostClose(conn);
        });
    });
}

bool KorSocket::FinishDrainLocked(Connection& conn) {
    if (!conn.closing || conn.writing || conn.flushPending || !conn.outgoing.empty()) return false;
    conn.closing = false;
    return true;
}

void KorSocket::Close() {
    CloseConnection(core_, nullptr, &OnSocketClose);
}

void KorSocket::Dispose() {
    Close();
    {
        std::lock_guard lock(core_->mutex);
        core_->disposed = true;
    }
    OnConnected = nullptr;
    OnSocketClose = nullptr;
    OnMessage = nullptr;
    OnSocketError = nullptr;
}

void KorSocket::SendData(const luab::ByteBuffer& message) {
    std::shared_ptr<Core> core = core_;
    std::shared_ptr<Connection> conn;
    std::span<const uint8_t> payload = message.bytes();
    if (payload.size() > KorSocketFramer::kMaxPayload) {
        // Its length would not fit in the two-byte field; a truncated one would desynchronise the peer.
        eng::Log::Error("SendData: a payload of " + std::to_string(payload.size()) +
                        " bytes does not fit in a frame (at most " +
                        std::to_string(KorSocketFramer::kMaxPayload) + "); nothing sent");
        return;
    }
    bool sendNow = false;
    {
        std::lock_guard lock(core->mutex);
        if (core->conn && core->conn->connected) {
            conn = core->conn;
            bool idle = !conn->writing && !conn->flushPending && conn->outgoing.empty();
            KorSocketFramer::AppendFrame(conn->outgoing, payload);
            if (idle) {
                if (Pass* pass = t_pass) {
                    // Inside Update: frames sent by callbacks of this pass go out together when it ends.
                    conn->flushPending = true;
                    pass->flush.emplace_back(core, conn);
                } else {
                    sendNow = true;
                }
            }
        }
    }
    if (!conn) {
        eng::Log::Error("client.connected----->>false");
        return;
    }
    if (sendNow) SendNow(core, conn);
}

void KorSocket::SendNow(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn) {
    {
        std::unique_lock lock(core->mutex);
        if (FinishDrainLocked(*conn)) {
            lock.unlock();
            PostClose(conn);
            return;
        }
        if (!(conn->connected || conn->closing) || conn->writing || conn->outgoing.empty()) return;
        conn->writing = true;  // this thread owns the writing side until it hands it on
        conn->direct.clear();
        conn->direct.swap(conn->outgoing);
    }
    // Hand the frames to the socket straight away, without waking the I/O thread; the send lock keeps the
    // descriptor from being closed meanwhile.
    ssize_t sent = -1;
    int error = EBADF;
    {
        std::lock_guard sendLock(conn->sendMutex);
        if (conn->fdOpen) {
            sent = ::send(conn->fd, conn->direct.data(), conn->direct.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            error = sent < 0 ? errno : 0;
        }
    }
    bool closeNow = false;
    {
        std::lock_guard lock(core->mutex);
        if (!conn->connected && !conn->closing) {  // closed meanwhile: nothing more goes out
            conn->writing = false;
            conn->outgoing.clear();
            return;
        }
        if (sent >= 0 || error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
            size_t done = sent > 0 ? static_cast<size_t>(sent) : 0;
            if (done < conn->direct.size())  // what the socket did not take goes first
                conn->outgoing.insert(conn->outgoing.begin(),
                                      conn->direct.begin() + static_cast<std::ptrdiff_t>(done),
                                      conn->direct.end());
            if (conn->outgoing.empty()) {
                conn->writing = false;
                closeNow = FinishDrainLocked(*conn);
            } else {
                asio::post(SocketIo::Instance().context(), [core, conn] { StartWrite(core, conn); });
            }
        } else {
            conn->writing = false;
            conn->outgoing.clear();
            closeNow = conn->closing;
            conn->closing = false;
            eng::Log::Error("OnWrite--->>>" + std::system_category().message(error));
        }
    }
    if (closeNow) PostClose(conn);
}

void KorSocket::FlushPass(Pass& pass) {
    for (auto& [core, conn] : pass.flush) {
        {
            std::lock_guard lock(core->mutex);
            conn->flushPending = false;
        }
        SendNow(core, conn);
    }
    pass.flush.clear();
}

void KorSocket::StartWrite(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn) {
    bool done = false;
    {
        std::lock_guard lock(core->mutex);
        conn->inFlight.clear();
        conn->inFlight.swap(conn->outgoing);
        if (conn->inFlight.empty()) {
            conn->writing = false;
            done = FinishDrainLocked(*conn);
        }
    }
    if (done) PostClose(conn);  // the last frames before a Close are out
    if (conn->inFlight.empty()) return;
    asio::async_write(conn->socket, asio::buffer(conn->inFlight),
                      [core, conn](const std::error_code& error, size_t) { OnWrite(core, conn, error); });
}

void KorSocket::OnWrite(const std::shared_ptr<Core>& core, const std::shared_ptr<Connection>& conn,
                        const std::error_code& error) {
    if (error) {
        bool current = false;
        bool closing = false;
        {
            std::lock_guard lock(core->mutex);
            conn->writing = false;
            conn->outgoing.clear();
            current = core->conn == conn;
            closing = conn->closing;
            conn->closing = false;
        }
        // A write cut short by our own close is no news.
        if ((current || closing) && error != asio::error::operation_aborted)
            eng::Log::Error("OnWrite--->>>" + error.message());
        if (closing) PostClose(conn);
        return;
    }
    StartWrite(core, conn);  // frames queued meanwhile go out next, or the writer goes idle
}

bool KorSocket::IsConnected() const {
    std::lock_guard lock(core_->mutex);
    return core_->conn && core_->conn->connected;
}

size_t KorSocket::Test_MaxMemStreamCapacity() const {
    return core_->maxMemStream.load();
}

size_t KorSocket::Test_MemStreamSize() const {
    return core_->memStreamSize.load();
}

std::shared_ptr<eng::WebRequest> KorSocket::HttpGet(const std::string& url, int32_t timeout) {
    auto request = eng::WebRequest::Get(url);
    request->SetTimeout(timeout);
    request->SetRequestHeader("Content-Type", "application/json");
    request->SetRequestHeader("Accept", "application/json");
    return request;
}

std::shared_ptr<eng::WebRequest> KorSocket::HttpPost(const std::string& url, const std::string& body,
                                                     int32_t timeout) {
    auto request = eng::WebRequest::Post(url, "");
    request->SetTimeout(timeout);
    request->SetRequestHeader("Content-Type", "application/json");
    request->SetRequestHeader("Accept", "application/json");
    if (!body.empty())
        request->SetUploadBody(std::vector<uint8_t>(body.begin(), body.end()), "application/json");
    return request;
}
