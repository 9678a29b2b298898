#include "MockAppWatchdog.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/lua/LuaCore.h"

namespace mockapp {

namespace {
// Lets the frame loop's own check end a run whose frames still return.
constexpr auto kGrace = std::chrono::milliseconds(250);
// How long the games' hooks get to say where they are.
constexpr auto kLocateWait = std::chrono::milliseconds(500);

// The line for what is running now.
std::string Describe(const std::string& what) {
    std::string line = "mockapp: " + what + " exceeded inside a frame";
    auto running = luab::StateCore::LocateRunning(kLocateWait);
    if (running.empty()) return line + " (no Lua game call was running)\n";
    for (size_t i = 0; i < running.size(); ++i) {
        const auto& a = running[i];
        line += i == 0 ? ": " : "; ";
        line += a.label.empty() ? "a Lua state" : a.label;
        if (a.location)
            line += " was running " + *a.location;
        else
            line += " was running code whose line no hook could see (a JIT-compiled loop or C code)";
    }
    return line + "\n";
}

// steady_clock ticks of the last Beat.
std::atomic<std::chrono::steady_clock::rep> gLastBeat{0};

}  // namespace

void Watchdog::Beat() {
    gLastBeat.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void Watchdog::LimitFrames(double seconds, int status) {
    Beat();
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
    std::thread([limit, seconds, status] {
        while (true) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::chrono::steady_clock::time_point last(
                std::chrono::steady_clock::duration(gLastBeat.load(std::memory_order_relaxed)));
            if (std::chrono::steady_clock::now() - last < limit) continue;
            char what[64];
            std::snprintf(what, sizeof what, "--max-call-seconds %g", seconds);
            std::string line = Describe(what);
            ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
            (void)written;
            std::_Exit(status);
        }
    }).detach();
}

void Watchdog::Start(double seconds, int status, std::string what) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds)) +
                    kGrace;
    // Detached and touching only its own copies: it may run while the process tears down.
    std::thread([deadline, status, what = std::move(what)] {
        std::this_thread::sleep_until(deadline);
        std::string line = Describe(what);
        ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        (void)written;
        std::_Exit(status);
    }).detach();
}

}  // namespace mockapp
