#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/EngineEnums.h"
#include "platform/hotfix/SharedEnum.h"
#include "tests/platform/hotfix/HotfixTestSupport.h"

namespace hotfix {

// A native table that disagrees with KorEngine.TransformVector: one value differs, one member is absent on
// the managed side, and the managed LocalScale is absent here.
enum class SkewedVector : int32_t {
    Position = 0,
    LocalPosition = 7,
    EulerAngles = 2,
    LocalEulerAngles = 3,
    Extra = 9
};
template <>
struct SharedEnum<SkewedVector> {
    static constexpr const char* kManagedName = "KorEngine.TransformVector";
    static constexpr SharedEnumMember<SkewedVector> kMembers[] = {
        {"Position", SkewedVector::Position},
        {"LocalPosition", SkewedVector::LocalPosition},
        {"EulerAngles", SkewedVector::EulerAngles},
        {"LocalEulerAngles", SkewedVector::LocalEulerAngles},
        {"Extra", SkewedVector::Extra}};
};

namespace testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SharedEnumTest : public ::testing::Test {
  protected:
    void SetUp() override {
        domain = MakeLoadedDomain();
        BindingTable::Init(*domain);
    }
    std::string Call(const char* method, int64_t code) {
        return std::get<std::string>(domain->InvokeStatic("Game.SharedCodes", method, {code}).value());
    }
    std::unique_ptr<AppDomain> domain;
};

TEST_F(SharedEnumTest, EveryNativeTableMatchesTheCompiledSdkAssembly) {
    EXPECT_THAT(SharedEnumMismatches<LogSeverity>(*domain), ElementsAre());
    EXPECT_THAT(SharedEnumMismatches<TransformVector>(*domain), ElementsAre());
}

TEST_F(SharedEnumTest, TheCheckNamesEachDifference) {
    EXPECT_THAT(SharedEnumMismatches<SkewedVector>(*domain),
                ElementsAre("KorEngine.TransformVector.LocalPosition: native 7, managed 1",
                            "KorEngine.TransformVector.Extra: missing on the managed side",
                            "KorEngine.TransformVector.LocalScale: missing on the native side"));
    EXPECT_THROW(ManagedEnumMembers(*domain, "KorEngine.Transform"), NotFoundError);
}

TEST_F(SharedEnumTest, UnknownCodesAreRejectedBeforeTheNativeFunctionRuns) {
    struct Case {
        const char* method;
        int64_t code;
        const char* result;
    };
    const Case cases[] = {
        {"WriteLog", 1, "ok"},
        {"WriteLog", 3, "System.ArgumentException: unknown KorEngine.LogSeverity code 3"},
        {"WriteLog", -1, "System.ArgumentException: unknown KorEngine.LogSeverity code -1"},
        // A known code reaches the function, which refuses the unknown object.
        {"GetVector", 4, "System.NullReferenceException"},
        {"GetVector", 5, "System.ArgumentException: unknown KorEngine.TransformVector code 5"},
    };
    for (const Case& c : cases)
        EXPECT_THAT(Call(c.method, c.code), HasSubstr(c.result)) << c.method << " " << c.code;
    EXPECT_THROW(SharedEnumFromCode<TransformVector>(5), ArgumentError);
    EXPECT_EQ(SharedEnumFromCode<TransformVector>(4), TransformVector::LocalScale);
}

}  // namespace
}  // namespace testing
}  // namespace hotfix
