/*
 * Authenticates a client by a token that the server recomputes: an HMAC-SHA256 in hex over mg_id,
 * round_id, app_id and the uid, keyed with supplier_secret. The client sends its static uid and
 * token, and the server's answer leads to ClientAccept or ClientReject. The server needs its three
 * ids and the secret set before requests arrive, since CheckAuth refuses everyone while one is
 * empty. An accepted login is recorded in two static maps and replaces an older connection of the
 * same uid.
 */
#include "framework/TokenNetworkAuthenticator.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

#include "platform/engine/Environment.h"
#include "platform/engine/Hex.h"
#include "platform/engine/Log.h"
#include "platform/engine/Redact.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkServer.h"

std::string TokenNetworkAuthenticator::uid;
std::string TokenNetworkAuthenticator::token;
std::string TokenNetworkAuthenticator::mg_id;
std::string TokenNetworkAuthenticator::app_id;
std::string TokenNetworkAuthenticator::supplier_secret;
std::string TokenNetworkAuthenticator::round_id;
// The two maps mirror each other, uid to connection and connection to uid, so a change to one
// needs the matching change to the other.
std::map<std::string, std::shared_ptr<net::NetworkConnectionToClient>>
    TokenNetworkAuthenticator::onlineConnections;
std::map<std::shared_ptr<net::NetworkConnectionToClient>, std::string>
    TokenNetworkAuthenticator::onlineConnectionsId;

bool TokenNetworkAuthenticator::LoadSupplierSecretFromEnvironment(const char* variable) {
    auto value = eng::EnvironmentValue(variable);
    // An absent variable leaves the current secret untouched.
    if (!value) return false;
    supplier_secret = std::move(*value);
    eng::RegisterSecret(supplier_secret);
    return true;
}

std::string TokenNetworkAuthenticator::CalcHMACSHA256Hash(std::string_view plaintext, std::string_view salt) {
    // An empty view may carry a null data pointer; this byte gives HMAC a valid address to go with
    // the zero length.
    static const unsigned char kNoBytes[1] = {0};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const void* key = salt.empty() ? static_cast<const void*>(kNoBytes) : salt.data();
    const unsigned char* data =
        plaintext.empty() ? kNoBytes : reinterpret_cast<const unsigned char*>(plaintext.data());
    if (!HMAC(EVP_sha256(), key, static_cast<int>(salt.size()), data, plaintext.size(), digest, &length))
        return {};
    return eng::HexEncode(std::span<const unsigned char>(digest, length));
}

bool TokenNetworkAuthenticator::CheckAuth(const std::string& user, const std::string& presented) {
    if (mg_id.empty() || round_id.empty() || app_id.empty() || supplier_secret.empty() || user.empty() ||
        presented.empty())
        return false;
    eng::RegisterSecret(supplier_secret);
    std::string expected = CalcHMACSHA256Hash(mg_id + round_id + app_id + user, supplier_secret);
    // The lengths must match first, because CRYPTO_memcmp reads expected.size() bytes from both
    // buffers. A SHA-256 digest is 32 bytes, so a token has 64 hex characters. The comparison's
    // duration does not depend on where the bytes differ.
    if (expected.empty() || presented.size() != expected.size()) return false;
    return CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

void TokenNetworkAuthenticator::OnAuthRequestMessage(net::NetworkConnectionToClient& conn,
                                                     AuthRequestMessage& msg) {
    if (!net::NetworkServer::active()) {
        eng::Log::Warning("TokenNetworkAuthenticator.OnAuthRequestMessage called without an active server");
        return;
    }
    // A refused connection gets no second answer and cannot log in while its disconnect is
    // pending.
    if (IsPendingDisconnect(conn)) return;
    auto shared = conn.shared_from_this();
    // A missing uid or token becomes an empty string, which CheckAuth refuses, so msg.uid holds a
    // value inside this branch.
    if (CheckAuth(msg.uid.value_or(std::string()), msg.token.value_or(std::string()))) {
        const std::string& user = *msg.uid;
        conn.Send(AuthResponseMessage{kCodeSuccess, std::string("Success")});
        auto older = onlineConnections.find(user);
        if (older != onlineConnections.end()) {
            // This copy keeps the older connection available after both map entries are erased,
            // for the comparison and the Disconnect.
            auto olderConn = older->second;
            onlineConnections.erase(older);
            onlineConnectionsId.erase(olderConn);
            // The same connection logging in again keeps its place.
            if (olderConn && olderConn != shared) olderConn->Disconnect();
        }
        onlineConnections[user] = shared;
        onlineConnectionsId[shared] = user;
        ServerAccept(conn);
        return;
    }
    // Refuse sends the answer at once but delays the disconnect, so the client can still read the
    // reason.
    Refuse(conn, AuthResponseMessage{kCodeAuthFailed, std::string("Auth Failed")});
}

void TokenNetworkAuthenticator::OnClientAuthenticate() {
    eng::RegisterSecret(token);
    eng::Log::Info("TokenNetworkAuthenticator: sending the authentication request of uid " + uid);
    net::NetworkClient::Send(AuthRequestMessage{uid, token});
}

void TokenNetworkAuthenticator::OnAuthResponseMessage(AuthResponseMessage& msg) {
    if (msg.code == kCodeSuccess) {
        ClientAccept();
        return;
    }
    eng::Log::Error("Authentication Response: " + msg.message.value_or(std::string()));
    ClientReject();
}
