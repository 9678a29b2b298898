// Transform: placement of a scene object in its hierarchy.
//
// Local position, rotation (quaternion) and scale relative to the parent; world values are derived through
// the parent chain (scale combines per axis, as the engine's lossy scale). Every scene object has exactly one
// transform, its first component; it cannot be added or destroyed on its own.
#pragma once

#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/MathTypes.h"

namespace eng {

class Transform final : public Component {
  public:
    Transform* parent() const { return parent_; }
    // Re-parents (nullptr: makes it a root). With worldPositionStays the world position, rotation and scale
    // are kept, else the local values. Parenting to itself or to a descendant is refused with a warning. The
    // object moves to the parent's scene; its activity in the hierarchy is re-evaluated.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    Transform* root() const;
    bool IsChildOf(const Transform* ancestor) const;  // true for itself too

    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;  // nullptr out of range
    const std::vector<Transform*>& children() const { return children_; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling() { SetSiblingIndex(INT32_MAX); }
    // A descendant by a path of child names relative to this transform ("Panel/Button"); inactive included.
    Transform* Find(std::string_view path) const;

    Vector3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vector3 p) { localPosition_ = p; }
    Quaternion localRotation() const { return localRotation_; }
    void setLocalRotation(Quaternion q) { localRotation_ = Quaternion::Normalize(q); }
    Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void setLocalEulerAngles(Vector3 degrees) { localRotation_ = Quaternion::Euler(degrees); }
    Vector3 localScale() const { return localScale_; }
    void setLocalScale(Vector3 s) { localScale_ = s; }

    Vector3 position() const;
    void setPosition(Vector3 world);
    Quaternion rotation() const;
    void setRotation(Quaternion world);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void setEulerAngles(Vector3 degrees) { setRotation(Quaternion::Euler(degrees)); }
    Vector3 lossyScale() const;

    Vector3 forward() const { return rotation() * Vector3::forward(); }
    Vector3 right() const { return rotation() * Vector3::right(); }
    Vector3 up() const { return rotation() * Vector3::up(); }

    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;
    Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
    Vector3 InverseTransformDirection(Vector3 world) const { return Quaternion::Inverse(rotation()) * world; }

    void Translate(Vector3 delta) { localPosition_ += delta; }
    // Rotates by Euler angles in degrees about the local axes.
    void Rotate(Vector3 degrees) { setLocalRotation(localRotation_ * Quaternion::Euler(degrees)); }

  private:
    friend class GameObject;
    friend class EngineAccess;
    Transform() = default;

    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vector3 localPosition_{};
    Quaternion localRotation_{};
    Vector3 localScale_{1, 1, 1};
};

}  // namespace eng
