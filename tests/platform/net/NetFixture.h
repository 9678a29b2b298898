// Shared fixture of the networking tests: a fresh engine, a captured log, and frame pumping on loopback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Time.h"
#include "platform/net/EnetTransport.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkManager.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/RemoteCalls.h"
#include "platform/net/SyncObjects.h"
#include "tests/common/Frames.h"
#include "tests/platform/net/NetReset.h"

namespace nettest {

// A test message: a sequence number and a text.
struct EchoMessage {
    static constexpr std::string_view kTypeName = "nettest.EchoMessage";
    uint32_t seq = 0;
    std::optional<std::string> text;
    template <class S>
    void Serialize(S& s) {
        s.Value(seq);
        s.Value(text);
    }
};

// One message as a packet: its length, then its bytes.
inline std::vector<uint8_t> Framed(std::span<const uint8_t> message) {
    net::NetworkWriter w;
    w.WriteVarUInt32(static_cast<uint32_t>(message.size()));
    w.WriteBytes(message);
    return w.ToVector();
}
inline std::vector<uint8_t> Framed(const std::vector<uint8_t>& message) {
    return Framed(std::span<const uint8_t>(message));
}

class NetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        eng::Log::ClearSinks();
        eng::Log::SetFoldRepeats(false);  // the tests count single messages
        log = std::make_shared<eng::CaptureSink>();
        eng::Log::AddSink(log);
        eng::Engine::Reset();
    }
    void TearDown() override {
        ResetNetworking();
        eng::Engine::Reset();
        eng::Log::SetFoldRepeats(true);
        eng::Log::ResetToConsole();
    }

    // Steps frames until done() holds or `seconds` of real time have passed (kor_test::StepFramesUntil).
    static bool Pump(const std::function<bool()>& done, double seconds = 5.0) {
        return kor_test::StepFramesUntil(done, seconds);
    }
    static void Frames(int n) {
        for (int i = 0; i < n; ++i) kor_test::StepPacedFrame();
    }

    // Starts the process-wide server on an ephemeral ENet port with an echo handler for EchoMessage.
    uint16_t StartEchoServer(bool requireAuthentication = true) {
        serverTransport = std::make_unique<net::EnetTransport>(FastEnet());
        EXPECT_TRUE(net::NetworkServer::Listen(serverTransport.get()));
        net::NetworkServer::RegisterHandler<EchoMessage>(
            [](net::NetworkConnectionToClient& c, EchoMessage& m) { c.Send(m); }, requireAuthentication);
        return serverTransport->ServerPort();
    }

    std::shared_ptr<eng::CaptureSink> log;
    std::unique_ptr<net::EnetTransport> serverTransport;
};

}  // namespace nettest
