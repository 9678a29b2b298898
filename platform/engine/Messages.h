// Delivery of named messages to scene objects, as a native host delivers its messages.
//
// Components register named entries (Component::RegisterMessage). SendMessage finds the scene object by name
// or path (GameObject::Find) and calls the entry on every component of it that registered the method, in
// component order. A handler that throws is logged as an error with the exception's text and the next one is
// called. An unknown object or a method nobody registered is logged as a warning.
//
// Re-entrant delivery is bounded. A handler may deliver further messages, and an in-process host may answer
// inside the call that asked it, so a game that asks again from its answer recurses through delivery. At most
// kMaxNestedDeliveries deliveries run nested (SendMessage and the host bridge count alike); one more is
// queued for the start of the next frame with a warning naming its entry. While a target has queued
// deliveries, later ones to it join the queue behind them, so nothing is lost and each target keeps its
// order. Queued deliveries run at the start of the next frame, before the messages queued by other threads;
// what they queue in turn waits for the frame after, so a recursion that never ends costs a bounded amount of
// work per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/engine/Value.h"

namespace eng {

using MessageHandler = std::function<void(const Value&)>;

constexpr int kMaxNestedDeliveries = 64;

// Returns the number of handlers called; 0 when the message was queued for the next frame.
int SendMessage(std::string_view objectName, std::string_view method, const Value& value = {});

// Queues the message for delivery at the start of the next frame. Safe to call from any thread (this is how a
// host thread hands a message to the main loop); messages are delivered in the order they were queued.
void QueueMessage(std::string objectName, std::string method, Value value = {});

// The bound for other delivery paths (the host bridge uses it). Targets are told apart by a key: a scene
// object's instance id, or a negative key for a path outside the scene. Only deliveries on the main thread
// are counted and queued; on another thread DeliveryMustWait is false and NestedDelivery counts nothing.
//
// True when a delivery to target has to wait: kMaxNestedDeliveries deliveries are running, or earlier
// deliveries to target are still queued.
bool DeliveryMustWait(int64_t target);
// Queues deliver for the start of the next frame, behind every delivery queued before it. Returns true when
// the nesting limit was the reason (the caller then logs a warning naming the entry), false when the delivery
// only waits behind earlier ones. What deliver throws is logged as an error.
bool QueueDelivery(int64_t target, std::function<void()> deliver);
// Counts one running delivery for its lifetime.
class NestedDelivery {
  public:
    NestedDelivery();
    ~NestedDelivery();
    NestedDelivery(const NestedDelivery&) = delete;
    NestedDelivery& operator=(const NestedDelivery&) = delete;

  private:
    bool counted_;
};
// Deliveries running now, nested in each other.
int NestedDeliveries();
// Deliveries queued for the next frame.
size_t QueuedDeliveries();

}  // namespace eng
