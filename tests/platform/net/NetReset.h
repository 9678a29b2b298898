// What every networking test leaves behind it, reset in one place: the package's server, client, spawners and
// event callbacks are process-wide. Also the fast-timeout ENet settings the loopback tests use.
#pragma once

#include "platform/net/EnetTransport.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkManager.h"
#include "platform/net/NetworkServer.h"
#include "platform/net/Traffic.h"

namespace nettest {

// Loopback settings: an ephemeral port and time-outs of a second at most, so a lost peer is noticed in a
// test.
inline net::EnetSettings FastEnet() {
    net::EnetSettings s;
    s.port = 0;  // ephemeral
    s.timeoutMinMs = 500;
    s.timeoutMaxMs = 1000;
    return s;
}

// Stops whatever a test started and forgets every process-wide callback of the package. The engine is reset
// by the caller, after this (components go after the package stopped reaching them).
inline void ResetNetworking() {
    if (auto* m = net::NetworkManager::singleton()) m->StopHost();
    net::NetworkClient::Shutdown();
    net::NetworkClient::ClearSpawners();
    net::NetworkServer::Shutdown();
    net::NetworkServer::onConnected = {};
    net::NetworkServer::onDisconnected = {};
    net::NetworkServer::onError = {};
    net::NetworkClient::onConnected = {};
    net::NetworkClient::onDisconnected = {};
    net::NetworkClient::onError = {};
    net::NetworkServer::SetObserverPolicy(nullptr);
    net::NetworkManager::networkSceneName.clear();
    net::ClearClosedTraffic();
    net::NetworkServer::settings() = {};
    net::NetworkClient::maxSpawnedObjects() = net::NetworkClient::kDefaultMaxSpawnedObjects;
}

}  // namespace nettest
