// What the launcher registers with a game domain: the delegate shapes and converters (each one used with a
// managed delegate of that shape), the serialiser's adaptor and hooks, and the JSON mapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "hotfix_fixture.h"
#include "launchers/Adapter_Protobuf.h"
#include "launchers/JsonMapperRegistry.h"
#include "launchers/SdkHotfixBindings.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/CallbackTypes.h"
#include "platform/hotfix/LibraryAdaptors.h"
#include "platform/hotfix/Runtime.h"
#include "sdk/FSMCommon.h"
#include "sdk/FSMCommonState.h"
#include "sdk/KorMGSDKVersion.h"
#include "sdk/RetCode.h"
#include "sdk/UnityFrameworkType.h"
#include "sdk/Version.h"
#include "tests/common/Wait.h"

using namespace Kor::KorMGSDK;
using hosttest::kSampleGame;
using hosttest::kTestAssemblies;
using hosttest::MakeGameDir;
using hotfix::ManagedDelegate;
using hotfix::ObjectRef;

namespace {

// Loads the managed test assembly as the game and calls into its classes. The usual path is to
// fetch a managed object or delegate with Call, use it through the native interface under test,
// and read with Last what the managed side recorded. Tests that destroy or reload the game must
// not use the domain pointer afterwards.
class HotfixRegistrations : public hosttest::HotfixGameFixture {
  protected:
    void SetUp() override {
        HotfixGameFixture::SetUp();
        // The SDK assembly with the test assembly as the "game" (it has no main).
        dir = MakeGameDir("hf-registrations",
                          {{"KORCPP.dll.bytes", kSampleGame + "/KORCPP.dll.bytes"},
                           {"main.dll.bytes", kTestAssemblies + "/HotfixLauncherTests.dll"},
                           {"main.pdb.bytes", kTestAssemblies + "/HotfixLauncherTests.dll.mdb"}});
        // The load reports the missing entry type as an error, so tests of this fixture cannot
        // expect an empty error log.
        Load(1, 1, dir);
        ASSERT_NE(Launcher()->Domain(), nullptr);
        domain = Launcher()->Domain();
    }
    // Calls a static method of LauncherTests.Shapes that returns an object. A missing method
    // throws with its name, and a result of another kind makes std::get throw, so either mistake
    // fails the test at the call.
    ObjectRef Call(const char* method, std::vector<hotfix::Value> args = {}) {
        auto v = domain->InvokeStatic("LauncherTests.Shapes", method, args);
        if (!v) throw std::runtime_error(std::string("no method ") + method);
        return std::get<ObjectRef>(*v);
    }
    // Reads the text left by the delegate or listener that ran last; it stays until another one
    // overwrites it.
    std::string Last() {
        return std::get<std::string>(*domain->InvokeStatic("LauncherTests.Shapes", "GetLast"));
    }
    // The tag is fixed at compile time and the managed type is named by a string; nothing here
    // compares the two, so the caller has to pair them correctly.
    template <class Tag>
    hotfix::ManagedRef<Tag> Make(const char* type) {
        return hotfix::ManagedRef<Tag>(ObjectRef(domain->Instantiate(type)));
    }

