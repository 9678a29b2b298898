/*
 * Runs compiled C# test assemblies through AppDomain and checks what comes back to C++: values,
 * object references, errors and stack traces. Fixture tests get a new domain with the SDK and the
 * game loaded; the load, isolation, lifecycle, thread and mode tests build their own, since they
 * vary the set-up or destroy it. Calls name a type, a method and an argument count. A lookup that
 * fails in a call gives nullopt, in Instantiate a NotFoundError, while an exception thrown by
 * managed code arrives as ManagedException. The runtime and its handle count are shared by the
 * whole process, so lifecycle tests compare counts with a starting value.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/Runtime.h"
#include "tests/platform/hotfix/HotfixTestSupport.h"

namespace hotfix::testing {
namespace {

using ::testing::HasSubstr;

// Throws when the call found no method (empty optional) or gave another type than int64_t, so a
// wrong result fails the test instead of being compared as a default value.
int64_t Int(const std::optional<Value>& v) {
    return std::get<int64_t>(v.value());
}
std::string Text(const std::optional<Value>& v) {
    return std::get<std::string>(v.value());
}

// The source line of the marker comment in a test source.
int LineOf(const std::string& file, const std::string& marker) {
    std::ifstream in(std::string(KOR_SOURCE_DIR) + "/tests/platform/hotfix/managed/" + file);
    std::string line;
    // Counts from 1, as the line numbers in stack traces do; the first line containing the marker
    // wins.
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(marker) != std::string::npos) return n;
    // Reached when the file cannot be opened or has no such marker. The expected text then ends in
    // "Game.cs:-1", which no trace line matches, so the test fails.
    return -1;
}

class AppDomainTest : public ::testing::Test {
  protected:
    // A new domain for each test also means new C# statics, so counters such as Constructed do not
    // depend on which tests ran before.
    void SetUp() override { domain = MakeLoadedDomain(); }
    std::unique_ptr<AppDomain> domain;
};

TEST_F(AppDomainTest, TypeTableListsTypesOfBothAssemblies) {
    const TypeInfo* player = domain->FindType("Game.Player");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->assemblyName, "HotfixTests");
    ASSERT_NE(domain->FindType("KorEngine.Vector3"), nullptr);
    EXPECT_EQ(domain->FindType("KorEngine.Vector3")->assemblyName, "KORCPP");
    ASSERT_NE(domain->FindType("Kor.KorCPP.Version"), nullptr);
    EXPECT_EQ(domain->FindType("Game.Nope"), nullptr);
    // "<Module>" is the pseudo-type that .NET metadata holds in each module; the type table must
    // leave it out.
    EXPECT_EQ(domain->LoadedTypes().count("<Module>"), 0u);
    ASSERT_EQ(domain->Assemblies().size(), 2u);
    // Both assemblies are loaded from bytes without a path, so their image names have to be told
    // apart by the loader. Index 1 is the game, because MakeLoadedDomain loads the SDK first.
    EXPECT_NE(domain->Assemblies()[0].imageName, domain->Assemblies()[1].imageName);
    EXPECT_TRUE(domain->Assemblies()[1].symbolsLoaded);
}

TEST_F(AppDomainTest, InvokesStaticMethodsByNameAndArgumentCount) {
    struct Case {
        const char* type;
        const char* method;
        std::vector<Value> args;
        int64_t expected;
    };
    // The argument count alone picks the overload here: two arguments give 2 + 3 = 5, three give 1
    // + 2 + 3 = 6.
    const Case cases[] = {
        {"Game.Player", "Add", {int64_t{2}, int64_t{3}}, 5},
        {"Game.Player", "Add", {int64_t{1}, int64_t{2}, int64_t{3}}, 6},
        {"Game.Player", "StaticBase", {int64_t{41}}, 42},  // declared in the base class
    };
    for (const Case& c : cases)
        EXPECT_EQ(Int(domain->InvokeStatic(c.type, c.method, c.args)), c.expected) << c.method;
}

TEST_F(AppDomainTest, MissingTypeOrMethodReturnsNulloptAndRunsNothing) {
    Instance player = domain->Instantiate("Game.Player", {"ann", int64_t{100}});
    // Read after the player is made and compared again at the end: an equal count shows that none
    // of the failed calls constructed another one.
    const int64_t constructed = Int(domain->InvokeStatic("Game.Player", "Constructed"));
    EXPECT_FALSE(domain->InvokeStatic("Game.Nope", "Add", {int64_t{1}, int64_t{2}}));
    EXPECT_FALSE(domain->InvokeStatic("Game.Player", "Nope"));
    EXPECT_FALSE(domain->InvokeStatic("Game.Player", "Add", {int64_t{1}}));  // wrong arity
    EXPECT_FALSE(
        domain->Invoke("Game.Player", "Hit", nullptr, {int64_t{5}}));  // instance method, no instance
    EXPECT_FALSE(domain->Invoke("Game.Player", "Hit", player, {}));
    // Still 100: neither refused Hit reached the object.
    EXPECT_EQ(Text(domain->Invoke("Game.Player", "Describe", player)), "ann:100");
    EXPECT_EQ(Int(domain->InvokeStatic("Game.Player", "Constructed")), constructed);
}

TEST_F(AppDomainTest, ConstructsWithAndWithoutArguments) {
    Instance plain = domain->Instantiate("Game.Player");
    Instance ann = domain->Instantiate("Game.Player", {"ann", int64_t{100}});
    EXPECT_EQ(plain.TypeName(), "Game.Player");
    EXPECT_EQ(Text(domain->Invoke("Game.Player", "Describe", plain)), "anon:1");
    // State stays in the managed object between calls: 100 - 5 = 95.
    EXPECT_EQ(Int(domain->Invoke("Game.Player", "Hit", ann, {int64_t{5}})), 95);
    EXPECT_EQ(Int(domain->Invoke("Game.Player", "Inherited", ann, {int64_t{4}})), 40);
    // Named through the base class, the call still runs the override.
    EXPECT_EQ(Int(domain->Invoke("Game.Base", "Who", ann)), 2);
    // Instantiate throws where Invoke would return nullopt, as it has no empty result to give.
    EXPECT_THROW(domain->Instantiate("Game.Player", {1, 2, 3, 4, 5}), NotFoundError);
    EXPECT_THROW(domain->Instantiate("Game.Nope"), NotFoundError);
    EXPECT_THROW(domain->Instantiate("Game.Callbacks"), TypeError);  // static class: abstract
    // An exception inside the C# constructor must arrive with its own type and message, not
    // wrapped in another exception.
    try {
        domain->Instantiate("Game.Broken", {int64_t{7}});
        FAIL() << "constructor exception expected";
    } catch (const ManagedException& e) {
        EXPECT_EQ(e.TypeName(), "System.ArgumentException");
        EXPECT_EQ(e.Message(), "bad ctor 7");
    }
}

// A constructor is skipped only where it cannot do anything; every other constructor still runs.
TEST_F(AppDomainTest, OnlyConstructorsWithoutCodeCountAsEmpty) {
    struct Case {
        const char* type;
        bool empty;
    };
    // Several of the false cases are proved by effect further down: skipping those constructors
    // would lose the 7 of Initialised or the count of Counting.
    const Case cases[] = {
        {"Game.PlainFields", true},   {"Game.Initialised", false}, {"Game.WithStaticInit", false},
        {"Game.DerivedPlain", false}, {"Game.Counting", false},    {"Game.Player", false},
    };
    for (const Case& c : cases) {
        const IMethod* ctor = domain->GetMethod(c.type, ".ctor", 0);
        ASSERT_NE(ctor, nullptr) << c.type;
        // ConstructorIsEmpty gets the raw method and not the AppDomain, so the test opens the
        // domain scope itself; it ends with each pass of the loop.
        detail::DomainScope scope(domain->Raw());
        EXPECT_EQ(ConstructorIsEmpty(ctor->Raw()), c.empty) << c.type;
    }
    const IMethod* withArgs = domain->GetMethod("Game.Player", ".ctor", 2);
    ASSERT_NE(withArgs, nullptr);
    {
        detail::DomainScope scope(domain->Raw());
        EXPECT_FALSE(ConstructorIsEmpty(withArgs->Raw()));
        // A method that is not a constructor must give false too, whatever its body holds.
        EXPECT_FALSE(ConstructorIsEmpty(domain->GetMethod("Game.Player", "Describe", 0)->Raw()));
    }

    Instance initialised = domain->Instantiate("Game.Initialised");
    EXPECT_EQ(Int(domain->Invoke("Game.Initialised", "Get", initialised)), 7);
    // Still 0 after the checks above, so looking up and inspecting the constructor did not run it;
    // the one Instantiate below makes it 1.
    EXPECT_EQ(Int(domain->InvokeStatic("Game.Counting", "Made")), 0);
    Instance counted = domain->Instantiate("Game.Counting");
    EXPECT_EQ(Int(domain->InvokeStatic("Game.Counting", "Made")), 1);
    // Even where the constructor counts as empty, the object must be created with its proper type.
    Instance plain = domain->Instantiate("Game.PlainFields");
    EXPECT_EQ(plain.TypeName(), "Game.PlainFields");
    Instance withStatic = domain->Instantiate("Game.WithStaticInit");
    EXPECT_EQ(Int(domain->InvokeStatic("Game.WithStaticInit", "ReadS")), 3);
}

TEST_F(AppDomainTest, CachedMethodHandleInvokesRepeatedly) {
    const IMethod* add = domain->GetMethod("Game.Player", "Add", 2);
    ASSERT_NE(add, nullptr);
    // The same pointer comes back for the same type, name and count, so a caller can look a method
    // up once and keep using it.
    EXPECT_EQ(domain->GetMethod("Game.Player", "Add", 2), add);
    EXPECT_TRUE(add->IsStatic());
    EXPECT_EQ(domain->GetMethod("Game.Player", "Add", 4), nullptr);
    int64_t sum = 0;
    // Invoking through a handle gives a plain Value, not an optional, because the lookup is
    // already done. The sum is 0 + 1 + ... + 99 = 4950, plus 1 for each of the 100 calls.
    for (int64_t i = 0; i < 100; ++i)
        sum += std::get<int64_t>(domain->Invoke(*add, nullptr, {i, int64_t{1}}));
    EXPECT_EQ(sum, 4950 + 100);
    const IMethod* inherited = domain->GetMethod("Game.Player", "Inherited", 1);
    ASSERT_NE(inherited, nullptr);
    // The handle reports the class where the method was found, not the class that was asked for.
    EXPECT_EQ(inherited->DeclaringType(), "Game.Base");
}

TEST_F(AppDomainTest, ConvertsArgumentsAndResults) {
    EXPECT_DOUBLE_EQ(std::get<double>(domain->InvokeStatic("Game.Player", "Half", {int64_t{3}}).value()),
                     1.5);
    // Holds UTF-8 sequences of two, three and four bytes. The last needs a surrogate pair in a C#
    // string, so a conversion that handles only single UTF-16 units would change the text.
    const std::string text = "h\xc3\xa9llo \xe2\x9c\x93 \xf0\x9f\x98\x80";
    EXPECT_EQ(Text(domain->InvokeStatic("Game.Player", "Echo", {text})), text);
    EXPECT_EQ(std::get<bool>(domain->InvokeStatic("Game.Player", "Not", {true}).value()), false);
    EXPECT_EQ(Int(domain->InvokeStatic("Game.Player", "Box", {int64_t{7}})), 7);
    EXPECT_EQ(Text(domain->InvokeStatic("Game.Player", "Box", {"s"})), "s");
    // Nil inside a filled optional means that the call ran and gave no object; an empty optional
    // would mean that no method was found.
    EXPECT_TRUE(IsNil(domain->InvokeStatic("Game.Player", "Box", {Nil}).value()));
    EXPECT_TRUE(IsNil(domain->InvokeStatic("Game.Player", "Nothing").value()));
    Instance player = domain->Instantiate("Game.Player");
    // The object must come back as the same object, not a copy, so the raw pointers are compared.
    ObjectRef same = std::get<ObjectRef>(
        domain->InvokeStatic("Game.Player", "Box", {ObjectRef(domain->Handles(), player.Get())}).value());
    EXPECT_EQ(same.Get(), player.Get());
    EXPECT_THROW(domain->InvokeStatic("Game.Player", "Add", {"a", int64_t{1}}), TypeError);
    // The low 32 bits of 1 << 40 are all zero, so a silent cut to 32 bits would return 0 + 1 = 1.
    // The argument must be refused instead.
    EXPECT_THROW(domain->InvokeStatic("Game.Player", "Add", {int64_t{1} << 40, int64_t{1}}), TypeError);
    // The receiver is a string, not a Player. It has to be refused before the call, as instance
    // code would otherwise use the string's memory as Player fields.
    EXPECT_THROW(domain->Invoke("Game.Player", "Hit", domain->NewString("not a player"), {int64_t{1}}),
                 TypeError);
}

TEST_F(AppDomainTest, ManagedExceptionCarriesTypeMessageAndSourceLine) {
    try {
        domain->InvokeStatic("Game.Thrower", "Level0");
        FAIL() << "exception expected";
    } catch (const ManagedException& e) {
        EXPECT_EQ(e.TypeName(), "System.InvalidOperationException");
        EXPECT_EQ(e.Message(), "boom");
        EXPECT_THAT(e.StackTrace(), HasSubstr("Game.Thrower.Level1"));  // not inlined away
        // The expected line is looked up by its marker, so edits that move the throw in Game.cs do
        // not break the test.
        EXPECT_THAT(e.StackTrace(),
                    HasSubstr("Game.cs:" + std::to_string(LineOf("Game.cs", "// throw-site"))));
        EXPECT_THAT(e.what(), HasSubstr("System.InvalidOperationException: boom"));
    }
    try {
        domain->InvokeStatic("Game.Thrower", "NullRef");
        FAIL() << "exception expected";
    } catch (const ManagedException& e) {
        // A null dereference in managed code must reach C++ as an exception and not end the
        // process.
        EXPECT_EQ(e.TypeName(), "System.NullReferenceException");
    }
}

TEST(AppDomainSymbols, WithoutSymbolsTracesHaveNoLines) {
    auto domain = MakeLoadedDomain(/*symbols=*/false);
    EXPECT_FALSE(domain->Assemblies()[1].symbolsLoaded);
    try {
        domain->InvokeStatic("Game.Thrower", "Level0");
        FAIL();
    } catch (const ManagedException& e) {
        EXPECT_EQ(e.Message(), "boom");
        EXPECT_THAT(e.StackTrace(), ::testing::Not(HasSubstr("Game.cs:")));
    }
}

