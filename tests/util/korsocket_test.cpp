/*
 * Drives a KorSocket client against scripted servers on the loopback interface and compares its
 * events, messages and log lines with exact expectations. Network results become callbacks in a
 * queue shared by all clients, and a test runs them on its own thread by calling Update, usually
 * through PumpUntil. A TestPeer plays the server in a second thread while a Recorder collects what
 * the client reports. Data a peer script fills in is read after the peer is destroyed, because
 * that joins its thread. The queue, the loggedIn flag and the update budget are static, so the
 * fixture resets them around each test.
 */
#include "util/KorSocket.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Log.h"
#include "tests/common/Wait.h"
#include "util/KorSocketFramer.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using asio::ip::tcp;

// A loopback peer: accepts one connection on 127.0.0.1 and runs a script on it in its own thread. Every wait
// is bounded (accept and reads give up after a few seconds), so a failing test cannot hang.
class TestPeer {
  public:
    // Binding to port 0 lets the kernel pick a free port. The acceptor is listening before the
    // thread starts, so a client may connect as soon as the constructor returns, even if accept
    // has not been reached yet.
    explicit TestPeer(std::function<void(tcp::socket&)> script)
        : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        thread_ = std::thread([this, script = std::move(script)] {
            // accept would block without a limit, so poll first waits up to 5000 ms for a
            // connection. If none comes the thread returns without running the script, and the
            // destructor's join can finish.
            pollfd pfd{acceptor_.native_handle(), POLLIN, 0};
            if (::poll(&pfd, 1, 5000) != 1) return;
            std::error_code ec;
            tcp::socket socket(io_);
            acceptor_.accept(socket, ec);
            if (ec) return;
            timeval tv{5, 0};
            ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            // An exception that left a thread function would call std::terminate and end the whole
            // test program. WriteAll and ReadExactly throw on failure, so the script is simply cut
            // short here.
            try {
                script(socket);
            } catch (const std::exception&) {
                // the peer's failures show as missing data on the client side
            }
        });
    }
    // Blocks until the script has returned. A test may read variables the script wrote once this
    // is done, but whatever the script waits for, such as the client closing, must happen first.
    ~TestPeer() { thread_.join(); }
    int port() const { return acceptor_.local_endpoint().port(); }

  private:
    // The order of these members matters: acceptor_ is built from io_, and thread_ uses both.
    // Members are destroyed in reverse, after the destructor body has joined the thread.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

// asio::write repeats partial writes until the whole buffer is handed over, and throws on an
// error, which ends the peer's script.
void WriteAll(tcp::socket& s, const Bytes& bytes) {
    asio::write(s, asio::buffer(bytes));
}

// Blocks until n bytes have arrived. An end of stream before that throws, so a script never goes
// on with a half-filled buffer.
Bytes ReadExactly(tcp::socket& s, size_t n) {
    Bytes out(n);
    asio::read(s, asio::buffer(out));
    return out;
}

// Reads until the client closes (or the read times out); returns everything read.
Bytes ReadToEnd(tcp::socket& s) {
    Bytes out;
    uint8_t buf[4096];
    for (;;) {
        std::error_code ec;
        size_t n = s.read_some(asio::buffer(buf), ec);
        // Every error counts as the end here, so a reset looks the same as an orderly close. Tests
        // that must tell them apart use ReadToEof.
        if (ec) return out;
        out.insert(out.end(), buf, buf + n);
    }
}

// Puts a two-byte length, high byte first, before the payload. The length counts itself, so {4, 5}
// becomes 00 04 04 05.
Bytes Frame(const Bytes& payload) {
    return KorSocketFramer::Frame(payload);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Reads until the client's end of stream; returns what was read, or nullopt if the read failed or timed out
// first.
std::optional<Bytes> ReadToEof(tcp::socket& s) {
    Bytes out;
    uint8_t buf[16384];
    for (;;) {
        std::error_code ec;
        size_t n = s.read_some(asio::buffer(buf), ec);
        // The end of stream also arrives as an error code, so it has to be tested before the
        // general error check, or an orderly close would come back as nullopt.
        if (ec == asio::error::eof) return out;
        if (ec) return std::nullopt;
        out.insert(out.end(), buf, buf + n);
    }
}

// Runs the event queue until done() holds or the limit passed.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    // Update runs the callbacks on the calling thread, so state that only callbacks and the test
    // body touch, such as a Recorder, needs no lock.
    return kor_test::WaitUntil(
        done, [] { KorSocket::Update(); }, limit);
}

// Bytes written on s that the other end's stack has not acknowledged yet.
int Unacknowledged(tcp::socket& s) {
    // Stays 0 if the ioctl fails, which callers then see as everything acknowledged.
    int n = 0;
    ::ioctl(s.native_handle(), SIOCOUTQ, &n);
    return n;
}

// Bytes received on s that were not read yet.
int Unread(tcp::socket& s) {
    // Stays 0 if the ioctl fails, so a caller waiting for data keeps waiting until its own limit.
    int n = 0;
    ::ioctl(s.native_handle(), FIONREAD, &n);
    return n;
}

// Records every event of a client in order: "connected", "close", "message", "error:<text>".
struct Recorder {
    std::vector<std::string> events;
    // Payloads in order of arrival; messagePositions holds the buffer position each one had on
    // delivery, at the same index.
    std::vector<Bytes> messages;
    std::vector<size_t> messagePositions;

