#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/EngineAdaptors.h"
#include "platform/hotfix/EngineTypes.h"
#include "platform/hotfix/Runtime.h"
#include "tests/platform/hotfix/HotfixTestSupport.h"

namespace hotfix::testing {
namespace {

using ::testing::HasSubstr;

// What the test game's internal calls hand over.
std::function<void(bool, std::string)> gKept;
ManagedDelegate gLastDelegate;
std::function<bool()> gPredicate;

void Keep(ManagedDelegate callback) {
    gLastDelegate = callback;
    gKept = AppDomain::Current()->DelegateManager().ToFunction<void(bool, std::string)>(callback);
}
void KeepAny(ManagedDelegate callback) {
    gLastDelegate = callback;
}
void KeepPredicate(ManagedDelegate predicate) {
    gPredicate = AppDomain::Current()->DelegateManager().ToFunction<bool()>(predicate);
}
std::string NativeFails(std::string text) {
    throw std::runtime_error("native failure: " + text);
}
void Scale(eng::Vector3* v, float factor) {
    *v = *v * factor;
}

const InternalCall kTestCalls[] = {
    {"Game.Callbacks::Keep", Icall<&Keep>()},
    {"Game.Callbacks::KeepInt", Icall<&KeepAny>()},
    {"Game.Callbacks::KeepVector", Icall<&KeepAny>()},
    {"Game.Callbacks::KeepColor", Icall<&KeepAny>()},
    {"Game.Callbacks::KeepPlayer", Icall<&KeepAny>()},
    {"Game.Callbacks::KeepPredicate", Icall<&KeepPredicate>()},
    {"Game.Callbacks::NativeFails", Icall<&NativeFails>()},
    {"Game.Vectors::Scale", Icall<&Scale>()},
};

std::string Last(AppDomain& domain) {
    return std::get<std::string>(domain.InvokeStatic("Game.Callbacks", "Last").value());
}

class DelegateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BindingTable::AddGroup("tests.hotfix", kTestCalls);
        domain = MakeLoadedDomain();
    }
    void TearDown() override {
        gKept = nullptr;
        gPredicate = nullptr;
        gLastDelegate = {};
    }
    // A fresh engine whose managed behaviours and routines this domain drives.
    void StartEngineForBehaviours() {
        eng::Engine::Reset();
        BindingTable::Init(*domain);
        domain->RegisterCrossBindingAdaptor(std::make_unique<ComponentAdaptor>());
        domain->RegisterCrossBindingAdaptor(std::make_unique<EnumeratorAdaptor>());
    }
    std::unique_ptr<AppDomain> domain;
};

TEST_F(DelegateTest, RegisteredShapeBecomesNativeFunctionThatSurvivesCollection) {
    domain->DelegateManager().RegisterMethodDelegate<bool, std::string>();
    domain->InvokeStatic("Game.Callbacks", "RegisterLambda", {"p"});
    ASSERT_TRUE(gKept);
    Runtime::CollectGarbage();
    for (int i = 0; i < 2000; ++i) domain->NewString("churn " + std::to_string(i));  // move the nursery
    Runtime::CollectGarbage();
    gKept(true, "x");
    EXPECT_EQ(Last(*domain), "p+x");
    gKept(false, "y");
    EXPECT_EQ(Last(*domain), "p-y");
}

TEST_F(DelegateTest, UnregisteredShapeFailsNamingTheShape) {
    try {
        domain->InvokeStatic("Game.Callbacks", "RegisterLambda",
                             {"p"});  // Keep converts: Action<bool, string>
        FAIL() << "conversion of an unregistered shape succeeded";
    } catch (const ManagedException& e) {
        EXPECT_THAT(e.Message(), HasSubstr("Action<bool, string> is not registered"));
    }
    domain->InvokeStatic("Game.Callbacks", "RegisterInt");
    try {
        domain->DelegateManager().ToFunction<void(int32_t)>(gLastDelegate);
        FAIL();
    } catch (const UnregisteredDelegateShape& e) {
        EXPECT_THAT(e.what(), HasSubstr("Action<int>"));
    }
    // Registered, but the delegate has another signature.
    domain->DelegateManager().RegisterMethodDelegate<float>();
    EXPECT_THROW(domain->DelegateManager().ToFunction<void(float)>(gLastDelegate), TypeError);
    domain->DelegateManager().RegisterMethodDelegate<int32_t>();
    domain->DelegateManager().ToFunction<void(int32_t)>(gLastDelegate)(12);
    EXPECT_EQ(Last(*domain), "int 12");
}