TEST(AppDomainLoad, BadBytesAreRejectedWithAClearError) {
    const Assemblies& a = Assemblies::Get();
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::vector<uint8_t> noise(4096);
    for (auto& b : noise) b = static_cast<uint8_t>(random());
    // A genuine start cut off after 200 bytes: it gets past a check of the first bytes alone,
    // unlike the noise.
    std::vector<uint8_t> header(a.game.begin(), a.game.begin() + 200);
    const std::vector<std::vector<uint8_t>> inputs = {noise, header, {}};
    // One domain takes all the bad inputs and then a good assembly, which shows that a failed load
    // leaves it usable.
    AppDomain domain;
    for (const auto& bytes : inputs) {
        try {
            domain.LoadAssembly(bytes);
            FAIL() << "bytes of size " << bytes.size() << " were accepted";
        } catch (const LoadError& e) {
            EXPECT_THAT(e.what(), HasSubstr("cannot load assembly"));
        }
    }
    // Unusable symbols: the assembly still loads, without lines.
    LoadedAssembly loaded = domain.LoadAssembly(a.sdk, &noise);
    EXPECT_FALSE(loaded.symbolsLoaded);
    EXPECT_NE(domain.FindType("KorEngine.Vector3"), nullptr);
}

TEST(AppDomainLoad, LoadsFromStreams) {
    std::ifstream sdk(kSdkDll, std::ios::binary), sdkSymbols(kSdkDll + ".mdb", std::ios::binary);
    std::ifstream game(kGameDll, std::ios::binary);
    AppDomain domain;
    EXPECT_TRUE(domain.LoadAssembly(sdk, &sdkSymbols).symbolsLoaded);
    // Symbols are optional for each assembly: the game loads without them beside an SDK that has
    // them, and can still be called.
    EXPECT_FALSE(domain.LoadAssembly(game, nullptr).symbolsLoaded);
    EXPECT_EQ(Int(domain.InvokeStatic("Game.Player", "Add", {int64_t{1}, int64_t{1}})), 2);
}

