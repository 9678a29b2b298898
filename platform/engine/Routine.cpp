/*
 * Drives each started routine as a stack of frames, where a frame is a coroutine handle or an
 * enumerator and the top one is the innermost nested call. Start registers the shared state and
 * advances it at once; later StepRoutine checks whether the recorded wait is over and then calls
 * Advance, which runs the top frame, pushes or pops nested ones and records the next wait. The
 * stepping, stopped and finished flags tie these together: during a step Stop only sets a flag,
 * and Advance tears the frames down when it ends.
 */
#include "platform/engine/Routine.h"

#include "platform/engine/EngineInternal.h"

namespace eng {

using A = EngineAccess;
using Kind = detail::WaitRequest::Kind;

namespace {
// Advances of one routine within one step before it is made to wait a frame (an enumerator that keeps
// yielding empty nested enumerators would otherwise never give the frame back).
constexpr int kMaxAdvancesPerStep = 10000;
}  // namespace

// The stack is emptied before any frame is destroyed, because destroying a coroutine runs the
// destructors of its locals and these may reach this state again; they then find no frames left.
// Frames go from the top down, so a child ends before the parent that awaits it.
void detail::RoutineState::DestroyFrames() {
    auto frames = std::move(stack);
    stack.clear();
    while (!frames.empty()) {
        if (frames.back().co) frames.back().co.destroy();
        frames.pop_back();
    }
}

bool FunctionEnumerator::MoveNext() {
    auto next = step_();
    if (!next) return false;
    current_ = std::move(*next);
    return true;
}

bool Coroutine::Running() const {
    auto s = state_.lock();
    return s && !s->finished && !s->stopped;
}

// An empty handle yields an expired weak pointer, which StepRoutine treats as a routine that has
// ended, so such a wait does not hang.
detail::WaitRequest WaitForCoroutine::Request() const {
    detail::WaitRequest r;
    r.kind = Kind::Coroutine;
    r.coroutine = coroutine.state();
    return r;
}

void EngineAccess::Stop(const std::shared_ptr<detail::RoutineState>& s) {
    if (!s) return;
    s->stopped = true;
    // A coroutine must not be destroyed while it executes, so a routine stopped from inside its
    // own step keeps its frames until the end of Advance.
    if (!s->stepping) s->DestroyFrames();
}

Coroutine EngineAccess::Start(Component* c, detail::RoutineState::Frame frame) {
    CheckMainThread("StartCoroutine");
    if (!c->alive() || c->destroying_ || !c->gameObject_ || !c->gameObject_->activeInHierarchy()) {
        Log::Warning("Coroutine couldn't be started because the scene object '" + c->name() +
                     "' is inactive");
        // Start took over the frame from its caller, so a refused start has to destroy the
        // coroutine here.
        if (frame.co) frame.co.destroy();
        return {};
    }
    auto s = std::make_shared<detail::RoutineState>();
    s->owner = c;
    s->stack.push_back(std::move(frame));
    s->waitKind = Kind::Immediate;
    c->routines_.push_back(s);
    S().routines.push_back(s);
    Advance(s);
    return Coroutine(s);
}

void EngineAccess::StepRoutine(const std::shared_ptr<detail::RoutineState>& s) {
    if (s->finished || s->stopped || s->stepping) return;
    Component* c = s->owner.Get();
    if (!c) {
        Stop(s);
        return;
    }
    if (!c->gameObject_->activeInHierarchy()) return;  // paused while the object is inactive
    auto& st = S();
    bool ready = false;
    switch (s->waitKind) {
        case Kind::Immediate:
            ready = true;
            break;
        case Kind::NextFrame:
            ready = st.frame > s->yieldFrame;
            break;
        case Kind::Seconds:
            // Both tests must hold, so a wait of 0 seconds still lasts until a later frame. The
            // tolerance absorbs rounding in summed time: ten additions of 0.1 give
            // 0.9999999999999999, which still meets a deadline of 1.0.
            ready = st.frame > s->yieldFrame && st.time + 1e-9 >= s->deadline;
            break;
        case Kind::Until:
            if (st.frame > s->yieldFrame) {
                bool threw = !Call(c, "routine wait condition", [&] { ready = s->until(); });
                if (threw) {
                    std::erase(c->routines_, s);
                    Stop(s);
                    return;
                }
            }
            break;
        case Kind::Coroutine: {
            auto other = s->waitOn.lock();
            ready = !other || other->finished || other->stopped;
            break;
        }
        default:
            ready = true;
            break;
    }
    if (ready) Advance(s);
}

void EngineAccess::Advance(const std::shared_ptr<detail::RoutineState>& s) {
    // The routine may stop itself or destroy its component, dropping the owner that `s` refers to.
    auto keep = s;  // NOLINT(performance-unnecessary-copy-initialization): the copy is the point
    Component* owner = s->owner.Get();
    s->stepping = true;
    bool waiting = false;
    for (int i = 0; i < kMaxAdvancesPerStep && !s->stopped && !s->stack.empty(); ++i) {
        auto top = s->stack.back();
        detail::WaitRequest req;
        bool ended = false;
        if (top.co) {
            ++S().callDepth;
            top.co.resume();
            --S().callDepth;
            // The promise stored the exception, since it cannot leave resume() by itself. An error
            // in a nested coroutine stops the whole routine: the parent frames are destroyed with
            // it and get no chance to catch it.
            if (auto error = top.co.promise().error) {
                top.co.promise().error = nullptr;
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    LogException("routine", owner, e.what());
                } catch (...) {
                    LogException("routine", owner, "unknown exception");
                }
                s->stopped = true;
                break;
            }
            if (top.co.done())
                ended = true;
            else
                req = std::move(top.co.promise().wait);
        } else {
            bool more = false;
            YieldInstruction y;
            bool ok = Call(owner, "routine", [&] {
                more = top.en->MoveNext();
                if (more) y = top.en->Current();
            });
            if (!ok) {
                s->stopped = true;
                break;
            }
            ended = !more;
            if (more) {
                switch (y.kind) {
                    case YieldInstruction::Kind::NextFrame:
                        req.kind = Kind::NextFrame;
                        break;
                    case YieldInstruction::Kind::Seconds:
                        req.kind = Kind::Seconds;
                        req.seconds = y.seconds;
                        break;
                    case YieldInstruction::Kind::Until:
                        // A missing predicate becomes a plain frame wait, so StepRoutine has no
                        // empty function to call.
                        req.kind = y.until ? Kind::Until : Kind::NextFrame;
                        req.until = std::move(y.until);
                        break;
                    case YieldInstruction::Kind::Enumerator:
                        req.kind = y.enumerator ? Kind::Enumerator : Kind::NextFrame;
                        req.enumerator = std::move(y.enumerator);
                        break;
                    case YieldInstruction::Kind::Coroutine:
                        req.kind = Kind::Coroutine;
                        req.coroutine = y.coroutine.state();
                        break;
                }
            }
        }
        if (s->stopped) break;
        if (ended) {
            if (top.co) top.co.destroy();
            s->stack.pop_back();
            if (s->stack.empty()) {
                s->finished = true;
                break;
            }
            continue;  // the parent resumes at once
        }
        if (req.kind == Kind::Routine) {
            // The awaiter has already given up the child, so from here the stack owns it. The
            // request carries an untyped handle; the typed one is rebuilt because Advance needs
            // the promise.
            s->stack.push_back({Routine::handle_type::from_address(req.routine.address()), nullptr});
            continue;
        }
        if (req.kind == Kind::Enumerator) {
            s->stack.push_back({{}, std::move(req.enumerator)});
            continue;
        }
        s->waitKind = req.kind;
        // With frame 7 and time 2.0, a wait of 1.5 seconds stores 7 and 3.5, and StepRoutine lets
        // it pass on the first frame after 7 whose time reaches 3.5.
        s->yieldFrame = S().frame;
        s->deadline = S().time + req.seconds;
        s->until = std::move(req.until);
        s->waitOn = req.coroutine;
        waiting = true;
        break;
    }
    if (!waiting && !s->stopped && !s->finished) {
        s->waitKind = Kind::NextFrame;  // ran out of advances in this step
        s->yieldFrame = S().frame;
    }
    s->stepping = false;
    if (s->stopped || s->finished) {
        s->DestroyFrames();
        if (Component* c = s->owner.Get()) std::erase(c->routines_, s);
    }
}

}  // namespace eng
