// Animation-state sync (pacing across connections, the message body, client callbacks) and the network
// manager's additions (client scene variants, message routing) with scene-object sync.
#include <gtest/gtest.h>

#include "framework/NetworkSceneObjPosSync.h"
#include "framework/PPNetworkManager.h"
#include "platform/engine/SceneManager.h"
#include "tests/framework/SyncFixture.h"

namespace {

using PP::AnimState;
using PP::PPAnimator;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class AnimatorSync : public synctest::SyncTest {};

// The message body alone, as the serializer writes it, for comparison byte by byte.
std::vector<uint8_t> Body(const AnimState& s) {
    net::NetworkWriter w;
    AnimState::Serialize(w, s);
    return w.ToVector();
}

// A body is the four-byte network id followed by two names. A name is a 16-bit length plus one and
// then its characters, so "Run" starts with 4, 0. An absent name is 0, 0 and an empty one 1, 0.
// Both take two bytes, so the size stays 4 + 2 + 3 + 2 = 11 and only byte 9 tells them apart.
TEST_F(AnimatorSync, BodyLayoutAndAbsentVersusEmptyNames) {
    AnimState s;
    s.curAnimID = "Run";
    EXPECT_EQ(Body(s), (std::vector<uint8_t>{0, 0, 0, 0, 4, 0, 'R', 'u', 'n', 0, 0}));
    s.layer1AnimID = "";
    auto bytes = Body(s);
    EXPECT_EQ(bytes.size(), 11u);
    EXPECT_EQ(bytes[9], 1);
    net::NetworkReader r(bytes);
    AnimState back = AnimState::DeSerialize(r);
    EXPECT_EQ(back.curAnimID, std::optional<std::string>("Run"));
    EXPECT_EQ(back.layer1AnimID, std::optional<std::string>(""));
}

TEST_F(AnimatorSync, OneChangeReachesTwoConnectionsOneAfterTheOther) {
    StartServer();
    auto& a = AddClient({1, 0, 0});
    auto& b = AddClient({1, 0, 0});
    auto* t = SpawnObject({0, 0, 0}, true);
    auto* anim = t->GetComponent<PPAnimator>();
    ASSERT_TRUE(WaitForParams(t));
    // The expected bodies below write the id as one byte and three zeros, which holds while it is
    // under 256.
    uint32_t id = t->GetComponent<net::NetworkIdentity>()->netId();

    anim->PlayAnim("Run", 0);
    anim->PlayAnim("Run", 0);  // no change
    // Both owe it; they are served in different frames, more than one interval (0.02 s at rest) apart.
    long firstFrame = 0, secondFrame = 0;
    // Each step is about 0.0167 s, shorter than the 0.02 s interval, so the second connection has
    // to wait at least two frames. The sum of the flags should go from 2 to 1 to 0. If both were
    // served in one frame, the sum would never be 1, firstFrame would stay 0 and the assertion
    // after the loop would fail.
    for (int i = 0; i < 20 && !secondFrame; ++i) {
        eng::Engine::Step(1.0 / 60);
        int pending = anim->stateChangeDic[a.conn] + anim->stateChangeDic[b.conn];
        if (pending == 1 && !firstFrame) firstFrame = eng::Time::frameCount();
        if (pending == 0) secondFrame = eng::Time::frameCount();
    }
    ASSERT_GT(firstFrame, 0);
    EXPECT_GE(secondFrame - firstFrame, 2);
    ASSERT_TRUE(Pump([&] { return a.anims.size() == 1 && b.anims.size() == 1; }));
    // The body must be the same for both connections, and a size of exactly one shows that the
    // repeated PlayAnim above added no message.
    std::vector<uint8_t> expected{static_cast<uint8_t>(id), 0, 0, 0, 4, 0, 'R', 'u', 'n', 0, 0};
    EXPECT_EQ(a.anims[0].body, expected);
    EXPECT_EQ(b.anims[0].body, expected);
    EXPECT_EQ(a.anims[0].channel, net::Channels::Reliable);

    anim->PlayAnim("Wave", 1);
    anim->PlayAnim("Wave", 1);
    ASSERT_TRUE(Pump([&] { return a.anims.size() == 2 && b.anims.size() == 2; }));
    anim->PlayAnim("Wave", 2);  // another layer: the flags again, same names
    ASSERT_TRUE(Pump([&] { return a.anims.size() == 3 && b.anims.size() == 3; }));
    // The body has no field for the layer number, so moving "Wave" from layer 1 to layer 2 sends a
    // second message with identical bytes.
    EXPECT_EQ(a.anims[1].body, a.anims[2].body);
    // Half a second of frames at 60 per second with no change: nothing may be sent again.
    Frames(30);
    EXPECT_EQ(a.anims.size(), 3u);

    // A reset is itself a change that gets sent. It puts the literal name "Empty" in the second
    // slot, which differs from both an absent name and an empty string.
    anim->ResetAnim();
    ASSERT_TRUE(Pump([&] { return a.anims.size() == 4; }));
    net::NetworkReader r(a.anims[3].body);
    EXPECT_EQ(AnimState::DeSerialize(r).layer1AnimID, std::optional<std::string>("Empty"));

    // The spawn payload: names, then the network id.
    net::NetworkWriter w;
    anim->OnSerialize(w, true);
    auto p = w.ToVector();
    // In the spawn payload the id comes last, whereas a message body starts with it, so only the
    // final four bytes are compared.
    std::vector<uint8_t> tail(p.end() - 4, p.end());
    EXPECT_EQ(tail, (std::vector<uint8_t>{static_cast<uint8_t>(id), 0, 0, 0}));
}

// A change made while a new connection has no transform parameters yet (their first computation comes up to
// about two seconds after the object started) reaches it once it has them: its spawn carried the old names.
TEST_F(AnimatorSync, AChangeBeforeTheConnectionHasParametersStillArrives) {
    StartServer();
    auto& a = AddClient({1, 0, 0});
    auto* t = SpawnObject({0, 0, 0}, true);
    auto* anim = t->GetComponent<PPAnimator>();
    Frames(2);  // the spawn went out
    // Makes sure the test really is in the early window. With parameters already present, the
    // change would take the ordinary path and prove nothing here.
    ASSERT_EQ(Param(t, a), nullptr);
    anim->PlayAnim("Run", 0);
    ASSERT_TRUE(WaitForParams(t));
    // Exactly one message: the change was remembered while it could not be sent, and it is not
    // sent twice.
    ASSERT_TRUE(Pump([&] { return a.anims.size() == 1; }));
    net::NetworkReader r(a.anims[0].body);
    EXPECT_EQ(AnimState::DeSerialize(r).curAnimID, std::optional<std::string>("Run"));
}

// Walks HandleAnimStateChange through new, repeated, unknown and absent names, then through a
// process with neither client nor server. The state is passed in by hand, so no message has to
// travel.
TEST_F(AnimatorSync, ClientCallbacksRunForChangedNames) {
    StartServer();
    net::EnetTransport ct{nettest::FastEnet()};
    ASSERT_TRUE(net::NetworkClient::Connect(&ct, "127.0.0.1", enetServer->ServerPort()));
    auto* go = eng::GameObject::Create("A");
    auto* anim = go->AddComponent<PPAnimator>();
    std::vector<std::string> played;
    anim->RegisterAnim("Run", [&](const std::string& n) { played.push_back(n); });
    // Registering an empty function has to be harmless.
    anim->RegisterAnim("Idle", {});  // ignored
    AnimState s;
    s.curAnimID = "Run";
    s.layer1AnimID = "Empty";
    // "Run" has a callback and runs. "Empty" has none, and on the second layer that is logged as
    // an error; the base layer stays silent in the same case, as "Jump" shows below.
    anim->HandleAnimStateChange(s);
    EXPECT_EQ(played, std::vector<std::string>{"Run"});
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "Can not find action Empty"));
    // Drops the error from the first call, so the count of zero further down covers only the calls
    // after this point.
    log->Clear();
    anim->HandleAnimStateChange(s);  // nothing changed
    s.curAnimID = "Jump";            // no callback on the base layer: silent
    s.layer1AnimID.reset();          // absent: not looked up
    anim->HandleAnimStateChange(s);
    EXPECT_EQ(played.size(), 1u);
    EXPECT_EQ(log->Count("Can not find action"), 0u);
    // From here on neither role is active, and both HandleAnimStateChange and PlayAnim must answer
    // with a warning.
    net::NetworkClient::Disconnect();
    net::NetworkServer::Shutdown();
    anim->HandleAnimStateChange(s);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "HandleAnimStateChange"));
    anim->PlayAnim("Run", 0);
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Warning, "PlayAnim"));
    // The refused PlayAnim stored nothing, and the earlier HandleAnimStateChange calls did not
    // write to animState either.
    EXPECT_FALSE(anim->animState.curAnimID.has_value());
}

