// Process-level tests of the socket client in games: a Lua game in the mock host talks to a loopback peer
// that the test runs, flooding it or taking frames sent just before a close.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MockAppProcess.h"

namespace {

using namespace kor_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 with a port of its own; the peer's thread accepts one connection on it.
class LoopbackListener {
  public:
    LoopbackListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
    }
    ~LoopbackListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    // The accepted connection, or -1 when none came within the limit.
    int Accept(std::chrono::milliseconds limit) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return -1;
        return ::accept(fd_, nullptr, nullptr);
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

uint32_t ReadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void AppendFrame(std::vector<uint8_t>& out, const std::vector<uint8_t>& payload) {
    uint16_t length = static_cast<uint16_t>(payload.size() + 2);
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length & 0xFF));
    out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<uint8_t> Ints(std::initializer_list<int32_t> values) {
    std::vector<uint8_t> out;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return out;
}

// Floods the accepted connection with 64-byte frames (a little-endian sequence number, then filler) for a
// while, as fast as the client takes them, reading the client's acknowledgements (a frame holding the count
// received so far) meanwhile; then sends the closing frame (-1 and the total) and reads until the client
// closes. Its own send buffer is kept small, so that what it has sent is what the client holds.
class FloodPeer {
  public:
    struct Stats {
        uint32_t sent = 0;    // frames written whole
        uint32_t acked = 0;   // the last count acknowledged
        uint32_t maxGap = 0;  // most frames written but not yet acknowledged
        bool accepted = false;
        bool ended = false;  // the client closed after the closing frame
    };

    explicit FloodPeer(std::chrono::milliseconds floodFor) {
        thread_ = std::thread([this, floodFor] { Run(floodFor); });
    }
    ~FloodPeer() { Join(); }
    int port() const { return listener_.port(); }
    const Stats& Join() {
        if (thread_.joinable()) thread_.join();
        return stats_;
    }

  private:
    static constexpr size_t kFrame = 66;
    // Well past what the client may hold queued (about 16,000 of these frames), however slow the machine.
    static constexpr uint32_t kMinFrames = 40000;

