#include "mockapp/web/panel/GuardedHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>

namespace Kor::MockApp::Web {

namespace {

using Clock = std::chrono::steady_clock;

bool SendAll(int fd, const char* data, size_t size, int milliseconds) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLOUT, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void Answer(int fd, int status, const char* reason, int writeMilliseconds) {
    const std::string body = std::string(reason) + "\n";
    const std::string text =
        "HTTP/1.1 " + std::to_string(status) + " " + reason +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    SendAll(fd, text.data(), text.size(), writeMilliseconds);
}

// Reads what the peer sent and nobody read (a bounded amount), so that closing sends a FIN after the answer
// rather than a reset that may destroy it on the way.
void CloseAfterAnswer(int fd) {
    shutdown(fd, SHUT_WR);
    char sink[4096];
    for (int i = 0; i < 64 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
    }
    close(fd);
}

bool StartsWithName(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    return true;
}

// The connection as httplib reads and writes it, with the limits applied to what it reads.
class LimitedStream final : public httplib::Stream {
  public:
    LimitedStream(int fd, const HttpLimits& limits)
        : fd_(fd),
          limits_(limits),
          deadline_(Clock::now() + std::chrono::milliseconds(limits.headMilliseconds)) {}

    bool is_readable() const override { return true; }
    bool is_writable() const override {
        pollfd p{fd_, POLLOUT, 0};
        return !refused_ && poll(&p, 1, limits_.writeMilliseconds) > 0 && !(p.revents & (POLLERR | POLLHUP));
    }

    ssize_t read(char* ptr, size_t size) override {
        if (refused_) return -1;
        if (size == 0 || (inBody_ && !hasLength_)) return 0;
        if (next_ == filled_ && !Fill()) return refused_ ? -1 : 0;
        size_t n = 0;
        while (n < size && next_ < filled_) {
            if (inBody_) {
                if (++bodyBytes_ > limits_.maxBodyBytes) return Refuse(413, "Payload Too Large");
                ptr[n++] = buffer_[next_++];
                continue;
            }
            const char c = buffer_[next_++];
            ptr[n++] = c;
            if (++headBytes_ > limits_.maxHeadBytes) return Refuse(431, "Request Header Fields Too Large");
            if (c != '\n') {
                if (c != '\r') line_.push_back(c);
                continue;
            }
            if (line_.empty() && lines_ > 0) {
                // The head ends here: what follows is the body, as long as the head says.
                inBody_ = true;
                deadline_ = Clock::now() + std::chrono::milliseconds(limits_.bodyMilliseconds);
                break;
            }
            if (lines_ > 0 &&
                (StartsWithName(line_, "content-length") || StartsWithName(line_, "transfer-encoding")))
                hasLength_ = true;
            if (++lines_ > limits_.maxHeaderLines + 1) return Refuse(431, "Request Header Fields Too Large");
            line_.clear();
        }
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (refused_) return static_cast<ssize_t>(size);  // the refusal went out already
        return SendAll(fd_, ptr, size, limits_.writeMilliseconds) ? static_cast<ssize_t>(size) : -1;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
    socket_t socket() const override { return fd_; }

  private:
    // Reads more bytes by the current deadline; false at the end of the stream or when the deadline passed.
    bool Fill() {
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            pollfd p{fd_, POLLIN, 0};
            const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                // A connection that never sent a byte (a browser's spare one) is closed without an answer.
                if (headBytes_ == 0 && next_ == filled_ && filled_ == 0)
                    refused_ = true;
                else
                    Refuse(408, "Request Timeout");
                return false;
            }
            ssize_t n = recv(fd_, buffer_, sizeof buffer_, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return false;
            next_ = 0;
            filled_ = static_cast<size_t>(n);
            return true;
        }
    }
    ssize_t Refuse(int status, const char* reason) {
        if (!refused_) Answer(fd_, status, reason, limits_.writeMilliseconds);
        refused_ = true;
        return -1;
    }
    void Address(bool local, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        auto* sa = reinterpret_cast<sockaddr*>(&addr);
        if ((local ? getsockname(fd_, sa, &len) : getpeername(fd_, sa, &len)) != 0 ||
            addr.ss_family != AF_INET)
            return;
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        ip = text;
        port = ntohs(in->sin_port);
    }

    int fd_;
    const HttpLimits& limits_;
    Clock::time_point deadline_;
    char buffer_[4096];
    size_t next_ = 0, filled_ = 0;
    std::string line_;
    size_t lines_ = 0, headBytes_ = 0, bodyBytes_ = 0;
    // Whether the head gave the body a length (Content-Length or Transfer-Encoding: httplib reads by it);
    // without, the body is empty.
    bool hasLength_ = false, inBody_ = false, refused_ = false;
};

}  // namespace

GuardedHttpServer::GuardedHttpServer(HttpLimits limits) : limits_(limits) {
    set_payload_max_length(limits_.maxBodyBytes);
    // One request a connection: an idle kept-alive connection would hold the end of the run up to its
    // time-out.
    set_keep_alive_max_count(1);
}

GuardedHttpServer::~GuardedHttpServer() {
    Stop();
}

int GuardedHttpServer::Bind(const std::string& host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return 0;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // a restart right after a run binds again
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        close(fd);
        return 0;
    }
    listen_ = fd;
    // httplib ends streamed answers once its server socket reads as closed: it is ours now.
    svr_sock_ = fd;
    return ntohs(addr.sin_port);
}

void GuardedHttpServer::Start() {
    if (listen_ < 0 || acceptor_.joinable()) return;
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

void GuardedHttpServer::Stop() {
    if (!acceptor_.joinable()) return;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        svr_sock_ = INVALID_SOCKET;
        for (int fd : open_) shutdown(fd, SHUT_RDWR);
    }
    idle_.notify_all();
    const char stop = 1;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &stop, 1);
    acceptor_.join();
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return open_.empty(); });
    close(listen_);
    close(wake_[0]);
    close(wake_[1]);
    listen_ = wake_[0] = wake_[1] = -1;
}

void GuardedHttpServer::AcceptLoop() {
    while (true) {
        {
            // At the cap, further peers wait in the listen queue until a connection ends (by its deadlines
            // at the latest).
            std::unique_lock<std::mutex> lock(mutex_);
            idle_.wait(lock, [this] {
                return stopping_ || open_.size() < static_cast<size_t>(limits_.maxConnections);
            });
            if (stopping_) return;
        }
        pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        open_.insert(fd);
        std::thread([this, fd] { Serve(fd); }).detach();
    }
}

void GuardedHttpServer::Serve(int fd) {
    {
        LimitedStream stream(fd, limits_);
        bool closed = false;
        process_request(stream, true, closed, nullptr);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    CloseAfterAnswer(fd);
    open_.erase(fd);
    idle_.notify_all();
}

}  // namespace Kor::MockApp::Web
