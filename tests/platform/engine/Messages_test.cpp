/*
 * Sends messages to scene objects by name and checks who receives them, what is logged and what
 * the sender gets back. Two receivers on one object append to a list shared with the fixture, so
 * the tests see both the payload and the order of delivery. Messages go out either at once or
 * through a queue that is emptied by the next engine step. Further tests cover the Value type that
 * carries the payloads, including references to objects that are destroyed later, and use of the
 * engine from another thread.
 */
#include <stdexcept>
#include <thread>

#include "EngineFixture.h"
#include "platform/engine/Messages.h"

using namespace eng;

namespace {

class Receiver : public Component {
  public:
    std::vector<std::string>* got = nullptr;
    std::string tag;
    void Awake() override {
        // The handler captures this and reads got and tag when a message arrives, so both must be
        // set before the first send. A text payload "bad" throws before anything is recorded.
        RegisterMessage("OnAppCustomCommandEvent", [this](const Value& v) {
            if (v.IsText() && v.AsText() == "bad") throw std::runtime_error(tag + " rejected the payload");
            got->push_back(tag + ":" + v.ToString());
        });
    }
};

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

// The return value counts the receivers, here 2, and is the same whether the send goes by name or
// through the object itself. Delivery follows the order in which the components were added.
TEST_F(MessagesTest, DeliveredToEveryComponentThatRegistered) {
    EXPECT_EQ(SendMessage("KorMGSDK", "OnAppCustomCommandEvent", "{\"state\":1}"), 2);
    EXPECT_EQ(got, (std::vector<std::string>{"first:{\"state\":1}", "second:{\"state\":1}"}));
    EXPECT_EQ(GameObject::Find("KorMGSDK")->SendMessage("OnAppCustomCommandEvent", 7), 2);
    EXPECT_EQ(got.back(), "second:7");
}

TEST_F(MessagesTest, ThrowingHandlerIsLoggedAndOthersStillReceive) {
    // A receiver that throws still counts as reached, hence 2, and the second one gets its turn
    // after the first has failed.
    EXPECT_EQ(SendMessage("KorMGSDK", "OnAppCustomCommandEvent", "bad"), 2);
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "first rejected the payload"));
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "second rejected the payload"));
    SendMessage("KorMGSDK", "OnAppCustomCommandEvent", "good");
    EXPECT_EQ(got, (std::vector<std::string>{"first:good", "second:good"}));
}

// A missing object and a missing method both return 0 and leave a warning of their own, so a
// misspelt name can be told from a misspelt message.
TEST_F(MessagesTest, UnknownObjectOrMethodWarns) {
    struct Case {
        const char* object;
        const char* method;
        const char* warning;
    };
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
    // Joining first ensures all three messages are queued before the check, so the empty list
    // shows that queuing alone delivers nothing.
    host.join();
    EXPECT_TRUE(got.empty());
    Engine::Step(0.01);
    // Each message reaches both receivers before the next one is taken, so the payload changes
    // only after every second entry.
    EXPECT_EQ(
        got, (std::vector<std::string>{"first:0", "second:0", "first:1", "second:1", "first:2", "second:2"}));
}

TEST_F(MessagesTest, DestroyedObjectNoLongerReceives) {
    DestroyImmediate(GameObject::Find("KorMGSDK"));
    EXPECT_EQ(SendMessage("KorMGSDK", "OnAppCustomCommandEvent", 1), 0);
    EXPECT_TRUE(got.empty());
}

// Numbers convert only when nothing is lost: 3.0 reads as 3, while 3.5 and 1e300 give no integer.
// Text is never parsed, so "1" throws as an integer, and equality compares the type too, which
// makes 1 and 1.0 differ.
TEST(ValueTest, CasesAndConversions) {
    EXPECT_TRUE(Value().IsNil());
    EXPECT_EQ(Value(true).AsBool(), true);
    EXPECT_EQ(Value(42).type(), Value::Type::Int);
    EXPECT_EQ(Value(int64_t{1} << 40).AsInt(), int64_t{1} << 40);
    EXPECT_EQ(Value(3.0).AsInt(), 3);  // integral double reads as integer
    EXPECT_FALSE(Value(3.5).TryInt());
    EXPECT_FALSE(Value(1e300).TryInt());
    EXPECT_DOUBLE_EQ(Value(7).AsDouble(), 7.0);
    EXPECT_EQ(Value("text").AsText(), "text");
    EXPECT_EQ(Value(std::string_view("sv")).type(), Value::Type::Text);
    EXPECT_THROW(Value("1").AsInt(), std::runtime_error);
    EXPECT_THROW(Value(1).AsText(), std::runtime_error);
    EXPECT_EQ(Value(1), Value(1));
    EXPECT_FALSE(Value(1) == Value(1.0));
    EXPECT_EQ(Value(2.5).ToString(), "2.5");
}

// A value does not keep its object alive: after the destruction it reads as null rather than as a
// stale pointer. Asking for the wrong type also gives null instead of throwing.
TEST_F(MessagesTest, ObjectValueReadsAbsentAfterDestroy) {
    auto* go = GameObject::Create("Thing");
    Value v(go);
    EXPECT_EQ(v.AsObjectOf<GameObject>(), go);
    EXPECT_EQ(v.AsObjectOf<Receiver>(), nullptr);
    DestroyImmediate(go);
    EXPECT_EQ(v.AsObjectOf<GameObject>(), nullptr);
    EXPECT_EQ(v.ToString(), "<destroyed>");
}

}  // namespace

namespace {

// The call is reported through the log and does not throw, which would otherwise end the process
// from inside the thread.
TEST_F(MessagesTest, EngineUseOffTheMainThreadIsLogged) {
    std::thread worker([] { eng::GameObject::Find("KorMGSDK"); });
    worker.join();
    EXPECT_TRUE(log->Contains(eng::LogSeverity::Error, "off the main thread"));
}

}  // namespace