TEST(AppDomainIsolation, LiveDomainsKeepSeparateStatics) {
    auto a = MakeLoadedDomain();
    // Both domains are alive at once. Shared statics would make both counts 3 instead of 2 and 1.
    auto b = MakeLoadedDomain();
    a->Instantiate("Game.Player");
    a->Instantiate("Game.Player");
    b->Instantiate("Game.Player");
    EXPECT_EQ(Int(a->InvokeStatic("Game.Player", "Constructed")), 2);
    EXPECT_EQ(Int(b->InvokeStatic("Game.Player", "Constructed")), 1);
}

TEST(AppDomainLifecycle, DisposeFreesHandlesAndLeavesReferencesNull) {
    // The count covers the whole process, so only the difference from this value belongs to the
    // test.
    const size_t before = Runtime::LiveHandleCount();
    auto domain = MakeLoadedDomain();
    Instance player = domain->Instantiate("Game.Player");
    ObjectRef text = domain->NewString("x");
    // One handle for player and one for text.
    EXPECT_EQ(domain->HandleCount(), 2u);
    EXPECT_EQ(Runtime::LiveHandleCount(), before + 2);
    domain->Dispose();
    EXPECT_TRUE(domain->Disposed());
    EXPECT_EQ(Runtime::LiveHandleCount(), before);
    // The references outlive their domain here; they must read as null and not point to freed
    // objects.
    EXPECT_EQ(player.Get(), nullptr);
    EXPECT_EQ(text.Get(), nullptr);
    // Calling a disposed domain is a misuse and throws, unlike an unknown method, which gives
    // nullopt.
    EXPECT_THROW(domain->InvokeStatic("Game.Player", "Add", {int64_t{1}, int64_t{2}}), std::logic_error);
}

