/*
 * Tests message delivery by object name and method name, both immediate and queued, and the Value
 * type that carries the payload. The fixture puts two receivers on one scene object, and both
 * append to the fixture's shared list, so a test can check who was reached and in what order.
 * Immediate sends return the number of handlers reached. Sends from another thread, or nested too
 * deep, go into a queue that Engine::Step drains and Engine::Reset drops.
 */
#include <algorithm>
#include <stdexcept>
#include <thread>

#include "EngineFixture.h"
#include "platform/engine/Messages.h"

using namespace eng;

namespace {

// Appends "tag:value" to a list it does not own. The handler uses got without a null check, so the
// pointer must be set before the first message arrives.
class Receiver : public Component {
  public:
    std::vector<std::string>* got = nullptr;
    std::string tag;
    void Awake() override {
        // The handler captures this and reads tag and got at delivery time. The throw comes before
        // the push_back, so a rejected payload leaves no entry in the list.
        RegisterMessage("OnAppCustomCommandEvent", [this](const Value& v) {
            if (v.IsText() && v.AsText() == "bad") throw std::runtime_error(tag + " rejected the payload");
            got->push_back(tag + ":" + v.ToString());
        });
    }
};

// The receivers are added in the order "first", "second", and the tests rely on deliveries
// following that order.
class MessagesTest : public engtest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        auto* go = GameObject::Create("KorMGSDK");
        for (const char* tag : {"first", "second"}) {
            auto* r = go->AddComponent<Receiver>();
            r->got = &got;
            r->tag = tag;
            r->Awake();  // re-register now that the fields are set
        }
    }
    std::vector<std::string> got;
};

TEST_F(MessagesTest, DeliveredToEveryComponentThatRegistered) {
    // The result is 2 for two components although each has registered twice, so registering again
    // does not add a second delivery.
    EXPECT_EQ(SendMessage("KorMGSDK", "OnAppCustomCommandEvent", "{\"state\":1}"), 2);
    EXPECT_EQ(got, (std::vector<std::string>{"first:{\"state\":1}", "second:{\"state\":1}"}));
    EXPECT_EQ(GameObject::Find("KorMGSDK")->SendMessage("OnAppCustomCommandEvent", 7), 2);
    EXPECT_EQ(got.back(), "second:7");
}

TEST_F(MessagesTest, ThrowingHandlerIsLoggedAndOthersStillReceive) {
    // A handler that throws still counts as reached, hence 2 and not 0.
    EXPECT_EQ(SendMessage("KorMGSDK", "OnAppCustomCommandEvent", "bad"), 2);
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "first rejected the payload"));
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "second rejected the payload"));
    SendMessage("KorMGSDK", "OnAppCustomCommandEvent", "good");
    EXPECT_EQ(got, (std::vector<std::string>{"first:good", "second:good"}));
}

TEST_F(MessagesTest, UnknownObjectOrMethodWarns) {
    struct Case {
        const char* object;
        const char* method;
        const char* warning;
    };
    // The first case fails at finding the object, the second at finding a handler on an object
    // that exists. Both return 0 and differ only in the warning.
    for (const Case& c : {Case{"Nobody", "OnAppCustomCommandEvent", "no scene object named 'Nobody'"},
                          Case{"KorMGSDK", "OnSomethingElse", "OnSomethingElse has no receiver"}}) {
        EXPECT_EQ(SendMessage(c.object, c.method, {}), 0);
        EXPECT_TRUE(log->Contains(LogSeverity::Warning, c.warning)) << c.warning;
    }
    EXPECT_TRUE(got.empty());
}

TEST_F(MessagesTest, QueuedFromAnotherThreadDeliveredAtNextFrameInOrder) {
    std::thread host([] {
        for (int i = 0; i < 3; ++i) QueueMessage("KorMGSDK", "OnAppCustomCommandEvent", i);
    });
    // Joining first makes sure all three messages are queued, so the empty list shows that
    // queueing alone delivers nothing.
    host.join();
    EXPECT_TRUE(got.empty());
    Engine::Step(0.01);
    EXPECT_EQ(
        got, (std::vector<std::string>{"first:0", "second:0", "first:1", "second:1", "first:2", "second:2"}));
}

TEST_F(MessagesTest, DestroyedObjectNoLongerReceives) {
    // Immediate destruction takes effect at once, so no frame has to run before the send finds
    // nobody.
    DestroyImmediate(GameObject::Find("KorMGSDK"));
    EXPECT_EQ(SendMessage("KorMGSDK", "OnAppCustomCommandEvent", 1), 0);
    EXPECT_TRUE(got.empty());
}