    std::string dir;
    hotfix::AppDomain* domain = nullptr;
};

// Row n calls the managed delegate made by the method Dn and compares the text it recorded.
// ToFunction covers the registered shapes, and ConvertDelegate the named delegate types that are
// converted to.
TEST_F(HotfixRegistrations, EveryShapeAndConverterCarriesItsManagedDelegate) {
    using namespace hotfix;
    auto& dm = domain->DelegateManager();
    // Thirty of the forty rows use ToFunction, each with a different signature, and the other ten
    // use ConvertDelegate. A new shape needs a row of its own and a change of both counts.
    EXPECT_EQ(dm.ShapeCount(), 30u);
    // Different numbers, so that swapped scenes would show: rows 28 and 29 must record 7,9.
    auto scene1 = eng::Scene{7}, scene2 = eng::Scene{9};
    auto elapsed = ElapsedEventArgsRef(Call("MakeElapsed"));
    // The reader carries 3 and the connection below carries 5, which rows 24 and 25 record side by
    // side as 35.
    auto reader = NetworkReaderRef(Call("MakeReader", {int64_t{3}}));
    auto conn = NetworkConnectionToClientRef(
        ObjectRef(domain->Instantiate("KorEngine.Networking.NetworkConnectionToClient", {int64_t{5}})));
    // An empty reference, so those two rows also pass a null first argument through the call.
    auto behaviour = NetworkBehaviourRef();
    struct Row {
        int n;
        std::function<void(const ManagedDelegate&)> call;
        std::string recorded;
    };
    // The values are picked to show wrong conversions and order. Row 17 passes 5 and 3 and records
    // 2, where swapped arguments would give -2; row 6 passes 200, too large for a signed byte; row
    // 33 passes 4000000000, above the signed 32-bit limit of 2147483647. Rows 7 and 21 record enum
    // names, so 3 must arrive as Wednesday.
    const Row rows[] = {
        {1, [&](auto& d) { dm.ToFunction<void(std::string)>(d)("a"); }, "1:a"},
        {2, [&](auto& d) { dm.ToFunction<void(int32_t)>(d)(-4); }, "2:-4"},
        {3, [&](auto& d) { dm.ToFunction<void(float)>(d)(1.5f); }, "3:1.5"},
        {4, [&](auto& d) { dm.ToFunction<void(double)>(d)(2.25); }, "4:2.25"},
        {5, [&](auto& d) { dm.ToFunction<void(bool)>(d)(true); }, "5:True"},
        {6, [&](auto& d) { dm.ToFunction<void(uint8_t)>(d)(200); }, "6:200"},
        {7, [&](auto& d) { dm.ToFunction<void(EnumValue)>(d)(EnumValue{3}); }, "7:Wednesday"},
        {8, [&](auto& d) { dm.ToFunction<void(ObjectRef)>(d)(domain->NewString("o")); }, "8:o"},
        {9,
         [&](auto& d) {
             dm.ToFunction<void(PointerEventDataRef)>(d)(
                 Make<PointerEventDataTag>("KorEngine.EventSystems.PointerEventData"));
         },
         "9:0"},
        {10, [&](auto& d) { dm.ToFunction<void(ColliderRef)>(d)(Make<ColliderTag>("KorEngine.Collider")); },
         "10:False"},
        {11,
         [&](auto& d) { dm.ToFunction<void(CollisionRef)>(d)(Make<CollisionTag>("KorEngine.Collision")); },
         "11:True"},
        {12,
         [&](auto& d) {
             dm.ToFunction<void(Collision2DRef)>(d)(Make<Collision2DTag>("KorEngine.Collision2D"));
         },
         "12:True"},
        {13,
         [&](auto& d) { dm.ToFunction<void(Collider2DRef)>(d)(Make<Collider2DTag>("KorEngine.Collider2D")); },
         "13:False"},
        {14, [&](auto& d) { dm.ToFunction<void(bool, std::string)>(d)(false, "x"); }, "14:Falsex"},
        {15, [&](auto& d) { dm.ToFunction<void(int32_t, int32_t)>(d)(2, 3); }, "15:5"},
        {16, [&](auto& d) { dm.ToFunction<void(float, float)>(d)(2, 3); }, "16:6"},
        {17, [&](auto& d) { dm.ToFunction<void(double, double)>(d)(5, 3); }, "17:2"},
        {18, [&](auto& d) { dm.ToFunction<void(std::string, std::string)>(d)("a", "b"); }, "18:ab"},
        {19, [&](auto& d) { dm.ToFunction<void(bool, bool)>(d)(true, true); }, "19:True"},
        {20, [&](auto& d) { dm.ToFunction<void(uint8_t, uint8_t)>(d)(1, 2); }, "20:3"},
        {21, [&](auto& d) { dm.ToFunction<void(EnumValue, EnumValue)>(d)(EnumValue{0}, EnumValue{6}); },
         "21:SundaySaturday"},
        {22,
         [&](auto& d) {
             // The same pair of arguments is used again in row 23 through the named handler type,
             // and both must record the same text.
             dm.ToFunction<void(ObjectRef, ElapsedEventArgsRef)>(d)(domain->NewString("t"), elapsed);
         },
         "22:tTrue"},
        {23, [&](auto& d) { dm.ConvertDelegate<TimerElapsedHandler>(d)(domain->NewString("t"), elapsed); },
         "23:tTrue"},
        {24,
         [&](auto& d) {
             dm.ToFunction<void(NetworkBehaviourRef, NetworkReaderRef, NetworkConnectionToClientRef)>(d)(
                 behaviour, reader, conn);
         },
         "24:35"},
        {25, [&](auto& d) { dm.ConvertDelegate<RemoteCallDelegate>(d)(behaviour, reader, conn); }, "25:35"},
        {26, [&](auto& d) { EXPECT_TRUE(dm.ToFunction<bool()>(d)()); }, "26"},
        {27, [&](auto& d) { dm.ConvertDelegate<TweenCallback>(d)(); }, "27"},
        {28,
         [&](auto& d) {
             // Same arguments as row 29, here through the event callback type instead of the plain
             // shape.
             dm.ConvertDelegate<hotfix::EventCallback<eng::Scene, eng::Scene>>(d)(scene1, scene2);
         },
         "28:7,9"},
        {29, [&](auto& d) { dm.ToFunction<void(eng::Scene, eng::Scene)>(d)(scene1, scene2); }, "29:7,9"},
        {30,
         [&](auto& d) {
             // Player is a class of the game assembly itself, and its instance is passed as an
             // ILInstanceRef.
             dm.ToFunction<void(ILInstanceRef)>(d)(
                 ILInstanceRef(ObjectRef(domain->Instantiate("LauncherTests.Player"))));
         },
         "30:p"},
        {31,
         [&](auto& d) {
             dm.ConvertDelegate<hotfix::EventCallback<BaseEventDataRef>>(d)(
                 Make<BaseEventDataTag>("KorEngine.EventSystems.BaseEventData"));
         },
         "31:False"},
        {32,
         [&](auto& d) {
             dm.ToFunction<void(BaseEventDataRef)>(d)(
                 Make<BaseEventDataTag>("KorEngine.EventSystems.BaseEventData"));
         },
         "32:False"},
        {33, [&](auto& d) { dm.ToFunction<void(uint32_t)>(d)(4000000000u); }, "33:4000000000"},
        {34, [&](auto& d) { dm.ToFunction<void(uint32_t, uint32_t)>(d)(1, 2); }, "34:3"},
        {35, [&](auto& d) { dm.ConvertDelegate<hotfix::EventCallback<>>(d)(); }, "35"},
        {36, [&](auto& d) { dm.ConvertDelegate<hotfix::EventCallback<bool>>(d)(true); }, "36:True"},
        {37, [&](auto& d) { dm.ConvertDelegate<hotfix::EventCallback<std::string>>(d)("s"); }, "37:s"},
        {38, [&](auto& d) { dm.ConvertDelegate<hotfix::EventCallback<float>>(d)(0.5f); }, "38:0.5"},
        {39,
         [&](auto& d) { dm.ConvertDelegate<hotfix::EventCallback<ObjectRef>>(d)(domain->NewString("v")); },
         "39:v"},
        {40,
         [&](auto& d) {
             // The second argument is itself a managed delegate, so this row covers a callback
             // handed to a callback.
             dm.ToFunction<void(std::string, ManagedDelegate)>(d)("ui", ManagedDelegate(Call("AtlasSink")));
         },
         "40:ui:ui"},
    };
    ASSERT_EQ(std::size(rows), 40u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.n);
        // The row number selects the method, so row 1 uses D1. The temporary name lives until the
        // end of the statement, long enough for the call.
        ManagedDelegate del(Call(("D" + std::to_string(row.n)).c_str()));
        row.call(del);
        // Every recorded text begins with the row's number, so a text left over from an earlier
        // row cannot pass.
        EXPECT_EQ(Last(), row.recorded);
    }
    // A shape nobody registered, and a delegate of another shape, are refused.
    ManagedDelegate other(Call("Unregistered"));
    // Two different refusals: a signature that was not registered is an UnregisteredDelegateShape,
    // while a registered one that does not fit this delegate is a TypeError. ConvertDelegate
    // refuses a misfit in the same way.
    EXPECT_THROW(dm.ToFunction<void(int64_t)>(other), hotfix::UnregisteredDelegateShape);
    EXPECT_THROW(dm.ToFunction<void(std::string)>(other), hotfix::TypeError);
    EXPECT_THROW(dm.ConvertDelegate<TweenCallback>(other), hotfix::TypeError);
}

