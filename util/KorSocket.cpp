/*
 * Sets up and tears down a client, answers queries about its state and builds HTTP requests.
 * Connection state sits in a shared Core that can outlive the client, so the destructor marks it
 * disposed and clears its owner pointer instead of freeing it outright. The queries read that
 * Core, either under its mutex or from single counters without it.
 */
#include "util/KorSocket.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "util/KorSocketState.h"

std::atomic<bool> KorSocket::loggedIn{false};

KorSocket::KorSocket() : core_(std::make_shared<Core>()) {
    core_->owner = this;
}

KorSocket::~KorSocket() {
    std::shared_ptr<Connection> old;
    {
        // The connection is detached, the core marked disposed and connected cleared under one
        // lock, so another thread taking it sees all three changes or none.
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
    // Reached only for a value outside the enum; every path has to return a reference.
    return OnSocketError;
}

size_t KorSocket::Test_QueuedBytes() const {
    // Read without the mutex, so the figure may be from another moment than the answer of
    // Test_ReadPaused.
    return core_->queuedBytes.load();
}

bool KorSocket::Test_ReadPaused() const {
    std::lock_guard lock(core_->mutex);
    return core_->conn && core_->conn->paused;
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
    // The bytes are copied by length, so zero bytes inside the body are kept.
    if (!body.empty())
        request->SetUploadBody(std::vector<uint8_t>(body.begin(), body.end()), "application/json");
    return request;
}
