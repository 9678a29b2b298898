// PPTransformState: the message with which the server tells clients where a networked object is, and the
// sender's working record of the same object.
//
// On the wire (PPTransformFunctionHelper): network id u32, index u16, mask u16, then the values whose mask
// bits are set, in mask-bit order: posX/Y/Z as floats, angleX/Y/Z and scaleX/Y/Z as signed 16-bit integers
// (angles in steps of 0.02 degree, scale in steps of 0.05). syncInfo and the last* / sameValTime fields never
// leave the process. A value record: copied wherever it goes. Main thread only.
#pragma once

#include <cstdint>

#include "platform/engine/Handle.h"
#include "platform/engine/MathTypes.h"
#include "platform/net/NetworkIdentity.h"

namespace Framework {

struct PPTransformState {
    // Sync bits (syncInfo).
    static constexpr uint8_t kSyncPos = 0x01;
    static constexpr uint8_t kSyncRot = 0x02;
    static constexpr uint8_t kSyncScale = 0x04;
    static constexpr uint8_t kCanPredict = 0x08;
    // Field mask bits, in the order the values are written.
    static constexpr uint16_t kPosX = 0x0001, kPosY = 0x0002, kPosZ = 0x0004;
    static constexpr uint16_t kAngleX = 0x0008, kAngleY = 0x0010, kAngleZ = 0x0020;
    static constexpr uint16_t kScaleX = 0x0040, kScaleY = 0x0080, kScaleZ = 0x0100;
    static constexpr uint16_t kFullMask = 0xFFFF;

    uint8_t syncInfo = 0;
    eng::Handle<net::NetworkIdentity> netId;
    uint16_t index = 0;
    uint16_t mask = 0;
    float posX = 0, posY = 0, posZ = 0;
    int16_t angleX = 0, angleY = 0, angleZ = 0;
    int16_t scaleX = 0, scaleY = 0, scaleZ = 0;
    // Sender only.
    eng::Vector3 lastPos;
    eng::Vector3 lastScale;
    eng::Vector3 lastAngle;
    float sameValTime = 0;

    void SetSyncPos() { syncInfo |= kSyncPos; }
    void SetSyncRot() { syncInfo |= kSyncRot; }
    void SetSyncScale() { syncInfo |= kSyncScale; }
    void SetCanPredict(bool val) {
        if (val)
            syncInfo |= kCanPredict;
        else
            syncInfo &= static_cast<uint8_t>(~kCanPredict);
    }
    bool CheckSyncPos() const { return (syncInfo & kSyncPos) != 0; }
    bool CheckSyncRot() const { return (syncInfo & kSyncRot) != 0; }
    bool CheckSyncScale() const { return (syncInfo & kSyncScale) != 0; }
    bool CheckCanPredict() const { return (syncInfo & kCanPredict) != 0; }

    void ConvertPos(eng::Vector3 pos) {
        posX = pos.x;
        posY = pos.y;
        posZ = pos.z;
    }
    eng::Vector3 GetPos() const { return {posX, posY, posZ}; }
    // Degrees times 50, truncated toward zero, low 16 bits kept; no range check.
    void ConvertAngle(eng::Vector3 angle);
    eng::Vector3 GetAngle() const;
    // Scale times 20, truncated toward zero; all three or none: when any product lies outside the signed
    // 16-bit range, logs "Can not convert scale" and leaves the three fields as they were.
    void ConvertScale(eng::Vector3 scale);
    eng::Vector3 GetScale() const;
    static bool CheckValCanBeShort(float val) { return val >= -32768.0f && val <= 32767.0f; }
    // Recomputes mask: the synchronised fields that differ from lastState's.
    void Optimze(const PPTransformState& lastState);
};

}  // namespace Framework