    void Run(std::chrono::milliseconds floodFor) {
        int fd = listener_.Accept(20s);
        if (fd < 0) return;
        stats_.accepted = true;
        int small = 64 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::vector<uint8_t> pending, acks;
        size_t offset = 0, bytesSent = 0;
        uint32_t framed = 0;
        bool closingQueued = false;
        const auto floodEnd = Clock::now() + floodFor;
        const auto giveUp = floodEnd + 25s;
        while (Clock::now() < giveUp) {
            if (offset == pending.size()) {
                pending.clear();
                offset = 0;
                if (Clock::now() < floodEnd || framed < kMinFrames) {
                    std::vector<uint8_t> payload(64, 0x5A);
                    for (int i = 0; i < 64; ++i, ++framed) {
                        std::vector<uint8_t> seq = Ints({static_cast<int32_t>(framed)});
                        std::copy(seq.begin(), seq.end(), payload.begin());
                        AppendFrame(pending, payload);
                    }
                } else if (!closingQueued) {
                    AppendFrame(pending, Ints({-1, static_cast<int32_t>(framed)}));
                    closingQueued = true;
                }
            }
            pollfd p{fd, static_cast<short>(POLLIN | (offset < pending.size() ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            if (p.revents & POLLOUT) {
                ssize_t n = ::send(fd, pending.data() + offset, pending.size() - offset, MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) break;
                if (n > 0) {
                    offset += static_cast<size_t>(n);
                    bytesSent += static_cast<size_t>(n);
                    stats_.sent = static_cast<uint32_t>(std::min<size_t>(bytesSent / kFrame, framed));
                }
            }
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                uint8_t buf[4096];
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n == 0) {
                    stats_.ended = closingQueued && offset == pending.size();
                    break;
                }
                if (n < 0 && errno != EAGAIN && errno != EINTR) break;
                if (n > 0) acks.insert(acks.end(), buf, buf + n);
                while (acks.size() >= 6) {  // each acknowledgement: length 6, then the count
                    stats_.acked = ReadLE32(acks.data() + 2);
                    acks.erase(acks.begin(), acks.begin() + 6);
                }
            }
            if (stats_.sent > stats_.acked)
                stats_.maxGap = std::max(stats_.maxGap, stats_.sent - stats_.acked);
        }
        ::close(fd);
    }

    LoopbackListener listener_;
    Stats stats_;
    std::thread thread_;
};

class SocketProcessTest : public MockAppProcessTest {};

TEST_F(SocketProcessTest, FloodingPeerIsHeldBackAndEveryFrameArrivesInOrder) {
    UseGame("socket_flood_game");
    FloodPeer peer(1500ms);
    RunResult r = RunScript(
        "press btn_load_mg1\n"
        "wait-log \"SocketFloodGame done\" 25\n"
        "press btn_destroy_mg1\n"
        "wait-log \"SocketFloodGame Quit\" 5\n"
        "press btn_load_mg1\n"
        "wait-log \"SocketFloodGame Main\" 5\n"
        "quit\n",
        {{"KOR_TEST_SOCKET_PORT", std::to_string(peer.port())}});
    const FloodPeer::Stats& stats = peer.Join();
    ASSERT_EQ(r.status, 0) << r.err << Log();
    ASSERT_TRUE(stats.accepted);
    std::string log = Log();
    size_t at = log.find("SocketFloodGame done received ");
    ASSERT_NE(at, std::string::npos) << log;
    unsigned received = 0, total = 0, outOfOrder = 0, frames = 0, mostInFrame = 0;
    ASSERT_EQ(std::sscanf(
                  log.c_str() + at,
                  "SocketFloodGame done received %u of %u out of order %u over %u frames, at most %u in one",
                  &received, &total, &outOfOrder, &frames, &mostInFrame),
              5)
        << log.substr(at, 200);
    EXPECT_EQ(received, total) << "nothing lost";
    EXPECT_EQ(total, stats.sent);
    EXPECT_EQ(outOfOrder, 0u) << "in order";
    EXPECT_GE(total, 40000u) << "the flood ran";
    EXPECT_GE(frames, 2u) << "delivered over several frames";
    EXPECT_TRUE(stats.ended) << "the game closed after the last frame";
    // The client stops reading while its queue is full, so the peer cannot get far ahead of what the game has
    // seen: the client's queue (4 MiB at most, about 16,000 of these frames) plus what the kernel buffers.
    EXPECT_LT(stats.maxGap, 200000u) << "the peer was never held back";
    std::printf("flood: %u frames over %u frames of the host, at most %u in one; peer ahead by at most %u\n",
                total, frames, mostInFrame, stats.maxGap);
}

TEST_F(SocketProcessTest, FramesSentJustBeforeACloseInACallbackReachThePeer) {
    UseGame("socket_sendclose_game");
    for (const char* where : {"OnConnected", "OnMessage"}) {
        LoopbackListener listener;
        std::string received;
        bool ended = false;
        std::thread peer([&] {
            int fd = listener.Accept(20s);
            if (fd < 0) return;
            timeval tv{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            if (std::string(where) == "OnMessage") {
                std::vector<uint8_t> hello;
                AppendFrame(hello, {'h', 'i'});
                ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
            }
            char buf[256];
            for (;;) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    ended = n == 0;
                    break;
                }
                received.append(buf, static_cast<size_t>(n));
            }
            ::close(fd);
        });
        RunResult r = RunScript(
            "press btn_load_mg1\n"
            "wait-log \"SocketSendCloseGame sent and closed\" 10\n"
            "press btn_destroy_mg1\n"
            "wait-log \"SocketSendCloseGame Quit\" 5\n"
            "quit\n",
            {{"KOR_TEST_SOCKET_PORT", std::to_string(listener.port())}, {"KOR_TEST_SOCKET_WHERE", where}});
        peer.join();
        ASSERT_EQ(r.status, 0) << where << r.err << Log();
        EXPECT_TRUE(ended) << where << ": the connection ends after the frames";
        // 7 as a little-endian int, then "bye" with its 16-bit count, each in its own frame.
        EXPECT_EQ(received, std::string("\x00\x06\x07\x00\x00\x00\x00\x07\x03\x00"
                                        "bye",
                                        13))
            << where;
        EXPECT_EQ(Log().find("SocketSendCloseGame socket error"), std::string::npos) << where;
    }
}

}  // namespace