    // The callbacks keep a pointer to this Recorder, so it must outlive their last run. A test
    // that assigns one of the four afterwards replaces the recording for that event. The value's
    // text is appended to the name, so a plain "connected" also proves that the text was empty.
    void Attach(KorSocket& socket) {
        socket.OnConnected = [this](const KorSocketValue& v) { events.push_back("connected" + v.text()); };
        socket.OnSocketClose = [this](const KorSocketValue& v) { events.push_back("close" + v.text()); };
        socket.OnSocketError = [this](const KorSocketValue& v) { events.push_back("error:" + v.text()); };
        socket.OnMessage = [this](const KorSocketValue& v) {
            events.push_back("message");
            messages.push_back(v.buffer()->ToBytes());
            messagePositions.push_back(v.buffer()->position());
        };
    }
    // Compares whole entries, so an error is found only with its full text, as in "error:bytesRead
    // < 1".
    bool Has(const std::string& e) const {
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    // When the peer ends the connection, or it is refused, the error follows the close and is the
    // last event, so waiting for it collects the full list. A requested close reports no error;
    // tests of that wait for "close" instead.
    bool Ended() const {
        return std::any_of(events.begin(), events.end(),
                           [](const std::string& e) { return e.starts_with("error:"); });
    }
};

// Binds a port the kernel chose and releases it again, which gives a number where nothing listens,
// as long as no other program takes it in the meantime.
int ClosedLoopbackPort() {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    int port = acceptor.local_endpoint().port();
    acceptor.close();
    return port;
}

luab::ByteBuffer BufferOf(const Bytes& bytes) {
    luab::ByteBuffer b;
    b.WriteBytes(bytes);
    return b;
}

// Returns once the clients' I/O thread has run every completion queued before the call (a late read after a
// close, say) and Update has delivered the events they queued. The thread runs completions in order, so a
// probe client that connects afterwards and reads its peer's frame and end of stream proves it.
void AwaitIoThreadCaughtUp() {
    // The script returns right after its write, which closes the connection and produces the end
    // of stream the probe waits for. PumpUntil runs the shared queue, so events of other clients
    // are delivered here too.
    TestPeer peer([](tcp::socket& s) { WriteAll(s, Frame({0})); });
    KorSocket probe;
    Recorder rec;
    rec.Attach(probe);
    probe.Connect("127.0.0.1", peer.port());
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but continues.
    ASSERT_TRUE(PumpUntil([&] { return rec.Ended(); }));
    ASSERT_EQ(rec.events, (std::vector<std::string>{"connected", "message", "close", "error:bytesRead < 1"}));
}

class KorSocketTest : public ::testing::Test {
  protected:
    // The event queue and loggedIn belong to the class and not to one client, so leftovers of an
    // earlier test would show up in this one.
    void SetUp() override {
        KorSocket::DisposeAll();
        KorSocket::loggedIn = false;
        eng::Log::SetFoldRepeats(false);  // the tests count single messages
    }
    void TearDown() override {
        KorSocket::DisposeAll();
        // Some tests set a tiny or very long budget, and it is static, so it would carry over into
        // the next test.
        KorSocket::SetUpdateBudget(4000us);
        eng::Log::SetFoldRepeats(true);
    }

    // Declared before logGuard because the guard is built from it. Members are destroyed in
    // reverse, so the guard goes first.
    std::shared_ptr<eng::CaptureSink> log = std::make_shared<eng::CaptureSink>();
    eng::ScopedLogSink logGuard{log};
};

}  // namespace

TEST_F(KorSocketTest, SendsFramesReceivesMessagesAndClosesOnRequest) {
    // Written on the peer's thread and read only after peer.reset() has joined it, so it needs no
    // lock.
    Bytes received;
    auto peer = std::make_unique<TestPeer>([&](tcp::socket& s) {
        received = ReadExactly(s, 5);
        WriteAll(s, Frame({4, 5}));
        ReadToEnd(s);  // until the client closes
    });
    KorSocket socket;
    Recorder rec;
    rec.Attach(socket);
    // Replaces the callback set by Attach, so it records the event itself to keep the list
    // complete. It also shows that SendData works from inside a callback.
    socket.OnConnected = [&](const KorSocketValue& v) {
        rec.events.push_back("connected" + v.text());
        socket.SendData(BufferOf({1, 2, 3}));
    };
    socket.Connect("127.0.0.1", peer->port());
    ASSERT_TRUE(PumpUntil([&] { return !rec.messages.empty(); }));
    EXPECT_TRUE(socket.IsConnected());
    EXPECT_EQ(rec.messages[0], (Bytes{4, 5}));
    EXPECT_EQ(rec.messagePositions[0], 0u);

    // Set by hand so that the check below can see Close clear it at once, before any Update.
    KorSocket::loggedIn = true;
    socket.Close();
    EXPECT_FALSE(KorSocket::loggedIn);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Info, "Close__________111"));
    // Close only queues its event; the callback runs in a later Update.
    ASSERT_TRUE(PumpUntil([&] { return rec.Has("close"); }));
    AwaitIoThreadCaughtUp();  // a late read completion must not add an error
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "message", "close"}));
    EXPECT_FALSE(socket.IsConnected());
    peer.reset();  // the peer saw the end of the stream
    // Three payload bytes plus the two length bytes give the length 5.
    EXPECT_EQ(received, (Bytes{0x00, 0x05, 1, 2, 3}));
}

