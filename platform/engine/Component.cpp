/*
 * Holds the component's side of enabling, routines and named messages. Each request is checked
 * here and then handed to EngineAccess, which runs user code guarded and keeps the engine-wide
 * lists.
 */
#include "platform/engine/Component.h"

#include "platform/engine/EngineInternal.h"

namespace eng {

using A = EngineAccess;

Component::~Component() {
    // Routine states are shared and may outlive the component, so they are marked as stopped.
    for (auto& s : routines_) s->stopped = true;
}

Transform* Component::transform() const {
    return gameObject_ ? gameObject_->transform() : nullptr;
}

std::string Component::name() const {
    return gameObject_ ? gameObject_->name() : std::string();
}

void Component::setEnabled(bool enabled) {
    A::CheckMainThread("Component::setEnabled");
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // Before attachment only the flag is stored. Afterwards Refresh compares it with the object's
    // activity and calls OnEnable or OnDisable only if the combined state changed.
    if (gameObject_) A::Refresh(this);
}

Coroutine Component::StartCoroutine(Routine routine) {
    if (!routine) {
        Log::Warning("StartCoroutine on '" + name() + "' with an empty routine");
        return {};
    }
    return A::Start(this, {routine.Release(), nullptr});
}

Coroutine Component::StartCoroutine(std::shared_ptr<IEnumerator> enumerator) {
    if (!enumerator) {
        Log::Warning("StartCoroutine on '" + name() + "' with a null enumerator");
        return {};
    }
    return A::Start(this, {{}, std::move(enumerator)});
}

void Component::StopCoroutine(const Coroutine& coroutine) {
    A::CheckMainThread("StopCoroutine");
    auto s = coroutine.state().lock();
    if (!s || s->owner.Get() != this) return;
    // The local shared pointer keeps the state alive for Stop after the list has let go of it.
    std::erase(routines_, s);
    A::Stop(s);
}

void Component::StopAllCoroutines() {
    A::CheckMainThread("StopAllCoroutines");
    A::StopRoutines(this);
}

void Component::RegisterMessage(std::string method, MessageHandler handler) {
    // The key is moved into the map; assigning through it is what replaces an earlier handler of
    // the same name.
    messages_[std::move(method)] = std::move(handler);
}

void Component::UnregisterMessage(std::string_view method) {
    if (auto it = messages_.find(method); it != messages_.end()) messages_.erase(it);
}

bool Component::HasMessage(std::string_view method) const {
    return messages_.find(method) != messages_.end();
}

bool Component::ReceiveMessage(std::string_view method, const Value& value) {
    auto it = messages_.find(method);
    if (it == messages_.end() || !it->second) return false;
    MessageHandler handler = it->second;  // the handler may unregister itself
    std::string what = "message " + std::string(method);
    // The text in what must outlive this call, since only its character pointer is passed.
    A::Call(this, what.c_str(), [&] { handler(value); });
    return true;
}

}  // namespace eng
