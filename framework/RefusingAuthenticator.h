// RefusingAuthenticator: what both of the framework's authenticators do with a connection they refuse.
//
// Refuse() answers the connection with the refusal, marks it unauthenticated and keeps it as pending; a
// second later (engine time) DelayedDisconnect rejects it, which disconnects it, so that the answer reaches
// the client first, and one frame after that forgets it as pending. Requests from a pending connection are
// to be ignored (IsPendingDisconnect). Main thread only.
#pragma once

#include <memory>
#include <set>

#include "platform/engine/Routine.h"
#include "platform/net/NetworkAuthenticator.h"

namespace Framework {

class RefusingAuthenticator : public net::NetworkAuthenticator {
  public:
    // Server: refused connections waiting for their disconnect.
    const std::set<std::shared_ptr<net::NetworkConnectionToClient>>& connectionsPendingDisconnect() const {
        return connectionsPendingDisconnect_;
    }

    // Waits waitTime seconds of engine time, rejects the connection (which disconnects it), and one frame
    // later forgets it as pending.
    eng::Routine DelayedDisconnect(std::shared_ptr<net::NetworkConnectionToClient> conn, double waitTime);

  protected:
    static constexpr double kRefusalWait = 1.0;  // seconds between the answer and the disconnect

    bool IsPendingDisconnect(net::NetworkConnectionToClient& conn) const {
        return connectionsPendingDisconnect_.count(conn.shared_from_this()) != 0;
    }

    // Sends the refusal, then drops the connection kRefusalWait seconds later (DelayedDisconnect).
    template <class Response>
    void Refuse(net::NetworkConnectionToClient& conn, const Response& response) {
        auto shared = conn.shared_from_this();
        connectionsPendingDisconnect_.insert(shared);
        conn.Send(response);
        conn.SetAuthenticated(false);
        StartCoroutine(DelayedDisconnect(std::move(shared), kRefusalWait));
    }

  private:
    std::set<std::shared_ptr<net::NetworkConnectionToClient>> connectionsPendingDisconnect_;
};

}  // namespace Framework
