// netdemo: a headless server, client or host of the multiplayer framework, for seeing and measuring it.
//
//   netdemo server --bind 127.0.0.1:7777 --objects 100 --motion wander --seconds 10 --stats s.json
//   netdemo client --connect 127.0.0.1:7777 --player-pos 0,0,0 --dump c.jsonl --seconds 8
//   netdemo wire encode < states.jsonl      netdemo wire decode < bodies.hex
//   netdemo server --discovery-port 0 --auth token --mg-id M --round-id R --app-id A --secret-file F
//   netdemo client --auth token --mg-id M --round-id R --app-id A --uid U --until-authenticated
//   netdemo discover --discovery-port D --seconds 2
//   netdemo hash Tank::CmdFire Framework.PPTransformState   (the numbers a log line shows for names)
//   netdemo server --objects 20 --motion wander --panel     (the web panel's network view on 127.0.0.1)
//
// A server or host prints "netdemo: listening on HOST:PORT" once it listens and, with --discovery-port,
// "netdemo: discovery on HOST:PORT" once it answers discovery there (0: any free port). A client with an
// authenticator prints "netdemo: authenticated" once the server has admitted it; the server logs
// "admitted as <uid>" for every connection carrying a user id.
//
// Exit status: 0 on a normal end, 1 on a transport or authentication failure (a client that never connected
// included: "could not connect to HOST:PORT ..." when the server did not answer within --connect-timeout;
// reason on standard error),
// 2 on a bad line of `wire` or when a client with --until-authenticated was not admitted within --seconds;
// bad arguments exit non-zero with CLI11's message.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <any>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DemoJson.h"
#include "DemoTransport.h"
#include "HashCommand.h"
#include "NetSim.h"
#include "NetdemoAuth.h"
#include "Wire.h"
#include "framework/PPAnimator.h"
#include "framework/PPNetworkManager.h"
#include "framework/PPTransform.h"
#include "mockapp/web/panel/NetPanel.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FrameClock.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Time.h"
#include "platform/net/EnetTransport.h"
#include "platform/net/InterestManagement.h"
#include "platform/net/LossyTransport.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkDiscovery.h"
#include "platform/net/NetworkIdentity.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/RemoteCalls.h"

