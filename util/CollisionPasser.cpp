/*
 * Each engine notification goes through one small template that tests the matching slot and calls
 * it synchronously, so the callback has finished before the engine's call returns. No contact data
 * is stored.
 */
#include "util/CollisionPasser.h"

namespace Framework {

namespace {
// The slot and argument types are deduced, so one helper serves all four callback signatures.
// Collisions pass through as const references, without a copy.
template <class F, class A>
void Pass(const F& slot, A&& arg) {
    // Calling an empty std::function throws std::bad_function_call, so unassigned slots are
    // skipped.
    if (slot) slot(std::forward<A>(arg));
}
}  // namespace

void CollisionPasser::OnCollisionEnter(const eng::Collision& collision) {
    Pass(OnCollisionEnterCallback, collision);
}
void CollisionPasser::OnCollisionExit(const eng::Collision& collision) {
    Pass(OnCollisionExitCallback, collision);
}
void CollisionPasser::OnCollisionStay(const eng::Collision& collision) {
    Pass(OnCollisionStayCallback, collision);
}
void CollisionPasser::OnTriggerEnter(eng::Collider* other) {
    Pass(OnTriggerEnterCallback, other);
}
void CollisionPasser::OnTriggerExit(eng::Collider* other) {
    Pass(OnTriggerExitCallback, other);
}
void CollisionPasser::OnTriggerStay(eng::Collider* other) {
    Pass(OnTriggerStayCallback, other);
}
void CollisionPasser::OnCollisionEnter2D(const eng::Collision2D& collision) {
    Pass(OnCollisionEnter2DCallback, collision);
}
void CollisionPasser::OnCollisionExit2D(const eng::Collision2D& collision) {
    Pass(OnCollisionExit2DCallback, collision);
}
void CollisionPasser::OnTriggerEnter2D(eng::Collider2D* other) {
    Pass(OnTriggerEnter2DCallback, other);
}
void CollisionPasser::OnTriggerExit2D(eng::Collider2D* other) {
    Pass(OnTriggerExit2DCallback, other);
}

}  // namespace Framework
