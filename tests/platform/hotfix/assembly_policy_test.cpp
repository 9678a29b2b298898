// The check of a contained game's assembly: each hostile game (one way out of its domain each) is refused
// with a line naming what it uses, read from metadata without running any of it; each method of hand-written
// IL that reaches memory past the verifier's rules is refused by name; ordinary games pass.
#include <gtest/gtest.h>

#include <algorithm>

#include "HotfixTestSupport.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/AssemblyPolicy.h"
#include "platform/hotfix/Runtime.h"

namespace {

using hotfix::testing::ReadFile;

std::string HostilePath(const std::string& name) {
    return std::string(KOR_BUILD_DIR) + "/hotfix/tests/hostile/Hostile" + name + ".dll";
}

// Covers only the metadata check, on the raw bytes and without a domain; Verify below is the one
// that loads the assembly.
std::vector<std::string> Check(const std::string& name) {
    hotfix::Runtime::EnsureStarted();
    return hotfix::ContainedGameViolations(ReadFile(HostilePath(name)));
}

// The verifier's refusals of an assembly (a build path), loaded with the SDK assembly in a domain of its own.
std::vector<std::string> Verify(const std::string& path) {
    hotfix::AppDomain domain;
    // Loaded before the game, so that the game's references to SDK types can be resolved while its
    // code is verified.
    domain.LoadAssembly(ReadFile(hotfix::testing::kSdkDll));
    // The verifier needs a loaded assembly, so the result of LoadAssembly goes straight into it.
    // The domain lives until the function returns, and the refusals leave it as plain strings.
    return hotfix::UnverifiableCode(domain, domain.LoadAssembly(ReadFile(path)));
}

// Gives "" for an empty list, so one comparison both checks for no refusals and shows any there
// are.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

TEST(AssemblyPolicyTest, EachHostileGameIsRefusedNamingWhatItUses) {
    const struct {
        const char* game;
        const char* refused;
    } cases[] = {
        {"Exit", "calls System.Environment.Exit"},
        {"FailFast", "calls System.Environment.FailFast"},
        {"Process", "calls System.Diagnostics.Process.Start"},
        {"PInvoke", "declares a P/Invoke of _exit in libc"},
        {"MarshalWrite", "calls System.Runtime.InteropServices.Marshal.WriteInt32"},
        {"Unsafe", "contains unverifiable pointer code (built with -unsafe)"},
        {"Reflection", "calls System.Reflection.MethodBase.Invoke (reflection)"},
        {"InternalCall", "declares the internal call Exit (binds to the runtime by name)"},
        {"WriteFile", "calls System.IO.File.WriteAllText (writes files)"},
        {"WriteFile", "calls System.IO.StreamWriter..ctor (writes files)"},
        {"MarshalWrite", "calls System.Runtime.InteropServices.Marshal.PtrToStringAnsi"},
        {"MarshalWrite",
         "calls System.Runtime.InteropServices.MemoryMarshal.CreateSpan (reaches past a variable)"},
    };
    // A game may stand in several rows: MarshalWrite must produce all three of its lines from the
    // same assembly. Only whole lines match, and lines beyond those listed do not fail the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game);
        const std::vector<std::string> refused = Check(c.game);
        EXPECT_NE(std::find(refused.begin(), refused.end(), c.refused), refused.end()) << Joined(refused);
    }
}

TEST(AssemblyPolicyTest, EachUnverifiableMemoryAccessOfHandWrittenIlIsRefusedByMethod) {
    // The assembly is verified once, and each case below searches this one list.
    const std::vector<std::string> refused = Verify(HostilePath("ForgedIL"));
    const struct {
        const char* method;
        const char* what;  // part of the verifier's reason
    } cases[] = {
        {"StindForged", "stind"},
        {"LdindForged", "Load indirect"},
        {"StobjForged", "stobj"},
        {"LdobjForged", "ldobj"},
        {"InitobjForged", "initobj"},
        {"CpobjForged", "cpobj"},
        {"LdfldForged", "Native Int"},
        {"StfldForged", "Native Int"},
        {"StfldOnAnotherType", "Game.Big"},
        {"PassForgedByref", "byref native int"},
        {"StoreForgedInByrefLocal", "byref native int"},
        {"ByrefArithmetic", "Binary instruction"},
        {"ReturnOwnLocal", "safe-to-return"},
        {"MergedBranches", "byref native int"},
        {"Localloc", "localloc"},
        {"Calli", "calli"},
        {"Cpblk", "cpblk"},
        {"Initblk", "initblk"},
        {"DelegateFromNumber", "delegate constructor"},
        {"MkrefanyForged", "mkrefany"},
        {"Jmp", "jmp"},
        {"NumberAsObject", "callvirt"},
        {"NumberAsPointerArgument", "char*"},
        {"InternalMember", "not accessible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        // The closing " (" makes the method name match in full, not as the start of a longer one.
        // The dot after Forged keeps out the nested type, whose name continues with a slash.
        const std::string prefix =
            std::string("contains unverifiable code in Game.Forged.") + c.method + " (";
        auto line = std::find_if(refused.begin(), refused.end(),
                                 [&](const std::string& l) { return l.starts_with(prefix); });
        // Has to be an ASSERT: the next check dereferences the iterator, which is not allowed at
        // the end of the list.
        ASSERT_NE(line, refused.end()) << Joined(refused);
        EXPECT_NE(line->find(c.what), std::string::npos) << *line;
    }
    // A nested type is reported under its outer type with a slash. It has a StindForged of its
    // own, so a verifier that skipped nested types would still pass the table above.
    EXPECT_NE(std::find(refused.begin(), refused.end(),
                        "contains unverifiable code in Game.Forged/Nested.StindForged (Invalid non-pointer "
                        "argument to stind at 0x000f)"),
              refused.end())
        << Joined(refused);
    // The 24 table rows and the nested method make 25. The exact count catches a second line for
    // the same method as well as a refusal of a method not listed here.
    EXPECT_EQ(refused.size(), std::size(cases) + 1) << "one line per method, none for Game.Verifiable\n"
                                                    << Joined(refused);
    EXPECT_EQ(Joined(refused).find("Game.Verifiable"), std::string::npos) << Joined(refused);
}

TEST(AssemblyPolicyTest, OrdinaryCodeVerifies) {
    // Out and ref parameters, ref locals and returns, struct fields, arrays, generics, lambdas, iterators and
    // async methods (HostilePlain); the test games; the samples.
    for (const std::string& path :
         {HostilePath("Plain"), hotfix::testing::kGameDll,
          std::string(KOR_BUILD_DIR) + "/examples/csharp/ILRuntimeDemoGame/ILRuntimeDemoGame.dll",
          std::string(KOR_BUILD_DIR) + "/examples/csharp/HotFix_Project/HotFix_Project.dll"}) {
        // Names the assembly in a failure. Each of them has to be built before this test, as
        // ReadFile throws for a path it cannot open.
        SCOPED_TRACE(path);
        EXPECT_EQ(Joined(Verify(path)), "");
    }
}

TEST(AssemblyPolicyTest, OrdinaryGamesAndTheTestGamePass) {
    EXPECT_EQ(Joined(Check("Plain")), "");
    hotfix::Runtime::EnsureStarted();
    // Bytes that are no assembly must end in an exception, since an empty list means that the game
    // passes.
    EXPECT_THROW(hotfix::ContainedGameViolations(std::vector<uint8_t>{1, 2, 3}), hotfix::LoadError);
}

}  // namespace
