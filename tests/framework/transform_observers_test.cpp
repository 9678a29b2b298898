// The send pass follows the observer set of the object's identity as it stands: changes between two passes
// and changes made from the observer hook in the middle of a pass. The hook is called once for every
// ready, authenticated observer with parameters, in connection order, so the calls of one frame show which
// connections that pass visited.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/framework/SyncFixture.h"

namespace {

using Framework::PPTransform;
using synctest::RawClient;

class TransformObservers : public synctest::SyncTest {};

TEST_F(TransformObservers, PassVisitsTheObserversAsTheyStandBetweenAndDuringPasses) {
    StartServer();
    RawClient& a = AddClient({1, 0, 0});
    RawClient& b = AddClient({2, 0, 0});
    RawClient& c = AddClient({3, 0, 0});
    ASSERT_LT(a.conn->connectionId(), b.conn->connectionId());
    ASSERT_LT(b.conn->connectionId(), c.conn->connectionId());
    PPTransform* t = SpawnObject({0, 0, 0});
    ASSERT_TRUE(WaitForParams(t));
    net::NetworkIdentity& identity = *t->netIdentity();

    std::set<net::NetworkConnectionToClient*> hidden;
    identity.observerFilter = [&](net::NetworkConnectionToClient& conn) { return hidden.count(&conn) == 0; };
    auto observe = [&](RawClient& r, bool yes) {
        if (yes)
            hidden.erase(r.conn);
        else
            hidden.insert(r.conn);
        net::NetworkServer::RebuildObservers(identity);
    };
    std::vector<net::NetworkConnectionToClient*> visited;
    // Run from the hook, once, when the pass visits the connection.
    std::map<net::NetworkConnectionToClient*, std::function<void()>> atVisit;
    t->TransformStateUpdateAction = [&](net::NetworkConnectionToClient& conn) {
        visited.push_back(&conn);
        auto it = atVisit.find(&conn);
        if (it == atVisit.end()) return;
        auto action = std::move(it->second);
        atVisit.erase(it);
        action();
    };

    struct Case {
        std::string what;
        std::function<void()> before;                                      // between the passes
        std::vector<std::pair<RawClient*, std::function<void()>>> during;  // inside the pass, at a visit
        std::vector<RawClient*> expected;
    };
    const std::vector<Case> cases = {
        {"all three observe", {}, {}, {&a, &b, &c}},
        {"b stops observing between passes", [&] { observe(b, false); }, {}, {&a, &c}},
        {"b observes again and keeps its parameters", [&] { observe(b, true); }, {}, {&a, &b, &c}},
        {"c stops observing during the pass", {}, {{&a, [&] { observe(c, false); }}}, {&a, &b}},
        {"the next pass goes on without c", {}, {}, {&a, &b}},
        {"c observes again during the pass", {}, {{&a, [&] { observe(c, true); }}}, {&a, &b, &c}},
        {"a stops observing while it is being visited", {}, {{&a, [&] { observe(a, false); }}}, {&a, &b, &c}},
        {"the next pass goes on without a", {}, {}, {&b, &c}},
        {"b stops and a comes back during one pass",
         {},
         {{&b,
           [&] {
               observe(b, false);
               observe(a, true);
           }}},
         {&b, &c}},
        {"the next pass has a and c", {}, {}, {&a, &c}},
        {"b comes back between passes", [&] { observe(b, true); }, {}, {&a, &b, &c}},
        {"two changes in one pass, the second removing the connection being visited",
         {},
         {{&a, [&] { observe(c, false); }}, {&b, [&] { observe(b, false); }}},
         {&a, &b}},
        {"the next pass has a alone", {}, {}, {&a}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.before) k.before();
        atVisit.clear();
        for (const auto& [client, action] : k.during) atVisit[client->conn] = action;
        visited.clear();
        eng::Engine::Step(1.0 / 60);
        std::vector<net::NetworkConnectionToClient*> expected;
        for (RawClient* r : k.expected) expected.push_back(r->conn);
        EXPECT_EQ(visited, expected);
    }
}

}  // namespace