// A client that joins while the server plays animations shows them at once: the spawn payload's names run
// their callbacks when the client starts the object, before any animation message.
TEST_F(AnimatorSync, ALateJoinerRunsTheSpawnPayloadsNames) {
    StartServer();
    // No network manager exists in this test, so the test itself answers a ReadyMessage by marking
    // the connection ready.
    net::NetworkServer::RegisterHandler<net::ReadyMessage>(
        [](net::NetworkConnectionToClient& c, net::ReadyMessage&) { net::NetworkServer::SetClientReady(c); });
    auto* t = SpawnObject({0, 0, 0}, true);
    auto* anim = t->GetComponent<PPAnimator>();
    // Both names are set while no client is connected, so the only way they can reach the later
    // one is its spawn payload.
    anim->PlayAnim("Run", 0);
    anim->PlayAnim("Aim", 1);
    Frames(5);
    std::vector<std::string> played;
    PPAnimator* copyAnim = nullptr;
    // Registered before connecting, so it is in place when the spawn arrives. The copy gets the
    // same components in the same order as SpawnObject gives the server's object, and its
    // callbacks are registered before it is returned, in time for the names in the payload.
    net::NetworkClient::RegisterSpawnHandler(synctest::kObjectAsset, [&](const net::SpawnMessage&) {
        auto* go = eng::GameObject::Create("Copy");
        go->AddComponent<net::NetworkIdentity>();
        go->AddComponent<Framework::PPTransform>();
        copyAnim = go->AddComponent<PPAnimator>();
        for (const char* name : {"Run", "Aim"})
            copyAnim->RegisterAnim(name, [&](const std::string& n) { played.push_back(n); });
        return go;
    });
    net::EnetTransport ct{nettest::FastEnet()};
    ASSERT_TRUE(net::NetworkClient::Connect(&ct, "127.0.0.1", enetServer->ServerPort()));
    ASSERT_TRUE(Pump([] { return net::NetworkClient::isConnected(); }));
    net::NetworkClient::Ready();
    ASSERT_TRUE(Pump([&] { return copyAnim != nullptr; }));
    // The base layer's name runs first, then the second layer's.
    EXPECT_EQ(played, (std::vector<std::string>{"Run", "Aim"}));
    EXPECT_EQ(copyAnim->lastAnimState.curAnimID, std::optional<std::string>("Run"));
    EXPECT_EQ(copyAnim->lastAnimState.layer1AnimID, std::optional<std::string>("Aim"));
    // The same names in a later message run nothing again.
    copyAnim->HandleAnimStateChange(copyAnim->animState);
    EXPECT_EQ(played.size(), 2u);
    // The client holds a pointer to `ct`, a local, so it disconnects before the transport goes out
    // of scope.
    net::NetworkClient::Disconnect();
}

