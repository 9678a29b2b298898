#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/engine/Log.h"
#include "util/KorSocket.h"
#include "util/KorSocketIo.h"
#include "util/KorSocketState.h"

using korsocket::SocketIo;

namespace {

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
