// The socket client and the web request poll:
//  - loopback echo of 1 KB frames: KorSocket (SendData -> echo -> OnMessage through Update) against a plain
//    single-threaded Asio client doing the same framing, both with the same number of frames in flight;
//  - events queued by one worker thread and run by Update on the benchmark thread;
//  - what the web request poll adds to an idle frame.
// Targets: KorSocket >= 95% of the plain client's messages per second (medians; the client has an I/O thread
// of its own, so run it on at least four cores); >= 5,000,000 events per second; idle poll < 1 us per frame.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "MedianReporter.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/WebRequest.h"
#include "platform/lua/ByteBuffer.h"
#include "util/KorSocket.h"
#include "util/KorSocketFramer.h"

namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr size_t kPayload = 1024;
constexpr size_t kWindow = 32;   // frames in flight
constexpr size_t kBatch = 2000;  // frames per benchmark iteration

// Echoes every byte of one accepted loopback connection until the client closes.
class EchoServer {
  public:
    EchoServer() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        thread_ = std::thread([this] {
            pollfd pfd{acceptor_.native_handle(), POLLIN, 0};
            if (::poll(&pfd, 1, 5000) != 1) return;
            tcp::socket s(io_);
            std::error_code ec;
            acceptor_.accept(s, ec);
            if (ec) return;
            s.set_option(tcp::no_delay(true), ec);
            std::vector<uint8_t> buf(64 * 1024);
            for (;;) {
                size_t n = s.read_some(asio::buffer(buf), ec);
                if (ec) return;
                asio::write(s, asio::buffer(buf.data(), n), ec);
                if (ec) return;
            }
        });
    }
    ~EchoServer() { thread_.join(); }
    int port() const { return acceptor_.local_endpoint().port(); }

  private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

// Each echoed message is answered from OnMessage with the next frame, kWindow frames in flight.
void BM_Echo1K_KorSocket(benchmark::State& state) {
    EchoServer server;
    KorSocket socket;
    bool connected = false, failed = false;
    size_t received = 0, sent = 0, target = 0;
    luab::ByteBuffer payload;
    payload.WriteBytes(std::vector<uint8_t>(kPayload, 0x5A));
    socket.OnConnected = [&](const KorSocketValue&) { connected = true; };
    socket.OnSocketError = [&](const KorSocketValue&) { failed = true; };
    socket.OnMessage = [&](const KorSocketValue& v) {
        if (v.buffer()->length() != kPayload) return;
        ++received;
        if (sent < target) {
            socket.SendData(payload);
            ++sent;
        }
    };
    socket.Connect("127.0.0.1", server.port());
    auto end = std::chrono::steady_clock::now() + 5s;
    while (!connected && !failed && std::chrono::steady_clock::now() < end) KorSocket::Update();
    if (!connected) {
        state.SkipWithError("no connection");
        socket.Close();
        return;
    }
    // Fills the window; run as an event so that, like every later send, it goes out when the pass ends.
    KorSocketAction fill = [&](const KorSocketValue&) {
        while (sent < target && sent - received < kWindow) {
            socket.SendData(payload);
            ++sent;
        }
    };
    for (auto _ : state) {
        target += kBatch;
        KorSocket::AddEvent(fill, KorSocketValue());
        while (received < target && !failed) KorSocket::Update();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
    socket.Close();
    KorSocket::Update();
}

// The same exchange without the client: one thread, one io_context, the same framing and message buffers;
// the frames answering one read go out in one write.
void BM_Echo1K_PlainAsio(benchmark::State& state) {
    EchoServer server;
    asio::io_context io;
    tcp::socket s(io);
    std::error_code ec;
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(server.port())),
              ec);
    if (ec) {
        state.SkipWithError("no connection");
        return;
    }
    s.set_option(tcp::no_delay(true), ec);
    KorSocketFramer framer;
    std::vector<uint8_t> readBuf(KorSocket::MAX_READ), outgoing, inFlight;
    bool writing = false;
    size_t received = 0;
    std::vector<uint8_t> payload(kPayload, 0x5A);
    size_t sent = 0, target = 0;

    std::function<void()> startWrite = [&] {
        if (writing || outgoing.empty()) return;
        writing = true;
        inFlight.clear();
        inFlight.swap(outgoing);
        asio::async_write(s, asio::buffer(inFlight), [&](const std::error_code& e, size_t) {
            writing = false;
            if (!e) startWrite();
        });
    };
    std::function<void()> startRead = [&] {
        s.async_read_some(asio::buffer(readBuf), [&](const std::error_code& e, size_t n) {
            if (e) return;
            framer.Receive(readBuf.data(), n, [&](std::span<const uint8_t> p) {
                auto message = std::make_shared<luab::ByteBuffer>(p);
                if (message->length() != kPayload) return;
                ++received;
                if (sent < target) {
                    KorSocketFramer::AppendFrame(outgoing, payload);
                    ++sent;
                }
            });
            std::memset(readBuf.data(), 0, readBuf.size());
            startWrite();
            startRead();
        });
    };
    startRead();
    for (auto _ : state) {
        target += kBatch;
        while (sent < target && sent - received < kWindow) {
            KorSocketFramer::AppendFrame(outgoing, payload);
            ++sent;
        }
        startWrite();
        while (received < target) io.run_one();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBatch));
    s.close(ec);
    io.poll();
}

