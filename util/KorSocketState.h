// The state KorSocket's handlers share: a client's (Core) and its connection's (Connection). Private to the
// socket client's sources (util/KorSocket*.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "util/KorSocket.h"
#include "util/KorSocketFramer.h"
#include "util/KorSocketIo.h"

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