// Built on NetTest directly, because the manager starts its own server and SyncTest's would be in
// the way.
class ManagerTest : public nettest::NetTest {};

TEST_F(ManagerTest, HostLoadsTheClientVariantAndRunsAnimationsLocally) {
    int clientBuilt = 0;
    // The server variant builds nothing, while the client variant counts its builds. One build
    // after ServerChangeScene("Level1_Server") shows that the host loaded the other scene.
    eng::SceneManager::AddScene(1, "Level1_Server", [] {});
    eng::SceneManager::AddScene(2, "Level1_Client", [&] { ++clientBuilt; });
    auto* go = eng::GameObject::Create("Manager");
    auto* m = go->AddComponent<PPNetworkManager>();
    m->networkPort = 0;
    m->autoCreatePlayer = false;
    int connects = 0;
    m->onServerConnectEvent = [&](net::NetworkConnectionToClient&) { ++connects; };
    ASSERT_TRUE(m->StartHost());
    // The single connect is the host's own client.
    ASSERT_TRUE(Pump([&] { return connects == 1 && net::NetworkClient::isConnected(); }));
    EXPECT_TRUE(net::NetworkClient::session().handlers().Has<Framework::PPTransformState>());
    EXPECT_TRUE(net::NetworkClient::session().handlers().Has<AnimState>());
    m->ServerChangeScene("Level1_Server");
    ASSERT_TRUE(Pump([&] { return clientBuilt == 1; }));
    // The logged text runs the scene name straight on, with no space after "scene".
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Info, "load client sceneLevel1_Client"));
    // Each "_Server" in the name is replaced, not just a trailing one, and a name without it comes
    // back unchanged.
    EXPECT_EQ(PPNetworkManager::ClientSceneName("A_Server_B_Server"), "A_Client_B_Client");
    EXPECT_EQ(PPNetworkManager::ClientSceneName("Plain"), "Plain");
    m->ResetNetworkScene();
    EXPECT_EQ(net::NetworkManager::networkSceneName, "");

    // On a host PlayAnim runs the callback at once.
    auto* obj = eng::GameObject::Create("Tank");
    obj->AddComponent<net::NetworkIdentity>()->assetId = 3;
    obj->AddComponent<Framework::PPTransform>();
    auto* anim = obj->AddComponent<PPAnimator>();
    ASSERT_TRUE(net::NetworkServer::Spawn(obj));
    std::string played;
    anim->RegisterAnim("Fire", [&](const std::string& n) { played = n; });
    // No frame is stepped between this call and the check, so the callback has to run inside
    // PlayAnim and not through a message.
    anim->PlayAnim("Fire", 0);
    EXPECT_EQ(played, "Fire");
    m->StopHost();
}

