/*
 * Packs a transform's angles and scale into 16-bit steps, unpacks them, and works out which fields
 * changed. The Convert methods fill the record first; Optimze then compares it with an earlier
 * record and sets the mask. Because angles and scale are compared as stored integers, a change
 * smaller than one step may not count.
 */
#include "framework/PPTransformState.h"

#include <cmath>

#include "platform/engine/Log.h"

namespace Framework {

namespace {

int16_t LowBits(float v) {
    // Truncation toward zero to a 32-bit integer, of which the low 16 bits are kept. Values beyond the
    // 32-bit range (not engine Euler angles) are clamped first rather than left undefined.
    double t = std::trunc(static_cast<double>(v));
    // Negated so that NaN, for which every ordered comparison is false, also enters this branch
    // and becomes 0.
    if (!(t >= -2147483648.0)) t = std::isnan(t) ? 0.0 : -2147483648.0;
    if (t > 2147483647.0) t = 2147483647.0;
    auto i = static_cast<int32_t>(t);
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(i) & 0xFFFFu));
}

}  // namespace

void PPTransformState::ConvertAngle(eng::Vector3 angle) {
    angleX = LowBits(angle.x * 50.0f);
    angleY = LowBits(angle.y * 50.0f);
    angleZ = LowBits(angle.z * 50.0f);
}

eng::Vector3 PPTransformState::GetAngle() const {
    return {static_cast<float>(angleX) * 0.02f, static_cast<float>(angleY) * 0.02f,
            static_cast<float>(angleZ) * 0.02f};
}

void PPTransformState::ConvertScale(eng::Vector3 scale) {
    float z = scale.z * 20.0f;
    float y = scale.y * 20.0f;
    float x = scale.x * 20.0f;
    // All three products are tested before the first store, so a refusal never mixes old and new
    // axes. NaN is refused too. A scale of 1.52 gives 30.4, kept as 30, read back as 1.5.
    if (!CheckValCanBeShort(z) || !CheckValCanBeShort(y) || !CheckValCanBeShort(x)) {
        eng::Log::Error("Can not convert scale");
        return;
    }
    scaleX = static_cast<int16_t>(std::trunc(x));
    scaleY = static_cast<int16_t>(std::trunc(y));
    scaleZ = static_cast<int16_t>(std::trunc(z));
}

eng::Vector3 PPTransformState::GetScale() const {
    return {static_cast<float>(scaleX) * 0.05f, static_cast<float>(scaleY) * 0.05f,
            static_cast<float>(scaleZ) * 0.05f};
}

void PPTransformState::Optimze(const PPTransformState& lastState) {
    uint16_t m = 0;
    if (CheckSyncPos()) {
        if (posX != lastState.posX) m |= kPosX;
        if (posY != lastState.posY) m |= kPosY;
        if (posZ != lastState.posZ) m |= kPosZ;
    }
    if (CheckSyncRot()) {
        if (angleX != lastState.angleX) m |= kAngleX;
        if (angleY != lastState.angleY) m |= kAngleY;
        if (angleZ != lastState.angleZ) m |= kAngleZ;
    }
    if (CheckSyncScale()) {
        if (scaleX != lastState.scaleX) m |= kScaleX;
        if (scaleY != lastState.scaleY) m |= kScaleY;
        if (scaleZ != lastState.scaleZ) m |= kScaleZ;
    }
    // Replaces the previous mask: if only posX and posZ differ, it becomes 0x0001 | 0x0004 =
    // 0x0005.
    mask = m;
}

}  // namespace Framework
