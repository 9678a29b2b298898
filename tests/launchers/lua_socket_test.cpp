/*
 * Drives KorSocket from Lua scripts, with a small asio server on loopback as the other end of the
 * network tests. Lua callbacks are queued and run on the test's thread when it calls
 * KorSocket::Update, so a network test pumps that queue until its script sets the global `done`.
 * It then joins the server thread before it reads what either side recorded.
 */
#include <gtest/gtest.h>

#include <asio.hpp>

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/common/Wait.h"
#include "tests/launchers/LuaHostFixture.h"
#include "util/KorSocket.h"

namespace {

class LuaSocket : public hosttest::LuaHostFixture {
  protected:
    // The sockets go first, while the Lua state that their callbacks belong to still exists.
    void TearDown() override {
        KorSocket::DisposeAll();
        LuaHostFixture::TearDown();
    }
    // Runs the queue until the Lua global `done` is true (bounded).
    bool PumpUntilDone() {
        // Comparing with true turns an unset `done` (nil) into false, so Invoke<bool> gets a
        // boolean even before the script has assigned it.
        lua.DoString("function isDone() return done == true end", "=pump");
        auto isDone = lua.GetFunction("isDone");
        return kor_test::WaitUntil([&] { return isDone->Invoke<bool>(); }, [] { KorSocket::Update(); });
    }
};

// KorSocket.AddEvent queues a Lua callback for the next Update, with a text, nil or a buffer; a buffer's
// Dispose empties it.
TEST_F(LuaSocket, AddEventQueuesALuaCallbackAndDisposeEmptiesABuffer) {
    // Setting position to 0 rewinds the buffer to the 7 just written; without it ReadInt would
    // start behind those four bytes.
    lua.DoString(R"(
        got = {}
        local buf = ByteBuffer.New()
        buf:WriteInt(7)
        buf.position = 0
        KorSocket.AddEvent(function(v) got[#got + 1] = "text " .. v end, "hello")
        KorSocket.AddEvent(function(v) got[#got + 1] = "nil " .. v end, nil)
        KorSocket.AddEvent(function(b) got[#got + 1] = "buffer " .. b:ReadInt() end, buf)
        local spent = ByteBuffer.New()
        spent:WriteString("abc")
        spent:Dispose()
        disposed = spent.length .. " " .. spent.position
        function result() return table.concat(got, ",") end
    )",
                 "=events");
    // Still empty, because AddEvent has queued the callbacks without running them.
    EXPECT_EQ(lua.GetFunction("result")->Invoke<std::string>(), "");
    KorSocket::Update();
    // The callbacks run in the order they were added. The nil arrives as an empty text; a real nil
    // would make the concatenation raise a Lua error.
    EXPECT_EQ(lua.GetFunction("result")->Invoke<std::string>(), "text hello,nil ,buffer 7");
    lua.DoString("function d() return disposed end", "=d");
    EXPECT_EQ(lua.GetFunction("d")->Invoke<std::string>(), "0 0");
}

TEST_F(LuaSocket, EchoesAFrameAndReportsTheClose) {
    asio::io_context io;
    // Port 0 lets the system pick a free port, which is read back below. The acceptor already
    // listens here, so the script may connect before the thread reaches accept.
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
    // `done` is set in OnSocketError because that callback comes after OnSocketClose; stopping at
    // the close would miss the last event. The global `keep` holds the socket so that Lua does not
    // collect it during the wait.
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

TEST_F(LuaSocket, SendThenCloseInsideACallbackDeliversTheFrames) {
    for (const char* callback : {"OnConnected", "OnMessage"}) {
        asio::io_context io;
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
        int port = acceptor.local_endpoint().port();
        std::string received;
        bool ended = false;
        std::thread server([&] {
            asio::ip::tcp::socket peer(io);
            acceptor.accept(peer);
            timeval tv{5, 0};
            ::setsockopt(peer.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            // A server frame to trigger OnMessage: the two length bytes, high byte first, count
            // themselves too, so 3 means one byte of payload.
            if (std::string(callback) == "OnMessage") asio::write(peer, asio::buffer("\x00\x03x", 3));
            char buf[256];
            for (;;) {
                std::error_code ec;
                size_t n = peer.read_some(asio::buffer(buf), ec);
                if (ec) {
                    // Stays false for an error other than an orderly end of stream, such as a
                    // reset. The test reads it after the join, so the two threads do not race.
                    ended = ec == asio::error::eof;
                    return;
                }
                received.append(buf, n);
            }
        });
        // Both rounds share one Lua state, so `done` must go back to false or the second wait
        // would end at once on the first round's value.
        lua.DoString("port = " + std::to_string(port) + "\ncallback = '" + callback + R"('
            done = false
            local sock = KorSocket.New()
            sock[callback] = function(v)
                local a = ByteBuffer.New()
                a:WriteInt(7)
                sock:SendData(a)
                local bye = ByteBuffer.New()
                bye:WriteString("bye")
                sock:SendData(bye)
                sock:Close()
            end
            sock.OnSocketClose = function(v) done = true end
            sock:Connect("127.0.0.1", port)
            keep = sock
        )",
                     "=sendclose");
        ASSERT_TRUE(PumpUntilDone()) << callback;
        server.join();
        EXPECT_TRUE(ended) << callback << ": the connection ends after the frames";
        // 7 as a little-endian int, then "bye" with its 16-bit count, each in a frame.
        EXPECT_EQ(received, std::string("\x00\x06\x07\x00\x00\x00\x00\x07\x03\x00"
                                        "bye",
                                        13))
            << callback;
    }
}

}  // namespace
