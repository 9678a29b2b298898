// Routines: work resumed frame by frame.
//
// Two kinds run through one runner (Component::StartCoroutine):
//  - eng::Routine, a C++20 coroutine. Inside it:  co_await eng::NextFrame{};  co_await
//  eng::WaitForSeconds{1.5};
//    co_await eng::WaitUntil{[&] { return ready; }};  co_await OtherRoutine();  co_await someCoroutineHandle;
//  - eng::IEnumerator, a step-wise enumerator (Lua and managed routines): MoveNext() runs to the next yield
//  and
//    returns false at the end; Current() then tells what to wait for.
// A routine runs to its first wait inside StartCoroutine. Waits resume in the routine phase of a later frame
// (after all Updates): a frame wait on the next frame, a timed wait once engine time reached the deadline, a
// condition once it holds. A nested routine runs at once and its parent resumes right after it ends.
// An exception thrown by a routine step is logged as an error with its text and ends that routine.
// Caution: a coroutine lambda must not capture by reference anything that dies before the routine does (its
// captures live in the lambda object, not in the coroutine frame); pass state as parameters instead.
// Caution (GCC 12): a temporary awaiter holding a capturing lambda inside a co_await expression can be
// destroyed twice. Name such awaiters first:
//     eng::WaitUntil done{[&] { return op->isDone(); }};
//     co_await done;
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace eng {

class IEnumerator;
class Routine;

namespace detail {
struct RoutineState;

struct WaitRequest {
    enum class Kind { Immediate, NextFrame, Seconds, Until, Routine, Enumerator, Coroutine };
    Kind kind = Kind::NextFrame;
    double seconds = 0;
    std::function<bool()> until;
    std::coroutine_handle<> routine;  // Kind::Routine: the child coroutine, owned by the runner once awaited
    std::shared_ptr<IEnumerator> enumerator;
    std::weak_ptr<RoutineState> coroutine;
};
}  // namespace detail

// Handle of a started routine. Empty when nothing was started; IsRunning() false once the routine ended or
// was stopped.
class Coroutine {
  public:
    Coroutine() = default;
    explicit operator bool() const { return started_; }
    bool IsRunning() const { return !state_.expired() && Running(); }
    const std::weak_ptr<detail::RoutineState>& state() const { return state_; }

    friend bool operator==(const Coroutine& a, const Coroutine& b) {
        return !a.state_.owner_before(b.state_) && !b.state_.owner_before(a.state_);
    }

  private:
    friend struct detail::RoutineState;
    friend class EngineAccess;
    explicit Coroutine(std::weak_ptr<detail::RoutineState> s) : state_(std::move(s)), started_(true) {}
    bool Running() const;
    std::weak_ptr<detail::RoutineState> state_;
    bool started_ = false;
};

// What an enumerator's Current() asks to wait for.
struct YieldInstruction {
    enum class Kind { NextFrame, Seconds, Until, Enumerator, Coroutine };
    Kind kind = Kind::NextFrame;
    double seconds = 0;
    std::function<bool()> until;
    std::shared_ptr<IEnumerator> enumerator;
    Coroutine coroutine;

    static YieldInstruction Null() { return {}; }
    static YieldInstruction Seconds(double s) {
        YieldInstruction y;
        y.kind = Kind::Seconds;
        y.seconds = s;
        return y;
    }
    static YieldInstruction Until(std::function<bool()> pred) {
        YieldInstruction y;
        y.kind = Kind::Until;
        y.until = std::move(pred);
        return y;
    }
    static YieldInstruction Nested(std::shared_ptr<IEnumerator> e) {
        YieldInstruction y;
        y.kind = Kind::Enumerator;
        y.enumerator = std::move(e);
        return y;
    }
    static YieldInstruction WaitFor(Coroutine c) {
        YieldInstruction y;
        y.kind = Kind::Coroutine;
        y.coroutine = std::move(c);
        return y;
    }
};

class IEnumerator {
  public:
    virtual ~IEnumerator() = default;
    virtual bool MoveNext() = 0;
    virtual YieldInstruction Current() = 0;
};

// A step-wise enumerator built from a function called once per step: it returns the next instruction, or
// std::nullopt at the end. Handy for tests and bindings.
class FunctionEnumerator final : public IEnumerator {
  public:
    explicit FunctionEnumerator(std::function<std::optional<YieldInstruction>()> step)
        : step_(std::move(step)) {}
    bool MoveNext() override;
    YieldInstruction Current() override { return current_; }

  private:
    std::function<std::optional<YieldInstruction>()> step_;
    YieldInstruction current_;
};

class Routine {
  public:
    struct promise_type {
        detail::WaitRequest wait;
        std::exception_ptr error;
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using handle_type = std::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    ~Routine() {
        if (h_) h_.destroy();
    }
    explicit operator bool() const { return static_cast<bool>(h_); }
    // Hands the coroutine over to the runner.
    handle_type Release() { return std::exchange(h_, {}); }

    // co_await child: runs the child now; the parent resumes when it ends.
    struct Awaiter {
        handle_type child;
        bool await_ready() const noexcept { return !child; }
        void await_suspend(handle_type parent) {
            parent.promise().wait = {detail::WaitRequest::Kind::Routine, 0, {}, child, {}, {}};
            child = {};
        }
        void await_resume() const noexcept {}
        ~Awaiter() {
            if (child) child.destroy();
        }
    };
    Awaiter operator co_await() && { return Awaiter{Release()}; }

  private:
    explicit Routine(handle_type h) : h_(h) {}
    handle_type h_;
};

namespace detail {
template <class Derived>
struct SimpleAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::handle_type h) { h.promise().wait = static_cast<Derived*>(this)->Request(); }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Resume on the next frame.
struct NextFrame : detail::SimpleAwaiter<NextFrame> {
    detail::WaitRequest Request() const { return {}; }
};

// Resume once engine time advanced by the given seconds (and at the earliest on the next frame).
struct WaitForSeconds : detail::SimpleAwaiter<WaitForSeconds> {
    double seconds = 0;
    WaitForSeconds(double s) : seconds(s) {}
    detail::WaitRequest Request() const {
        return {detail::WaitRequest::Kind::Seconds, seconds, {}, {}, {}, {}};
    }
};

// Resume on the first frame (from the next one on) at which the condition holds. A condition that throws
// ends the routine with the error logged.
struct WaitUntil : detail::SimpleAwaiter<WaitUntil> {
    std::function<bool()> condition;
    WaitUntil(std::function<bool()> c) : condition(std::move(c)) {}
    detail::WaitRequest Request() const {
        return {detail::WaitRequest::Kind::Until, 0, condition, {}, {}, {}};
    }
};

// Resume when a step-wise enumerator ran to its end (it runs at once, as a nested routine).
struct WaitEnumerator : detail::SimpleAwaiter<WaitEnumerator> {
    std::shared_ptr<IEnumerator> enumerator;
    WaitEnumerator(std::shared_ptr<IEnumerator> e) : enumerator(std::move(e)) {}
    detail::WaitRequest Request() const {
        return {detail::WaitRequest::Kind::Enumerator, 0, {}, {}, enumerator, {}};
    }
};

// Resume when another started routine is no longer running.
struct WaitForCoroutine : detail::SimpleAwaiter<WaitForCoroutine> {
    Coroutine coroutine;
    WaitForCoroutine(Coroutine c) : coroutine(std::move(c)) {}
    detail::WaitRequest Request() const;
};

}  // namespace eng