TEST_F(KorSocketTest, FramesArriveWhateverThePeersWritesLookLike) {
    struct Case {
        const char* name;
        std::vector<Bytes> writes;  // written one by one, each once the client's end has taken the last
        std::vector<Bytes> expected;
        const char* endError;  // error text after the peer closed
    };
    Bytes big(3000);
    // The pattern repeats only every 256 bytes, so a lost or shifted piece of another length
    // changes the content.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
    Bytes bigFrame = Frame(big);
    std::vector<Bytes> bigInPieces;
    // The frame is 3002 bytes long, so this makes six pieces of 500 bytes and a last one of 2.
    // std::min keeps the final range inside the vector.
    for (size_t i = 0; i < bigFrame.size(); i += 500)
        bigInPieces.emplace_back(bigFrame.begin() + i, bigFrame.begin() + std::min(i + 500, bigFrame.size()));
    // The length field includes its own two bytes: 00 04 9 8 carries the payload {9, 8}. A bare 00
    // 02 is an empty payload, but it is delivered only after another byte arrives, here the first
    // byte of the next frame. For 0 and 1 the subtraction of 2 wraps in 16 bits to 65534 and
    // 65535, so 1000 bytes complete nothing. In the last case 00 10 announces 14 payload bytes and
    // only 2 come.
    const std::vector<Case> cases = {
        {"two frames in one write", {Concat({Frame({1}), Frame({2, 3})})}, {{1}, {2, 3}}, "bytesRead < 1"},
        {"a frame split across many reads", bigInPieces, {big}, "bytesRead < 1"},
        {"a frame split inside its header", {{0x00}, {0x04, 9}, {8}}, {{9, 8}}, "bytesRead < 1"},
        {"length field 2 waits for one more byte",
         {{0x00, 0x02}, {0x00, 0x03, 7}},
         {{}, {7}},
         "bytesRead < 1"},
        {"length field 0 waits for 65534 bytes",
         {Concat({Bytes{0x00, 0x00}, Bytes(1000, 1)})},
         {},
         "bytesRead < 1"},
        {"length field 1 waits for 65535 bytes",
         {Concat({Bytes{0x00, 0x01}, Bytes(1000, 1)})},
         {},
         "bytesRead < 1"},
        {"the peer closes mid-frame",
         {Concat({Frame({1, 1}), Bytes{0x00, 0x10, 1, 2}})},
         {{1, 1}},
         "bytesRead < 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPeer peer([&](tcp::socket& s) {
            // Without this the kernel may hold back a small write and merge it with the next one,
            // and the split would be lost.
            s.set_option(tcp::no_delay(true));
            for (const auto& w : c.writes) {
                WriteAll(s, w);
                // Waiting for the acknowledgement keeps the writes apart in time. It shows that
                // the client's kernel has the bytes, not that the client has read them. After 2
                // seconds the script goes on anyway.
                kor_test::WaitUntil([&] { return Unacknowledged(s) == 0; }, 2000ms);
            }
        });
        KorSocket socket;
        Recorder rec;
        rec.Attach(socket);
        socket.Connect("127.0.0.1", peer.port());
        // The peer closes when its script ends, so each case finishes with the error event. An
        // incomplete frame left at that point is dropped without an event of its own.
        ASSERT_TRUE(PumpUntil([&] { return rec.Ended(); }));
        EXPECT_EQ(rec.messages, c.expected);
        std::vector<std::string> expectedEvents = {"connected"};
        for (size_t i = 0; i < c.expected.size(); ++i) expectedEvents.push_back("message");
        expectedEvents.push_back("close");
        expectedEvents.push_back(std::string("error:") + c.endError);
        EXPECT_EQ(rec.events, expectedEvents);
        EXPECT_FALSE(socket.IsConnected());
    }
}

TEST_F(KorSocketTest, TenMegabytesOfRandomBytesKeepMemoryBounded) {
    constexpr size_t kTotal = 10u * 1024 * 1024;
    TestPeer peer([&](tcp::socket& s) {
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        std::mt19937 rng(99);
        Bytes chunk(64 * 1024);
        // 10 MB is a multiple of the 64 KB chunk, so exactly 160 chunks and kTotal bytes are sent.
        for (size_t sent = 0; sent < kTotal; sent += chunk.size()) {
            for (auto& b : chunk) b = static_cast<uint8_t>(rng());
            WriteAll(s, chunk);
        }
    });
    KorSocket socket;
    Recorder rec;
    rec.Attach(socket);
    size_t payloadBytes = 0;
    // Replaces the Recorder's callback, which would keep a copy of each payload. Here only the
    // sizes are added up.
    socket.OnMessage = [&](const KorSocketValue& v) { payloadBytes += v.buffer()->length(); };
    socket.Connect("127.0.0.1", peer.port());
    ASSERT_TRUE(PumpUntil([&] { return rec.Ended(); }, 20000ms));
    EXPECT_EQ(rec.events.back(), "error:bytesRead < 1");
    EXPECT_GT(payloadBytes, 0u);
    // Payloads are cut out of the stream, so together they cannot be longer than what was sent.
    EXPECT_LE(payloadBytes, kTotal);
    // A capacity of 0 would satisfy the upper limit below without having tested anything.
    EXPECT_GT(socket.Test_MaxMemStreamCapacity(), 0u);
    // The buffer may hold the unfinished tail of earlier reads plus one full read on top. Once
    // parsing is done only the tail may remain, which the next check covers.
    EXPECT_LE(socket.Test_MaxMemStreamCapacity(), KorSocketFramer::kMaxTail + KorSocket::MAX_READ);
    EXPECT_LE(socket.Test_MemStreamSize(), KorSocketFramer::kMaxTail);
}

TEST_F(KorSocketTest, RefusedConnectionReportsCloseThenError) {
    KorSocket socket;
    Recorder rec;
    rec.Attach(socket);
    socket.Connect("127.0.0.1", ClosedLoopbackPort());
    ASSERT_TRUE(PumpUntil([&] { return rec.Ended(); }));
    // A connection that never came up still reports a close, and the close comes before the error.
    // There is no "connected" entry.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"close", "error:Connection refused"}));
    EXPECT_FALSE(log->Contains("Close__________111"));  // it never was connected
    EXPECT_FALSE(socket.IsConnected());

    // The client can connect again afterwards.
    TestPeer peer([](tcp::socket& s) { WriteAll(s, Frame({42})); });
    // Clears the first attempt so the second can be compared as a whole. The callbacks stay
    // attached through the failure.
    rec.events.clear();
    socket.Connect("127.0.0.1", peer.port());
    ASSERT_TRUE(PumpUntil([&] { return rec.Ended(); }));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "message", "close", "error:bytesRead < 1"}));
}

TEST_F(KorSocketTest, UnresolvableHostsLogHostInvalidWithoutEvents) {
    // The top-level name "invalid" is reserved and never resolves. The variants cover upper case,
    // a trailing dot and the bare name.
    for (const char* host : {"no-such-host.invalid", "a.b.INVALID", "invalid.", "invalid"}) {
        SCOPED_TRACE(host);
        log->Clear();
        KorSocket socket;
        Recorder rec;
        rec.Attach(socket);
        socket.Connect(host, 80);
        // No Update has run yet, so the message must have been logged before Connect returned.
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "host invalid"));
        // An empty list proves little right after Connect, since an event could still be on its
        // way from the I/O thread.
        AwaitIoThreadCaughtUp();
        EXPECT_TRUE(rec.events.empty());
        EXPECT_EQ(KorSocket::Test_EventCount(), 0u);
    }
}

