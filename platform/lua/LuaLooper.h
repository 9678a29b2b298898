// LuaLooper: the engine component that drives a Lua state's frame hooks and coroutines.
//
// Contract with scripts (the hooks are globals; a hook that is not callable is skipped):
//   every frame      UpdateBeat(deltaTime, unscaledDeltaTime), then the coroutines are resumed
//   after Update     LateUpdateBeat()
//   physics step     FixedUpdateBeat(fixedDeltaTime)
// LuaState::Start defines the three as events (listeners: UpdateBeat:Add(fn [, self]), :Remove(fn [, self]));
// a script may also replace one by a plain function. An error in one listener is logged and the others still
// run; an error of a hook is logged as "LuaLooper <hook>: <message and traceback>" and the frame goes on.
// Coroutines: StartCoroutine(fn, ...) runs fn to its first yield at once and returns the coroutine;
// coroutine.yield() resumes on the next frame, coroutine.yield(WaitForSeconds(s)) once s seconds of engine
// time passed, coroutine.yield(WaitUntil(pred)) on the first later frame where pred() is true;
// StopCoroutine(co), StopAllCoroutines(). A failing coroutine is logged and dropped.
//
// The looper keeps the state's core, not the state: once the state is disposed the looper does nothing.
// Destroy() releases the state for good (the launcher calls it when it removes the looper); OnDestroy does
// the same.
#pragma once

#include <memory>

#include "platform/engine/Component.h"
#include "platform/lua/LuaState.h"

namespace luab {

class LuaLooper : public eng::Component {
  public:
    void SetLuaState(LuaState* state);
    // The state, or nullptr when none was given, it was released or disposed.
    LuaState* luaState() const;
    // Releases the state; the hooks are not called any more. Safe to call twice.
    void Destroy();

    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    void OnDestroy() override;

  private:
    template <class... A>
    void Hook(const char* name, const A&... args);

    std::shared_ptr<StateCore> core_;
};

}  // namespace luab