// Sends "Ping" to its own scene object from inside every positive "Ping" it receives, until it has received
// `rounds` of them; other values are only recorded.
class Pinger : public Component {
  public:
    // With rounds = 3, a first "Ping" of 1 leads to 2 and then 3, where 3 < 3 fails and the chain
    // ends. The default of 0 never sends onward.
    int rounds = 0;
    std::vector<int64_t> got;
    int deepest = 0;
    void Awake() override {
        RegisterMessage("Ping", [this](const Value& v) {
            // The value is recorded before the nested send, so the list shows the order of
            // delivery and not the order in which the nested calls return.
            got.push_back(v.AsInt());
            deepest = std::max(deepest, NestedDeliveries());
            if (v.AsInt() > 0 && v.AsInt() < rounds) gameObject()->SendMessage("Ping", v.AsInt() + 1);
        });
    }
};

TEST_F(MessagesTest, ReentrantDeliveryPastTheLimitWaitsForTheNextFrameInOrder) {
    auto* pinger = GameObject::Create("Pinger")->AddComponent<Pinger>();
    // 300 is well over the nesting limit of 64, so the chain has to be cut and resumed several
    // times.
    pinger->rounds = 300;
    auto* other = GameObject::Find("KorMGSDK");

    // The outer send reports its own handler only. Values 1 to 64 are delivered inside this call,
    // and 65 is left in the queue.
    EXPECT_EQ(pinger->gameObject()->SendMessage("Ping", 1), 1);
    ASSERT_EQ(pinger->got.size(), static_cast<size_t>(kMaxNestedDeliveries));
    EXPECT_EQ(pinger->deepest, kMaxNestedDeliveries);
    EXPECT_EQ(NestedDeliveries(), 0);
    EXPECT_TRUE(log->Contains(LogSeverity::Warning,
                              "SendMessage Ping to 'Pinger' nested 64 deep, queued for the next frame"));

    // Behind a queued message even a delivery that is not nested waits; other targets do not.
    EXPECT_EQ(pinger->gameObject()->SendMessage("Ping", -1), 0);
    EXPECT_EQ(other->SendMessage("OnAppCustomCommandEvent", "now"), 2);
    EXPECT_EQ(got, (std::vector<std::string>{"first:now", "second:now"}));

    // Each frame runs what was queued before it; the recursion goes on there, a bounded part per frame.
    for (int frame = 0; frame < 10 && pinger->got.size() < 301; ++frame) {
        size_t before = pinger->got.size();
        Engine::Step(0.01);
        EXPECT_LE(pinger->got.size() - before, static_cast<size_t>(kMaxNestedDeliveries) + 1);
    }
    // 300 values from the chain plus the single -1.
    ASSERT_EQ(pinger->got.size(), 301u);
    // 1..65 in order, then the text sent behind them, then the rest of the recursion, none lost.
    std::vector<int64_t> want;
    // When 65 runs from the queue, -1 is still waiting behind it, so the send of 66 has to line up
    // after -1. That puts -1 between 65 and 66.
    for (int i = 1; i <= kMaxNestedDeliveries + 1; ++i) want.push_back(i);
    want.push_back(-1);
    for (int64_t i = kMaxNestedDeliveries + 2; i <= 300; ++i) want.push_back(i);
    EXPECT_EQ(pinger->got, want);
    EXPECT_EQ(Errors(), 0u);
}

TEST_F(MessagesTest, QueuedDeliveriesOfADestroyedObjectOrAResetAreDropped) {
    auto* pinger = GameObject::Create("Pinger")->AddComponent<Pinger>();
    // 100 is enough to pass the limit, so 65 is still queued when the object is destroyed.
    pinger->rounds = 100;
    pinger->gameObject()->SendMessage("Ping", 1);
    DestroyImmediate(pinger->gameObject());
    Engine::Step(0.01);
    EXPECT_TRUE(log->Contains(LogSeverity::Warning,
                              "SendMessage Ping: the scene object 'Pinger' was destroyed before the queued "
                              "message was delivered"));

    int ran = 0;
    // Waiting is decided per key: nothing is queued under -7 yet, so a delivery for it could run
    // at once.
    EXPECT_FALSE(DeliveryMustWait(-7));
    QueueDelivery(-7, [&] { ++ran; });
    EXPECT_TRUE(DeliveryMustWait(-7));
    // Only the main thread's deliveries are bounded.
    bool offThread = true;
    // The key still has a queued delivery here, yet the answer on another thread is false.
    std::thread([&] { offThread = DeliveryMustWait(-7); }).join();
    EXPECT_FALSE(offThread);
    Engine::Reset();
    EXPECT_FALSE(DeliveryMustWait(-7));
    // A frame after the reset shows that the delivery was dropped and not just postponed.
    Engine::Step(0.01);
    EXPECT_EQ(ran, 0);
}