TEST_F(KorSocketTest, BadPortIsLoggedAndClosesTheClient) {
    // The client exists once the host resolved, so a port refused when the connection starts queues the
    // close; a host that does not resolve stops before that, with no event.
    struct Case {
        const char* host;
        int32_t port;
        const char* logged;
        std::vector<std::string> events;
    };
    // Each port lies outside 0 to 65535 and would turn into another port if cut to 16 bits: 70000
    // into 4464, 65536 and 1048576 into 0, and -1 into 65535. The logged text must show the number
    // as it was passed in.
    const Case cases[] = {
        {"127.0.0.1", 70000, "70000", {"close"}},
        {"127.0.0.1", 65536, "65536", {"close"}},
        {"127.0.0.1", -1, "-1", {"close"}},
        {"::1", 1 << 20, "1048576", {"close"}},
        {"nowhere.invalid", 70000, "host invalid", {}},
    };
    for (const Case& c : cases) {
        log->Clear();
        KorSocket socket;
        Recorder rec;
        rec.Attach(socket);
        KorSocket::loggedIn = true;
        socket.Connect(c.host, c.port);
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, c.logged)) << c.host << " " << c.port;
        // One pass is enough, because the close is already queued when Connect returns.
        KorSocket::Update();
        EXPECT_EQ(rec.events, c.events) << c.host << " " << c.port;
        EXPECT_FALSE(socket.IsConnected());
        // The flag is checked only where a close is expected; the host that does not resolve has
        // no claim made about it.
        if (!c.events.empty()) {
            EXPECT_FALSE(KorSocket::loggedIn);
        }
    }
}

TEST_F(KorSocketTest, PayloadsLongerThanAFrameCanSayAreRefusedAndNothingIsSent) {
    // L = payload + 2 must fit in 16 bits: 65533 is the largest payload; 65534 would wrap the length to 0.
    struct Case {
        size_t size;
        bool sent;
    };
    // The refused sizes stand between two accepted ones, so any stray byte they put on the stream
    // would shift the empty frame that follows, and the comparison at the end would fail.
    const Case cases[] = {{65533, true}, {65534, false}, {65535, false}, {1u << 20, false}, {0, true}};
    std::optional<Bytes> received;
    auto peer = std::make_unique<TestPeer>([&](tcp::socket& s) { received = ReadToEof(s); });
    KorSocket socket;
    Recorder rec;
    rec.Attach(socket);
    socket.Connect("127.0.0.1", peer->port());
    ASSERT_TRUE(PumpUntil([&] { return rec.Has("connected"); }));
    Bytes expected;
    for (const Case& c : cases) {
        Bytes payload(c.size, static_cast<uint8_t>(c.size % 251));
        socket.SendData(BufferOf(payload));
        // The log is not cleared between cases and the search is for part of a message. Size 0
        // looks for "0 bytes", which works because none of the refused sizes before it ends in the
        // digit 0; a refused size such as 70000 ahead of it would match by mistake.
        bool refused = log->Contains(eng::LogSeverity::Error, std::to_string(c.size) + " bytes");
        EXPECT_EQ(refused, !c.sent) << c.size;
        if (c.sent) expected = Concat({expected, Frame(payload)});
    }
    socket.SendData(BufferOf({9}));  // the stream is still in step after the refusals
    expected = Concat({expected, Frame({9})});
    socket.Close();
    KorSocket::Update();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "close"}));
    // Joining the peer's thread is also what makes received readable from here.
    peer.reset();  // the peer read until the end of the stream
    ASSERT_TRUE(received.has_value());
    ASSERT_GE(received->size(), 2u);
    EXPECT_EQ((*received)[0], 0xFF);  // 65533 + 2
    EXPECT_EQ((*received)[1], 0xFF);
    EXPECT_TRUE(*received == expected) << received->size() << " bytes instead of " << expected.size();
}

TEST_F(KorSocketTest, FramesSentBeforeACloseStillGoOut) {
    // Close right after sending, from a callback of an Update pass (where frames wait for the end of the
    // pass) and from outside one, with frames that fit the socket at once and frames that do not.
    enum class Where { OnConnected, OnMessage, Outside };
    struct Case {
        const char* name;
        Where where;
        size_t frames, size;
    };
    // 127 frames of 65533 bytes and a short last one come to about 8.3 MB, more than is expected
    // to fit the socket's buffers at once. The small cases send two frames each.
    const Case cases[] = {
        {"OnConnected, small", Where::OnConnected, 2, 3},
        {"OnMessage, small", Where::OnMessage, 2, 3},
        {"outside, small", Where::Outside, 2, 3},
        {"OnConnected, 8 MB", Where::OnConnected, 128, 65533},
        {"outside, 8 MB", Where::Outside, 128, 65533},
    };
    for (const Case& c : cases) {
        std::optional<Bytes> received;
        auto peer = std::make_unique<TestPeer>([&](tcp::socket& s) {
            // Only this case needs the peer to speak first, to trigger the callback that sends and
            // closes.
            if (c.where == Where::OnMessage) WriteAll(s, Frame({1}));
            received = ReadToEof(s);
        });
        KorSocket socket;
        Recorder rec;
        rec.Attach(socket);
        Bytes expected;
        // Runs on the test thread in all cases, from a callback or directly, so expected needs no
        // lock. It grows in the order of the SendData calls.
        auto sendAndClose = [&] {
            for (size_t i = 0; i < c.frames; ++i) {
                Bytes payload(c.size, static_cast<uint8_t>(i));
                // The last frame has content of its own, so a stream that lost its final frame is
                // easy to tell apart.
                if (i + 1 == c.frames) payload = {'b', 'y', 'e'};
                socket.SendData(BufferOf(payload));
                expected = Concat({expected, Frame(payload)});
            }
            socket.Close();
        };
        // Takes the place of the Recorder's callback, so "connected" is not recorded in this case
        // and the wait below looks for "close".
        if (c.where == Where::OnConnected)
            socket.OnConnected = [&](const KorSocketValue&) { sendAndClose(); };
        if (c.where == Where::OnMessage) socket.OnMessage = [&](const KorSocketValue&) { sendAndClose(); };
        socket.Connect("127.0.0.1", peer->port());
        if (c.where == Where::Outside) {
            ASSERT_TRUE(PumpUntil([&] { return rec.Has("connected"); })) << c.name;
            sendAndClose();
        } else {
            ASSERT_TRUE(PumpUntil([&] { return rec.Has("close"); })) << c.name;
        }
        EXPECT_FALSE(socket.IsConnected());
        // No Update runs while this waits, so frames still unsent after the close have to go out
        // without the test thread's help.
        peer.reset();  // the peer read until the end of the stream
        ASSERT_TRUE(received.has_value()) << c.name << ": the stream did not end";
        EXPECT_EQ(received->size(), expected.size()) << c.name;
        EXPECT_TRUE(*received == expected) << c.name;
        KorSocket::Update();
        EXPECT_FALSE(rec.Ended()) << c.name << ": a requested close reports no error";
        socket.SendData(BufferOf({1}));  // after the close nothing more is sent
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "client.connected----->>false"));
    }
}

