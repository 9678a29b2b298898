// A peer flooding a Lua game's socket with 64-byte frames for 8 s (by default; --flood_seconds=N changes it),
// with the game's frames run at 60 per second, each calling KorSocket::Update once. Reports the process's
// peak resident set and the longest frame, and checks that every frame arrived in order. It runs once; it is
// a measurement, with no target of its own.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "launchers/SdkLuaBindings.h"
#include "platform/engine/Log.h"
#include "platform/lua/LuaBinder.h"
#include "platform/lua/LuaState.h"
#include "util/KorSocket.h"
#include "util/KorSocketFramer.h"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Written by main before the benchmark starts and only read afterwards, by both the peer thread
// and the frame loop.
double g_floodSeconds = 8;

// Kilobytes of the given /proc/self/status field (VmRSS, VmHWM).
long StatusKb(const char* field) {
    // A line looks like "VmRSS:   1234 kB". Skipping the field name and its colon lets atol pass
    // the blanks and stop before the unit. The result is -1 when the field or the file cannot be
    // read.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
    return -1;
}

void BM_Flood64B_LuaGame(benchmark::State& state) {
    asio::io_context io;
    // Port 0 lets the system pick a free port. The acceptor listens from here on, so the script
    // can connect before the peer thread reaches accept.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    std::atomic<uint32_t> sent{0};
    std::thread peer([&] {
        // Bounds the wait for the client to 5 seconds, so the join below cannot hang if the script
        // never connects.
        pollfd pfd{acceptor.native_handle(), POLLIN, 0};
        if (::poll(&pfd, 1, 5000) != 1) return;
        tcp::socket s(io);
        std::error_code ec;
        acceptor.accept(s, ec);
        if (ec) return;
        timeval tv{1, 0};
        ::setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        std::vector<uint8_t> chunk, payload(64, 0x5A);
        uint32_t seq = 0;
        auto end = Clock::now() + std::chrono::duration<double>(g_floodSeconds);
        while (Clock::now() < end) {
            chunk.clear();
            // seq runs on across chunks. Its four bytes overwrite the start of the payload, where
            // the script reads them back with ReadInt, and the other 60 bytes stay 0x5A.
            for (int i = 0; i < 1000; ++i, ++seq) {
                std::memcpy(payload.data(), &seq, sizeof seq);
                KorSocketFramer::AppendFrame(chunk, payload);
            }
            asio::write(s, asio::buffer(chunk), ec);
            if (ec) break;  // a write held back for a whole second still counts as a flood going on
            // Published only after the whole chunk was written, so it grows in steps of 1000.
            sent = seq;
        }
        s.close(ec);
    });

    luab::LuaState lua;
    lua.Start();
    luab::LuaBinder::Bind(lua);
    Kor::KorMGSDK::BindSdkToLua(lua);
    // The script counts breaks in the sequence and then resumes from the number it got, so one gap
    // counts once: 0, 1, 3, 4 gives bad = 1. The globals isEnded and counts are how the C++ side
    // reads the result.
    lua.DoString("port = " + std::to_string(acceptor.local_endpoint().port()) + R"(
        received, bad, ended = 0, 0, false
        local expected = 0
        sock = KorSocket.New()
        sock.OnMessage = function(b)
            local seq = b:ReadInt()
            if seq ~= expected then bad = bad + 1 end
            expected = seq + 1
            received = received + 1
        end
        sock.OnSocketError = function(text) ended = true end
        sock:Connect("127.0.0.1", port)
        function isEnded() return ended end
        function counts() return received .. ' ' .. bad end
    )",
                 "=flood");
    auto isEnded = lua.GetFunction("isEnded");

    double longest = 0;
    long peakRss = 0, startRss = StatusKb("VmRSS");
    size_t frames = 0;
    for (auto _ : state) {
        // Deadlines advance by a fixed step rather than from the end of each frame. After a 40 ms
        // first frame, the deadlines at 16.7 and 33.3 ms have passed, so the next frame starts at
        // once and the pace recovers.
        auto next = Clock::now();
        // Leaves 60 seconds beyond the flood to drain the backlog, 68 in all by default, in case
        // the script never reports the end.
        auto giveUp = next + std::chrono::duration<double>(g_floodSeconds) + 60s;
        bool ended = false;
        while (!ended && Clock::now() < giveUp) {
            auto start = Clock::now();
            KorSocket::Update();
            // Times Update alone; the Lua query and the /proc read below stay outside the figure.
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            longest = std::max(longest, ms);
            ++frames;
            ended = isEnded->Invoke<bool>();
            peakRss = std::max(peakRss, StatusKb("VmRSS"));
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
    }
    // Joined before sent is read, so the total is final, and before the acceptor and io that the
    // thread uses go away.
    peer.join();
    std::string counts = lua.GetFunction("counts")->Invoke<std::string>();
    unsigned long received = 0, bad = 0;
    std::sscanf(counts.c_str(), "%lu %lu", &received, &bad);
    state.counters["sent"] = sent.load();
    state.counters["received"] = static_cast<double>(received);
    state.counters["out_of_order"] = static_cast<double>(bad);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["longest_frame_ms"] = longest;
    state.counters["peak_rss_MB"] = static_cast<double>(peakRss) / 1024;
    state.counters["rss_growth_MB"] = static_cast<double>(peakRss - startRss) / 1024;
    std::printf(
        "flood %.0f s: %lu of %u frames received, %lu out of order, over %zu frames; longest frame %.1f ms; "
        "resident set %.1f MB at start, %.1f MB at peak (VmHWM %.1f MB)\n",
        g_floodSeconds, received, sent.load(), bad, frames, longest, startRss / 1024.0, peakRss / 1024.0,
        StatusKb("VmHWM") / 1024.0);
    // The socket holds Lua functions as callbacks, so it is disposed of while the Lua state still
    // exists.
    lua.DoString("sock:Dispose()", "=d");
    KorSocket::DisposeAll();
    lua.Dispose();
}

// Fixed at one iteration because the peer accepts a single connection and then ends, leaving
// nothing for a second pass.
BENCHMARK(BM_Flood64B_LuaGame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    eng::Log::ClearSinks();
    eng::Log::AddSink(std::make_shared<eng::NullSink>());
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        // Taken out of the list because ReportUnrecognizedArguments would otherwise reject it. The
        // prefix is 16 characters long, so "--flood_seconds=20" yields 20.
        if (a.rfind("--flood_seconds=", 0) == 0) {
            g_floodSeconds = std::atof(a.c_str() + 16);
            continue;
        }
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