TEST(AppDomainLifecycle, RepeatedCyclesDoNotAccumulateHandlesOrThreads) {
    // Reads this process's thread count from Linux procfs. "Threads:" is 8 characters long, and
    // stoi skips the blanks after it; -1 means that no such line was found.
    auto threads = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
        return -1;
    };
    const size_t handles = Runtime::LiveHandleCount();
    int threadsAfterFirst = -1;
    for (int cycle = 0; cycle < 200; ++cycle) {
        auto domain = MakeLoadedDomain();
        Instance player = domain->Instantiate("Game.Player", {"p", int64_t{cycle}});
        ASSERT_EQ(Int(domain->Invoke("Game.Player", "Hit", player, {int64_t{1}})), cycle - 1);
        EXPECT_THROW(domain->InvokeStatic("Game.Thrower", "Level0"), ManagedException);
        // Destroys the domain while player still refers into it. The handle must be released now,
        // and the later destructor of player must cope with a domain that is gone.
        domain.reset();
        ASSERT_EQ(Runtime::LiveHandleCount(), handles) << "cycle " << cycle;
        // Taken after the first cycle, because threads that the runtime starts once and keeps are
        // no leak.
        if (cycle == 0) threadsAfterFirst = threads();
    }
    // Allows one extra thread over 199 further cycles; a leak of one per cycle would far exceed
    // it.
    EXPECT_LE(threads(), threadsAfterFirst + 1);
}