TEST_F(KorSocketTest, FloodingPeerIsHeldBackAndUpdatesDeliverInSlices) {
    constexpr uint32_t kFrames = 50000;  // about 3 MB of 64-byte payloads, three times the queue's limit
    constexpr size_t kSlice = 1000;
    // Ten seconds is far more than a pass needs, so the count of 1000 is what ends it.
    KorSocket::SetUpdateBudget(std::chrono::seconds(10), kSlice);
    TestPeer peer([&](tcp::socket& s) {
        Bytes chunk;
        for (uint32_t i = 0; i < kFrames; ++i) {
            Bytes payload(64, 0xA5);
            // The first four bytes carry the frame's number in the machine's own byte order. The
            // callback copies them back the same way, so no conversion is needed.
            std::memcpy(payload.data(), &i, sizeof i);
            chunk = Concat({chunk, Frame(payload)});
            // A frame is 66 bytes long, so a chunk is written after 910 frames, at 60060 bytes.
            // The second condition flushes the shorter rest after the last frame.
            if (chunk.size() >= 60000 || i + 1 == kFrames) {
                WriteAll(s, chunk);
                chunk.clear();
            }
        }
    });
    KorSocket socket;
    uint32_t next = 0, outOfOrder = 0;
    size_t inThisUpdate = 0, mostInOneUpdate = 0, updatesWithMessages = 0;
    bool ended = false;
    socket.OnMessage = [&](const KorSocketValue& v) {
        uint32_t seq = 0;
        std::memcpy(&seq, v.buffer()->bytes().data(), sizeof seq);
        if (seq != next || v.buffer()->length() != 64) ++outOfOrder;
        // Continues from the number that was received, so one gap counts once instead of marking
        // all later frames as out of order.
        next = seq + 1;
        ++inThisUpdate;
    };
    socket.OnSocketError = [&](const KorSocketValue&) { ended = true; };
    socket.Connect("127.0.0.1", peer.port());

    // Nobody delivers yet: the client must stop reading once its queue is full.
    ASSERT_TRUE(kor_test::WaitUntil([&] { return socket.Test_ReadPaused(); }));
    // A read in progress may add what one wake-up reads (eight buffers) on top of the limit.
    const size_t bound = KorSocket::kQueuePauseBytes +
                         8 * (KorSocket::MAX_READ / 66 + 1) * (64 + KorSocket::kQueuedMessageCost);
    // One buffer can complete at most MAX_READ / 66 frames, plus one whose beginning came with an
    // earlier read. Each costs its 64 payload bytes and the fixed cost per queued message.
    EXPECT_LE(socket.Test_QueuedBytes(), bound);
    // Nothing has been delivered, so the queue must still be above the level at which reading
    // starts again.
    EXPECT_GT(socket.Test_QueuedBytes(), KorSocket::kQueueResumeBytes);

    size_t mostQueued = 0;
    const auto end =
        std::chrono::steady_clock::now() + 120s;  // generous for sanitizer builds on busy machines
    while (!ended && std::chrono::steady_clock::now() < end) {
        inThisUpdate = 0;
        KorSocket::Update();
        mostInOneUpdate = std::max(mostInOneUpdate, inThisUpdate);
        if (inThisUpdate > 0) ++updatesWithMessages;
        mostQueued = std::max(mostQueued, socket.Test_QueuedBytes());
        // After a pass without messages the loop waits for the I/O thread to queue something,
        // instead of calling Update in a tight loop.
        if (inThisUpdate == 0) kor_test::WaitUntil([] { return KorSocket::Test_EventCount() > 0; }, 1000ms);
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(next, kFrames) << "every frame arrives";
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_LE(mostInOneUpdate, kSlice);
    // 50000 frames at no more than 1000 per pass need at least 50 passes.
    EXPECT_GE(updatesWithMessages, kFrames / kSlice);
    EXPECT_LE(mostQueued, bound);
    // Each delivery must take back exactly what queuing the message added; a remainder would bring
    // the pause earlier and earlier on a long connection.
    EXPECT_EQ(socket.Test_QueuedBytes(), 0u);
}

TEST_F(KorSocketTest, UpdateBudgetSplitsAPassAndKeepsTheOrder) {
    std::vector<std::string> ran;
    auto record = [&](const KorSocketValue& v) { ran.push_back(v.text()); };
    // The long time limit leaves the count of 3 as the only thing that can end a pass.
    KorSocket::SetUpdateBudget(std::chrono::seconds(10), 3);
    KorSocket::AddEvent(record, "1");
    KorSocket::AddEvent(
        [&](const KorSocketValue&) {
            ran.push_back("2");
            KorSocket::AddEvent(record, "6");  // joins the end of the running pass
        },
        "");
    for (const char* text : {"3", "4", "5"}) KorSocket::AddEvent(record, text);
    KorSocket::Update();
    EXPECT_EQ(ran, (std::vector<std::string>{"1", "2", "3"}));
    // The pass started with 1 to 5, and event 2 added 6 at its end. Three have run, so 4, 5 and 6
    // remain.
    EXPECT_EQ(KorSocket::Test_EventCount(), 3u);
    // Comes from another thread while the rest of the pass is waiting. The next Update runs 4, 5
    // and 6 and reaches its limit of 3, so 7 needs a third one.
    std::thread([&] { KorSocket::AddEvent(record, "7"); }).join();  // queued after the rest
    KorSocket::Update();
    EXPECT_EQ(ran, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    KorSocket::Update();
    EXPECT_EQ(ran.back(), "7");
    EXPECT_EQ(KorSocket::Test_EventCount(), 0u);

    // By time: callbacks that take 200 us each cannot all run within 1 ms.
    ran.clear();
    KorSocket::SetUpdateBudget(1000us);
    for (int i = 0; i < 100; ++i)
        KorSocket::AddEvent(
            [&](const KorSocketValue& v) {
                // Spins for at least 200 us, so about five callbacks use up the 1 ms budget.
                auto until = std::chrono::steady_clock::now() + 200us;
                while (std::chrono::steady_clock::now() < until) {
                }
                ran.push_back(v.text());
            },
            std::to_string(i));
    KorSocket::Update();
    EXPECT_GE(ran.size(), 1u);
    EXPECT_LT(ran.size(), 100u);
    // Each pass runs at least one event, so 200 passes are more than enough for the 100 queued,
    // and the loop still ends if that rule is broken.
    for (int i = 0; i < 200 && KorSocket::Test_EventCount() > 0; ++i) KorSocket::Update();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(ran[i], std::to_string(i));

    // What a pass left is dropped by DisposeAll like the rest.
    KorSocket::SetUpdateBudget(std::chrono::seconds(10), 1);
    ran.clear();
    KorSocket::AddEvent(record, "a");
    KorSocket::AddEvent(record, "b");
    // With a limit of one, "a" runs and "b" stays behind in the unfinished pass, which DisposeAll
    // must clear as well.
    KorSocket::Update();
    KorSocket::DisposeAll();
    KorSocket::Update();
    EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
}

TEST_F(KorSocketTest, SendDataOrCloseBeforeConnectingOnlyLogOrClearTheFlag) {
    KorSocket socket;
    Recorder rec;
    rec.Attach(socket);
    socket.SendData(BufferOf({1, 2, 3}));
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "client.connected----->>false"));
    KorSocket::loggedIn = true;
    // Without a connection Close still clears loggedIn, but it queues no event and does not write
    // its log line.
    socket.Close();
    EXPECT_FALSE(KorSocket::loggedIn);
    KorSocket::Update();
    EXPECT_TRUE(rec.events.empty());
    EXPECT_FALSE(log->Contains("Close__________111"));
}

