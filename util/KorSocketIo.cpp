#include "util/KorSocketIo.h"

#include <exception>

#include "platform/engine/Log.h"

namespace korsocket {

SocketIo::~SocketIo() {
    stopped_ = true;
    work_.reset();
    context_->stop();
    if (thread_.joinable()) thread_.join();
}

SocketIo::SocketIo() : context_(new asio::io_context()), work_(asio::make_work_guard(*context_)) {
    thread_ = std::thread([this] { Run(); });
}

void SocketIo::Run() {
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

}  // namespace korsocket
