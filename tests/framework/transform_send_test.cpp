// The sending side of the networked transform, server and two clients on loopback: distance rates, rest and
// resume, the one reliable full state at rest, identical bodies in one pass, locking, the check cadence.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/framework/SyncFixture.h"

namespace {

using Framework::PPTransform;
using Framework::PPTransformState;
using synctest::Received;

class TransformSend : public synctest::SyncTest {};

TEST_F(TransformSend, RestingObjectSendsNothingThenThresholdsDeltasAndOneFullStateAtRest) {
    StartServer();
    auto& a = AddClient({0, 0, 0});
    auto& b = AddClient({0, 0, 5});
    PPTransform* t = SpawnObject({1.5f, 2, 3});
    eng::Transform* tr = t->transform();
    ASSERT_TRUE(WaitForParams(t));
    Frames(60);
    for (auto* c : {&a, &b}) {
        EXPECT_TRUE(c->states.empty());
        EXPECT_FLOAT_EQ(Param(t, *c)->syncInterval, 1.0f);
        EXPECT_TRUE(Param(t, *c)->isReliable);
    }

    // Below the threshold: nothing is detected.
    tr->setLocalPosition({1.5f + 0.03125f, 2, 3});
    Frames(30);
    EXPECT_TRUE(a.states.empty() && b.states.empty());
    EXPECT_FLOAT_EQ(Param(t, a)->syncInterval, 1.0f);

    // Past it: recomputed at once (resumed) and one delta with every non-zero synchronised value.
    tr->setLocalPosition({1.5f + 0.0625f, 2, 3});
    eng::Engine::Step(1.0 / 60);
    EXPECT_FLOAT_EQ(Param(t, a)->syncInterval, 0.02f);
    EXPECT_FALSE(Param(t, a)->isReliable);
    ASSERT_TRUE(Pump([&] { return a.states.size() == 1 && b.states.size() == 1; }));
    for (auto* c : {&a, &b}) {
        EXPECT_EQ(c->states[0].channel, net::Channels::Unreliable);
        EXPECT_EQ(c->states[0].mask(), 0x0007);
        auto s = Decode(c->states[0]);
        EXPECT_FLOAT_EQ(s.posX, 1.56f);  // cut to two decimals
        EXPECT_FLOAT_EQ(s.posY, 2.0f);
        EXPECT_FLOAT_EQ(s.posZ, 3.0f);
    }
    EXPECT_EQ(a.states[0].body, b.states[0].body);

    tr->setLocalPosition({1.5f + 0.125f, 2, 3});
    ASSERT_TRUE(Pump([&] { return a.states.size() == 2 && b.states.size() == 2; }));
    EXPECT_EQ(a.states[1].mask(), 0x0001);
    EXPECT_EQ(a.states[1].body.size(), 12u);

    // At rest: a recomputation after more than a second marks the connections reliable, and each gets one
    // full state on the reliable channel.
    ASSERT_TRUE(Pump([&] { return a.states.size() == 3 && b.states.size() == 3; }));
    for (auto* c : {&a, &b}) {
        EXPECT_EQ(c->states[2].channel, net::Channels::Reliable);
        EXPECT_EQ(c->states[2].mask(), 0xFFFF);
        EXPECT_EQ(c->states[2].body.size(), 32u);
        EXPECT_FLOAT_EQ(Decode(c->states[2]).posX, 1.62f);
        EXPECT_TRUE(Param(t, *c)->isReliable);
        EXPECT_TRUE(Param(t, *c)->lastSendReliable);
    }
    Frames(150);
    EXPECT_EQ(a.states.size(), 3u);
    EXPECT_EQ(b.states.size(), 3u);
}

// A connection that joins while the object moves and gets its parameters only after the object has come to
// rest has a stale placement from the spawn payload, and the shared delta no longer carries what it missed:
// it is owed one full state at rest.
TEST_F(TransformSend, LateJoinerGetsAFullStateAtRest) {
    PPTransform::SeedSpread(1);
    StartServer();
    auto& a = AddClient({1, 0, 0});
    PPTransform* t = SpawnObject({0, 0, 0});
    ASSERT_TRUE(WaitForParams(t));
    // Continuous motion from a frame hook, so that it goes on while the second client joins.
    bool moving = true;
    eng::Engine::AddFrameHook([&] {
        if (moving) t->transform()->Translate({0.1f, 0, 0});
    });
    Frames(30);
    auto& b = AddClient({1000, 0, 0});
    Frames(3);
    moving = false;
    float restX = Framework::Util::SetVector3Keep2Digts(t->transform()->localPosition()).x;
    ASSERT_TRUE(
        Pump([&] { return !a.states.empty() && a.states.back().channel == net::Channels::Reliable; }));
    Frames(150);
    for (auto* c : {&a, &b}) {
        auto* mirror = eng::GameObject::Create("Mirror")->AddComponent<PPTransform>();
        for (auto& r : c->states) mirror->HandleMsg(Decode(r));
        EXPECT_NEAR(mirror->localPos().x, restX, 1e-4) << (c == &a ? "a" : "b");
    }
}

// The interval asked for one connection is the one the recomputation gives it: distance levels while the
// object moves, 0.03 s pinned, 1 s at rest, 10 s for a state without an object.
TEST_F(TransformSend, AskedIntervalIsTheOneTheRecomputationGives) {
    StartServer();
    auto& near = AddClient({3, 0, 0});
    auto& edge = AddClient({20, 0, 0});
    auto& far = AddClient({500, 0, 0});
    PPTransform* t = SpawnObject({0, 0, 0});
    ASSERT_TRUE(WaitForParams(t));
    Frames(60);
    float sqr = -1;
    for (auto* c : {&near, &edge, &far}) {
        EXPECT_FLOAT_EQ(t->GetSyncInterval(*c->conn, t->state(), sqr), Param(t, *c)->syncInterval);
        EXPECT_FLOAT_EQ(sqr, 0.0f);
    }
    // Movement resumes: recomputed in the step that sees it, from the position the state now has.
    t->transform()->setLocalPosition({0, 0.1f, 0});
    eng::Engine::Step(1.0 / 60);
    const struct {
        synctest::RawClient* client;
        float interval;
    } cases[] = {{&near, 0.02f}, {&edge, 0.03f}, {&far, 2.0f}};
    for (const auto& c : cases) {
        ASSERT_FLOAT_EQ(Param(t, *c.client)->syncInterval, c.interval);
        EXPECT_FLOAT_EQ(t->GetSyncInterval(*c.client->conn, t->state(), sqr), c.interval);
        EXPECT_FLOAT_EQ(sqr, Param(t, *c.client)->sqrDistance);
    }
    far.conn->fixedSyncInterval = true;
    EXPECT_FLOAT_EQ(t->GetSyncInterval(*far.conn, t->state(), sqr), 0.03f);
    EXPECT_FLOAT_EQ(sqr, 1.0f);
    far.conn->fixedSyncInterval = false;
    PPTransformState without = t->state();
    without.netId = nullptr;
    EXPECT_FLOAT_EQ(t->GetSyncInterval(*near.conn, without, sqr), 10.0f);
    EXPECT_FLOAT_EQ(sqr, 0.0f);
}

TEST_F(TransformSend, DistanceRatesAndIdenticalBodiesForConnectionsServedInOnePass) {
    StartServer();
    auto& near = AddClient({19.99f, 0, 0});
    auto& edge = AddClient({20, 0, 0});
    auto& far = AddClient({500, 0, 0});
    PPTransform* t = SpawnObject({0, 0, 0});
    ASSERT_TRUE(WaitForParams(t));
    int frame = 0;
    auto move = [&] {
        ++frame;
        t->transform()->setLocalPosition({0, 0.06f * static_cast<float>(frame % 8), 0});
    };
    for (int i = 0; i < 150; ++i) {
        move();
        Frames(1);
    }
    EXPECT_FLOAT_EQ(Param(t, near)->syncInterval, 0.02f);
    EXPECT_FLOAT_EQ(Param(t, edge)->syncInterval, 0.03f);
    EXPECT_FLOAT_EQ(Param(t, far)->syncInterval, 2.0f);
    EXPECT_NEAR(Param(t, edge)->sqrDistance, 400.0f, 0.5f);
    ASSERT_TRUE(Pump([&] { return near.states.size() > 40 && edge.states.size() > 40; }, 1.0))
        << near.states.size() << " " << edge.states.size() << " " << far.states.size();
    // Two seconds of movement give the far client at most two states.
    EXPECT_LE(far.states.size(), 2u);

    // Near and edge are due in the same checks at 60 frames a second: same index, same bytes.
    std::map<uint16_t, std::vector<uint8_t>> byIndex;
    for (auto& r : near.states) byIndex[r.index()] = r.body;
    int common = 0;
    for (auto& r : edge.states) {
        auto it = byIndex.find(r.index());
        if (it == byIndex.end()) continue;
        ++common;
        EXPECT_EQ(it->second, r.body);
    }
    EXPECT_GT(common, 30);
}

TEST_F(TransformSend, LockingStopsChecksAndUnlockingRecomputesAtOnce) {
    StartServer();
    auto& a = AddClient({1, 0, 0});
    PPTransform* t = SpawnObject({0, 0, 0});
    ASSERT_TRUE(WaitForParams(t));
    EXPECT_FLOAT_EQ(Param(t, a)->syncInterval, 1.0f);

    t->SetLock(true);
    uint16_t index = t->state().index;
    float rest = t->state().sameValTime;
    a.conn->fixedSyncInterval = true;
    t->transform()->setLocalPosition({0, 0, 0.01f});  // below the threshold: no resume
    Frames(150);
    EXPECT_EQ(t->state().index, index);
    EXPECT_EQ(t->state().sameValTime, rest);
    EXPECT_FLOAT_EQ(Param(t, a)->syncInterval, 1.0f);  // no recomputation while locked

    t->SetLock(false);
    eng::Engine::Step(1.0 / 60);
    EXPECT_FLOAT_EQ(Param(t, a)->syncInterval, 0.03f);
    EXPECT_FLOAT_EQ(Param(t, a)->sqrDistance, 1.0f);
    EXPECT_EQ(t->state().index, static_cast<uint16_t>(index + 1));
    EXPECT_FALSE(t->needUpdateIntervalDuetoLockingChanged);
    EXPECT_TRUE(a.states.empty());
}

// With checkInterval > 0 the frames between two checks return early; the recomputation that unlocking forces
// waits for the next executed check instead of being cleared by them.
TEST_F(TransformSend, UnlockingWithACheckIntervalRecomputesAtTheNextExecutedCheck) {
    StartServer();
    auto& a = AddClient({1, 0, 0});
    PPTransform* t = SpawnObject({0, 0, 0});
    ASSERT_TRUE(WaitForParams(t));
    t->checkInterval = 0.5f;
    // Pinning shows when a recomputation runs: the interval goes from 1 s (at rest) to 0.03 s.
    a.conn->fixedSyncInterval = true;
    ASSERT_TRUE(Pump([&] { return Param(t, a)->syncInterval == 0.03f; }));
    // That check recomputed periodically, so the next periodic one is a second away; the next check is 0.5 s
    // away and only the unlocking can make it recompute (back to 1 s, unpinned).
    a.conn->fixedSyncInterval = false;
    const uint16_t index = t->state().index;
    t->SetLock(true);
    t->SetLock(false);
    ASSERT_TRUE(Pump([&] { return t->state().index != index; }));
    EXPECT_EQ(t->state().index, static_cast<uint16_t>(index + 1));
    EXPECT_FLOAT_EQ(Param(t, a)->syncInterval, 1.0f);
    EXPECT_FALSE(t->needUpdateIntervalDuetoLockingChanged);
}

TEST_F(TransformSend, PinnedConnectionGetsTheFixedIntervalAndStillOneFullStateAtRest) {
    StartServer();
    auto& a = AddClient({400, 0, 0});
    a.conn->fixedSyncInterval = true;
    PPTransform* t = SpawnObject({0, 0, 0});
    std::map<net::NetworkConnectionToClient*, int> hookCalls;
    t->TransformStateUpdateAction = [&](net::NetworkConnectionToClient& c) { ++hookCalls[&c]; };
    ASSERT_TRUE(WaitForParams(t));
    EXPECT_FLOAT_EQ(Param(t, a)->syncInterval, 0.03f);
    for (int i = 1; i <= 30; ++i) {
        t->transform()->setLocalPosition({0, 0.1f * static_cast<float>(i), 0});
        Frames(1);
    }
    EXPECT_FLOAT_EQ(Param(t, a)->syncInterval, 0.03f);
    EXPECT_GE(hookCalls[a.conn], 30);  // called whether or not anything was sent
    ASSERT_TRUE(
        Pump([&] { return !a.states.empty() && a.states.back().channel == net::Channels::Reliable; }));
    EXPECT_EQ(a.states.back().mask(), 0xFFFF);
    size_t n = a.states.size();
    Frames(120);
    EXPECT_EQ(a.states.size(), n);
}

TEST_F(TransformSend, CheckIntervalSpacesChecksAndRestGrowsByOneFrameDeltaPerCheck) {
    StartServer();
    PPTransform* t = SpawnObject({0, 0, 0});
    t->checkInterval = 0.5f;
    uint16_t start = t->state().index;
    EXPECT_FLOAT_EQ(t->state().sameValTime, 60.0f);
    Frames(301);
    int checks = static_cast<uint16_t>(t->state().index - start);
    EXPECT_GE(checks, 9);
    EXPECT_LE(checks, 10);
    EXPECT_NEAR(t->state().sameValTime - 60.0f, static_cast<float>(checks) / 60.0f, 1e-3);
}

TEST_F(TransformSend, ThresholdTestsWrapAnglesAndUtilTruncates) {
    StartServer();
    auto* go = eng::GameObject::Create("Turned");
    go->AddComponent<net::NetworkIdentity>()->assetId = synctest::kObjectAsset;
    auto* t = go->AddComponent<PPTransform>();
    eng::Transform* tr = t->transform();
    tr->setLocalEulerAngles({0, 359.95f, 0});
    ASSERT_TRUE(net::NetworkServer::Spawn(go));
    Frames(2);
    EXPECT_FALSE(t->CheckShouldSendAngle());
    tr->setLocalEulerAngles({0, 0.02f, 0});
    EXPECT_FALSE(t->CheckShouldSendAngle());
    tr->setLocalEulerAngles({0, 0.2f, 0});
    EXPECT_TRUE(t->CheckShouldSendAngle());

    EXPECT_FLOAT_EQ(PPTransform::ConvertAngle(181), -179);
    EXPECT_FLOAT_EQ(PPTransform::ConvertAngle(-181), 179);
    EXPECT_FLOAT_EQ(PPTransform::ConvertAngle(180), 180);
    auto v = Framework::Util::SetVector3Keep2Digts({1.239f, -1.239f, 0.005f});
    EXPECT_FLOAT_EQ(v.x, 1.23f);
    EXPECT_FLOAT_EQ(v.y, -1.23f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    auto w = Framework::Util::SetVecor2Keep2Digits({2.999f, -0.011f});
    EXPECT_FLOAT_EQ(w.x, 2.99f);
    EXPECT_FLOAT_EQ(w.y, -0.01f);
    auto u = Framework::Util::SetVector3Keep1Digts({1.239f, -1.29f, 9.99f});
    EXPECT_FLOAT_EQ(u.x, 1.2f);
    EXPECT_FLOAT_EQ(u.y, -1.2f);
    EXPECT_FLOAT_EQ(u.z, 9.9f);
}

TEST_F(TransformSend, SyncLevelsAndMalformedTablesNeverStopTheCheck) {
    StartServer();
    PPTransform* t = SpawnObject({0, 0, 0});
    struct Case {
        float d;
        int32_t level;
        float interval;
    };
    const Case cases[] = {{0, 0, 0.02f},     {399.99f, 0, 0.02f}, {400, 1, 0.03f},  {2499, 1, 0.03f},
                          {2500, 2, 0.05f},  {10000, 3, 0.1f},    {62500, 4, 0.5f}, {249999, 4, 0.5f},
                          {250000, 5, 2.0f}, {1e12f, 5, 2.0f}};
    for (const auto& c : cases) {
        int32_t level = -9;
        EXPECT_FLOAT_EQ(t->GetSyncIntervalByDistance(c.d, level), c.interval) << c.d;
        EXPECT_EQ(level, c.level) << c.d;
        EXPECT_EQ(t->GetSyncLevel(c.d), c.level);
    }
    // Row 0 above 0: level -1 takes row 0. Keys not 0..n-1: the row at the level's position. No rows: 1 s.
    t->SetSyncDis({{0, {0, 0.5f, 10}}, {1, {0, 0.7f, 20}}});
    EXPECT_TRUE(log->Contains("SetSyncDis"));
    EXPECT_EQ(t->GetSyncLevel(5), -1);
    EXPECT_FLOAT_EQ(t->GetSyncIntervalByDistance(5), 0.5f);
    t->SetSyncDis({{5, {0, 0.25f, 0}}, {1, {0, 0.75f, 100}}});
    EXPECT_EQ(t->GetSyncLevel(50), 0);
    EXPECT_FLOAT_EQ(t->GetSyncIntervalByDistance(50), 0.25f);   // no key 0: the first row
    EXPECT_FLOAT_EQ(t->GetSyncIntervalByDistance(500), 0.75f);  // key 1
    t->SetSyncDis({{3, {0, 0.4f, 0}}, {7, {0, 0.9f, 100}}});
    EXPECT_EQ(t->GetSyncLevel(50), 6);
    EXPECT_FLOAT_EQ(t->GetSyncIntervalByDistance(50), 0.9f);  // past the end: the last row
    t->SetSyncDis({});
    EXPECT_FLOAT_EQ(t->GetSyncIntervalByDistance(5), 1.0f);
    Frames(5);  // the check goes on
    log->Clear();
    t->SetSyncDis(PPTransform::DefaultSyncDistances());
    EXPECT_FALSE(log->Contains("SetSyncDis"));
}

TEST_F(TransformSend, WrongRoleAndConnectionsWithoutPlayers) {
    auto* go = eng::GameObject::Create("Loose");
    go->AddComponent<net::NetworkIdentity>();
    auto* t = go->AddComponent<PPTransform>();
    EXPECT_FLOAT_EQ(
        t->GetMinSendInterval(*std::make_shared<net::NetworkConnectionToClient>(9, "x", false, nullptr)),
        10000.0f);
    StartServer();
    auto& a = AddClient({0, 0, 0});
    PPTransform* obj = SpawnObject({0, 0, 0});
    net::NetworkServer::DestroyPlayerForConnection(*a.conn);  // ready, authenticated, no player
    for (int i = 0; i < 200; ++i) {
        obj->transform()->setLocalPosition({0, 0.1f * static_cast<float>(i % 3), 0});
        Frames(1);
    }
    EXPECT_EQ(Param(obj, a), nullptr);
    EXPECT_TRUE(a.states.empty());
}

}  // namespace
