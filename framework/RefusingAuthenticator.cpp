/*
 * Finishes a refusal as a coroutine whose by-value shared_ptr keeps the connection alive across
 * both waits.
 */
#include "framework/RefusingAuthenticator.h"

namespace Framework {

eng::Routine RefusingAuthenticator::DelayedDisconnect(std::shared_ptr<net::NetworkConnectionToClient> conn,
                                                      double waitTime) {
    co_await eng::WaitForSeconds{waitTime};
    ServerReject(*conn);
    co_await eng::NextFrame{};
    connectionsPendingDisconnect_.erase(conn);
}

}  // namespace Framework
