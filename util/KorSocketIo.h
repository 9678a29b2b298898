// KorSocket's I/O thread; private to the socket client's sources (util/KorSocket*.cpp).
#pragma once

// The socket client's sources take Asio from here. A standard header must come before it: Asio picks its
// allocation functions (aligned_alloc or operator new) from the standard library's configuration, which it
// sees only once a standard header was read, and every file must pick alike.
#include <atomic>
#include <thread>

#include <asio.hpp>

namespace korsocket {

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

    ~SocketIo();
    SocketIo(const SocketIo&) = delete;
    SocketIo& operator=(const SocketIo&) = delete;

  private:
    SocketIo();
    void Run();

    static inline std::atomic<bool> stopped_{false};
    asio::io_context* context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

}  // namespace korsocket
