#include <gtest/gtest.h>

#include <asio.hpp>

#include <chrono>
#include <thread>

#include "HostFixture.h"
#include "launchers/SdkLuaBindings.h"
#include "platform/lua/LuaBinder.h"
#include "platform/lua/LuaState.h"
#include "util/KorSocket.h"

namespace {

class LuaSocket : public hosttest::HostFixture {
  protected:
    void SetUp() override {
        HostFixture::SetUp();
        lua.Start();
        luab::LuaBinder::Bind(lua);
        Kor::KorMGSDK::BindSdkToLua(lua);
    }
    void TearDown() override {
        KorSocket::DisposeAll();
        lua.Dispose();
        HostFixture::TearDown();
    }
    // Runs the queue until the Lua global `done` is true (bounded).
    bool PumpUntilDone() {
        lua.DoString("function isDone() return done == true end", "=pump");
        auto isDone = lua.GetFunction("isDone");
        for (int i = 0; i < 500; ++i) {
            KorSocket::Update();
            if (isDone->Invoke<bool>()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    luab::LuaState lua;
};

TEST_F(LuaSocket, EchoesAFrameAndReportsTheClose) {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    int port = acceptor.local_endpoint().port();
    std::thread server([&] {
        asio::ip::tcp::socket peer(io);
        acceptor.accept(peer);
        uint8_t buf[64];
        size_t n = peer.read_some(asio::buffer(buf));
        asio::write(peer, asio::buffer(buf, n));  // echo the frame as it came
        peer.close();
    });
    lua.DoString("port = " + std::to_string(port) + R"(
        events = {}
        local sock = KorSocket.New()
        sock.OnConnected = function(v)
            events[#events + 1] = "connected"
            local b = ByteBuffer.New()
            b:WriteInt(42)
            b:WriteString("hi")
            sock:SendData(b)
        end
        sock.OnMessage = function(b)
            events[#events + 1] = "message " .. b:ReadInt() .. " " .. b:ReadString()
        end
        sock.OnSocketClose = function(v) events[#events + 1] = "close" end
        sock.OnSocketError = function(v) events[#events + 1] = "error " .. v; done = true end
        sock:Connect("127.0.0.1", port)
        keep = sock
    )",
                 "=socket");
    ASSERT_TRUE(PumpUntilDone());
    server.join();
    lua.DoString("function result() return table.concat(events, ',') end", "=r");
    EXPECT_EQ(lua.GetFunction("result")->Invoke<std::string>(),
              "connected,message 42 hi,close,error bytesRead < 1");
}

}  // namespace
