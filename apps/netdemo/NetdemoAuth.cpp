/*
 * Turns command-line options into an authenticator on a network manager, and lists the game
 * servers that answer discovery on this machine. Each half has one function that binds options to
 * a struct and one that acts on it, so parsing has to happen between the two calls. In token mode
 * the secret comes from a file or the environment, is checked, and ends up in static fields of the
 * authenticator class or in a hash derived from it. Discovery runs the engine loop for a set time
 * and then prints what was collected.
 */
#include "NetdemoAuth.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "framework/PPAuthenticator.h"
#include "framework/PPNetworkDiscoveryHUD.h"
#include "framework/TokenNetworkAuthenticator.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Environment.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Hex.h"
#include "platform/engine/Redact.h"

namespace netdemo {

namespace {

// A secret is a line of text: a file larger than this is not one (and /dev/zero would be read for ever).
constexpr std::uintmax_t kMaxSecretFileBytes = 4096;

// On failure returns false with the reason in error and leaves secret untouched; on success secret
// holds at least one byte.
bool ReadSecretFile(const std::string& path, std::string& secret, std::string& error) {
    std::error_code ec;
    // An input stream can open a folder on some platforms and fail only on reading, so folders get
    // their own message first. With the error_code overload a missing path does not throw; it
    // gives false and is reported by the open below.
    if (std::filesystem::is_directory(path, ec)) {
        error = "the secret file " + path + " is a folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the secret file " + path;
        return false;
    }
    // Read one byte past the bound at most, whatever the file is (a device, a pipe).
    std::string text(kMaxSecretFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    // A file shorter than the buffer sets eofbit and failbit on this read, which is the normal
    // case, so testing the stream itself would reject it. Only badbit means a real read error.
    if (in.bad()) {
        error = "cannot read the secret file " + path;
        return false;
    }
    // The extra byte read tells the cases apart: a file of 4096 bytes gives size 4096 and passes,
    // a longer one gives 4097 and is refused instead of being cut short.
    if (text.size() > kMaxSecretFileBytes) {
        text.assign(text.size(), '\0');
        error =
            "the secret file " + path + " is larger than " + std::to_string(kMaxSecretFileBytes) + " bytes";
        return false;
    }
    // Line ends left by an editor would change the hash, so "abc\r\n" becomes "abc". Spaces are
    // kept, and a file of nothing but line ends counts as empty.
    secret = std::move(text);
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    if (secret.empty()) {
        error = "the secret file " + path + " is empty";
        return false;
    }
    return true;
}

// What an answer says, safe to print on a line of a terminal: printable ASCII as it is, a backslash doubled,
// every other byte (a newline, ESC, bytes of UTF-8) as \xNN.
std::string Escaped(const std::string& text) {
    std::string out;
    // The unsigned type keeps bytes from 0x80 up positive for the range test and the shift. A tab
    // (0x09) comes out as \x09, while those four characters typed as text come out as \\x09, so
    // the two stay distinct.
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\x";
            out += eng::HexDigit(c >> 4);
            out += eng::HexDigit(c);
        }
    }
    return out;
}

}  // namespace

// CLI11 writes into these fields when the command line is parsed, so options must outlive the
// parse.
void AddAuthOptions(CLI::App& command, AuthOptions& options) {
    command.add_option("--auth", options.mode, "authenticator: none, uid (any user id) or token")
        ->check(CLI::IsMember({"none", "uid", "token"}));
    command.add_option("--mg-id", options.mgId, "token: mini-game id");
    command.add_option("--round-id", options.roundId, "token: game round id");
    command.add_option("--app-id", options.appId, "token: application id");
    command.add_option("--uid", options.uid, "user id to present (uid, token)");
    command.add_option("--secret-file", options.secretFile,
                       "token: file holding the supplier secret (else $KOR_SUPPLIER_SECRET)");
}

