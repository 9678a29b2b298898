#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/engine/Log.h"
#include "util/KorSocket.h"
#include "util/KorSocketIo.h"
#include "util/KorSocketState.h"

using korsocket::SocketIo;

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
