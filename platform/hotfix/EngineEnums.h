// Codes the engine classes of the SDK assembly (KorEngine.*) pass to their internal calls; each has its
// managed twin in platform/hotfix/managed/KorEngine (see SharedEnum.h).
#pragma once

#include <cstdint>

#include "platform/hotfix/SharedEnum.h"

namespace hotfix {

// KorEngine.Debug: the severity of a log line.
enum class LogSeverity : int32_t { Info = 0, Warning = 1, Error = 2 };
template <>
struct SharedEnum<LogSeverity> {
    static constexpr const char* kManagedName = "KorEngine.LogSeverity";
    static constexpr SharedEnumMember<LogSeverity> kMembers[] = {
        {"Info", LogSeverity::Info}, {"Warning", LogSeverity::Warning}, {"Error", LogSeverity::Error}};
};

// KorEngine.Transform: which vector an internal call reads or writes.
enum class TransformVector : int32_t {
    Position = 0,
    LocalPosition = 1,
    EulerAngles = 2,
    LocalEulerAngles = 3,
    LocalScale = 4
};
template <>
struct SharedEnum<TransformVector> {
    static constexpr const char* kManagedName = "KorEngine.TransformVector";
    static constexpr SharedEnumMember<TransformVector> kMembers[] = {
        {"Position", TransformVector::Position},
        {"LocalPosition", TransformVector::LocalPosition},
        {"EulerAngles", TransformVector::EulerAngles},
        {"LocalEulerAngles", TransformVector::LocalEulerAngles},
        {"LocalScale", TransformVector::LocalScale}};
};

}  // namespace hotfix