TEST_F(HotfixRegistrations, SceneNotificationsReachManagedListenersUntilTheDomainGoes) {
    Call("D1");  // loads the class
    domain->InvokeStatic("LauncherTests.Shapes", "SubscribeScenes");
    eng::SceneManager::LoadScene(2);
    EXPECT_EQ(Last(), "scene:2:SampleScene2");
    domain->InvokeStatic("LauncherTests.Shapes", "UnsubscribeScenes");
    eng::SceneManager::LoadScene(1);
    // Scene 1 was loaded after unsubscribing, so the unchanged text shows that the listener was
    // not called.
    EXPECT_EQ(Last(), "scene:2:SampleScene2");
    // Subscribed again and left so on purpose, so that the destroy has a live listener to drop.
    domain->InvokeStatic("LauncherTests.Shapes", "SubscribeScenes");
    Destroy(2, 1, dir);  // loads scene 1 after disposing: the listener is gone with the domain
    // The test assembly has no entry type `main`: its load says so, and nothing else failed.
    const std::string errors = Errors();
    // Position 0 means that the log begins with this message; the single line break counted below
    // means that nothing follows it.
    EXPECT_EQ(errors.find("KorMGSDK ILRuntimeGameLauncher LoadGame no type main in no namespace"), 0u)
        << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// Adapt wraps a managed object in a native interface, or returns null when the object does not
// fit. The test goes through classes with public, explicit, missing and wrongly typed members,
// then through the enumerable and exception adaptors.
TEST_F(HotfixRegistrations, AdaptorsLetManagedObjectsStandForNativeTypes) {
    ObjectRef message(domain->Instantiate("LauncherTests.Message", {int64_t{258}}));
    // A second object with the same value, so equality has to come from the values and not from
    // the references.
    ObjectRef same(domain->Instantiate("LauncherTests.Message", {int64_t{258}}));
    ObjectRef bigger(domain->Instantiate("LauncherTests.Message", {int64_t{300}}));
    auto proto = domain->Adapt<IProtobufObject>(message);
    ASSERT_NE(proto, nullptr);
    EXPECT_TRUE(proto->Equals(same));
    EXPECT_FALSE(proto->Equals(bigger));
    EXPECT_LT(proto->CompareTo(bigger), 0);
    ObjectRef bytes = proto->GetEnumerator();
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(proto->GetEnumeratorNonGeneric());

    ObjectRef explicitA(domain->Instantiate("LauncherTests.ExplicitMessage"));
    // Members implemented explicitly for an interface are found as well as public ones.
    auto ex = domain->Adapt<IProtobufObject>(explicitA);
    ASSERT_NE(ex, nullptr);
    EXPECT_TRUE(ex->Equals(explicitA));
    EXPECT_EQ(ex->CompareTo(explicitA), 0);
    EXPECT_FALSE(ex->GetEnumerator());  // no GetEnumerator at all: null

    ObjectRef bare(domain->Instantiate("LauncherTests.BareMessage"));
    // release() hands over ownership so that the concrete type, which has LookupCount, can be held
    // by the unique_ptr below.
    auto* b = dynamic_cast<Adapter_Protobuf::Adaptor*>(domain->Adapt<IProtobufObject>(bare).release());
    ASSERT_NE(b, nullptr);
    std::unique_ptr<Adapter_Protobuf::Adaptor> owned(b);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(owned->Equals(bare));  // System.Object.Equals is not used
    // Three calls cost one lookup even though no method was found, so the failed search is
    // remembered too. CompareTo then brings the count to 2 and the non-generic enumerator to 3.
    EXPECT_EQ(owned->LookupCount(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(owned->CompareTo(bare), 0);
    EXPECT_EQ(owned->LookupCount(), 2);
    EXPECT_TRUE(owned->GetEnumeratorNonGeneric());  // the explicit System.Collections.IEnumerable one
    EXPECT_EQ(owned->LookupCount(), 3);

    ObjectRef wrong(domain->Instantiate("LauncherTests.WrongEnumerator"));
    auto w = domain->Adapt<IProtobufObject>(wrong);
    ASSERT_NE(w, nullptr);
    // An enumerator of the wrong type is an error, unlike a missing one, which gives null; the
    // non-generic enumerator of the same object still works.
    EXPECT_THROW(w->GetEnumerator(), InvalidCastError);
    EXPECT_TRUE(w->GetEnumeratorNonGeneric());

    // An object that does not stand for the interface gives null and not an exception.
    EXPECT_EQ(domain->Adapt<IProtobufObject>(ObjectRef(domain->Instantiate("LauncherTests.Plain"))), nullptr);

    // The other library adaptors: enumerables as routines, exceptions as native errors.
    auto enumerable = domain->Adapt<hotfix::IEnumerable>(message);
    ASSERT_NE(enumerable, nullptr);
    auto e = enumerable->GetEnumerator();
    ASSERT_NE(e, nullptr);
    // The limit of 10 ends the loop if the enumerator never finishes, so a fault shows as a wrong
    // count and not as a hang.
    int steps = 0;
    while (e->MoveNext() && steps < 10) ++steps;
    EXPECT_EQ(steps, 2);
    auto error = domain->Adapt<std::exception>(Call("MakeException"));
    ASSERT_NE(error, nullptr);
    // The native text is the managed type name, a colon and the message.
    EXPECT_STREQ(error->what(), "System.InvalidOperationException: bad state");
    auto* managed = dynamic_cast<hotfix::ExceptionObject*>(error.get());
    ASSERT_NE(managed, nullptr);
    // Needs the symbol file that SetUp puts into the game directory; only the file name is
    // compared, so edits to the C# source do not break the check.
    EXPECT_NE(managed->StackTrace().find("LauncherTests.cs:"), std::string::npos) << managed->StackTrace();
    EXPECT_EQ(domain->Adapt<std::exception>(message), nullptr);
}

// The hooks are static and shared by the process, so they follow the latest load: they create
// instances in its domain, and stop working when that game is destroyed.
TEST_F(HotfixRegistrations, ProtobufHooksPointAtTheLastLauncherThatLoaded) {
    ASSERT_TRUE(ProtobufTypeHooks::HasHooks());
    ObjectRef made = ProtobufTypeHooks::CreateInstance("LauncherTests.Message");
    EXPECT_EQ(made.TypeName(), "LauncherTests.Message");
    // An unknown type name throws and does not return an empty reference.
    EXPECT_THROW(ProtobufTypeHooks::CreateInstance("LauncherTests.Missing"), hotfix::NotFoundError);
    EXPECT_EQ(ProtobufTypeHooks::GetRealType(ProtoObject(made)).fullName, "LauncherTests.Message");
    // Given an adaptor, the hook must report the managed class inside it and not the adaptor's own
    // type. The wrapper pointer is borrowed, so adaptor has to stay alive while it is used.
    auto adaptor = domain->Adapt<IProtobufObject>(made);
    auto* wrapper = dynamic_cast<const hotfix::AdaptorObject*>(adaptor.get());
    ProtoType real = ProtobufTypeHooks::GetRealType(ProtoObject(wrapper));
    EXPECT_EQ(real.fullName, "LauncherTests.Message");
    EXPECT_TRUE(real);

    // A later load re-points the hooks: instances now come from the new domain.
    const int first = domain->Serial();
    Load(2, 2, dir);
    ASSERT_NE(Launcher()->Domain()->Serial(), first);
    ObjectRef again = ProtobufTypeHooks::CreateInstance("LauncherTests.Message");
    EXPECT_EQ(again.Domain(), Launcher()->Domain()->Raw());
    Destroy(3, 2, dir);
    // With the last game gone there is no domain to create in, which is a logic_error here, unlike
    // the NotFoundError for a missing type.
    EXPECT_THROW(ProtobufTypeHooks::CreateInstance("LauncherTests.Message"), std::logic_error);
}

TEST_F(HotfixRegistrations, JsonMapperWritesAndReadsHotfixClasses) {
    EXPECT_TRUE(JsonMapperRegistry::IsRegistered(*domain));
    auto write = domain->InvokeStatic("LauncherTests.Json", "Write");
    // Fields appear with their defaults, null and false included, and the quote inside the name is
    // escaped.
    EXPECT_EQ(std::get<std::string>(*write),
              R"({"id":3,"name":"a\"b","score":0.1,"vip":false,"big":0,"tags":[1,2],"inner":null,)"
              R"("pos":{"x":1,"y":2,"z":3},"day":0})");
    // The value of big is 2^53 + 1, which a double cannot hold, so it survives only if it is read
    // as an integer. The unknown member must be skipped with its nested content and is absent from
    // the text written back.
    const std::string json =
        R"({"id":-7,"name":"z","score":2.5,"vip":true,"big":9007199254740993,"tags":[],"inner":{"label":"in"},)"
        R"("pos":{"x":0.5,"y":0,"z":-1},"day":5,"unknown":[1,{"a":2}]})";
    auto round = domain->InvokeStatic("LauncherTests.Json", "RoundTrip", {json});
    EXPECT_EQ(
        std::get<std::string>(*round),
        R"({"id":-7,"name":"z","score":2.5,"vip":true,"big":9007199254740993,"tags":[],"inner":{"label":"in"},)"
        R"("pos":{"x":0.5,"y":0,"z":-1},"day":5})");
    // Text that is not JSON, values of the wrong kind for their field, and an array in place of
    // the object. 4294967296 is 2^32, too large for the 32-bit id; it must be refused and not
    // wrapped to 0.
    const char* bad[] = {"not json",       R"({"id":"text"})",     R"({"id":1.5})",
                         R"({"tags":{}})", R"({"id":4294967296})", "[1]"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(domain->InvokeStatic("LauncherTests.Json", "RoundTrip", {std::string(text)}),
                     hotfix::ManagedException);
    }
    // A hundred opened and unclosed arrays must end in a managed exception that the host can
    // catch.
    std::string deep(100, '[');
    EXPECT_THROW(domain->InvokeStatic("LauncherTests.Json", "RoundTrip", {deep}), hotfix::ManagedException);
}

// The managed constants classes hold the native SDK's values.
TEST_F(HotfixRegistrations, ManagedConstantsEqualTheNativeOnes) {
    // Returns a text naming the missing class or field where there is none, so a renamed constant
    // shows up as a readable mismatch and not as a null pointer.
    auto constant = [&](const char* type, const char* name) -> hotfix::Value {
        MonoClass* klass = domain->FindClass(type);
        if (klass == nullptr) return std::string("no class ") + type;
        MonoClassField* field = mono_class_get_field_from_name(klass, name);
        if (field == nullptr) return std::string("no field ") + name;
        // The field is read with the game's domain entered for the rest of the lambda. No object
        // is passed because constants belong to the class.
        hotfix::detail::DomainScope scope(domain->Raw());
        return domain->ToValue(mono_field_get_value_object(domain->Raw(), field, nullptr));
    };
    // Pairs of managed path and native value, integers among them despite the array's name. Only
    // constants listed here are compared, so a new one needs its own line.
    const std::pair<const char*, hotfix::Value> strings[] = {
        {"FSMCommon.kCmdTypeGame", std::string(FSMCommon::kCmdTypeGame)},
        {"FSMCommon.kCmdTypePlayer", std::string(FSMCommon::kCmdTypePlayer)},
        {"FSMCommonState.kApp2MgStateNotifyNetStatus",
         std::string(FSMCommonState::kApp2MgStateNotifyNetStatus)},
        {"FSMCommonState.kApp2MgStateNotifyLoadGame",
         std::string(FSMCommonState::kApp2MgStateNotifyLoadGame)},
        {"FSMCommonState.kApp2MgStateNotifyDestroyGame",
         std::string(FSMCommonState::kApp2MgStateNotifyDestroyGame)},
        {"FSMCommonState.kApp2MgStateNotifyPauseGame",
         std::string(FSMCommonState::kApp2MgStateNotifyPauseGame)},
        {"FSMCommonState.kApp2MgStateNotifyResumeGame",
         std::string(FSMCommonState::kApp2MgStateNotifyResumeGame)},
        {"FSMCommonState.kMg2AppStateGetNetStatus", std::string(FSMCommonState::kMg2AppStateGetNetStatus)},
        {"FSMCommonState.kMg2AppStateGetGameViewInfo",
         std::string(FSMCommonState::kMg2AppStateGetGameViewInfo)},
        {"FSMCommonState.kMg2AppStateGetGameCfg", std::string(FSMCommonState::kMg2AppStateGetGameCfg)},
        {"FSMCommonState.kMg2AppStateVibrate", std::string(FSMCommonState::kMg2AppStateVibrate)},
        {"FSMCommonState.kMg2AppStateGetSDKInfo", std::string(FSMCommonState::kMg2AppStateGetSDKInfo)},
        {"FSMCommonState.kMg2AppStateGetState", std::string(FSMCommonState::kMg2AppStateGetState)},
        {"FSMCommonState.kMg2AppStateNotifyGameLoadStarted",
         std::string(FSMCommonState::kMg2AppStateNotifyGameLoadStarted)},
        {"FSMCommonState.kMg2AppStateNotifyGameLoadCompleted",
         std::string(FSMCommonState::kMg2AppStateNotifyGameLoadCompleted)},
        {"FSMCommonState.kMg2AppStateNotifyGameStarted",
         std::string(FSMCommonState::kMg2AppStateNotifyGameStarted)},
        {"FSMCommonState.kMg2AppStateSetDebug", std::string(FSMCommonState::kMg2AppStateSetDebug)},
        {"FSMCommonState.kMg2AppStateMGLog", std::string(FSMCommonState::kMg2AppStateMGLog)},
        {"FSMCommonState.kMg2AppStateKorMGSDKGameObjectReady",
         std::string(FSMCommonState::kMg2AppStateKorMGSDKGameObjectReady)},
        {"FSMCommonState.kMg2AppStateGameAsr", std::string(FSMCommonState::kMg2AppStateGameAsr)},
        {"FSMCommonState.kMg2AppStateGameDestroyCompleted",
         std::string(FSMCommonState::kMg2AppStateGameDestroyCompleted)},
        {"FSMCommonState.kApp2MgStateUpdateCode", std::string(FSMCommonState::kApp2MgStateUpdateCode)},
        {"FSMCommonState.kMg2AppStateLogin", std::string(FSMCommonState::kMg2AppStateLogin)},
        {"FSMCommonState.kMg2AppStateExpireCode", std::string(FSMCommonState::kMg2AppStateExpireCode)},
        {"RetCode.kSuccessJson", std::string(RetCode::kSuccessJson)},
        {"RetCode.kFailNotImplementJson", std::string(RetCode::kFailNotImplementJson)},
        {"RetCode.kFailInvalidParams", std::string(RetCode::kFailInvalidParams)},
        {"RetCode.kFailGameHasDestroyed", std::string(RetCode::kFailGameHasDestroyed)},
        {"RetCode.kSuccess", int64_t{RetCode::kSuccess}},
        {"RetCode.kFail", int64_t{RetCode::kFail}},
        {"UnityFrameworkType.kTypeTolua", int64_t{UnityFrameworkType::kTypeTolua}},
        {"UnityFrameworkType.kTypeXlua", int64_t{UnityFrameworkType::kTypeXlua}},
        {"UnityFrameworkType.kTypeSlua", int64_t{UnityFrameworkType::kTypeSlua}},
        {"UnityFrameworkType.kTypeILRuntime", int64_t{UnityFrameworkType::kTypeILRuntime}},
        {"KorMGSDKVersion.kVersion", std::string(KorMGSDKVersion::kVersion)},
        {"KorMGSDKVersion.kVersionAlias", std::string(KorMGSDKVersion::kVersionAlias)},
        {"KorMGSDKVersion.kVersionFileName", std::string(KorMGSDKVersion::kVersionFileName)},
        {"KorLogger.kLogLevelVerbose", int64_t{KorLogger::kLogLevelVerbose}},
        {"KorLogger.kLogLevelAssert", int64_t{KorLogger::kLogLevelAssert}},
        {"KorMGSDK.kTag", std::string(KorMGSDK::kTag)},
    };
    for (const auto& [path, expected] : strings) {
        std::string p(path);
        // Splits at the first dot: RetCode.kFail becomes the type Kor.KorMGSDK.RetCode and the
        // field kFail.
        const size_t dot = p.find('.');
        const std::string type = "Kor.KorMGSDK." + p.substr(0, dot);
        // Both sides are compared as descriptions, so a mismatch prints readable values.
        EXPECT_EQ(hotfix::Describe(constant(type.c_str(), p.substr(dot + 1).c_str())),
                  hotfix::Describe(expected))
            << path;
    }
    // This class lives in another namespace than the prefix used in the loop, so it is checked
    // apart.
    EXPECT_EQ(std::get<std::string>(constant("Kor.KorCPP.Version", "kVersionAlias")),
              Kor::KorCPP::Version::kVersionAlias);
}

TEST_F(HotfixRegistrations, ByteBufferAndSocketFromManagedCode) {
    auto text = domain->InvokeStatic("LauncherTests.Buffers", "RoundTrip");
    ASSERT_TRUE(text);
    // The list includes a number beyond 32 bits, -9000000000, and a text with a non-ASCII letter,
    // so cut integers or a wrong text encoding would show.
    EXPECT_EQ(std::get<std::string>(*text), "200,-2,123456,-9000000000,1.5,0.25,hé,2,34,0,past-end:34,200");
    // The managed code must have released its buffers by the time it returns.
    EXPECT_EQ(HotfixByteBufferCount(), 0u);

    // A refused loopback connection: the socket's callbacks run from the SDK component's frame update.
    domain->InvokeStatic("LauncherTests.Sockets", "Connect", {int64_t{1}});
    EXPECT_EQ(HotfixSocketCount(), 1u);
    std::string events;
    // Frames are stepped while waiting because the callbacks run from the frame update; without
    // them no event would arrive. The events are read afresh each time, and the last text read is
    // checked afterwards.
    kor_test::WaitUntil(
        [&] {
            events = std::get<std::string>(*domain->InvokeStatic("LauncherTests.Sockets", "GetEvents"));
            return events.find("error") != std::string::npos;
        },
        [] { eng::Engine::Step(0.016); });
    EXPECT_NE(events.find("error:True;"), std::string::npos) << events;
    // The socket is not closed by the test, so the count of 0 after this shows that the destroy
    // released it.
    Destroy(2, 1, dir);  // the game's sockets go with its domain
    EXPECT_EQ(HotfixSocketCount(), 0u);
}

}  // namespace
