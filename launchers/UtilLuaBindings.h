// Registers the runtime utilities that Lua games use on scene objects, with the engine classes they take:
//   UnityExpand       YZero(v), Reset(t), FindRecurive(t, name), FindMultiRecurive(t, name),
//                     SetLayerRecurive(go, layer), DonDestoryOnLoad(go), GetOrAddCmpt(go, "TypeName")
//   UIAdapter         expand, SetDepth(n), SetRenderMode(n), SetReSolution({x=, y=}), Init()
//   Framework.PressedBtn          OnBtnPressedDown/Up/Exit = function() end, button
//   Framework.CollisionPasser     the ten slots, e.g. OnTriggerEnterCallback = function(other) end
//   Framework.UIPointEventHelper  OnPointer{Enter,Exit,Click,Down,Up}Callback = function(eventData) end
// and, in the global table, the engine classes behind them: Collider, BoxCollider, SphereCollider, Rigidbody,
// Collision, Collider2D, BoxCollider2D, CircleCollider2D, Rigidbody2D, Collision2D, Canvas, CanvasScaler,
// UIRect, Button, EventSystem, PointerEventData. Components are added by name (go:AddComponent("Rigidbody"),
// "PressedBtn", "CollisionPasser", "UIPointEventHelper", "UIAdapter", ...).
#pragma once

namespace luab {
class Registrar;
}

namespace Kor::KorMGSDK {

void BindUtilToLua(luab::Registrar& reg);

}  // namespace Kor::KorMGSDK
