/*
 * Helpers for vectors, transforms and object trees. The recursive ones share Walk, which visits a
 * parent before its children, and differ only in what their visitor does and whether it stops
 * early.
 */
#include "util/UnityExpand.h"

#include <functional>

namespace {

// Pre-order walk; the visitor returns false to stop.
bool Walk(eng::Transform* t, const std::function<bool(eng::Transform*)>& visit) {
    // A false result passes up through every level, so no remaining sibling is visited.
    if (!visit(t)) return false;
    // Looping over a copy keeps the iteration valid if a visitor changes the child list.
    for (eng::Transform* child : std::vector<eng::Transform*>(t->children()))
        if (!Walk(child, visit)) return false;
    return true;
}

}  // namespace

eng::Vector3 UnityExpand::YZero(eng::Vector3 vec) {
    return {vec.x, 0, vec.z};
}

void UnityExpand::Reset(eng::Transform* transform) {
    if (!transform) return;
    transform->setLocalPosition(eng::Vector3::zero());
    transform->setLocalRotation(eng::Quaternion::identity());
    transform->setLocalScale(eng::Vector3::one());
}

eng::Transform* UnityExpand::FindRecurive(eng::Transform* transform, std::string_view name) {
    if (!transform || !transform->alive()) return nullptr;
    eng::Transform* found = nullptr;
    Walk(transform, [&](eng::Transform* t) {
        // The starting transform is tested too, and among duplicate names the first in walk order
        // wins.
        if (t->gameObject()->name() == name) found = t;
        return found == nullptr;
    });
    return found;
}

std::vector<eng::Transform*> UnityExpand::FindMultiRecurive(eng::Transform* transform,
                                                            std::string_view name) {
    std::vector<eng::Transform*> out;
    if (!transform || !transform->alive()) return out;
    Walk(transform, [&](eng::Transform* t) {
        if (t->gameObject()->name() == name) out.push_back(t);
        // Never stops early, so matches nested below other matches are also collected, parents
        // first.
        return true;
    });
    return out;
}

void UnityExpand::SetLayerRecurive(eng::GameObject* go, int layer) {
    if (!go || !go->alive()) return;
    Walk(go->transform(), [&](eng::Transform* t) {
        t->gameObject()->setLayer(layer);
        return true;
    });
}

void UnityExpand::DonDestoryOnLoad(eng::GameObject* go) {
    eng::DontDestroyOnLoad(go);
}
