// netdemo sim: the server and K clients in one process over the in-process links (SimLink.h), on the
// fixed-step clock, with no sockets, so one seed is one run: the same seed and options give byte-identical
// --dump and
// --stats files, and a failing seed reproduces exactly.
//
// The server spawns M objects (a networked transform and animator each, moving as --motion says while they
// move) and every client connects, gets ready and gets a player object at a seeded place. Clients are bare
// sessions of the package (one process has one full client) that keep their own copy of each object: a real
// transform sync component and animator on an object of their own, fed through the receiving calls a client
// makes (the spawn payload and state changes through the identity, PPTransformState through the transform's
// HandleMsg; the animation names as the animator's state message carries them). Both sides also send a
// numbered reliable message every few frames (until 2 s before the end).
//
// The timeline (seconds of engine time): objects move for --move-seconds, rest (for --rest-seconds, then
// move again as long, then rest to the end); --late-joiners clients join at --join-at instead of at 0;
// --disconnects clients leave at --leave-at and come back as new connections --rejoin-after later.
//
// Invariants, checked as the run goes and at its end; the first broken one ends the run with status 1 and
// "netdemo sim: invariant <name> broken at frame F: <what>" on standard error:
//   no-warning       no warning or error line in the log (the package's, the framework's, an exception)
//   reliable-order   each numbered message arrives once and in order, both ways; no object spawned twice
//   reliable-all     at the end every numbered message sent was delivered
//   converged        at the end, once the objects have rested 5 s and every client has been in for as long:
//                    every client holds every server object (and no other) with position and rotation within
//                    the sending side's thresholds (posError + 0.01 of the wire's rounding, angleError +
//                    0.02)
//   animation        at that end, every client's animation names of each object are the server's
// Without the 5 s of rest at the end, the last two are not checked (a line says so). Status 0 otherwise.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace netdemo {

struct SimOptions {
    uint64_t seed = 1;
    int clients = 2;
    int objects = 10;
    std::string motion = "wander";
    double loss = 0;                 // probability that an unreliable packet is lost
    double latency = 0, jitter = 0;  // milliseconds, both channels
    double seconds = 10;
    std::string fixedStep = "1/60";
    double moveSeconds = 3;
    double restSeconds = -1;  // < 0: rest to the end
    int lateJoiners = 0;
    double joinAt = -1;  // < 0: half of --seconds
    int disconnects = 0;
    double leaveAt = -1;  // < 0: a quarter of --seconds
    double rejoinAfter = 1;
    std::string dumpFile, statsFile, logFile;
    double dumpInterval = 0.5;
};

CLI::App* AddSimCommand(CLI::App& app, SimOptions& options);
// Runs the simulation; the exit status (0 every invariant held, 1 one broke or a file could not be written).
int RunSim(const SimOptions& options);

}  // namespace netdemo
