// A UDP socket on 127.0.0.1 for tests that play a peer of a program or of the package (a discovery server
// that forges answers, a port where nothing answers).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

namespace kor_test {

// A non-blocking UDP socket of the test on 127.0.0.1 (port 0: any free port), optionally sharing its port as
// SO_REUSEADDR allows; bindError holds the errno of a failed bind.
struct LoopbackUdp {
    int fd = -1;
    int bindError = 0;
    explicit LoopbackUdp(uint16_t port = 0, bool reuse = false) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        int one = 1;
        if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = Address(port);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) bindError = errno;
    }
    ~LoopbackUdp() { close(fd); }
    LoopbackUdp(const LoopbackUdp&) = delete;
    LoopbackUdp& operator=(const LoopbackUdp&) = delete;
    static sockaddr_in Address(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    uint16_t port() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    void SendTo(const sockaddr_in& to, const std::vector<uint8_t>& bytes) const {
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // The sender of the next datagram, if one is waiting; its bytes are left in `received`.
    std::optional<sockaddr_in> Receive() {
        uint8_t buf[1500];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return std::nullopt;
        received.assign(buf, buf + n);
        return from;
    }
    std::vector<uint8_t> received;
};

}  // namespace kor_test