namespace {

// The asset ids tie a spawned object to the handler that builds its copy on the client, so server
// and client must agree on them. DumpLine also uses kObjectAsset to tell the moving objects from
// players.
constexpr uint32_t kObjectAsset = 1;
constexpr uint32_t kPlayerAsset = 2;
// The player sends its command under this name and Run registers the handler under it; the two
// must stay the same string.
constexpr const char* kCmdSetPos = "netdemo.DemoPlayer::CmdSetPos";

// Options of the three run modes. Another feature adds its options in AddRunOptions and reads them here.
struct RunOptions {
    // Set by main before AddRunOptions, which reads it to decide which options the command gets.
    std::string role;
    std::string bind = "127.0.0.1:7777";
    std::string connect = "127.0.0.1:7777";
    int objects = 0;
    std::string motion = "static";
    uint64_t seed = 1;
    double moveSeconds = -1;  // < 0: never rest
    std::string playerPos = "0,0,0";
    double loss = 0, latency = 0, jitter = 0;
    double seconds = 0;  // 0: until stopped
    double fps = 60;
    std::string fixedStep;  // empty: real time
    bool fast = false;
    std::string logFile, statsFile, dumpFile;
    double dumpInterval = 0.5;
    uint32_t connectTimeoutMs = 5000;
    netdemo::AuthOptions auth;
    int discoveryPort = -1;  // < 0: do not answer discovery
    bool untilAuthenticated = false;
    std::string interest = "none";
    float view = 50, cell = 0;  // cell 0: the view
    std::vector<int> panel;     // --panel [PORT]: the web panel's network view on 127.0.0.1
    // Tells a bare --panel, which leaves the vector empty but counts as given, from no --panel at
    // all.
    CLI::Option* panelOption = nullptr;
};

struct HostPort {
    std::string host;
    uint16_t port = 0;
};

// Splits at the last colon, so an IPv6 address in brackets works: "[::1]:7777" gives host "::1"
// and port 7777. An empty host or an empty port is refused; port 0 is accepted.
std::optional<HostPort> ParseHostPort(const std::string& s) {
    auto colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= s.size()) return std::nullopt;
    std::string host = s.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    try {
        size_t used = 0;
        long p = std::stol(s.substr(colon + 1), &used);
        if (used != s.size() - colon - 1 || p < 0 || p > 65535) return std::nullopt;
        return HostPort{host, static_cast<uint16_t>(p)};
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<eng::Vector3> ParseVector(const std::string& s) {
    float x, y, z;
    char tail;
    // The extra %c catches trailing text: "1,2,3" converts three items, "1,2,3x" four and "1,2"
    // two, and exactly three is accepted.
    if (std::sscanf(s.c_str(), "%f,%f,%f%c", &x, &y, &z, &tail) != 3) return std::nullopt;
    return eng::Vector3{x, y, z};
}

// Binds the command's options to the fields of o, so o must have its role set beforehand and must
// outlive the parse. The checks on HOST:PORT and X,Y,Z are what lets Run use the parsed values
// without testing them again. In a validator an empty string means that the value is good.
void AddRunOptions(CLI::App* cmd, RunOptions& o) {
    auto hostPort = CLI::Validator(
        [](std::string& s) { return ParseHostPort(s) ? std::string() : "expected HOST:PORT, got " + s; },
        "HOST:PORT");
    auto vec = CLI::Validator(
        [](std::string& s) { return ParseVector(s) ? std::string() : "expected X,Y,Z, got " + s; }, "X,Y,Z");
    if (o.role != "client")
        cmd->add_option("--bind", o.bind, "address the server listens on")->check(hostPort);
    if (o.role == "client") {
        cmd->add_option("--connect", o.connect, "server to connect to")->check(hostPort);
        cmd->add_option("--connect-timeout", o.connectTimeoutMs,
                        "milliseconds to wait for the server's answer before giving up")
            ->check(CLI::Range(1u, 600000u));
    }
    if (o.role != "client") {
        cmd->add_option("--objects", o.objects,
                        "server-owned objects with a networked transform and animator")
            ->check(CLI::Range(0, 100000));
        cmd->add_option("--motion", o.motion, "how the objects move")
            ->check(CLI::IsMember({"static", "movey", "wander"}));
        cmd->add_option("--seed", o.seed, "seed of the objects' placement and motion");
        cmd->add_option("--move-seconds", o.moveSeconds, "objects come to rest after this many seconds")
            ->check(CLI::NonNegativeNumber);
    }
    if (o.role != "server")
        cmd->add_option("--player-pos", o.playerPos, "this client's player object, placed by the client")
            ->check(vec);
    cmd->add_option("--loss", o.loss, "probability that an unreliable packet is lost")
        ->check(CLI::Range(0.0, 1.0));
    cmd->add_option("--latency", o.latency, "milliseconds added to unreliable packets")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--jitter", o.jitter, "up to this many more milliseconds")->check(CLI::NonNegativeNumber);
    cmd->add_option("--seconds", o.seconds, "end after this many seconds (0: run until stopped)")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--fps", o.fps, "frames a second")->check(CLI::Range(1.0, 1000.0));
    cmd->add_option("--fixed-step", o.fixedStep, "every frame advances engine time by exactly S (\"1/60\")")
        ->check(CLI::Validator(
            [](std::string& s) {
                double step = 0;
                return eng::ParseFixedStep(s, step) ? std::string()
                                                    : "expected seconds or a fraction, got " + s;
            },
            "S"));
    cmd->add_flag("--fast", o.fast, "with --fixed-step: frames back to back, without pacing");
    cmd->add_option("--log-file", o.logFile, "write the log (severity, tab, message) to this file");
    cmd->add_option("--stats", o.statsFile, "write traffic counts as JSON at exit");
    cmd->add_option("--dump", o.dumpFile, "write the objects' placement as JSON Lines");
    cmd->add_option("--dump-interval", o.dumpInterval, "seconds of engine time between dump lines")
        ->check(CLI::PositiveNumber);
    netdemo::AddAuthOptions(*cmd, o.auth);
    if (o.role != "client") {
        cmd->add_option("--interest", o.interest, "which clients observe which objects (none: all see all)")
            ->check(CLI::IsMember({"none", "distance", "grid"}));
        cmd->add_option("--view", o.view, "distance and grid: how far a player sees, in units")
            ->check(CLI::PositiveNumber);
        cmd->add_option("--cell", o.cell, "grid: cell size in units (default: the view)")
            ->check(CLI::PositiveNumber);
    }
    if (o.role != "client")
        cmd->add_option("--discovery-port", o.discoveryPort,
                        "answer discovery on this port of the bind address (0: any free port)")
            ->check(CLI::Range(0, 65535));
    if (o.role == "client")
        cmd->add_flag("--until-authenticated", o.untilAuthenticated,
                      "end once the server has admitted this client (needs --auth)");
    // Takes no value or one, so --panel alone is valid and leaves the choice of port to the panel.
    o.panelOption = cmd->add_option("--panel", o.panel,
                                    "serve the web panel's network view on 127.0.0.1:PORT (no PORT or 0: a "
                                    "free port; the address is printed at start)")
                        ->expected(0, 1)
                        ->check(CLI::Range(0, 65535));
}

// The player object: its owner places it and tells the server, whose distance rates then apply.
class DemoPlayer : public net::NetworkBehaviour {
  public:
    // Static because the spawn handler and the player factory create players without arguments.
    // Run fills it in before it starts the network; one process has one local player.
    static eng::Vector3 localPosition;
    void OnStartLocalPlayer() override {
        transform()->setPosition(localPosition);
        // On a host the server and the owner share this object, so placing it was enough. A pure
        // client has to send the position as well.
        if (isServer()) return;
        net::NetworkWriter args;
        // The handler registered in Run reads back exactly one Vector3; what is written here and
        // read there must change together.
        args.WriteVector3(localPosition);
        SendCommand(kCmdSetPos, args);
    }
};
eng::Vector3 DemoPlayer::localPosition;

// Moves one server object and plays its animations.
class DemoMotion : public eng::Component {
  public:
    DemoMotion(std::string motion, double moveSeconds, eng::Vector3 base, float phase, float speed)
        : motion_(std::move(motion)), moveSeconds_(moveSeconds), base_(base), phase_(phase), speed_(speed) {}
    // Works out the pose from engine time, not from the previous frame, so a skipped or slow frame
    // shifts nothing. With a fixed step the same seed gives the same path.
    void Update() override {
        auto* anim = GetComponent<PP::PPAnimator>();
        const double t = eng::Time::time();
        // Static objects do not move, and a negative moveSeconds_ means no end. With 5, an object
        // moves while t is below 5 and rests from then on.
        const bool moving = motion_ != "static" && (moveSeconds_ < 0 || t < moveSeconds_);
        if (anim) {
            // Comes before the return below, so that an object coming to rest changes to its idle
            // animations. Its position stays where the last moving frame put it.
            anim->PlayAnim(moving ? "Run" : "Idle", 0);
            anim->PlayAnim(moving ? "Aim" : "Empty", 1);
        }
        if (!moving) return;
        const float ft = static_cast<float>(t);
        if (motion_ == "movey") {
            // Swings up to 2 units above and below the base, leaving x and z alone. With speed 1
            // and phase 0 the top is reached after about 1.57 seconds.
            transform()->setLocalPosition(base_ + eng::Vector3{0, 2.0f * std::sin(ft * speed_ + phase_), 0});
        } else {
            // The z part runs at 0.7 of the x part's rate, so the path is a slowly changing loop
            // and not a circle. It stays within 3 units of the base on either axis.
            eng::Vector3 p = base_ + eng::Vector3{3.0f * std::sin(ft * speed_ + phase_), 0,
                                                  3.0f * std::cos(ft * speed_ * 0.7f + phase_)};
            transform()->setLocalPosition(p);
            // Turns by 40 degrees a second times the speed; 57.3 brings the phase from radians to
            // degrees. After 10 seconds at speed 1 and phase 0 the sum is 400, which fmod brings
            // down to 40.
            float heading = std::fmod(ft * 40.0f * speed_ + phase_ * 57.3f, 360.0f);
            transform()->setLocalEulerAngles({0, heading, 0});
        }
    }

  private:
    std::string motion_;
    double moveSeconds_;
    eng::Vector3 base_;
    float phase_, speed_;
};

// Shared by DemoManager's callbacks and Run. Each place that sets it checks first that it is
// empty, so the earliest reason is the one reported. Once it is set, the frame loop ends.
std::string Failure;  // set once: the reason the run ends with status 1

// Turns the framework's callbacks into the few facts Run needs to end the loop and choose the exit
// status: whether the client connected, whether it was admitted, and why it failed.
class DemoManager : public PPNetworkManager {
  public:
    bool clientAdmitted = false;
    std::set<int> admittedLogged;  // connections whose admission was logged
    // The client's transport connected to the server at some point of the run.
    bool clientConnected = false;
    void OnServerConnect(net::NetworkConnectionToClient& conn) override {
        // The authenticator accepts each connection twice (before and after its answer): one line each.
        if (const auto* uid = std::any_cast<std::string>(&conn.authenticationData);
            uid && admittedLogged.insert(conn.connectionId()).second)
            eng::Log::Info("netdemo: " + conn.Describe() + " admitted as " + *uid);
        PPNetworkManager::OnServerConnect(conn);
    }
    // Runs once the client has been accepted, with or without an authenticator. The line is
    // printed the first time and only when there is one, and std::endl pushes it out at once for a
    // program waiting on the output.
    void OnClientConnect() override {
        clientConnected = true;
        if (!clientAdmitted && authenticator) {
            std::cout << "netdemo: authenticated" << std::endl;
        }
        clientAdmitted = true;
        PPNetworkManager::OnClientConnect();
    }
    // A client that never got through says so, with the reason, rather than that it was disconnected.
    void OnClientError(const std::string& error) override {
        PPNetworkManager::OnClientError(error);
        // The comparison with 0 makes this a test for the start of the message. Other errors do
        // not end the run here.
        if (Failure.empty() && error.rfind("could not connect", 0) == 0) Failure = error;
    }
    void OnClientDisconnect() override {
        // Records the reason before the base class does its own work.
        ClientEnded();
        PPNetworkManager::OnClientDisconnect();
    }
    // The client's session has ended: dropped by the server, or closed here by a refusing authenticator
    // (which raises no disconnect).
    void ClientEnded() {
        // Keeps a reason that is already there, such as the "could not connect" text from
        // OnClientError. Otherwise it separates three cases: no connection at all, a connection
        // the authenticator did not admit, and one lost after that. Run calls this in each frame
        // in which the client is inactive, so repeated calls must change nothing.
        if (!Failure.empty()) return;
        if (!clientConnected)
            Failure = "never connected to the server";
        else
            Failure = authenticator && !clientAdmitted ? "authentication refused by the server"
                                                       : "disconnected from the server";
    }
};

// Builds the object for both sides, so the server's original and the client's copy carry the same
// components. The flag changes the name alone.
eng::GameObject* MakeObject(bool client) {
    auto* go = eng::GameObject::Create(client ? "ObjectCopy" : "Object");
    go->AddComponent<net::NetworkIdentity>()->assetId = kObjectAsset;
    go->AddComponent<Framework::PPTransform>();
    auto* anim = go->AddComponent<PP::PPAnimator>();
    // These are the names DemoMotion plays. The callbacks are empty because nothing is drawn here.
    for (const char* name : {"Run", "Idle", "Aim", "Empty"})
        anim->RegisterAnim(name, [](const std::string&) {});
    return go;
}

// Serves as the server's player factory and as the client's spawn handler; DemoPlayer then places
// itself when it turns out to be the local player.
eng::GameObject* MakePlayer() {
    auto* go = eng::GameObject::Create("Player");
    go->AddComponent<net::NetworkIdentity>()->assetId = kPlayerAsset;
    go->AddComponent<DemoPlayer>();
    return go;
}

using netdemo::JsonText;
std::string Json(const std::optional<std::string>& s) {
    return JsonText(s);
}
std::string Num(double v) {
    return netdemo::JsonNumber(v);
}
std::string Vec(eng::Vector3 v) {
    return netdemo::JsonVector(v);
}

// Builds one JSON line from the server's table or the client's; a host dumps the server's.
std::string DumpLine(bool server) {
    const auto& table = server ? net::NetworkServer::spawned() : net::NetworkClient::spawned();
    std::vector<net::NetworkIdentity*> objs;
    // A handle whose object is gone gives null and is skipped.
    for (const auto& [id, h] : table)
        if (auto* i = h.Get(); i && i->assetId == kObjectAsset) objs.push_back(i);
    // Ordering by network id puts the same objects in the same order in a server's dump and a
    // client's, so the two can be compared.
    std::sort(objs.begin(), objs.end(), [](auto* a, auto* b) { return a->netId() < b->netId(); });
    // Every object this side has spawned (players too), by network id: with interest management a client
    // has only those in its player's view.
    std::vector<uint32_t> ids;
    for (const auto& [id, h] : table)
        if (h.Get()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    std::string line = "{\"t\":" + Num(eng::Time::time()) +
                       ",\"frame\":" + std::to_string(eng::Time::frameCount()) + ",\"spawned\":[";
    for (size_t i = 0; i < ids.size(); ++i) line += (i ? "," : "") + std::to_string(ids[i]);
    line += "],\"objects\":[";
    for (size_t i = 0; i < objs.size(); ++i) {
        auto* tr = objs[i]->transform();
        auto* anim = objs[i]->GetComponent<PP::PPAnimator>();
        // The two sides keep the animation in different fields: the server what it set, the client
        // what it last took over. Without an animator both layers print as null.
        const PP::AnimState* st = anim ? (server ? &anim->animState : &anim->lastAnimState) : nullptr;
        if (i) line += ",";
        line += "{\"id\":" + std::to_string(objs[i]->netId()) + ",\"pos\":" + Vec(tr->localPosition()) +
                ",\"euler\":" + Vec(tr->localEulerAngles()) + ",\"scale\":" + Vec(tr->localScale()) +
                ",\"anim\":[" +
                (st ? Json(st->curAnimID) + "," + Json(st->layer1AnimID) : std::string("null,null")) + "]}";
    }
    return line + "]}";
}

void WriteDirection(std::ostream& out, const netdemo::DirectionStats& d) {
    netdemo::WriteDirectionJson(out, d);
}

// Writes one entry for each connection the counter knows, or an empty list when there is no
// counter. False means that the file could not be opened or that the stream had failed by the last
// write.
bool WriteStats(const std::string& path, const netdemo::CountingTransport* counter, double seconds) {
    std::ofstream out(path);
    if (!out) return false;
    out << "{\"seconds\":" << Num(seconds) << ",\"connections\":[";
    bool first = true;
    if (counter)
        for (const auto& [id, c] : counter->stats()) {
            if (!first) out << ",";
            first = false;
            out << "{\"id\":" << id << ",\"address\":" << Json(c.address) << ",\"sent\":";
            WriteDirection(out, c.sent);
            out << ",\"received\":";
            WriteDirection(out, c.received);
            out << "}";
        }
    out << "]}\n";
    return static_cast<bool>(out);
}

// The log to standard output and error and, when given, to a file. False, with the reason printed, when the
// file cannot be opened.
bool StartLog(const std::string& logFile) {
    // Sinks from before are removed first, so that a message is not printed twice. The console
    // sink is added ahead of the file, and stays if the file cannot be opened.
    eng::Log::ClearSinks();
    eng::Log::AddSink(std::make_shared<eng::ConsoleSink>());
    if (logFile.empty()) return true;
    try {
        eng::Log::AddSink(std::make_shared<eng::FileSink>(logFile));
    } catch (const std::exception& e) {
        std::cerr << "netdemo: " << e.what() << "\n";
        return false;
    }
    return true;
}

// Runs one server, client or host from setup to shutdown and returns the exit status. Handlers,
// transport, authenticator and interest policy are in place before the network starts, objects are
// spawned after it, and the frame loop then runs until a failure, the time limit or another end
// condition.
int Run(const RunOptions& o) {
    eng::Engine::Reset();
    if (!StartLog(o.logFile)) return 1;
    const bool isClient = o.role == "client";
    const bool hasServer = !isClient;
    // Used without a test because the option checks have refused whatever does not parse, and the
    // default addresses and position do parse.
    HostPort address = *ParseHostPort(isClient ? o.connect : o.bind);
    DemoPlayer::localPosition = *ParseVector(o.playerPos);
    Framework::PPTransform::SeedSpread(o.seed);

    net::EnetSettings es;
    // The client command has no --bind, so its end uses loopback here. The port is the one to
    // listen on for a server and the one to reach for a client.
    es.bindAddress = hasServer ? address.host : "127.0.0.1";
    es.port = address.port;
    es.connectTimeoutMs = o.connectTimeoutMs;
    std::unique_ptr<net::Transport> transport = std::make_unique<net::EnetTransport>(es);
    // The faulty layer is added only when a fault is asked for. Options are in milliseconds and
    // the settings in seconds, so a latency of 50 becomes 0.05.
    if (o.loss > 0 || o.latency > 0 || o.jitter > 0) {
        net::LossSettings ls;
        ls.loss = o.loss;
        ls.latency = o.latency / 1000.0;
        ls.jitter = o.jitter / 1000.0;
        ls.seed = o.seed;
        transport = std::make_unique<net::LossyTransport>(std::move(transport), ls);
    }
    // Goes around the faulty layer, so it stands between the manager and the simulated loss.
    auto counting = std::make_unique<netdemo::CountingTransport>(std::move(transport),
                                                                 isClient ? o.connect : std::string());
    // The manager takes over ownership below. This plain pointer is for WriteStats, which has to
    // run before the engine is reset at the end.
    netdemo::CountingTransport* counter = counting.get();

    // Handles a client's position on the server, setting it on the server's copy of that player.
    net::RemoteCalls::RegisterCommand<DemoPlayer>(
        kCmdSetPos, [](DemoPlayer& p, net::NetworkReader& r, net::NetworkConnectionToClient*) {
            p.transform()->setPosition(r.ReadVector3());
        });
    // Registered before the client starts, so that the first spawn message already finds its
    // handler.
    net::NetworkClient::RegisterSpawnHandler(kObjectAsset,
                                             [](const net::SpawnMessage&) { return MakeObject(true); });
    net::NetworkClient::RegisterSpawnHandler(kPlayerAsset,
                                             [](const net::SpawnMessage&) { return MakePlayer(); });

    auto* managerObject = eng::GameObject::Create("NetworkManager");
    auto* manager = managerObject->AddComponent<DemoManager>();
    manager->networkAddress = address.host;
    manager->networkPort = address.port;
    manager->playerFactory = [](net::NetworkConnectionToClient&) { return MakePlayer(); };
    manager->SetTransport(std::move(counting));
    if (std::string error; !netdemo::InstallAuthenticator(*manager, o.auth, hasServer, error)) {
        std::cerr << "netdemo: " << error << "\n";
        return 1;
    }
    // Without an authenticator there is no admission to wait for, so the combination is refused up
    // front.
    if (o.untilAuthenticated && !manager->authenticator) {
        std::cerr << "netdemo: --until-authenticated needs --auth uid or --auth token\n";
        return 1;
    }

    // Set before the server starts, so no client or object is handled under another policy.
    if (hasServer) net::SetInterestPolicy(o.interest, o.view, o.cell);
    bool started = o.role == "server" ? manager->StartServer()
                   : o.role == "host" ? manager->StartHost()
                                      : manager->StartClient(address.host, address.port);
    if (!started) {
        std::cerr << "netdemo: cannot " << (isClient ? "connect to " : "listen on ") << address.host << ":"
                  << address.port << "\n";
        return 1;
    }
    // Prints the port the transport reports, not the one asked for. std::endl flushes, so a script
    // can wait for this line before it starts a client.
    if (hasServer)
        std::cout << "netdemo: listening on " << address.host << ":" << manager->GetTransport()->ServerPort()
                  << std::endl;
    if (hasServer && o.discoveryPort >= 0) {
        auto* discovery = managerObject->AddComponent<net::NetworkDiscovery>();
        discovery->bindAddress = address.host;
        discovery->discoveryPort = static_cast<uint16_t>(o.discoveryPort);
        // Discovery has to name the port that game clients connect to, which is not the one it
        // answers on.
        discovery->advertisedPort = manager->GetTransport()->ServerPort();
        if (!discovery->AdvertiseServer()) {
            std::cerr << "netdemo: cannot answer discovery on " << address.host << ":" << o.discoveryPort
                      << "\n";
            // The server is already listening at this point, so it is stopped before leaving.
            manager->StopHost();
            manager->StopServer();
            eng::Engine::Reset();
            return 1;
        }
        std::cout << "netdemo: discovery on " << address.host << ":" << discovery->boundPort() << std::endl;
    }
    if (hasServer) {
        // Placement, phase and speed all come from this one generator, so the seed repeats a
        // scene. One more draw for an object would change all the objects after it.
        std::mt19937_64 rng(o.seed);
        std::uniform_real_distribution<float> jitterPos(-0.5f, 0.5f), phase(0.0f, 6.2831853f),
            speed(0.5f, 1.5f);
        for (int i = 0; i < o.objects; ++i) {
            auto* go = MakeObject(false);
            // Lays the objects out in rows of 20, 3 units apart, each shifted by up to half a
            // unit. Object 25 is in column 5 of row 1: x is 15 - 30 = -15 and z is 3, before the
            // shift.
            eng::Vector3 base{static_cast<float>(i % 20) * 3.0f - 30.0f + jitterPos(rng), 0,
                              static_cast<float>(i / 20) * 3.0f + jitterPos(rng)};
            go->transform()->setLocalPosition(base);
            // Gets the same base as the transform, so the motion swings around the place where the
            // object was put. Position and components are complete before Spawn announces the
            // object.
            go->AddComponent<DemoMotion>(o.motion, o.moveSeconds, base, phase(rng), speed(rng));
            net::NetworkServer::Spawn(go);
        }
    }

    std::ofstream dump;
    if (!o.dumpFile.empty()) {
        dump.open(o.dumpFile);
        if (!dump) {
            std::cerr << "netdemo: cannot write " << o.dumpFile << "\n";
            return 1;
        }
    }
    std::unique_ptr<Kor::MockApp::Web::NetPanel> panel;
    if (o.panelOption && o.panelOption->count() > 0) {
        panel = std::make_unique<Kor::MockApp::Web::NetPanel>("netdemo");
        if (!panel->Start(o.panel.empty() ? 0 : o.panel.front())) {
            std::cerr << "netdemo: --panel: " << panel->error() << "\n";
            return 1;
        }
        std::cout << "netdemo panel at http://127.0.0.1:" << panel->port() << "/" << std::endl;
    }
    // Zero makes the first frame write a line.
    double nextDump = 0;
    eng::FrameClock clock;
    // An empty or unreadable step leaves the clock on real time, and --fast is then ignored.
    if (eng::ParseFixedStep(o.fixedStep, clock.step)) clock.fast = o.fast;
    eng::Engine::SetFrameClock(clock);
    // The callback runs once a frame, and returning true ends the loop.
    eng::Engine::Run(o.fps, [&] {
        if (panel && panel->Tick()) return true;
        const double t = eng::Time::time();
        if (dump.is_open() && t >= nextDump) {
            dump << DumpLine(hasServer) << "\n" << std::flush;
            // Counts on from this frame's time, not along a fixed grid: with an interval of 0.5, a
            // line written at 0.51 puts the next at 1.01 or later.
            nextDump = t + o.dumpInterval;
        }
        // OnClientConnect waits for admission, so the plain connection is polled here. It has to
        // come before the next line, where ClientEnded uses the flag to tell a refusal from a
        // server that was not reached.
        if (isClient && net::NetworkClient::isConnected()) manager->clientConnected = true;
        if (isClient && !net::NetworkClient::active()) manager->ClientEnded();
        if (!Failure.empty()) return true;
        if (o.untilAuthenticated && manager->clientAdmitted) return true;
        // With --seconds 0 this is false, and the run goes on until something else ends it.
        return o.seconds > 0 && t >= o.seconds;
    });
    // Adds the final state, however short a time has passed since the last line.
    if (dump.is_open()) dump << DumpLine(hasServer) << "\n";
    // Covers a run that ends before the transport gives up: with --seconds 2 and a timeout of 5000
    // milliseconds no error has been raised yet, but the client still did not connect.
    if (isClient && !manager->clientConnected && Failure.empty())
        Failure = "never connected to " + address.host + ":" + std::to_string(address.port);
    // Read here, ahead of the engine reset that follows.
    const double seconds = eng::Time::time();
    int status = 0;
    // A failure takes precedence over a missing admission, so a client that was refused ends with
    // 1 and not 2.
    if (!Failure.empty()) {
        std::cerr << "netdemo: " << Failure << "\n";
        status = 1;
    } else if (o.untilAuthenticated && !manager->clientAdmitted) {
        std::cerr << "netdemo: not admitted within " << o.seconds << " seconds\n";
        status = 2;
    }
    // The counts are written after a failed run as well. If that write fails, the status becomes
    // 1, whatever it was before.
    if (!o.statsFile.empty() && !WriteStats(o.statsFile, counter, seconds)) {
        std::cerr << "netdemo: cannot write " << o.statsFile << "\n";
        status = 1;
    }
    // All three are called whatever the role, so there is one way down for server, client and
    // host.
    manager->StopHost();
    manager->StopClient();
    manager->StopServer();
    eng::Engine::Reset();
    return status;
}

}  // namespace

// Sets up the commands, parses the arguments and runs the one command that was given.
int main(int argc, char** argv) {
    CLI::App app{"netdemo: a headless server, client or host of the multiplayer framework"};
    app.require_subcommand(1);
    // Each mode has options of its own, since the parser writes straight into the object a command
    // was bound to. The roles must be filled in before the AddRunOptions calls.
    RunOptions server, client, host;
    server.role = "server";
    client.role = "client";
    host.role = "host";
    auto* s = app.add_subcommand("server", "run a server with server-owned objects");
    auto* c = app.add_subcommand("client", "connect to a server and show its objects");
    auto* h = app.add_subcommand("host", "run a server and its own client in one process");
    AddRunOptions(s, server);
    AddRunOptions(c, client);
    AddRunOptions(h, host);
    auto* wire = app.add_subcommand("wire", "transform state bodies between JSON Lines and hex");
    wire->require_subcommand(1);
    auto* enc = wire->add_subcommand("encode", "JSON Lines of states on standard input to hex bodies");
    auto* dec = wire->add_subcommand("decode", "hex bodies on standard input to JSON Lines of states");
    netdemo::SimOptions simOptions;
    auto* sim = netdemo::AddSimCommand(app, simOptions);
    netdemo::DiscoverOptions discover;
    std::string discoverLog;
    auto* disc = netdemo::AddDiscoverCommand(app, discover);
    std::vector<std::string> hashNames;
    auto* hash = netdemo::AddHashCommand(app, hashNames);
    // Added here because the log is started by main and not by RunDiscover.
    disc->add_option("--log-file", discoverLog, "write the log (severity, tab, message) to this file");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Also the way out for --help, which CLI11 raises as a ParseError; exit prints the text
        // and gives the matching status.
        return app.exit(e);
    }
    // The wire command itself needs no test, as it demands one of these two.
    if (enc->parsed()) return netdemo::WireEncode(std::cin, std::cout, std::cerr);
    if (dec->parsed()) return netdemo::WireDecode(std::cin, std::cout, std::cerr);
    if (hash->parsed()) return netdemo::RunHash(hashNames, std::cout);
    if (disc->parsed()) {
        // RunDiscover does not go through Run, so the engine and the log are set up and cleared
        // around it here.
        eng::Engine::Reset();
        if (!StartLog(discoverLog)) return 1;
        const int status = netdemo::RunDiscover(discover);
        eng::Engine::Reset();
        return status;
    }
    if (sim->parsed()) return netdemo::RunSim(simOptions);
    if (s->parsed()) return Run(server);
    if (c->parsed()) return Run(client);
    // Exactly one command is required and the others have been tested, so what is left is host.
    return Run(host);
}