TEST_F(KorSocketTest, CloseFromAnotherThreadWhileTheMainThreadSends) {
    std::atomic<size_t> peerBytes{0};
    // The peer stores the number of bytes when its stream ends. The value is compared after
    // reset() has joined the thread.
    auto peer = std::make_unique<TestPeer>([&](tcp::socket& s) { peerBytes = ReadToEnd(s).size(); });
    KorSocket socket;
    Recorder rec;
    rec.Attach(socket);
    socket.Connect("127.0.0.1", peer->port());
    ASSERT_TRUE(PumpUntil([&] { return rec.Has("connected"); }));

    // The close comes while the main thread is sending: once some frames went and most are still to go.
    std::atomic<int> sent{0};
    std::thread closer([&] {
        kor_test::WaitUntil([&] { return sent.load() >= 100; });
        socket.Close();
    });
    luab::ByteBuffer payload = BufferOf(Bytes(100, 0x33));
    // The loop does not stop at the close. Later calls find the client closed and must return
    // without sending or crashing.
    for (int i = 0; i < 5000; ++i, ++sent) socket.SendData(payload);
    closer.join();
    ASSERT_TRUE(PumpUntil([&] { return rec.Has("close"); }));
    AwaitIoThreadCaughtUp();
    // The close races with the sends, and still exactly one event may come out of it.
    EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "close"), 1);
    EXPECT_FALSE(rec.Ended());  // a requested close is no error
    EXPECT_FALSE(socket.IsConnected());
    socket.SendData(payload);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "client.connected----->>false"));
    peer.reset();
    // A frame is 100 payload bytes plus 2 for the length. How many went out before the close
    // depends on timing, so only the upper limit of 510000 bytes is fixed.
    EXPECT_LE(peerBytes.load(), 5000u * 102);
}

TEST_F(KorSocketTest, ConnectingAgainDropsTheEarlierConnectionSilently) {
    std::atomic<bool> firstSawEnd{false};
    TestPeer first([&](tcp::socket& s) {
        ReadToEnd(s);
        firstSawEnd = true;
    });
    TestPeer second([](tcp::socket& s) { WriteAll(s, Frame({2})); });
    KorSocket socket;
    Recorder rec;
    rec.Attach(socket);
    socket.Connect("127.0.0.1", first.port());
    ASSERT_TRUE(PumpUntil([&] { return rec.Has("connected"); }));
    socket.Connect("127.0.0.1", second.port());
    ASSERT_TRUE(PumpUntil([&] { return rec.Ended(); }));
    // There are two "connected" entries but a single "close", which belongs to the second
    // connection. The first one ends without any event.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "connected", "message", "close",
                                                    "error:bytesRead < 1"}));
    EXPECT_EQ(rec.messages, (std::vector<Bytes>{{2}}));
    // The first peer must see its stream end, otherwise the old connection would have stayed open
    // unnoticed.
    EXPECT_TRUE(PumpUntil([&] { return firstSawEnd.load(); }));
}

TEST_F(KorSocketTest, DisposeDeliversTheCloseAndEmptiesTheCallbacks) {
    TestPeer peer([](tcp::socket& s) {
        WriteAll(s, Frame({1}));
        // Keeps the peer's end open, so the close can only come from Dispose and no end-of-stream
        // error mixes in.
        ReadToEnd(s);
    });
    KorSocket socket;
    Recorder rec;
    rec.Attach(socket);
    socket.Connect("127.0.0.1", peer.port());
    ASSERT_TRUE(PumpUntil([&] { return rec.Has("message"); }));
    socket.Dispose();
    EXPECT_FALSE(socket.OnConnected || socket.OnMessage || socket.OnSocketClose || socket.OnSocketError);
    KorSocket::Update();
    // The members are already empty, yet the recorder must have the close after the next Update,
    // so emptying them may not lose it.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"connected", "message", "close"}));
}

