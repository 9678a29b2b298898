// The check of a contained game's assembly: each hostile game (one way out of its domain each) is refused
// with a line naming what it uses, read from metadata without running any of it; ordinary games pass.
#include <gtest/gtest.h>

#include <algorithm>

#include "HotfixTestSupport.h"
#include "platform/hotfix/AssemblyPolicy.h"
#include "platform/hotfix/Runtime.h"

namespace {

using hotfix::testing::ReadFile;

// Turns a short name into a build path ("Exit" gives HostileExit.dll) and starts the runtime
// first, so each test also works when run alone. A file that cannot be opened throws in ReadFile;
// it never turns into an empty list, which would read as a pass.
std::vector<std::string> Check(const std::string& name) {
    hotfix::Runtime::EnsureStarted();
    return hotfix::ContainedGameViolations(
        ReadFile(std::string(KOR_BUILD_DIR) + "/hotfix/tests/hostile/Hostile" + name + ".dll"));
}

// An empty list gives "", so comparing with "" checks that nothing was refused and prints the
// refusals when the check fails.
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
    };
    // The whole line has to match, but further lines in the list are allowed. WriteFile stands
    // twice because its one assembly must be refused for both calls.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game);
        const std::vector<std::string> refused = Check(c.game);
        EXPECT_NE(std::find(refused.begin(), refused.end(), c.refused), refused.end()) << Joined(refused);
    }
}

TEST(AssemblyPolicyTest, OrdinaryGamesAndTheTestGamePass) {
    EXPECT_EQ(Joined(Check("Plain")), "");
    hotfix::Runtime::EnsureStarted();
    // Three bytes are no assembly, and this must throw: an empty result would be taken for a game
    // that passed.
    EXPECT_THROW(hotfix::ContainedGameViolations(std::vector<uint8_t>{1, 2, 3}), hotfix::LoadError);
}

}  // namespace
