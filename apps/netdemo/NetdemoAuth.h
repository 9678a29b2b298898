// netdemo's authentication options and its discover command.
//
// --auth none|uid|token picks no authenticator, Framework::PPAuthenticator (any user id; trusted local play)
// or TokenNetworkAuthenticator. For token: --mg-id, --round-id, --app-id and --uid, and the supplier secret
// from the environment variable KOR_SUPPLIER_SECRET or from --secret-file FILE (never from the command line,
// where every user of the machine could read it). A server checks tokens with the secret; a client computes
// its own token from the same settings and secret, as a game server would hand it out.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

#include "platform/net/NetworkManager.h"

namespace netdemo {

struct AuthOptions {
    std::string mode = "none";
    std::string mgId, roundId, appId, uid, secretFile;
};

// Adds the options above to a command.
void AddAuthOptions(CLI::App& command, AuthOptions& options);

// Adds the chosen authenticator to the manager's object and sets its settings. False, with the reason in
// error, when a token setting or the secret is missing or the secret file cannot be read.
bool InstallAuthenticator(net::NetworkManager& manager, const AuthOptions& options, bool server,
                          std::string& error);

struct DiscoverOptions {
    uint16_t discoveryPort = 47777;
    double seconds = 2.0;
    int maxServers = 64;
};

// Adds the subcommand "discover": it asks 127.0.0.1 for servers for a bounded time and prints one line per
// server (at most --max-servers): "server <id> <address> <uri>", where the URI is built from the address the
// answer came from, and any byte that is not printable ASCII shows as \xNN. RunDiscover returns the exit
// status.
CLI::App* AddDiscoverCommand(CLI::App& app, DiscoverOptions& options);
int RunDiscover(const DiscoverOptions& options);

}  // namespace netdemo
