// The per-call budget of calls into managed code: a call that runs past it ends with ThreadAbortException
// (also when the game catches it, and in a loop that makes no call), one error line says so, and the next
// call runs normally.
#include <gtest/gtest.h>

#include "HotfixTestSupport.h"
#include "platform/hotfix/ManagedException.h"
#include "platform/hotfix/Runtime.h"
#include "tests/common/LogCapture.h"

namespace {

TEST(CallBudgetTest, ACallPastItsBudgetIsStoppedAndTheNextCallRuns) {
    kor_test::LogCapture log;
    auto domain = hotfix::testing::MakeLoadedDomain(false);
    hotfix::Runtime::SetCallBudget(0.3);
    for (const char* method : {"Calling", "Bare", "Swallowing"}) {
        SCOPED_TRACE(method);
        log->Clear();
        try {
            domain->InvokeStatic("Game.Spin", method, {});
            ADD_FAILURE() << "the call returned";
        } catch (const hotfix::ManagedException& e) {
            EXPECT_EQ(e.TypeName(), "System.Threading.ThreadAbortException") << e.what();
        }
        EXPECT_TRUE(log->Contains(eng::LogSeverity::Error,
                                  "C# game call ran 0.3 s without returning: stopped by the call budget"));
        auto sum = domain->InvokeStatic("Game.Player", "Add", {int64_t{2}, int64_t{3}});
        ASSERT_TRUE(sum.has_value());
        EXPECT_EQ(std::get<int64_t>(*sum), 5) << "the next call runs normally";
    }
    hotfix::Runtime::SetCallBudget(0);
}

}  // namespace