TEST_F(ManagerTest, ClientErrorsAreLoggedAndPublished) {
    auto* m = eng::GameObject::Create("Manager")->AddComponent<PPNetworkManager>();
    int errors = 0;
    std::string reason;
    m->onClientError = [&](const std::string& why) {
        ++errors;
        reason = why;
    };
    // Called directly, without a connection: one error must reach both the log and the event, the
    // event with the bare reason.
    m->OnClientError("boom");
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(reason, "boom");
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "on client exception boom"));
}

TEST_F(ManagerTest, SceneObjectsFollowTheServerCopyOverTheCommonLength) {
    using Framework::NetworkSceneObjPosSync;
    // Every object made here shares the key "door", so they compete for one registry entry.
    // Children are attached before the component is added.
    auto make = [](const char* name, bool server, int children) {
        auto* go = eng::GameObject::Create(name);
        for (int i = 0; i < children; ++i)
            eng::GameObject::Create("c")->transform()->SetParent(go->transform());
        return go->AddComponent<NetworkSceneObjPosSync>(std::string("door"), server);
    };
    auto* early = make("EarlyClient", false, 0);  // before any server copy: inert for good
    make("OldServer", true, 0);
    auto* server = make("Server", true, 1);  // the later one is registered
    // Two children against the server's one: only child 0 has a counterpart, so child 1 must keep
    // its scale of 1 after the step.
    auto* client = make("Client", false, 2);
    EXPECT_EQ(client->serverObj(), server);
    EXPECT_EQ(early->serverObj(), nullptr);
    server->transform()->setLocalPosition({1, 2, 3});
    server->transform()->GetChild(0)->setLocalScale({4, 4, 4});
    // One frame is enough to copy both the root's position and the scale of the child.
    eng::Engine::Step(1.0 / 60);
    EXPECT_EQ(client->transform()->localPosition(), (eng::Vector3{1, 2, 3}));
    EXPECT_EQ(client->transform()->GetChild(0)->localScale(), (eng::Vector3{4, 4, 4}));
    EXPECT_EQ(client->transform()->GetChild(1)->localScale(), (eng::Vector3{1, 1, 1}));
    EXPECT_EQ(early->transform()->localPosition(), (eng::Vector3{}));

    eng::DestroyImmediate(server->gameObject());
    // Destroying the server copy empties the entry but leaves its key. The count is checked first,
    // because operator[] on the next line would insert a missing key.
    EXPECT_EQ(NetworkSceneObjPosSync::networkSceneObjDic().count("door"), 1u);
    EXPECT_FALSE(NetworkSceneObjPosSync::networkSceneObjDic()["door"]);
    eng::Engine::Step(1.0 / 60);  // the client copy stops copying
}

}  // namespace