TEST(AppDomainThreads, UnattachedThreadIsRefusedAttachedThreadMayCall) {
    auto domain = MakeLoadedDomain();
    std::string refused;
    int64_t result = 0;
    std::thread worker([&] {
        // The exception is caught inside the worker, since one that leaves a thread's function
        // terminates the process.
        try {
            domain->InvokeStatic("Game.Player", "Add", {int64_t{1}, int64_t{2}});
        } catch (const std::logic_error& e) {
            refused = e.what();
        }
        Runtime::AttachCurrentThread();
        result = Int(domain->InvokeStatic("Game.Player", "Add", {int64_t{1}, int64_t{2}}));
    });
    // Both results are written by the worker, so they may be read only after the join.
    worker.join();
    EXPECT_THAT(refused, HasSubstr("not attached"));
    EXPECT_EQ(result, 3);
}

TEST(RuntimeMode, InterpreterModeRunsTheSameCalls) {
    // Also stops the recursion: the child's filter includes RuntimeMode, so without this skip each
    // child would start another one.
    if (Runtime::InterpreterMode()) GTEST_SKIP() << "already the interpreter run";
    // The mode is fixed per process: run a subset of this program again with the interpreter selected.
    std::ostringstream command;
    // Uses the pid and not /proc/self, because the shell that runs the command would find its own
    // program there.
    command << "KOR_HOTFIX_INTERP=1 /proc/" << getpid()
            << "/exe --gtest_filter='AppDomainTest.*:RuntimeMode.*:DelegateTest.*' > /dev/null 2>&1";
    Runtime::EnsureStarted();
    // The child's output is discarded; only its exit status tells, and gtest returns 0 when no
    // test failed.
    EXPECT_EQ(std::system(command.str().c_str()), 0);
}

TEST(RuntimeMode, ReportsTheModeInEffect) {
    Runtime::EnsureStarted();
    // Only the presence of the variable counts here, not its value.
    const bool interp = std::getenv("KOR_HOTFIX_INTERP") != nullptr;
    EXPECT_EQ(Runtime::InterpreterMode(), interp);
    // The runtime has started, so asking for the other mode must throw and not be ignored.
    EXPECT_THROW(Runtime::SetInterpreterMode(!interp), std::logic_error);
    // Interpreted frames print as "<0xADDR + 0xOFF>", compiled ones with their IL offset "[0xOFF]".
    auto domain = MakeLoadedDomain(/*symbols=*/false);
    try {
        domain->InvokeStatic("Game.Thrower", "Level0");
        FAIL();
    } catch (const ManagedException& e) {
        // Each check compares with the mode, so a trace must hold its own mode's format and lack
        // the other. Symbols are left out above so that the frames show offsets instead of source
        // lines.
        EXPECT_EQ(e.StackTrace().find("<0x") != std::string::npos, interp) << e.StackTrace();
        EXPECT_EQ(e.StackTrace().find("[0x") != std::string::npos, !interp) << e.StackTrace();
    }
}

}  // namespace
}  // namespace hotfix::testing