TEST_F(KorSocketTest, DestroyedClientDropsItsQueuedEvents) {
    TestPeer peer([](tcp::socket& s) { WriteAll(s, Frame({1})); });
    Recorder rec;
    auto socket = std::make_unique<KorSocket>();
    rec.Attach(*socket);
    socket->Connect("127.0.0.1", peer.port());
    // No Update runs here, so the whole life of the connection piles up in the queue. The result
    // is ignored because the next line checks the exact count.
    kor_test::WaitUntil([] { return KorSocket::Test_EventCount() >= 4; }, 5000ms);
    ASSERT_EQ(KorSocket::Test_EventCount(), 4u);  // connected, message, close, error
    // The queued events lead to callbacks of a client that is gone. They must leave the queue
    // without being run.
    socket.reset();
    KorSocket::Update();
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(KorSocket::Test_EventCount(), 0u);
}

TEST_F(KorSocketTest, UpdateRunsEventsQueuedByCallbacksInTheSamePass) {
    std::vector<int> order;
    KorSocket::AddEvent(
        [&](const KorSocketValue&) {
            order.push_back(1);
            // Queued while the pass is running, so it goes behind event 2, which is already
            // waiting, and still runs in this pass. That gives the order 1, 2, 3.
            KorSocket::AddEvent([&](const KorSocketValue& v) { order.push_back(std::stoi(v.text())); }, "3");
        },
        "");
    KorSocket::AddEvent(nullptr, "never called");  // an empty callback is dropped silently
    KorSocket::AddEvent([&](const KorSocketValue&) { order.push_back(2); }, "");
    KorSocket::Update();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(KorSocket::Test_EventCount(), 0u);
    KorSocket::Update();  // an empty queue does nothing
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(KorSocketTest, ThrowingCallbackEndsThePassAndLeavesTheRestQueued) {
    std::vector<std::string> ran;
    auto record = [&](const KorSocketValue& v) { ran.push_back(v.text()); };
    KorSocket::AddEvent(record, "a");
    KorSocket::AddEvent([](const KorSocketValue&) { throw std::runtime_error("callback failed"); }, "");
    KorSocket::AddEvent(record, "b");
    KorSocket::AddEvent(record, "c");
    // "a" has run and the event that threw is used up; it is not tried again. That leaves "b" and
    // "c" in the queue.
    EXPECT_THROW(KorSocket::Update(), std::runtime_error);
    EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
    EXPECT_EQ(KorSocket::Test_EventCount(), 2u);
    // The lock was released: another thread can queue, and the next pass runs the rest.
    std::thread([&] { KorSocket::AddEvent(record, "d"); }).join();
    KorSocket::Update();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "d"}));
    KorSocket::AddEvent(record, "dropped");
    KorSocket::DisposeAll();
    KorSocket::Update();
    EXPECT_EQ(ran.size(), 4u);

    // An event queued by the failing callback keeps its place behind the rest of the pass.
    ran.clear();
    // The event added before the throw goes behind "next", which was already part of the pass, so
    // both remain and "next" runs first.
    KorSocket::AddEvent(
        [&](const KorSocketValue&) {
            KorSocket::AddEvent(record, "queued before the failure");
            throw std::runtime_error("callback failed");
        },
        "");
    KorSocket::AddEvent(record, "next");
    EXPECT_THROW(KorSocket::Update(), std::runtime_error);
    EXPECT_EQ(KorSocket::Test_EventCount(), 2u);
    KorSocket::Update();
    EXPECT_EQ(ran, (std::vector<std::string>{"next", "queued before the failure"}));
}

TEST_F(KorSocketTest, EventsFromManyThreadsAllArriveInPerThreadOrder) {
    constexpr int kThreads = 4, kPerThread = 2000;
    // The callbacks run inside Update on the test thread, so the producers never touch these
    // vectors and no lock is needed.
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the thread runs; a reference would mix up
        // the producers.
        producers.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                KorSocket::AddEvent(
                    [&seen, t](const KorSocketValue& v) { seen[t].push_back(std::stoi(v.text())); },
                    std::to_string(i));
        });
    }
    auto total = [&] {
        size_t n = 0;
        for (auto& s : seen) n += s.size();
        return n;
    };
    // The result is kept and not asserted here: a failed ASSERT would return with threads not yet
    // joined, and destroying those calls std::terminate.
    bool done = PumpUntil([&] { return total() == size_t(kThreads) * kPerThread; });
    for (auto& p : producers) p.join();
    // Collects what the producers queued after a wait that ran out of time; by now all of them
    // have finished.
    KorSocket::Update();
    EXPECT_TRUE(done || total() == size_t(kThreads) * kPerThread);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kPerThread));
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
    }
}

TEST_F(KorSocketTest, FramesKeepTheirOrderWhateverPathTheyTake) {
    // Large frames overrun the socket's buffer, so direct sends, partial sends and writes finished by the I/O
    // thread all take part; frames sent from callbacks go out when their Update pass ends.
    constexpr int kFrames = 300;
    constexpr size_t kSize = 30000;
    std::atomic<int> inOrder{0};
    std::atomic<bool> peerDone{false};
    auto peer = std::make_unique<TestPeer>([&](tcp::socket& s) {
        for (int i = 0; i < kFrames; ++i) {
            Bytes header = ReadExactly(s, 2);
            // Puts the length together from high and low byte and takes off its own size: 75 32 in
            // hex is 30002, which leaves a payload of 30000.
            size_t length = (size_t(header[0]) << 8 | header[1]) - 2;
            Bytes body = ReadExactly(s, length);
            luab::ByteBuffer b(body);
            // Stops at the first frame with the wrong size or number, so inOrder keeps the count
            // of frames that were right up to there.
            if (length != kSize || b.ReadInt() != i) break;
            inOrder = i + 1;
            // A slow reader now and then: it lets a few frames pile up unread, so the client's writes back
            // up.
            if (i % 50 == 0) {
                // Waits for up to two further frames, 60004 bytes with their lengths. The minimum
                // keeps the script from waiting for frames that will not come near the end.
                const int ahead = static_cast<int>(std::min<size_t>(2, kFrames - i - 1) * (kSize + 2));
                kor_test::WaitUntil([&] { return Unread(s) >= ahead; }, 2000ms);
            }
        }
        peerDone = true;
        ReadToEnd(s);  // stay open until the client closes
    });
    KorSocket socket;
    Recorder rec;
    rec.Attach(socket);
    socket.Connect("127.0.0.1", peer->port());
    ASSERT_TRUE(PumpUntil([&] { return rec.Has("connected"); }));
    auto frame = [](int i) {
        luab::ByteBuffer b;
        b.WriteInt(i);
        // The number takes four bytes, so the filler is four shorter and the payload comes to
        // exactly kSize.
        b.WriteBytes(Bytes(kSize - 4, static_cast<uint8_t>(i)));
        return b;
    };
    // Each of the 100 rounds sends one frame directly and two from a callback. The Update at the
    // end of the round must get those two out before the next direct send, or the peer sees the
    // numbers out of order.
    for (int i = 0; i < kFrames; i += 3) {
        socket.SendData(frame(i));  // outside any pass
        KorSocket::AddEvent(
            [&, i](const KorSocketValue&) {
                socket.SendData(frame(i + 1));  // from a callback: sent when the pass ends
                socket.SendData(frame(i + 2));
            },
            "");
        KorSocket::Update();
    }
    ASSERT_TRUE(PumpUntil([&] { return peerDone.load(); }, 20000ms));
    EXPECT_EQ(inOrder.load(), kFrames);
    EXPECT_FALSE(rec.Ended());
    // The peer's script waits for the end of the stream after its last frame, so the close has to
    // come before reset() joins it.
    socket.Close();
    peer.reset();
    EXPECT_FALSE(log->Contains("OnWrite--->>>"));
}