TEST_F(DelegateTest, EnumAndObjectShapes) {
    domain->DelegateManager().RegisterMethodDelegate<EnumValue>();
    domain->InvokeStatic("Game.Callbacks", "RegisterColor");
    domain->DelegateManager().ToFunction<void(EnumValue)>(gLastDelegate)(EnumValue{5});
    EXPECT_EQ(Last(*domain), "color Green");
    domain->DelegateManager().RegisterMethodDelegate<ObjectRef>();
    domain->InvokeStatic("Game.Callbacks", "RegisterPlayer");
    auto call = domain->DelegateManager().ToFunction<void(ObjectRef)>(gLastDelegate);
    ObjectRef player(domain->Instantiate("Game.Player", {"ann", int64_t{3}}));
    call(player);
    EXPECT_EQ(Last(*domain), "player ann:3");
    EXPECT_THROW(call(domain->NewString("not a player")), TypeError);
}

TEST_F(DelegateTest, ExceptionInsideManagedCallbackArrivesAsCppException) {
    domain->DelegateManager().RegisterMethodDelegate<bool, std::string>();
    domain->InvokeStatic("Game.Callbacks", "RegisterThrowing");
    try {
        gKept(true, "z");
        FAIL();
    } catch (const ManagedException& e) {
        EXPECT_EQ(e.TypeName(), "System.ArgumentException");
        EXPECT_EQ(e.Message(), "callback got z");
    }
}

TEST_F(DelegateTest, FunctionShapesAndConvertersReturnValues) {
    domain->DelegateManager().RegisterFunctionDelegate<bool>();
    domain->InvokeStatic("Game.Callbacks", "RegisterPredicate", {true});
    EXPECT_TRUE(gPredicate());
    // A converter wraps the delegate into another native callback type.
    struct Condition {
        std::function<bool()> test;
    };
    domain->DelegateManager().RegisterDelegateConvertor<Condition>(
        [](const ManagedDelegate& d) { return Condition{d.As<bool()>()}; });
    domain->InvokeStatic("Game.Callbacks", "RegisterPredicate", {false});
    EXPECT_FALSE(gPredicate());
    struct Other {};
    EXPECT_THROW(domain->DelegateManager().ConvertDelegate<Other>(gLastDelegate), UnregisteredDelegateShape);
}

TEST_F(DelegateTest, NativeFunctionCalledAfterDisposeThrows) {
    domain->DelegateManager().RegisterMethodDelegate<bool, std::string>();
    domain->InvokeStatic("Game.Callbacks", "RegisterLambda", {"p"});
    domain->Dispose();
    EXPECT_THROW(gKept(true, "x"), std::runtime_error);
}

TEST_F(DelegateTest, NativeExceptionInInternalCallBecomesManagedException) {
    EXPECT_EQ(std::get<std::string>(domain->InvokeStatic("Game.Callbacks", "CallFailingNative").value()),
              "caught native failure: x");
}

TEST_F(DelegateTest, Vector3CrossesAsBlittableStruct) {
    domain->RegisterValueTypeBinder<eng::Vector3>();
    domain->RegisterValueTypeBinder<eng::Quaternion>();
    domain->RegisterValueTypeBinder<eng::Vector2>();
    ObjectRef boxed = domain->Box(eng::Vector3{1, 2, 3});
    // Through an internal call taking a pointer to the native struct.
    eng::Vector3 twice =
        domain->Unbox<eng::Vector3>(domain->InvokeStatic("Game.Vectors", "Twice", {boxed}).value());
    EXPECT_EQ(twice, (eng::Vector3{2, 4, 6}));
    EXPECT_DOUBLE_EQ(std::get<double>(domain->InvokeStatic("Game.Vectors", "Sum", {boxed}).value()), 6.0);
    eng::Vector3 made = domain->Unbox<eng::Vector3>(
        domain->InvokeStatic("Game.Vectors", "Make", {1.5, 2.0, int64_t{-1}}).value());
    EXPECT_EQ(made, (eng::Vector3{1.5f, 2, -1}));
    // Into a managed delegate by pointer.
    domain->DelegateManager().RegisterMethodDelegate<eng::Vector3>();
    domain->InvokeStatic("Game.Callbacks", "RegisterVector");
    domain->DelegateManager().ToFunction<void(eng::Vector3)>(gLastDelegate)(eng::Vector3{1, 2, 4});
    EXPECT_EQ(Last(*domain), "vector 7");
    EXPECT_THROW(domain->Unbox<eng::Vector3>(Value{int64_t{1}}), TypeError);
}

