#include "adapters/UtilHotfixBindings.h"

#include <functional>
#include <map>
#include <string>

#include "adapters/DroppedCallback.h"
#include "platform/engine/Log.h"
#include "platform/engine/OptString.h"
#include "platform/engine/Physics.h"
#include "platform/engine/Physics2D.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/CallbackTypes.h"
#include "platform/hotfix/EngineAdaptors.h"
#include "platform/hotfix/ManagedData.h"
#include "util/ClientServerBothTag.h"
#include "util/ClientTag.h"
#include "util/CollisionPasser.h"
#include "util/DonDestroy.h"
#include "util/PressedBtn.h"
#include "util/UIAdapter.h"
#include "util/UIPointEventHelper.h"
#include "util/UnityExpand.h"

namespace {

using hotfix::AppDomain;
using hotfix::ManagedDelegate;
using hotfix::ObjectRef;

// For calls that need a live object. A null lookup result stays null through the dynamic_cast, and
// an object of another type becomes null there, so one test covers both cases. Callers get a
// reference and need no null check of their own.
template <class T>
T& Resolve(int64_t id) {
    auto* object = dynamic_cast<T*>(hotfix::ResolveEngineObject(id));
    if (object == nullptr)
        throw hotfix::NullReferenceError("the engine object was destroyed or is of another kind");
    return *object;
}

// For callees that take a pointer: a failed lookup or an object of another kind is passed on as
// null instead of raising an error here.
template <class T>
T* ResolveOrNull(int64_t id) {
    return dynamic_cast<T*>(hotfix::ResolveEngineObject(id));
}

// Unwraps an optional string argument. The parameter name in what goes into the error, for example
// "typeName is null". The result is a reference, so the caller must keep s alive while using it.
const std::string& Text(const eng::OptString& s, const char* what) {
    if (!s) throw hotfix::NullReferenceError(std::string(what) + " is null");
    return *s;
}

// --- Managed stand-ins made here: plain data objects whose constructors need not run.

// A managed KorEngine.Collider / Collider2D naming the native collider (null when it is gone).
template <class C>
ObjectRef ManagedCollider(AppDomain& d, C* collider, const char* className) {
    // Covers both a null pointer and a collider object that still exists but is no longer alive.
    // The id and the trigger flag are read only after this test.
    if (collider == nullptr || !collider->alive()) return {};
    // className must name a managed class with the fields m_NativeId and isTrigger, since both are
    // set by name and no constructor fills them in.
    ObjectRef o = hotfix::NewUninitialisedObject(d, className);
    // The managed object holds the id and not the pointer, the same form in which the internal
    // calls below receive engine objects.
    hotfix::SetInt64Field(o, "m_NativeId", hotfix::EngineObjectId(collider));
    hotfix::SetField(o, "isTrigger", static_cast<uint8_t>(collider->isTrigger() ? 1 : 0));  // a managed bool
    return o;
}

// Extracts one vector per contact, the normal or the point as the flag says. Both forms keep the
// order of contacts, so index i of contactPoints and index i of contactNormals describe the same
// contact.
ObjectRef Vector3Array(AppDomain& d, const std::vector<eng::ContactPoint>& contacts, bool normals) {
    std::vector<eng::Vector3> values;
    values.reserve(contacts.size());
    for (const eng::ContactPoint& c : contacts) values.push_back(normals ? c.normal : c.point);
    return hotfix::NewValueArray(d, "KorEngine.Vector3", values);
}

// Builds a new managed object for each event, so what a handler writes to it does not reach the
// native collision. The field names are plain strings and must match the managed class; renaming a
// field there means changing it here too. The collider field is null when the collider is gone,
// while the other fields are still filled.
ObjectRef ManagedCollision(AppDomain& d, const eng::Collision& c) {
    ObjectRef o = hotfix::NewUninitialisedObject(d, "KorEngine.Collision");
    hotfix::SetObjectField(o, "collider", ManagedCollider(d, c.collider.Get(), "KorEngine.Collider"));
    hotfix::SetObjectField(o, "gameObject", hotfix::WrapEngineObject(d, c.gameObject.Get()));
    hotfix::SetField(o, "relativeVelocity", c.relativeVelocity);
    hotfix::SetObjectField(o, "contactPoints", Vector3Array(d, c.contacts, false));
    hotfix::SetObjectField(o, "contactNormals", Vector3Array(d, c.contacts, true));
    return o;
}

// The 2D form carries no contact arrays: handlers get the collider, the game object and the
// relative velocity.
ObjectRef ManagedCollision2D(AppDomain& d, const eng::Collision2D& c) {
    ObjectRef o = hotfix::NewUninitialisedObject(d, "KorEngine.Collision2D");
    hotfix::SetObjectField(o, "collider", ManagedCollider(d, c.collider.Get(), "KorEngine.Collider2D"));
    hotfix::SetObjectField(o, "gameObject", hotfix::WrapEngineObject(d, c.gameObject.Get()));
    hotfix::SetField(o, "relativeVelocity", c.relativeVelocity);
    return o;
}

// Data flows one way: the values are read from e when the event fires, and a later change to the
// managed object, such as setting used, is not copied back.
ObjectRef ManagedPointerEvent(AppDomain& d, const eng::PointerEventData& e) {
    ObjectRef o = hotfix::NewUninitialisedObject(d, "KorEngine.EventSystems.PointerEventData");
    hotfix::SetField(o, "position", e.position);
    // The cast fixes the stored width at 32 bits, whatever the native type of clickCount.
    hotfix::SetField(o, "clickCount", static_cast<int32_t>(e.clickCount));
    hotfix::SetField(o, "used", static_cast<uint8_t>(e.used ? 1 : 0));  // a managed bool
    hotfix::SetObjectField(o, "pointerEnter", hotfix::WrapEngineObject(d, e.pointerEnter.Get()));
    hotfix::SetObjectField(o, "pointerPress", hotfix::WrapEngineObject(d, e.pointerPress.Get()));
    return o;
}

// A native slot that calls the managed delegate with the argument made managed; empty for a null delegate.
// The delegate's domain must still be there when the slot runs: a call after the domain is gone is dropped
// with a warning.
template <class Native, class Ref, class Make>
std::function<void(Native)> Slot(const ManagedDelegate& cb, Make make, std::string label) {
    if (!cb) return {};
    AppDomain& domain = AppDomain::Calling();
    auto fn = cb.As<void(Ref)>();
    return
        [fn = std::move(fn), target = cb.Object(), d = &domain, make, label = std::move(label)](Native arg) {
            if (!target) {
                WarnDroppedCallback(label);
                return;
            }
            fn(Ref(make(*d, arg)));
        };
}

// --- UnityExpand
int64_t FindRecurive(int64_t transform, const eng::OptString& name) {
    return hotfix::EngineObjectId(
        UnityExpand::FindRecurive(ResolveOrNull<eng::Transform>(transform), Text(name, "name")));
}
int32_t FindMultiCount(int64_t transform, const eng::OptString& name) {
    return static_cast<int32_t>(
        UnityExpand::FindMultiRecurive(ResolveOrNull<eng::Transform>(transform), Text(name, "name")).size());
}
int64_t FindMultiAt(int64_t transform, const eng::OptString& name, int32_t index) {
    auto all = UnityExpand::FindMultiRecurive(ResolveOrNull<eng::Transform>(transform), Text(name, "name"));
    if (index < 0 || static_cast<size_t>(index) >= all.size()) return 0;
    return hotfix::EngineObjectId(all[static_cast<size_t>(index)]);
}
void SetLayerRecurive(int64_t go, int32_t layer) {
    UnityExpand::SetLayerRecurive(ResolveOrNull<eng::GameObject>(go), layer);
}
void DonDestoryOnLoad(int64_t go) {
    UnityExpand::DonDestoryOnLoad(ResolveOrNull<eng::GameObject>(go));
}
void ResetTransform(int64_t transform) {
    UnityExpand::Reset(ResolveOrNull<eng::Transform>(transform));
}

// The native helper components that managed code may get or add by the full name of their managed face.
const std::map<std::string, std::function<eng::Component*(eng::GameObject&)>, std::less<>>& NativeKinds() {
    // The local static is initialised once, on the first call, even when several threads arrive
    // together. Keys are compared exactly and include the namespace: "Framework.PressedBtn" is
    // found, "PressedBtn" is not.
    static const auto* kinds =
        new std::map<std::string, std::function<eng::Component*(eng::GameObject&)>, std::less<>>{
            {"UIAdapter", [](eng::GameObject& g) { return UnityExpand::GetOrAddCmpt<UIAdapter>(&g); }},
            {"DonDestroy", [](eng::GameObject& g) { return UnityExpand::GetOrAddCmpt<DonDestroy>(&g); }},
            {"Framework.PressedBtn",
             [](eng::GameObject& g) { return UnityExpand::GetOrAddCmpt<Framework::PressedBtn>(&g); }},
            {"Framework.CollisionPasser",
             [](eng::GameObject& g) { return UnityExpand::GetOrAddCmpt<Framework::CollisionPasser>(&g); }},
            {"Framework.UIPointEventHelper",
             [](eng::GameObject& g) { return UnityExpand::GetOrAddCmpt<Framework::UIPointEventHelper>(&g); }},
            {"Framework.ClientTag",
             [](eng::GameObject& g) { return UnityExpand::GetOrAddCmpt<Framework::ClientTag>(&g); }},
            {"Framework.ClientServerBothTag",
             [](eng::GameObject& g) {
                 return UnityExpand::GetOrAddCmpt<Framework::ClientServerBothTag>(&g);
             }},
        };  // lives until process exit
    return *kinds;
}
// The name is looked up before the object is resolved, so an unknown name raises TypeError even
// when the id is bad as well. Unlike the other UnityExpand calls, this one needs a live game
// object, because the map's functions take a reference.
int64_t GetOrAddNative(int64_t go, eng::OptString typeName) {
    auto& kinds = NativeKinds();
    auto it = kinds.find(Text(typeName, "typeName"));
    // Dereferencing typeName is fine here because Text has already thrown for a null one.
    if (it == kinds.end()) throw hotfix::TypeError("no native component is named " + *typeName);
    return hotfix::EngineObjectId(it->second(Resolve<eng::GameObject>(go)));
}

// --- UIAdapter
bool AdapterGetExpand(int64_t id) {
    // The UIAdapter calls go through Resolve, so using an adapter that no longer resolves raises
    // NullReferenceError and does not pass quietly.
    return Resolve<UIAdapter>(id).expand;
}
void AdapterSetExpand(int64_t id, bool expand) {
    Resolve<UIAdapter>(id).expand = expand;
}
void AdapterInit(int64_t id) {
    Resolve<UIAdapter>(id).Init();
}
void AdapterSetDepth(int64_t id, int32_t depth) {
    Resolve<UIAdapter>(id).SetDepth(depth);
}
void AdapterSetRenderMode(int64_t id, int32_t mode) {
    // Checked before the cast so that no value outside the enum reaches the adapter. The test
    // takes WorldSpace as the highest mode, so a mode added after it in the enum needs this bound
    // raised.
    if (mode < 0 || mode > static_cast<int32_t>(eng::RenderMode::WorldSpace))
        throw std::invalid_argument("unknown render mode " + std::to_string(mode));
    Resolve<UIAdapter>(id).SetRenderMode(static_cast<eng::RenderMode>(mode));
}
void AdapterSetReSolution(int64_t id, const eng::Vector2* resolution) {
    Resolve<UIAdapter>(id).SetReSolution(*resolution);
}

// --- Framework.PressedBtn
void PressedSetSlot(int64_t id, int32_t slot, const ManagedDelegate& cb) {
    auto& b = Resolve<Framework::PressedBtn>(id);
    std::function<void()> fn;
    if (cb) {
        auto call = cb.As<void()>();
        fn = [call = std::move(call), target = cb.Object()] {
            if (target) call();
        };
    }
    switch (slot) {
        case 0:
            b.OnBtnPressedDown = std::move(fn);
            break;
        case 1:
            b.OnBtnPressedUp = std::move(fn);
            break;
        case 2:
            b.OnBtnPressedExit = std::move(fn);
            break;
        default:
            throw std::invalid_argument("unknown PressedBtn slot");
    }
}
int64_t PressedGetButton(int64_t id) {
    return hotfix::EngineObjectId(Resolve<Framework::PressedBtn>(id).button());
}

// --- Framework.CollisionPasser: slots 0-2 collision, 3-5 trigger (enter, exit, stay), 6-7 collision 2D,
// 8-9 trigger 2D (enter, exit): the order of the component's fields.
void PasserSetSlot(int64_t id, int32_t slot, ManagedDelegate cb) {
    auto& p = Resolve<Framework::CollisionPasser>(id);
    static constexpr const char* kEvents[] = {
        "OnCollisionEnter", "OnCollisionExit",    "OnCollisionStay",   "OnTriggerEnter",   "OnTriggerExit",
        "OnTriggerStay",    "OnCollisionEnter2D", "OnCollisionExit2D", "OnTriggerEnter2D", "OnTriggerExit2D"};
    const std::string label = DroppedCallbackLabel(
        "CollisionPasser", p, slot >= 0 && slot < 10 ? kEvents[slot] : "a collision callback");
    auto collision = [&] {
        return Slot<const eng::Collision&, hotfix::CollisionRef>(cb, &ManagedCollision, label);
    };
    auto trigger = [&] {
        return Slot<eng::Collider*, hotfix::ColliderRef>(
            cb, [](AppDomain& d, eng::Collider* c) { return ManagedCollider(d, c, "KorEngine.Collider"); },
            label);
    };
    auto collision2D = [&] {
        return Slot<const eng::Collision2D&, hotfix::Collision2DRef>(cb, &ManagedCollision2D, label);
    };
    auto trigger2D = [&] {
        return Slot<eng::Collider2D*, hotfix::Collider2DRef>(
            cb,
            [](AppDomain& d, eng::Collider2D* c) { return ManagedCollider(d, c, "KorEngine.Collider2D"); },
            label);
    };
    switch (slot) {
        case 0:
            p.OnCollisionEnterCallback = collision();
            break;
        case 1:
            p.OnCollisionExitCallback = collision();
            break;
        case 2:
            p.OnCollisionStayCallback = collision();
            break;
        case 3:
            p.OnTriggerEnterCallback = trigger();
            break;
        case 4:
            p.OnTriggerExitCallback = trigger();
            break;
        case 5:
            p.OnTriggerStayCallback = trigger();
            break;
        case 6:
            p.OnCollisionEnter2DCallback = collision2D();
            break;
        case 7:
            p.OnCollisionExit2DCallback = collision2D();
            break;
        case 8:
            p.OnTriggerEnter2DCallback = trigger2D();
            break;
        case 9:
            p.OnTriggerExit2DCallback = trigger2D();
            break;
        default:
            throw std::invalid_argument("unknown CollisionPasser slot");
    }
}

// --- Framework.UIPointEventHelper: enter, exit, click, down, up.
void PointerSetSlot(int64_t id, int32_t slot, const ManagedDelegate& cb) {
    auto& h = Resolve<Framework::UIPointEventHelper>(id);
    static constexpr const char* kEvents[] = {"OnPointerEnter", "OnPointerExit", "OnPointerClick",
                                              "OnPointerDown", "OnPointerUp"};
    auto fn = Slot<eng::PointerEventData&, hotfix::PointerEventDataRef>(
        cb, &ManagedPointerEvent,
        DroppedCallbackLabel("UIPointEventHelper", h,
                             slot >= 0 && slot < 5 ? kEvents[slot] : "a pointer callback"));
    switch (slot) {
        case 0:
            h.OnPointerEnterCallback = std::move(fn);
            break;
        case 1:
            h.OnPointerExitCallback = std::move(fn);
            break;
        case 2:
            h.OnPointerClickCallback = std::move(fn);
            break;
        case 3:
            h.OnPointerDownCallback = std::move(fn);
            break;
        case 4:
            h.OnPointerUpCallback = std::move(fn);
            break;
        default:
            throw std::invalid_argument("unknown UIPointEventHelper slot");
    }
}

// A key is the managed class's full name, two colons and the method name, and must match the
// managed declaration letter for letter. Icall takes the function as a template argument, so its
// C++ signature decides how the arguments are passed; changing a parameter type above means
// changing the managed declaration with it. A new call needs both a function above and a row here.
const hotfix::InternalCall kUtilCalls[] = {
    {"UnityExpand::INTERNAL_FindRecurive", hotfix::Icall<&FindRecurive>()},
    {"UnityExpand::INTERNAL_FindMultiCount", hotfix::Icall<&FindMultiCount>()},
    {"UnityExpand::INTERNAL_FindMultiAt", hotfix::Icall<&FindMultiAt>()},
    {"UnityExpand::INTERNAL_SetLayerRecurive", hotfix::Icall<&SetLayerRecurive>()},
    {"UnityExpand::INTERNAL_DonDestoryOnLoad", hotfix::Icall<&DonDestoryOnLoad>()},
    {"UnityExpand::INTERNAL_Reset", hotfix::Icall<&ResetTransform>()},
    {"UnityExpand::INTERNAL_GetOrAddNative", hotfix::Icall<&GetOrAddNative>()},
    {"UIAdapter::INTERNAL_GetExpand", hotfix::Icall<&AdapterGetExpand>()},
    {"UIAdapter::INTERNAL_SetExpand", hotfix::Icall<&AdapterSetExpand>()},
    {"UIAdapter::INTERNAL_Init", hotfix::Icall<&AdapterInit>()},
    {"UIAdapter::INTERNAL_SetDepth", hotfix::Icall<&AdapterSetDepth>()},
    {"UIAdapter::INTERNAL_SetRenderMode", hotfix::Icall<&AdapterSetRenderMode>()},
    {"UIAdapter::INTERNAL_SetReSolution", hotfix::Icall<&AdapterSetReSolution>()},
    {"Framework.PressedBtn::INTERNAL_SetSlot", hotfix::Icall<&PressedSetSlot>()},
    {"Framework.PressedBtn::INTERNAL_GetButton", hotfix::Icall<&PressedGetButton>()},
    {"Framework.CollisionPasser::INTERNAL_SetSlot", hotfix::Icall<&PasserSetSlot>()},
    {"Framework.UIPointEventHelper::INTERNAL_SetSlot", hotfix::Icall<&PointerSetSlot>()},
};

}  // namespace

// kUtilCalls has static storage, so the table stays valid for as long as the process runs.
void RegisterUtilHotfixBindings() {
    hotfix::BindingTable::AddGroup("SceneUIHelpers", kUtilCalls);
}
