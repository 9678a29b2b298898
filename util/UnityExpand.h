// UnityExpand: stateless helpers over scene objects and their transform hierarchies, for game code.
//
// The walks visit the transform itself first, then its descendants depth first in child order, inactive
// ones included. Names compare exactly (case-sensitive). Null arguments give null or empty results. Some
// names are spelled as game code binds them by name (FindRecurive, FindMultiRecurive, SetLayerRecurive,
// DonDestoryOnLoad). Main thread only.
#pragma once

#include <string_view>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/engine/MathTypes.h"
#include "platform/engine/Transform.h"

class UnityExpand {
  public:
    // The vector with y set to 0.
    static eng::Vector3 YZero(eng::Vector3 vec);
    // Local position (0, 0, 0), local rotation identity, local scale (1, 1, 1).
    static void Reset(eng::Transform* transform);
    // The first transform of the walk whose object is named name, or nullptr.
    static eng::Transform* FindRecurive(eng::Transform* transform, std::string_view name);
    // Every such transform in walk order (a new list; empty when none matches).
    static std::vector<eng::Transform*> FindMultiRecurive(eng::Transform* transform, std::string_view name);
    // Sets the layer of the object and of every descendant.
    static void SetLayerRecurive(eng::GameObject* go, int layer);
    // The object's component of type T, added when it has none.
    template <class T>
    static T* GetOrAddCmpt(eng::GameObject* go) {
        if (!go) return nullptr;
        if (T* found = go->GetComponent<T>()) return found;
        return go->AddComponent<T>();
    }
    // Marks the object to survive scene changes.
    static void DonDestoryOnLoad(eng::GameObject* go);
};