TEST_F(KorSocketTest, NestedUpdateAndDisposeAllInsideCallbacks) {
    std::vector<std::string> ran;
    auto record = [&](const KorSocketValue& v) { ran.push_back(v.text()); };
    KorSocket::AddEvent(
        [&](const KorSocketValue&) {
            ran.push_back("outer");
            KorSocket::AddEvent(record, "queued by outer");
            // The nested call runs "second" and then the event just queued, and only afterwards
            // does the outer callback go on, so "outer done" comes last.
            KorSocket::Update();  // runs the rest of the pass now, the event just queued included
            ran.push_back("outer done");
        },
        "");
    KorSocket::AddEvent(record, "second");
    KorSocket::Update();
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "second", "queued by outer", "outer done"}));

    ran.clear();
    KorSocket::AddEvent(
        [&](const KorSocketValue&) {
            ran.push_back("dispose");
            // Must empty the rest of the pass that is running at this moment, not only the events
            // waiting for a later one. The two Updates afterwards confirm that "dropped" is gone.
            KorSocket::DisposeAll();
        },
        "");
    KorSocket::AddEvent(record, "dropped");
    KorSocket::Update();
    KorSocket::Update();
    EXPECT_EQ(ran, (std::vector<std::string>{"dispose"}));
    EXPECT_EQ(KorSocket::Test_EventCount(), 0u);
}

TEST_F(KorSocketTest, HttpHelpersPrepareJsonRequests) {
    // The request is only prepared. Nothing is sent in this test, so it does not matter whether
    // anything listens at that address.
    auto get = KorSocket::HttpGet("http://127.0.0.1:1/x", 7);
    EXPECT_EQ(get->method(), "GET");
    EXPECT_EQ(get->timeout(), 7);
    EXPECT_EQ(get->GetRequestHeader("Content-Type"), "application/json");
    EXPECT_EQ(get->GetRequestHeader("accept"), "application/json");
    EXPECT_FALSE(get->isSent());

    auto emptyPost = KorSocket::HttpPost("http://127.0.0.1:1/x", "", 3);
    EXPECT_EQ(emptyPost->method(), "POST");
    EXPECT_TRUE(emptyPost->uploadBody().empty());
    EXPECT_EQ(emptyPost->uploadContentType(), "application/x-www-form-urlencoded");  // the empty form body

    // The two bytes C3 A9 are one accented letter in UTF-8. They must reach the upload body
    // unchanged.
    auto post = KorSocket::HttpPost("http://127.0.0.1:1/x", "{\"k\":\"\xC3\xA9\"}", 3);
    EXPECT_EQ(std::string(post->uploadBody().begin(), post->uploadBody().end()), "{\"k\":\"\xC3\xA9\"}");
    EXPECT_EQ(post->uploadContentType(), "application/json");
    EXPECT_EQ(post->timeout(), 3);
}

TEST_F(KorSocketTest, HttpPostCarriesTheBodyToALocalServer) {
    httplib::Server server;
    // Filled in on a server thread and read below only after the server has stopped and its thread
    // is joined.
    std::string seenBody, seenType, seenAccept;
    server.Post("/login/v3", [&](const httplib::Request& req, httplib::Response& res) {
        seenBody = req.body;
        seenType = req.get_header_value("Content-Type");
        seenAccept = req.get_header_value("Accept");
        res.set_content("{\"ret_code\":0}", "application/json");
    });
    server.set_keep_alive_max_count(1);  // no idle keep-alive connection delays stop()
    // Binding before the thread starts makes the port known for the request's address.
    // listen_after_bind then blocks in its own thread until stop is called.
    int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    // stop() must not be called before the server loop has started, so the test waits for that
    // first.
    kor_test::WaitUntil([&] { return server.is_running(); }, 5000ms);

    auto request =
        KorSocket::HttpPost("http://127.0.0.1:" + std::to_string(port) + "/login/v3", "{\"a\":1}", 5);
    auto op = request->Send();
    // PollAll is called again and again while waiting, which lets the request make progress and
    // mark itself as done.
    kor_test::WaitUntil([&] { return op->isDone(); }, [] { eng::WebRequest::PollAll(); }, 5000ms);
    // Stopping and joining come before the assertions, because a failed ASSERT would otherwise
    // return with the thread still running, and its destructor would end the program.
    server.stop();
    serving.join();
    ASSERT_TRUE(op->isDone());
    EXPECT_EQ(request->resultText(), "success");
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_EQ(request->text(), "{\"ret_code\":0}");
    EXPECT_EQ(seenBody, "{\"a\":1}");
    EXPECT_EQ(seenType, "application/json");
    EXPECT_EQ(seenAccept, "application/json");
}