// Returns false with error set when token mode lacks an input. Any mode other than "none" and
// "uid" is handled as token, which relies on the IsMember check of --auth.
bool InstallAuthenticator(net::NetworkManager& manager, const AuthOptions& options, bool server,
                          std::string& error) {
    if (options.mode == "none") return true;
    if (options.mode == "uid") {
        auto* auth = manager.gameObject()->AddComponent<Framework::PPAuthenticator>();
        if (!options.uid.empty()) auth->playerId = options.uid;
        manager.authenticator = auth;
        return true;
    }
    using Token = TokenNetworkAuthenticator;
    std::string secret;
    // A given file wins over the environment: if it cannot be used the call fails and does not
    // fall back to the variable.
    if (!options.secretFile.empty()) {
        if (!ReadSecretFile(options.secretFile, secret, error)) return false;
    } else if (auto env = eng::EnvironmentValue(Token::kSecretEnvironmentVariable)) {
        secret = std::move(*env);
    }
    if (secret.empty()) {
        error = std::string("no supplier secret: set ") + Token::kSecretEnvironmentVariable +
                " or give --secret-file";
        return false;
    }
    // Only a client needs a user id, since it goes into the token computed below; a server does
    // without one.
    if (options.mgId.empty() || options.roundId.empty() || options.appId.empty() ||
        (!server && options.uid.empty())) {
        error = server ? "--auth token needs --mg-id, --round-id and --app-id"
                       : "--auth token needs --mg-id, --round-id, --app-id and --uid";
        return false;
    }
    eng::RegisterSecret(secret);
    // These fields are static, so a process holds one set and a later call overwrites it. A client
    // gets only the user id and the token there, not the supplier secret.
    if (server) {
        Token::mg_id = options.mgId;
        Token::round_id = options.roundId;
        Token::app_id = options.appId;
        Token::supplier_secret = secret;
    } else {
        // What a game server hands its players: the keyed hash of the round and the user id.
        Token::uid = options.uid;
        // The order of the parts matters, as another order gives another hash: "m1", "r2", "a3"
        // and "u4" are hashed as "m1r2a3u4".
        Token::token =
            Token::CalcHMACSHA256Hash(options.mgId + options.roundId + options.appId + options.uid, secret);
        eng::RegisterSecret(Token::token);
    }
    // Must stay after the branches above, which still read the secret from this string.
    secret.assign(secret.size(), '\0');
    manager.authenticator = manager.gameObject()->AddComponent<Token>();
    return true;
}

CLI::App* AddDiscoverCommand(CLI::App& app, DiscoverOptions& options) {
    auto* cmd = app.add_subcommand("discover", "list the servers answering discovery on 127.0.0.1");
    cmd->add_option("--discovery-port", options.discoveryPort, "discovery port of the servers");
    cmd->add_option("--seconds", options.seconds, "how long to listen for answers")
        ->check(CLI::Range(0.1, 60.0));
    cmd->add_option("--max-servers", options.maxServers,
                    "servers listed at most (answers beyond are ignored)")
        ->check(CLI::Range(1, 10000));
    return cmd;
}

// Blocks for the whole of options.seconds even if servers answer early, and returns 0 also when
// none did.
int RunDiscover(const DiscoverOptions& options) {
    auto* go = eng::GameObject::Create("Discovery");
    auto* discovery = go->AddComponent<net::NetworkDiscovery>();
    discovery->requestAddress = "127.0.0.1";  // this machine only
    discovery->discoveryPort = options.discoveryPort;
    discovery->discoveryInterval = 0.5f;
    auto* hud = go->AddComponent<PP::PPNetworkDiscoveryHUD>();
    hud->networkDiscovery = discovery;
    hud->maxServers = static_cast<size_t>(options.maxServers);
    // Comes after the address, port, interval and server limit are set, so the search starts with
    // them in place.
    hud->FindServer();
    // A steady clock keeps the listening time right if the system time is changed meanwhile.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.seconds);
    eng::Engine::Run(60, [&] { return std::chrono::steady_clock::now() >= end; });
    discovery->StopDiscovery();
    // Address and URI come from whoever answered, so both are escaped to keep each server on one
    // line of output.
    for (const auto& [id, info] : hud->discoveredServers())
        std::printf("server %lld %s %s\n", static_cast<long long>(id), Escaped(info.address).c_str(),
                    Escaped(info.uri).c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace netdemo
