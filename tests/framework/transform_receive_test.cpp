// The receiving side: the spawn payload, the order of accepted states (across the 16-bit wrap), targets,
// interpolation at the physics step, locking and the parent-change frame; and a lossy link end to end.
#include <gtest/gtest.h>

#include <vector>

#include "framework/PPNetworkManager.h"
#include "tests/framework/SyncFixture.h"

namespace {

using Framework::PPTransform;
using Framework::PPTransformState;

// Server and client run in one process here, so a test can hold both the authoritative PPTransform
// and the copy that the spawn message created. States are mostly built by hand with State and
// passed straight to HandleMsg, which leaves out the link and lets a test choose index, mask and
// values. HandleMsg changes the targets seen through localPos and localAngle, while the object
// follows when the engine steps, so targets and transform are checked separately. SpawnBoth must
// run first, except in tests that make unspawned components or use raw clients.
class TransformReceive : public synctest::SyncTest {
  protected:
    // A member and not a local of SpawnBoth, because the client is handed its address and keeps
    // using the transport after SpawnBoth has returned.
    net::EnetTransport clientTransport{nettest::FastEnet()};

    // A server object and its copy on this process's client.
    std::pair<PPTransform*, PPTransform*> SpawnBoth(eng::Vector3 pos, eng::Vector3 euler, eng::Vector3 scale,
                                                    bool syncRot = true) {
        StartServer();
        // Registered before connecting, so that it is in place when the spawn message arrives. The
        // copy needs a PPTransform of its own, or nothing would read the payload the server's
        // component writes.
        net::NetworkClient::RegisterSpawnHandler(synctest::kObjectAsset, [](const net::SpawnMessage&) {
            auto* go = eng::GameObject::Create("Copy");
            go->AddComponent<net::NetworkIdentity>();
            go->AddComponent<PPTransform>();
            return go;
        });
        net::NetworkServer::RegisterHandler<net::ReadyMessage>(
            [](net::NetworkConnectionToClient& c, net::ReadyMessage&) {
                // Marks the connection ready without making a player; that is enough for the
                // object to be spawned on this client.
                net::NetworkServer::SetClientReady(c);
            });
        EXPECT_TRUE(net::NetworkClient::Connect(&clientTransport, "127.0.0.1", enetServer->ServerPort()));
        EXPECT_TRUE(Pump([] { return net::NetworkClient::isConnected(); }));
        net::NetworkClient::Ready();
        auto* go = eng::GameObject::Create("Obj");
        go->AddComponent<net::NetworkIdentity>()->assetId = synctest::kObjectAsset;
        auto* t = go->AddComponent<PPTransform>();
        // The switches and the placement are set before Spawn because the spawn payload carries
        // them to the copy.
        t->syncRot = syncRot;
        t->syncScale = true;
        t->disableInterpol = false;
        go->transform()->setLocalPosition(pos);
        go->transform()->setLocalEulerAngles(euler);
        go->transform()->setLocalScale(scale);
        EXPECT_TRUE(net::NetworkServer::Spawn(go));
        uint32_t id = go->GetComponent<net::NetworkIdentity>()->netId();
        // Server object and copy live in the same process and share the network id, so the copy is
        // looked up through the client's table.
        EXPECT_TRUE(Pump([&] { return net::NetworkClient::FindSpawned(id) != nullptr; }));
        auto* copy = net::NetworkClient::FindSpawned(id);
        // The second pointer is null if the copy never arrived, so callers assert on it before
        // use.
        return {t, copy ? copy->GetComponent<PPTransform>() : nullptr};
    }
    // Stores all three position values whatever the mask says, so a test can put values in unnamed
    // fields and show that they are ignored.
    static PPTransformState State(uint16_t index, uint16_t mask, eng::Vector3 pos = {}) {
        PPTransformState s;
        s.index = index;
        s.mask = mask;
        s.ConvertPos(pos);
        return s;
    }
};

TEST_F(TransformReceive, SpawnPayloadPlacesTheObjectAndSetsTheSwitches) {
    auto [authority, copy] = SpawnBoth({1, 2, 3}, {0, 90, 0}, {2, 2, 2}, false);
    ASSERT_NE(copy, nullptr);
    eng::Transform* tr = copy->transform();
    EXPECT_EQ(tr->localPosition(), (eng::Vector3{1, 2, 3}));
    EXPECT_NEAR(tr->localEulerAngles().y, 90, 1e-3);
    EXPECT_EQ(tr->localScale(), (eng::Vector3{2, 2, 2}));
    EXPECT_FALSE(copy->syncRot);
    EXPECT_TRUE(copy->syncScale);
    EXPECT_EQ(copy->localPos(), (eng::Vector3{1, 2, 3}));

    // The payload itself: the package's block of the two variables, then 40 bytes.
    net::NetworkWriter w;
    authority->OnSerialize(w, true);
    auto bytes = w.ToVector();
    // Five bytes of variable block, then the 40: disableInterpol (1), position, angles and scale
    // (12 each) and three switch bytes, 1 + 36 + 3. Hence disableInterpol sits at offset 5 and the
    // position starts at 6.
    ASSERT_EQ(bytes.size(), 4u + 1u + PPTransform::kSpawnPayloadBytes);
    EXPECT_EQ(bytes[5], 0);  // disableInterpol
    net::NetworkReader r(bytes);
    r.ReadBytes(6);
    EXPECT_EQ(r.ReadVector3(), (eng::Vector3{1, 2, 3}));
    r.ReadBytes(12);
    EXPECT_EQ(r.ReadVector3(), (eng::Vector3{2, 2, 2}));
    // Of the last three bytes the second is 0 because syncRot is off, and the third is 1 because
    // syncScale is on.
    EXPECT_EQ(r.ReadByte(), 1);
    EXPECT_EQ(r.ReadByte(), 0);
    EXPECT_EQ(r.ReadByte(), 1);

    // A state with angles is accepted but its angles are ignored: syncRot came from the server.
    PPTransformState s = State(1, 0xFFFF, {4, 5, 6});
    // Angles are stored in fiftieths of a degree, so 100 would turn the target to 2 degrees if it
    // were applied; it has to stay at 90.
    s.angleY = 100;
    copy->HandleMsg(s);
    EXPECT_NEAR(copy->localAngle().y, 90, 1e-3);
    EXPECT_EQ(copy->localPos(), (eng::Vector3{4, 5, 6}));
    EXPECT_EQ(copy->state().index, 1);
}

TEST_F(TransformReceive, StatesAreTakenInSequenceOrderAcrossTheWrap) {
    auto [authority, copy] = SpawnBoth({0, 0, 0}, {}, {1, 1, 1});
    ASSERT_NE(copy, nullptr);
    struct Step {
        uint16_t index;
        float x;
        bool accepted;
    };
    // An index is newer when it lies 1 to 32767 ahead of the last accepted one, modulo 65536.
    // After 7, 32774 is 32767 ahead and taken; 7 is then 32769 ahead and refused. After 1, 32769
    // is 32768 ahead and refused, while 32768 is 32767 ahead and taken.
    const Step steps[] = {{5, 5, true},      {7, 7, true},   {6, 6, false},     {7, 70, false},
                          {32774, 1, true},  {7, 99, false}, {65535, 2, true},  {0, 3, true},
                          {65534, 4, false}, {1, 5, true},   {32769, 6, false}, {32768, 7, true}};
    float expectX = 0;
    for (const auto& st : steps) {
        copy->HandleMsg(State(st.index, PPTransformState::kPosX, {st.x, 9, 9}));
        if (st.accepted) expectX = st.x;
        EXPECT_FLOAT_EQ(copy->localPos().x, expectX) << st.index;
    }
    // Only x was named: y and z keep their targets though the state carries 0... or 9 here.
    EXPECT_FLOAT_EQ(copy->localPos().y, 0);
    EXPECT_FLOAT_EQ(copy->localPos().z, 0);
    EXPECT_TRUE(PPTransform::IsNewerIndex(0, 65535));
    // An equal index is not newer, which is what drops duplicates.
    EXPECT_FALSE(PPTransform::IsNewerIndex(3, 3));
    EXPECT_FALSE(PPTransform::IsNewerIndex(32771, 3));
}

// The index orders states that arrive close together; the first state after the spawn payload, and any
// state after a long silence, is taken whatever its index.
TEST_F(TransformReceive, IndexComparisonForLateJoinersRestsTheWrapAndReordering) {
    struct Arrival {
        double time;  // receive time, seconds
        uint16_t index;
        bool taken;
    };
    struct Case {
        const char* name;
        std::vector<Arrival> arrivals;
    };
    constexpr double kAt60 = 1.0 / 60, kAt1000 = 1.0 / 1000;
    // The long rests are chosen so that order alone would refuse them: 100 + 40000 is 40000 ahead,
    // and 100 + 100000 wraps to 34564, which is 34464 ahead, both past 32767. The shortest of
    // these silences is 40 s (40000 checks at 1000 a second). A repeated index 1.5 s after the
    // accepted one is still a duplicate.
    const Case cases[] = {
        {"late joiner 40000 ahead", {{0, 40000, true}, {0.02, 40001, true}, {0.03, 39999, false}}},
        {"late joiner 32768 ahead", {{0, 32768, true}, {0.02, 32769, true}}},
        {"late joiner 65535 ahead", {{0, 65535, true}, {0.02, 3, true}}},
        {"rest of 40000 checks at 60 a second",
         {{0, 100, true}, {40000 * kAt60, static_cast<uint16_t>(100 + 40000), true}}},
        {"rest of 40000 checks at 1000 a second",
         {{0, 100, true}, {40000 * kAt1000, static_cast<uint16_t>(100 + 40000), true}}},
        {"rest of 100000 checks at 60 a second",
         {{0, 100, true}, {100000 * kAt60, static_cast<uint16_t>(100 + 100000), true}}},
        {"rest of 100000 checks at 1000 a second",
         {{0, 100, true},
          {100000 * kAt1000, static_cast<uint16_t>(100 + 100000), true},
          {100000 * kAt1000 + 0.01, static_cast<uint16_t>(100 + 100001), true}}},
        {"wrap 65535 to 2", {{0, 65534, true}, {0.01, 65535, true}, {0.02, 2, true}, {0.03, 65535, false}}},
        {"reordered 5, 7, 6", {{0, 5, true}, {0.01, 7, true}, {0.02, 6, false}}},
        {"repeated 7", {{0, 7, true}, {0.01, 7, false}, {1.5, 7, false}}},
        {"a full state newer than the last delta", {{0, 10, true}, {1.9, 120, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new component for each case has accepted no state yet, so the first arrival is taken
        // whatever its index.
        auto* copy = eng::GameObject::Create("Copy")->AddComponent<PPTransform>();
        float expectX = 0;
        for (size_t i = 0; i < c.arrivals.size(); ++i) {
            const Arrival& a = c.arrivals[i];
            // Each arrival carries its own x, so the target shows which one was accepted last.
            const float x = static_cast<float>(i + 1);
            EXPECT_EQ(copy->HandleMsg(State(a.index, 0xFFFF, {x, 0, 0}), a.time), a.taken) << "arrival " << i;
            if (a.taken) expectX = x;
            EXPECT_FLOAT_EQ(copy->localPos().x, expectX) << "arrival " << i;
        }
    }
}

TEST_F(TransformReceive, TheFirstStateAfterTheSpawnPayloadIsTakenWhateverItsIndex) {
    auto [authority, copy] = SpawnBoth({0, 0, 0}, {}, {1, 1, 1});
    ASSERT_NE(copy, nullptr);
    // Measured from index 0 this would be 40000 ahead, beyond 32767, and refused; having no
    // earlier state is what lets it through.
    copy->HandleMsg(State(40000, PPTransformState::kPosY, {0, 2, 0}));
    EXPECT_FLOAT_EQ(copy->localPos().y, 2);
    copy->HandleMsg(State(40001, PPTransformState::kPosY, {0, -2, 0}));
    EXPECT_FLOAT_EQ(copy->localPos().y, -2);
    copy->HandleMsg(State(39000, PPTransformState::kPosY, {0, 5, 0}));
    EXPECT_FLOAT_EQ(copy->localPos().y, -2);
    // A new spawn payload (the object sent again) starts over.
    net::NetworkWriter w;
    authority->OnSerialize(w, true);
    auto bytes = w.ToVector();
    net::NetworkReader r(bytes);
    // The payload goes from the server's component straight into the copy, with no second spawn
    // message. The true flag selects the initial form on both the writing and the reading side.
    copy->OnDeserialize(r, true);
    copy->HandleMsg(State(7, PPTransformState::kPosY, {0, 1, 0}));
    EXPECT_FLOAT_EQ(copy->localPos().y, 1);
}

TEST_F(TransformReceive, InterpolationAtThePhysicsStep) {
    auto [authority, copy] = SpawnBoth({0, 0, 0}, {}, {1, 1, 1});
    ASSERT_NE(copy, nullptr);
    eng::Transform* tr = copy->transform();
    PPTransformState s = State(1, 0xFFFF, {10, 0, 0});
    // Mask 0xFFFF names the angles and the scale too, so they are filled in along with the
    // position.
    s.ConvertAngle({0, 90, 0});
    s.ConvertScale({3, 1, 1});
    copy->HandleMsg(s);
    eng::Engine::Step(0.02);
    // One step covers 26 % of what remains: x goes from 0 to 2.6 and the scale from 1 to 1 + 2 *
    // 0.26 = 1.52. The next step takes 26 % of the remaining 7.4, so the motion slows as it nears
    // the target.
    EXPECT_NEAR(tr->localPosition().x, 2.6f, 1e-4);
    EXPECT_NEAR(tr->localScale().x, 1.52f, 1e-4);
    float angle = eng::Quaternion::Angle(tr->localRotation(), eng::Quaternion::Euler(0, 90, 0));
    EXPECT_NEAR(angle, 90 * 0.74f, 0.5f);  // spherical: 26 % of the arc
    eng::Engine::Step(0.02);
    EXPECT_NEAR(tr->localPosition().x, 2.6f + 7.4f * 0.26f, 1e-3);

    // A ratio this large covers the whole remaining distance in one step, and the object must land
    // on the target without overshooting.
    copy->SetTargetLerpRation(100);
    eng::Engine::Step(0.02);
    EXPECT_EQ(tr->localPosition(), (eng::Vector3{10, 0, 0}));
    EXPECT_LT(eng::Quaternion::Angle(tr->localRotation(), eng::Quaternion::Euler(0, 90, 0)), 0.01f);

    // The ratio is lowered again so that the jump to the target can come only from
    // disableInterpol. The state names y alone, so x stays at 10.
    copy->disableInterpol = true;
    copy->SetTargetLerpRation(1);
    copy->HandleMsg(State(2, PPTransformState::kPosY, {0, -4, 0}));
    eng::Engine::Step(0.02);
    EXPECT_EQ(tr->localPosition(), (eng::Vector3{10, -4, 0}));

    // The server's own object never moves toward targets.
    eng::Vector3 before = authority->transform()->localPosition();
    authority->HandleMsg(State(60000, 0xFFFF, {50, 50, 50}));
    eng::Engine::Step(0.02);
    EXPECT_EQ(authority->transform()->localPosition(), before);
}

TEST_F(TransformReceive, LockingHoldsTheObjectAndTheParentChangeFrameSkipsIt) {
    auto [authority, copy] = SpawnBoth({0, 0, 0}, {}, {1, 1, 1});
    ASSERT_NE(copy, nullptr);
    eng::Transform* tr = copy->transform();
    authority->SetLock(true);
    ASSERT_TRUE(Pump([&] { return copy->locking.get(); }));
    // While locked, the state is still accepted and its target kept; just the movement is held
    // back. After unlocking, the object therefore sets off toward 10 without another state.
    copy->HandleMsg(State(1, PPTransformState::kPosX, {10, 0, 0}));
    Frames(5);
    EXPECT_EQ(tr->localPosition(), (eng::Vector3{}));
    EXPECT_FLOAT_EQ(copy->localPos().x, 10);
    authority->SetLock(false);
    ASSERT_TRUE(Pump([&] { return !copy->locking.get() && tr->localPosition().x > 0; }));

    // The frame in which the new parent id arrives does not move the object; the next one does.
    copy->HandleMsg(State(2, PPTransformState::kPosX, {-10, 0, 0}));
    // The target of -10 keeps the copy moving left, so a frame in which it stands still can be
    // told apart from the others.
    authority->SetParentId(42);
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {
        // Taken before each step, because the frame that brings the new id is known only once it
        // has run.
        eng::Vector3 before = tr->localPosition();
        eng::Engine::Step(0.02);
        if (copy->parentId() == 42) {
            seen = true;
            EXPECT_EQ(tr->localPosition(), before);
            eng::Engine::Step(0.02);
            EXPECT_LT(tr->localPosition().x, before.x);
        }
    }
    // Without this, the test would pass with its checks never reached if the id did not arrive
    // within the 500 steps.
    EXPECT_TRUE(seen);
}

TEST_F(TransformReceive, ClientsRebuildTheServersPlacementThroughALossyLink) {
    net::LossSettings loss;
    loss.loss = 0.3;
    loss.duplication = 0.1;
    loss.reordering = 0.1;
    loss.jitter = 0.03;
    // A fixed seed makes the link's random choices repeatable.
    loss.seed = 7;
    StartServer(loss);
    // The clients start 5 and 30 away, squared 25 and 900, on either side of the 400 at which the
    // send interval goes from 0.02 s to 0.03 s.
    auto& a = AddClient({5, 0, 0});
    auto& b = AddClient({30, 0, 0});
    PPTransform* t = SpawnObject({0, 0, 0});
    t->syncScale = false;
    ASSERT_TRUE(WaitForParams(t));
    for (int i = 1; i <= 120; ++i) {
        t->transform()->setLocalPosition(
            {0.1f * static_cast<float>(i), 0.05f * static_cast<float>(i % 7), 0});
        t->transform()->setLocalEulerAngles({0, 2.0f * static_cast<float>(i), 0});
        Frames(1);
    }
    // At rest, each client gets exactly one full state on the reliable channel, which the loss spares.
    auto reliable = [](const synctest::RawClient& c) {
        int n = 0;
        for (auto& r : c.states) n += r.channel == net::Channels::Reliable;
        return n;
    };
    // The full state is due only after the object has rested for more than a second, and jitter
    // delays it further, hence the generous limit.
    ASSERT_TRUE(Pump([&] { return reliable(a) == 1 && reliable(b) == 1; }, 8.0));
    // Further rest must not bring a second full state.
    Frames(120);
    EXPECT_EQ(reliable(a), 1);
    EXPECT_EQ(reliable(b), 1);
    // Shows that the link really dropped packets; otherwise the test would say nothing about loss.
    // The cast relies on StartServer having been given loss settings.
    EXPECT_GT(static_cast<net::LossyTransport*>(server.get())->stats().dropped, 0u);
    for (auto* c : {&a, &b}) {
        auto* go = eng::GameObject::Create("Mirror");
        auto* mirror = go->AddComponent<PPTransform>();
        // States are replayed in the order received, with duplicates and late ones included, and
        // HandleMsg has to sort them out by index.
        for (auto& r : c->states) mirror->HandleMsg(Decode(r));
        // Positions are cut to two decimals before sending, so the expected value is cut the same
        // way. The last turn is 2 * 120 = 240 degrees, and the tolerance of 0.03 allows for one
        // angle unit of 0.02.
        EXPECT_EQ(mirror->localPos(), Framework::Util::SetVector3Keep2Digts(t->transform()->localPosition()));
        EXPECT_NEAR(mirror->localAngle().y, 240, 0.03);
    }
}

}  // namespace
