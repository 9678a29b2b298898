#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "util/KorSocket.h"
#include "util/KorSocketEventQueue.h"
#include "util/KorSocketIo.h"
#include "util/KorSocketState.h"

using korsocket::SocketIo;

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