// Steps an enumerator as the engine's runner does and records the instructions.
std::vector<std::string> Drain(eng::IEnumerator& e) {
    std::vector<std::string> out;
    for (int guard = 0; guard < 20 && e.MoveNext(); ++guard) {
        eng::YieldInstruction y = e.Current();
        switch (y.kind) {
            case eng::YieldInstruction::Kind::NextFrame:
                out.push_back("frame");
                break;
            case eng::YieldInstruction::Kind::Seconds:
                out.push_back("seconds " + std::to_string(y.seconds).substr(0, 3));
                break;
            case eng::YieldInstruction::Kind::Enumerator:
                out.push_back("nested[");
                for (auto& s : Drain(*y.enumerator)) out.push_back(s);
                out.push_back("]");
                break;
            default:
                out.push_back("other");
        }
    }
    return out;
}

TEST_F(DelegateTest, ManagedRoutineStepsThroughEnumeratorAdaptor) {
    ObjectRef routine =
        std::get<ObjectRef>(domain->InvokeStatic("Game.Routines", "Steps", {int64_t{2}}).value());
    EXPECT_EQ(domain->Adapt<eng::IEnumerator>(routine), nullptr);  // no adaptor registered yet
    domain->RegisterCrossBindingAdaptor(std::make_unique<EnumeratorAdaptor>());
    std::unique_ptr<eng::IEnumerator> e = domain->Adapt<eng::IEnumerator>(routine);
    ASSERT_NE(e, nullptr);
    const std::vector<std::string> expected = {"frame", "frame", "seconds 0.5", "nested[", "frame", "]"};
    EXPECT_EQ(Drain(*e), expected);
    EXPECT_EQ(std::get<int64_t>(domain->InvokeStatic("Game.Routines", "Count").value()), 2 + 100 + 20 + 1000);
}

TEST_F(DelegateTest, BehaviourRunsOnTheEngine) {
    StartEngineForBehaviours();
    auto capture = std::make_shared<eng::CaptureSink>();
    eng::ScopedLogSink sink(capture);
    domain->InvokeStatic("Game.Mover", "Spawn", {"hero"});
    eng::GameObject* hero = eng::GameObject::Find("hero");
    ASSERT_NE(hero, nullptr);
    for (int i = 0; i < 3; ++i) eng::Engine::Step(0.5);
    EXPECT_EQ(hero->transform()->position(), (eng::Vector3{3, 0, 0}));
    // Engine objects cross as their managed wrappers and come back as the same objects.
    Value wrapped = FromEngValue(*domain, eng::Value(hero));
    EXPECT_EQ(std::get<std::string>(domain->InvokeStatic("Game.Mover", "NameOf", {wrapped}).value()),
              "hero@(3.0, 0.0, 0.0)");
    EXPECT_EQ(ToEngValue(domain->InvokeStatic("Game.Mover", "TransformOf", {wrapped}).value())
                  .AsObjectOf<eng::Transform>(),
              hero->transform());
    EXPECT_EQ(ToEngValue(domain->InvokeStatic("Game.Mover", "Find", {"hero"}).value())
                  .AsObjectOf<BehaviourComponent>(),
              hero->GetComponent<BehaviourComponent>());
    eng::DestroyImmediate(hero);
    EXPECT_EQ(std::get<std::string>(domain->InvokeStatic("Game.Mover", "Log").value()),
              "awake(hero)startwalkeddestroy");
    EXPECT_FALSE(capture->Contains(eng::LogSeverity::Error, "")) << capture->Entries().front().message;
    eng::Engine::Reset();
}

}  // namespace
}  // namespace hotfix::testing

namespace hotfix::testing {
namespace {

TEST_F(DelegateTest, BehavioursAndRoutinesGoQuietWhenTheDomainIsDisposed) {
    StartEngineForBehaviours();
    auto capture = std::make_shared<eng::CaptureSink>();
    eng::ScopedLogSink sink(capture);
    domain->InvokeStatic("Game.Mover", "Spawn", {"ghost"});
    eng::Engine::Step(0.1);  // Start ran: a routine waits in the runner
    eng::GameObject* ghost = eng::GameObject::Find("ghost");
    ASSERT_NE(ghost, nullptr);
    const eng::Vector3 before = ghost->transform()->position();
    domain->Dispose();
    for (int i = 0; i < 3; ++i) eng::Engine::Step(0.5);
    EXPECT_EQ(ghost->transform()->position(), before);
    eng::DestroyImmediate(ghost);
    EXPECT_FALSE(capture->Contains(eng::LogSeverity::Error, ""));
    eng::Engine::Reset();
}

}  // namespace
}  // namespace hotfix::testing
