#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <system_error>

#include "platform/engine/Log.h"
#include "util/KorSocket.h"
#include "util/KorSocketFramer.h"
#include "util/KorSocketIo.h"
#include "util/KorSocketState.h"

using korsocket::SocketIo;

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
