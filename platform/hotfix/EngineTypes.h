// The engine's value types as blittable managed structs (KorEngine.Vector3 / Quaternion / Vector2).
#pragma once

#include "platform/engine/MathTypes.h"
#include "platform/hotfix/Marshal.h"

namespace hotfix {

// Blittable means the bytes cross as they are, so the native struct and the managed one must keep
// the same fields in the same order and size; a change to one side alone would scramble the
// values.
template <>
struct ValueTypeTraits<eng::Vector3> {
    static constexpr bool kBlittable = true;
    static constexpr const char* kManagedName = "KorEngine.Vector3";
};
template <>
struct ValueTypeTraits<eng::Quaternion> {
    static constexpr bool kBlittable = true;
    static constexpr const char* kManagedName = "KorEngine.Quaternion";
};
template <>
struct ValueTypeTraits<eng::Vector2> {
    static constexpr bool kBlittable = true;
    static constexpr const char* kManagedName = "KorEngine.Vector2";
};

}  // namespace hotfix
