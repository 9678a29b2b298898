// netdemo: a server, a client and a discovery listing of the networking package, on 127.0.0.1.
//
//   netdemo server [--port P] [--discovery-port D] [--seconds S] [--auth none|uid|token ...]
//   netdemo client --port P [--seconds S] [--auth none|uid|token ...]
//   netdemo discover [--discovery-port D] [--seconds S]
//
// The server prints "listening on 127.0.0.1:<port>" once it listens and answers discovery requests. The
// client prints "authenticated" and exits with 0 once the server has admitted it, 1 when it was refused or
// dropped, 2 when nothing happened in time.
#include <CLI/CLI.hpp>

#include <any>
#include <chrono>
#include <cstdio>
#include <memory>

#include "NetdemoAuth.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkDiscovery.h"
#include "platform/net/NetworkManager.h"
#include "platform/net/NetworkServer.h"

namespace {

class DemoManager : public net::NetworkManager {
  public:
    bool clientAdmitted = false;
    void OnServerConnect(net::NetworkConnectionToClient& conn) override {
        const auto* uid = std::any_cast<std::string>(&conn.authenticationData);
        eng::Log::Info("netdemo: " + conn.Describe() + " admitted" + (uid ? " as " + *uid : std::string()));
        NetworkManager::OnServerConnect(conn);
    }
    void OnClientConnect() override {
        clientAdmitted = true;
        NetworkManager::OnClientConnect();
    }
};

bool Until(double seconds, const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    eng::Engine::Run(60, [&] { return done() || std::chrono::steady_clock::now() >= end; });
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Networking demo on 127.0.0.1: server, client, discovery."};
    app.require_subcommand(1);
    std::string logFile;
    app.add_option("--log-file", logFile, "also write the engine log to FILE");

    uint16_t port = 0, discoveryPort = 47777;
    double seconds = 10;
    netdemo::AuthOptions auth;
    auto* server = app.add_subcommand("server", "run a server (and answer discovery) for a bounded time");
    server->add_option("--port", port, "game port (0: any free port)");
    server->add_option("--discovery-port", discoveryPort, "discovery port (0: any free port)");
    server->add_option("--seconds", seconds, "how long to run")->check(CLI::Range(0.1, 600.0));
    netdemo::AddAuthOptions(*server, auth);

    auto* client = app.add_subcommand("client", "connect to a server on 127.0.0.1 and authenticate");
    client->add_option("--port", port, "the server's game port")->required();
    client->add_option("--seconds", seconds, "how long to wait")->check(CLI::Range(0.1, 600.0));
    netdemo::AddAuthOptions(*client, auth);

    netdemo::DiscoverOptions discover;
    auto* discoverCmd = netdemo::AddDiscoverCommand(app, discover);
    CLI11_PARSE(app, argc, argv);

    if (!logFile.empty()) {
        try {
            eng::Log::AddSink(std::make_shared<eng::FileSink>(logFile));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "netdemo: %s\n", e.what());
            return 2;
        }
    }
    if (discoverCmd->parsed()) return netdemo::RunDiscover(discover);

    auto* go = eng::GameObject::Create("NetworkManager");
    auto* manager = go->AddComponent<DemoManager>();
    manager->autoCreatePlayer = false;
    manager->networkPort = port;
    std::string error;
    if (!netdemo::InstallAuthenticator(*manager, auth, server->parsed(), error)) {
        std::fprintf(stderr, "netdemo: %s\n", error.c_str());
        return 2;
    }

    if (server->parsed()) {
        if (!manager->StartServer()) return 2;
        auto* discovery = go->AddComponent<net::NetworkDiscovery>();
        discovery->discoveryPort = discoveryPort;
        discovery->advertisedPort = manager->GetTransport()->ServerPort();
        if (!discovery->AdvertiseServer()) return 2;
        std::printf("listening on 127.0.0.1:%u discovery %u\n", manager->GetTransport()->ServerPort(),
                    discovery->boundPort());
        std::fflush(stdout);
        Until(seconds, [] { return false; });
        manager->StopServer();
        return 0;
    }

    if (!manager->StartClient("127.0.0.1", port)) return 2;
    bool ended = Until(seconds, [&] { return manager->clientAdmitted || !net::NetworkClient::active(); });
    if (manager->clientAdmitted) {
        std::printf("authenticated\n");
        std::fflush(stdout);
        manager->StopClient();
        return 0;
    }
    manager->StopClient();
    return ended ? 1 : 2;
}
