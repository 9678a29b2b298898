/*
 * Gives Lua scripts the physics, UI and helper classes that games use on scene objects.
 * BindUtilToLua first registers component type names, then hands the registrar three binding
 * functions, one each for physics, UI and helpers. The two halves meet in GetOrAddCmpt, which
 * turns a type name from a script into a component through ComponentRegistry. Most of the engine
 * classes and the UnityExpand helpers sit outside any namespace opened here, while the callback
 * components and tags go under Framework.
 */
#include "launchers/UtilLuaBindings.h"

#include "platform/engine/Button.h"
#include "platform/engine/Canvas.h"
#include "platform/engine/CanvasScaler.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/Physics.h"
#include "platform/engine/Physics2D.h"
#include "platform/lua/ComponentRegistry.h"
#include "platform/lua/LuaRegistrar.h"
#include "util/ClientServerBothTag.h"
#include "util/ClientTag.h"
#include "util/CollisionPasser.h"
#include "util/DonDestroy.h"
#include "util/PressedBtn.h"
#include "util/UIAdapter.h"
#include "util/UIPointEventHelper.h"
#include "util/UnityExpand.h"

namespace Kor::KorMGSDK {

namespace {

using luab::ComponentRegistry;

// Ties each name a script may pass as text to its C++ type. The string is the contract with
// scripts, so renaming one breaks the lookups in GetOrAddCmpt that use it. Binding a class does
// not add its name here: the bases Collider and Collider2D, for example, are bound below but get
// no entry, since scripts add the concrete box, sphere or circle types. A new component that
// scripts should add by name needs both a line here and a class binding.
void RegisterComponentNames() {
    ComponentRegistry::Register<eng::BoxCollider>("BoxCollider");
    ComponentRegistry::Register<eng::SphereCollider>("SphereCollider");
    ComponentRegistry::Register<eng::Rigidbody>("Rigidbody");
    ComponentRegistry::Register<eng::BoxCollider2D>("BoxCollider2D");
    ComponentRegistry::Register<eng::CircleCollider2D>("CircleCollider2D");
    ComponentRegistry::Register<eng::Rigidbody2D>("Rigidbody2D");
    ComponentRegistry::Register<eng::Canvas>("Canvas");
    ComponentRegistry::Register<eng::CanvasScaler>("CanvasScaler");
    ComponentRegistry::Register<eng::UIRect>("UIRect");
    ComponentRegistry::Register<eng::Button>("Button");
    ComponentRegistry::Register<UIAdapter>("UIAdapter");
    ComponentRegistry::Register<DonDestroy>("DonDestroy");
    ComponentRegistry::Register<Framework::PressedBtn>("PressedBtn");
    ComponentRegistry::Register<Framework::CollisionPasser>("CollisionPasser");
    ComponentRegistry::Register<Framework::UIPointEventHelper>("UIPointEventHelper");
    ComponentRegistry::Register<Framework::ClientTag>("ClientTag");
    ComponentRegistry::Register<Framework::ClientServerBothTag>("ClientServerBothTag");
}

// Binds the 3D types first, then their 2D counterparts. Where a property is given a lambda as its
// second function, a write from Lua goes through the C++ setter (setIsTrigger, setMass,
// setVelocity and so on) rather than straight into a field.
void BindPhysics(luab::Registrar& reg) {
    using namespace eng;
    // Bound ahead of BoxCollider and SphereCollider, which name it as their base; isTrigger and
    // attachedRigidbody are therefore listed once, here, and the derived classes add only their
    // own shape's size or radius.
    reg.BeginClass<Collider, Component>("Collider")
        .Property("isTrigger", &Collider::isTrigger, [](Collider& c, bool v) { c.setIsTrigger(v); })
        .Property("attachedRigidbody", &Collider::attachedRigidbody)
        .EndClass();
    reg.BeginClass<BoxCollider, Collider>("BoxCollider").Property("size", &BoxCollider::size).EndClass();
    reg.BeginClass<SphereCollider, Collider>("SphereCollider")
        .Property("radius", &SphereCollider::radius)
        .EndClass();
    reg.BeginClass<Rigidbody, Component>("Rigidbody")
        .Property("mass", &Rigidbody::mass, [](Rigidbody& r, float v) { r.setMass(v); })
        .Property("useGravity", &Rigidbody::useGravity, [](Rigidbody& r, bool v) { r.setUseGravity(v); })
        .Property("isKinematic", &Rigidbody::isKinematic, [](Rigidbody& r, bool v) { r.setIsKinematic(v); })
        .Property("velocity", &Rigidbody::velocity, [](Rigidbody& r, Vector3 v) { r.setVelocity(v); })
        .EndClass();
    // The collider, rigidbody and gameObject are held as handles, so the lambdas call Get() to
    // give Lua the object itself. Contacts are read through at(), which checks the index: with two
    // contacts, 0 and 1 work, while 2 is refused, and so is -1, because the cast to size_t makes
    // it a huge number. Scripts that count from 1 must subtract 1 first.
    reg.BeginClass<Collision>("Collision")
        .Property("collider", [](Collision& c) { return c.collider.Get(); })
        .Property("rigidbody", [](Collision& c) { return c.rigidbody.Get(); })
        .Property("gameObject", [](Collision& c) { return c.gameObject.Get(); })
        .Property("relativeVelocity", [](Collision& c) { return c.relativeVelocity; })
        .Property("contactCount", &Collision::contactCount)
        // Point and normal of contact i (0-based).
        .Method("GetContactPoint",
                [](Collision& c, int i) { return c.contacts.at(static_cast<size_t>(i)).point; })
        .Method("GetContactNormal",
                [](Collision& c, int i) { return c.contacts.at(static_cast<size_t>(i)).normal; })
        .EndClass();

    // Kept apart from the 3D Collider: the two share property names but no base below Component,
    // so a 2D collider is not accepted as a 3D one.
    reg.BeginClass<Collider2D, Component>("Collider2D")
        .Property("isTrigger", &Collider2D::isTrigger, [](Collider2D& c, bool v) { c.setIsTrigger(v); })
        .Property("attachedRigidbody", &Collider2D::attachedRigidbody)
        .EndClass();
    reg.BeginClass<BoxCollider2D, Collider2D>("BoxCollider2D")
        .Property("size", &BoxCollider2D::size)
        .EndClass();
    reg.BeginClass<CircleCollider2D, Collider2D>("CircleCollider2D")
        .Property("radius", &CircleCollider2D::radius)
        .EndClass();
    reg.BeginClass<Rigidbody2D, Component>("Rigidbody2D")
        .Property("gravityScale", &Rigidbody2D::gravityScale,
                  [](Rigidbody2D& r, float v) { r.setGravityScale(v); })
        .Property("velocity", &Rigidbody2D::velocity, [](Rigidbody2D& r, Vector2 v) { r.setVelocity(v); })
        .EndClass();
    // Differs from the 3D Collision in two ways: it also offers otherCollider, and it gives a
    // contact's point but no normal. The contact index follows the same 0-based, checked rule.
    reg.BeginClass<Collision2D>("Collision2D")
        .Property("collider", [](Collision2D& c) { return c.collider.Get(); })
        .Property("otherCollider", [](Collision2D& c) { return c.otherCollider.Get(); })
        .Property("rigidbody", [](Collision2D& c) { return c.rigidbody.Get(); })
        .Property("gameObject", [](Collision2D& c) { return c.gameObject.Get(); })
        .Property("relativeVelocity", [](Collision2D& c) { return c.relativeVelocity; })
        .Property("contactCount", &Collision2D::contactCount)
        .Method("GetContactPoint",
                [](Collision2D& c, int i) { return c.contacts.at(static_cast<size_t>(i)).point; })
        .EndClass();
}

// Binds canvases, buttons and pointer input. The EventSystem methods let a script drive the
// pointer itself, and PointerEventData is the class through which it reads a pointer event.
void BindUI(luab::Registrar& reg) {
    using namespace eng;
    // The enum renderMode crosses into Lua as a plain integer, cast in both directions. The number
    // is stored as given, so a script must pass the value of an existing RenderMode.
    reg.BeginClass<Canvas, Component>("Canvas")
        .Property("sortingOrder", &Canvas::sortingOrder)
        .Property(
            "renderMode", [](Canvas& c) { return static_cast<int>(c.renderMode); },
            [](Canvas& c, int m) { c.renderMode = static_cast<RenderMode>(m); })
        .EndClass();
    // Lua's scaleFactor is bound to currentScaleFactor, so the two names differ between script and
    // C++.
    reg.BeginClass<CanvasScaler, Component>("CanvasScaler")
        .Property("referenceResolution", &CanvasScaler::referenceResolution)
        .Property("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
        .Property("scaleFactor", &CanvasScaler::currentScaleFactor)
        .EndClass();
    // SetRect replaces the whole rectangle in one step. To move an element without resizing it, a
    // script must pass the old width and height again, and no property bound here reads them back.
    reg.BeginClass<UIRect, Component>("UIRect")
        .Method("SetRect",
                [](UIRect& r, float x, float y, float w, float h) {
                    r.rect = Rect{x, y, w, h};
                })
        .Property("raycastTarget", &UIRect::raycastTarget)
        .EndClass();
    // AddClickListener moves the script's function into the button's onClick list and passes
    // AddListener's result back to Lua. It adds a listener, so calling it twice with the same
    // function is not the same as setting it once.
    reg.BeginClass<Button, Component>("Button")
        .Property("interactable", &Button::interactable)
        .Property("isPointerDown", &Button::isPointerDown)
        .Method("AddClickListener",
                [](Button& b, std::function<void()> fn) { return b.onClick.AddListener(std::move(fn)); })
        .EndClass();
    reg.BeginClass<EventSystem, Component>("EventSystem")
        .StaticProperty("current", [] { return EventSystem::current(); })
        .Method("MoveTo", &EventSystem::MoveTo)
        .Method("SetPointerOver", &EventSystem::SetPointerOver)
        .Method("PointerDown", &EventSystem::PointerDown)
        .Method("PointerUp", &EventSystem::PointerUp)
        .Method("Click", &EventSystem::Click)
        .EndClass();
    reg.BeginClass<PointerEventData>("PointerEventData")
        .Property("position", &PointerEventData::position)
        .Property("clickCount", &PointerEventData::clickCount)
        .Property("pointerEnter", [](PointerEventData& d) { return d.pointerEnter.Get(); })
        .Property("pointerPress", [](PointerEventData& d) { return d.pointerPress.Get(); })
        .EndClass();
}

// The order matters: UnityExpand, UIAdapter and DonDestroy are bound before BeginNamespace and so
// stay outside Framework, while the classes after it are reached as Framework.PressedBtn and so
// on.
void BindHelpers(luab::Registrar& reg) {
    // The Lua names repeat the C++ spelling letter for letter, as in FindRecurive and
    // DonDestoryOnLoad. Scripts find functions by these strings, so a changed spelling breaks
    // their calls.
    reg.BeginStaticClass("UnityExpand")
        .Function("YZero", &UnityExpand::YZero)
        .Function("Reset", &UnityExpand::Reset)
        .Function("FindRecurive", &UnityExpand::FindRecurive)
        .Function("FindMultiRecurive", &UnityExpand::FindMultiRecurive)
        .Function("SetLayerRecurive", &UnityExpand::SetLayerRecurive)
        .Function("DonDestoryOnLoad", &UnityExpand::DonDestoryOnLoad)
        // The generic form takes the component's type name, as go:AddComponent does.
        .Function("GetOrAddCmpt",
                  [](eng::GameObject* go, std::string_view type) -> eng::Component* {
                      // Must come first, because both registry calls below dereference go.
                      if (!go) return nullptr;
                      // An existing component wins, so asking twice for "Rigidbody" on one object
                      // adds it the first time and returns that same one the second time.
                      if (eng::Component* found = ComponentRegistry::Get(*go, type)) return found;
                      return ComponentRegistry::Add(*go, type);
                  })
        .EndClass();
    // SetRenderMode takes an integer and casts it to the enum, as Canvas.renderMode does.
    reg.BeginClass<UIAdapter, eng::Component>("UIAdapter")
        .Property("expand", &UIAdapter::expand)
        .Method("Init", &UIAdapter::Init)
        .Method("SetDepth", &UIAdapter::SetDepth)
        .Method("SetRenderMode",
                [](UIAdapter& a, int mode) { a.SetRenderMode(static_cast<eng::RenderMode>(mode)); })
        .Method("SetReSolution", &UIAdapter::SetReSolution)
        .EndClass();
    // No members are exposed; the binding only gives the component a class of its own in Lua.
    reg.BeginClass<DonDestroy, eng::Component>("DonDestroy").EndClass();

    using namespace Framework;
    reg.BeginNamespace("Framework");
    reg.BeginClass<PressedBtn, eng::Component>("PressedBtn")
        .Property("OnBtnPressedDown", &PressedBtn::OnBtnPressedDown)
        .Property("OnBtnPressedUp", &PressedBtn::OnBtnPressedUp)
        .Property("OnBtnPressedExit", &PressedBtn::OnBtnPressedExit)
        .Property("button", &PressedBtn::button)
        .EndClass();
    // The 3D callbacks come as Enter, Exit and Stay, the 2D ones only as Enter and Exit, which
    // makes ten slots.
    reg.BeginClass<CollisionPasser, eng::Component>("CollisionPasser")
        .Property("OnCollisionEnterCallback", &CollisionPasser::OnCollisionEnterCallback)
        .Property("OnCollisionExitCallback", &CollisionPasser::OnCollisionExitCallback)
        .Property("OnCollisionStayCallback", &CollisionPasser::OnCollisionStayCallback)
        .Property("OnTriggerEnterCallback", &CollisionPasser::OnTriggerEnterCallback)
        .Property("OnTriggerExitCallback", &CollisionPasser::OnTriggerExitCallback)
        .Property("OnTriggerStayCallback", &CollisionPasser::OnTriggerStayCallback)
        .Property("OnCollisionEnter2DCallback", &CollisionPasser::OnCollisionEnter2DCallback)
        .Property("OnCollisionExit2DCallback", &CollisionPasser::OnCollisionExit2DCallback)
        .Property("OnTriggerEnter2DCallback", &CollisionPasser::OnTriggerEnter2DCallback)
        .Property("OnTriggerExit2DCallback", &CollisionPasser::OnTriggerExit2DCallback)
        .EndClass();
    reg.BeginClass<UIPointEventHelper, eng::Component>("UIPointEventHelper")
        .Property("OnPointerEnterCallback", &UIPointEventHelper::OnPointerEnterCallback)
        .Property("OnPointerExitCallback", &UIPointEventHelper::OnPointerExitCallback)
        .Property("OnPointerClickCallback", &UIPointEventHelper::OnPointerClickCallback)
        .Property("OnPointerDownCallback", &UIPointEventHelper::OnPointerDownCallback)
        .Property("OnPointerUpCallback", &UIPointEventHelper::OnPointerUpCallback)
        .EndClass();
    reg.BeginClass<ClientTag, eng::Component>("ClientTag")
        .Property("colliderTrigger", &ClientTag::colliderTrigger)
        .EndClass();
    reg.BeginClass<ClientServerBothTag, eng::Component>("ClientServerBothTag")
        .Property("colliderTrigger", &ClientServerBothTag::colliderTrigger)
        .EndClass();
    // Closes the namespace opened above; each BeginNamespace needs its EndNamespace, or later
    // bindings would land under Framework too.
    reg.EndNamespace();
}

}  // namespace

// The names are registered at once, but the three binders are passed to Lazy as function pointers
// instead of being called here. Each must therefore work from the registrar alone and not count on
// anything local to this call.
void BindUtilToLua(luab::Registrar& reg) {
    RegisterComponentNames();
    reg.Lazy(&BindPhysics).Lazy(&BindUI).Lazy(&BindHelpers);
}

}  // namespace Kor::KorMGSDK
