/*
 * Computes world placement on demand by recursing up the parent chain, and edits the hierarchy
 * itself. Only local values are stored, so moving a parent moves its whole subtree without an
 * update pass; the world setters convert into the parent's space and store the local result.
 * SetParent() and SetSiblingIndex() keep two links in agreement: a transform's parent_ and its
 * single entry in that parent's children_.
 */
#include "platform/engine/Transform.h"

#include <algorithm>

#include "platform/engine/EngineInternal.h"

namespace eng {

using A = EngineAccess;

namespace {
// A near-zero divisor returns a unchanged, so a flattened axis causes no division by zero:
// SafeDiv(6, 2) is 3, SafeDiv(6, 0) is 6.
float SafeDiv(float a, float b) {
    return std::fabs(b) < 1e-12f ? a : a / b;
}
Vector3 InverseScale(Vector3 v, Vector3 s) {
    return {SafeDiv(v.x, s.x), SafeDiv(v.y, s.y), SafeDiv(v.z, s.z)};
}
}  // namespace

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    A::CheckMainThread("Transform::SetParent");
    if (parent == parent_ || !alive() || A::IsDestroying(gameObject())) return;
    if (parent && (!parent->alive() || A::IsDestroying(parent->gameObject()))) {
        Log::Warning("SetParent of '" + name() + "' to a destroyed object; ignored");
        return;
    }
    // A cycle would make the upward walks in root() and position() endless.
    if (parent && parent->IsChildOf(this)) {
        Log::Warning("SetParent of '" + name() + "' to itself or one of its descendants; ignored");
        return;
    }
    // World values are read before the relink, because they derive from the old parent chain.
    Vector3 worldPos = position();
    Quaternion worldRot = rotation();
    Vector3 worldScale = lossyScale();
    if (parent_) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    if (worldPositionStays) {
        setPosition(worldPos);
        setRotation(worldRot);
        // World scale 6 under a parent of scale 2 gives local scale 3.
        localScale_ = parent_ ? InverseScale(worldScale, parent_->lossyScale()) : worldScale;
    }
    if (parent_) A::SetSceneOfTree(gameObject(), A::SceneOf(parent_->gameObject()));
    A::RefreshTree(gameObject());
}

Transform* Transform::root() const {
    const Transform* t = this;
    while (t->parent_) t = t->parent_;
    return const_cast<Transform*>(t);
}

bool Transform::IsChildOf(const Transform* ancestor) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == ancestor) return true;
    return false;
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

int Transform::GetSiblingIndex() const {
    if (!parent_) return 0;
    auto& sib = parent_->children_;
    return static_cast<int>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!parent_) return;
    auto& sib = parent_->children_;
    std::erase(sib, this);
    // The index counts positions after the removal: moving A in [A, B, C] to 2 gives [B, C, A],
    // and INT32_MAX clamps to the end.
    size_t at = static_cast<size_t>(std::clamp(index, 0, static_cast<int>(sib.size())));
    sib.insert(sib.begin() + static_cast<std::ptrdiff_t>(at), this);
}

// Descends one path part per pass, taking the first child with that name and never backtracking to
// a same-named sibling. An empty path or a missing part gives nullptr.
Transform* Transform::Find(std::string_view path) const {
    const Transform* t = this;
    while (!path.empty() && t) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        const Transform* next = nullptr;
        for (Transform* c : t->children_) {
            if (c->gameObject()->name() == part) {
                next = c;
                break;
            }
        }
        t = next;
    }
    return t == this ? nullptr : const_cast<Transform*>(t);
}

Vector3 Transform::position() const {
    return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

void Transform::setPosition(Vector3 world) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(world) : world;
}

Quaternion Transform::rotation() const {
    return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

void Transform::setRotation(Quaternion world) {
    localRotation_ =
        Quaternion::Normalize(parent_ ? Quaternion::Inverse(parent_->rotation()) * world : world);
}

Vector3 Transform::lossyScale() const {
    return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

Vector3 Transform::TransformPoint(Vector3 local) const {
    return position() + rotation() * Vector3::Scale(lossyScale(), local);
}

// Undoes TransformPoint() in reverse order: translation, rotation, scale. For an unrotated
// transform at x = 10 with scale 2, local x 1 maps to 12 and back as (12 - 10) / 2 = 1.
Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    return InverseScale(Quaternion::Inverse(rotation()) * (world - position()), lossyScale());
}

}  // namespace eng