// Sends one text to "KorMGSDK" on its way out.
class Farewell : public Component {
  public:
    void OnDestroy() override { SendMessage("KorMGSDK", "OnAppCustomCommandEvent", "farewell"); }
};

TEST_F(MessagesTest, AResetDropsQueuedDeliveriesBeforeObjectsSayFarewell) {
    // Created before the receivers are (MessagesTest made them), so it is destroyed after them: a fresh pair.
    Engine::Reset();
    // Creation order matters: this object comes before the receiver's, so that its OnDestroy runs
    // while the receiver can still be reached.
    GameObject::Create("Leaving")->AddComponent<Farewell>();
    auto* go = GameObject::Create("KorMGSDK");
    auto* r = go->AddComponent<Receiver>();
    r->got = &got;
    r->tag = "only";
    r->Awake();
    auto* pinger = go->AddComponent<Pinger>();
    pinger->rounds = 100;
    go->SendMessage("Ping", 1);
    // Pings 1 to 64 ran inside the send, which leaves 65 as the single queued delivery.
    EXPECT_EQ(QueuedDeliveries(), 1u);
    // Without the drop the farewell would wait behind the queued ping, and be lost with it.
    Engine::Reset();
    EXPECT_EQ(QueuedDeliveries(), 0u);
    EXPECT_EQ(got, (std::vector<std::string>{"only:farewell"}));
}

TEST_F(MessagesTest, AQueuedDeliveryThatThrowsIsLoggedAndTheNextRuns) {
    std::vector<int> ran;
    QueueDelivery(-3, [&] {
        // Recorded before the throw, so the list proves that the failing delivery did run.
        ran.push_back(1);
        throw std::runtime_error("the host went away");
    });
    QueueDelivery(-3, [&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    Engine::Step(0.01);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "the host went away"));
    // The failed delivery has left the queue too, otherwise its key would stay blocked.
    EXPECT_FALSE(DeliveryMustWait(-3));
}

TEST(ValueTest, CasesAndConversions) {
    EXPECT_TRUE(Value().IsNil());
    EXPECT_EQ(Value(true).AsBool(), true);
    EXPECT_EQ(Value(42).type(), Value::Type::Int);
    EXPECT_EQ(Value(int64_t{1} << 40).AsInt(), int64_t{1} << 40);
    EXPECT_EQ(Value(3.0).AsInt(), 3);  // integral double reads as integer
    EXPECT_FALSE(Value(3.5).TryInt());
    // 1e300 has no fraction but does not fit into 64 bits, so being integral is not enough.
    EXPECT_FALSE(Value(1e300).TryInt());
    EXPECT_DOUBLE_EQ(Value(7).AsDouble(), 7.0);
    EXPECT_EQ(Value("text").AsText(), "text");
    EXPECT_EQ(Value(std::string_view("sv")).type(), Value::Type::Text);
    // Text is not parsed into a number, even when it spells one.
    EXPECT_THROW(Value("1").AsInt(), std::runtime_error);
    EXPECT_THROW(Value(1).AsText(), std::runtime_error);
    EXPECT_EQ(Value(1), Value(1));
    // Equality compares the type as well as the number.
    EXPECT_FALSE(Value(1) == Value(1.0));
    EXPECT_EQ(Value(2.5).ToString(), "2.5");
}

TEST_F(MessagesTest, ObjectValueReadsAbsentAfterDestroy) {
    auto* go = GameObject::Create("Thing");
    Value v(go);
    EXPECT_EQ(v.AsObjectOf<GameObject>(), go);
    // Asking for the wrong type gives null and does not throw.
    EXPECT_EQ(v.AsObjectOf<Receiver>(), nullptr);
    DestroyImmediate(go);
    // The value notices the destruction by itself. The raw pointer go dangles from here on and
    // must not be used.
    EXPECT_EQ(v.AsObjectOf<GameObject>(), nullptr);
    EXPECT_EQ(v.ToString(), "<destroyed>");
}

}  // namespace

namespace {

TEST_F(MessagesTest, EngineUseOffTheMainThreadIsLogged) {
    std::thread worker([] { eng::GameObject::Find("KorMGSDK"); });
    // The log is read after the join, so the worker's entry is already there.
    worker.join();
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "off the main thread"));
}

}  // namespace