void BM_AddEvent_WorkerToUpdate(benchmark::State& state) {
    constexpr size_t kEvents = 200000;
    KorSocket::DisposeAll();
    for (auto _ : state) {
        size_t delivered = 0;
        KorSocketAction count = [&delivered](const KorSocketValue&) { ++delivered; };
        std::thread producer([&] {
            for (size_t i = 0; i < kEvents; ++i) KorSocket::AddEvent(count, KorSocketValue());
        });
        while (delivered < kEvents) KorSocket::Update();
        producer.join();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kEvents));
}

void BM_WebRequestPollAll_Idle(benchmark::State& state) {
    for (auto _ : state) eng::WebRequest::PollAll();
}

void BM_EngineStep_Empty(benchmark::State& state) {
    eng::Engine::Reset();
    for (auto _ : state) eng::Engine::Step(0.016);
    eng::Engine::Reset();
}

void BM_EngineStep_IdleWebRequestPoll(benchmark::State& state) {
    eng::Engine::Reset();
    eng::Engine::AddFrameHook(&eng::WebRequest::PollAll);  // what the first Send installs
    for (auto _ : state) eng::Engine::Step(0.016);
    eng::Engine::Reset();
}

// Several repetitions, interleaved at random (see main), compared by their medians: a loaded machine moves
// single runs of the threaded benchmarks a lot.
BENCHMARK(BM_Echo1K_KorSocket)->UseRealTime()->MinTime(0.3)->Repetitions(7);
BENCHMARK(BM_Echo1K_PlainAsio)->UseRealTime()->MinTime(0.3)->Repetitions(7);
BENCHMARK(BM_AddEvent_WorkerToUpdate)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_WebRequestPollAll_Idle);
BENCHMARK(BM_EngineStep_Empty);
BENCHMARK(BM_EngineStep_IdleWebRequestPoll);

}  // namespace

int main(int argc, char** argv) {
    eng::Log::ClearSinks();
    eng::Log::AddSink(std::make_shared<eng::NullSink>());
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchratio::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Times per iteration in nanoseconds (the default unit).
    const std::map<std::string, double> t = reporter.times();
    auto has = [&](const char* name) { return t.count(name) > 0; };
    std::printf("\nfigures (same run):\n");
    if (has("BM_Echo1K_KorSocket") && has("BM_Echo1K_PlainAsio")) {
        double kor = kBatch * 1e9 / t.at("BM_Echo1K_KorSocket");
        double plain = kBatch * 1e9 / t.at("BM_Echo1K_PlainAsio");
        std::printf(
            "  echo 1 KB: KorSocket %.0f msg/s, plain Asio %.0f msg/s, ratio %.3f   (target >= 0.95)\n", kor,
            plain, kor / plain);
        // The spread: the ratio of the i-th repetitions of each (they ran interleaved), lowest to highest.
        const std::vector<double>& k = reporter.each("BM_Echo1K_KorSocket");
        const std::vector<double>& p = reporter.each("BM_Echo1K_PlainAsio");
        std::vector<double> ratios;
        for (size_t i = 0; i < k.size() && i < p.size(); ++i) ratios.push_back(p[i] / k[i]);
        std::sort(ratios.begin(), ratios.end());
        if (!ratios.empty()) {
            std::printf("  echo ratio per repetition (%zu):", ratios.size());
            for (double r : ratios) std::printf(" %.3f", r);
            std::printf("\n");
        }
    }
    if (has("BM_AddEvent_WorkerToUpdate"))
        std::printf("  AddEvent + Update: %.0f events/s   (target >= 5000000)\n",
                    200000 * 1e9 / t.at("BM_AddEvent_WorkerToUpdate"));
    if (has("BM_WebRequestPollAll_Idle"))
        std::printf("  idle web request poll: %.2f ns per call   (target < 1000)\n",
                    t.at("BM_WebRequestPollAll_Idle"));
    if (has("BM_EngineStep_Empty") && has("BM_EngineStep_IdleWebRequestPoll"))
        std::printf(
            "  idle frame: %.1f ns without the poll hook, %.1f ns with it: +%.1f ns   (target < 1000)\n",
            t.at("BM_EngineStep_Empty"), t.at("BM_EngineStep_IdleWebRequestPoll"),
            t.at("BM_EngineStep_IdleWebRequestPoll") - t.at("BM_EngineStep_Empty"));
    benchmark::Shutdown();
    return 0;
}
