// Delivery of named messages to scene objects, as a native host delivers its messages.
//
// Components register named entries (Component::RegisterMessage). SendMessage finds the scene object by name
// or path (GameObject::Find) and calls the entry on every component of it that registered the method, in
// component order. A handler that throws is logged as an error with the exception's text and the next one is
// called. An unknown object or a method nobody registered is logged as a warning.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/engine/Value.h"

namespace eng {

using MessageHandler = std::function<void(const Value&)>;

// Returns the number of handlers called.
int SendMessage(std::string_view objectName, std::string_view method, const Value& value = {});

// Queues the message for delivery at the start of the next frame. Safe to call from any thread (this is how a
// host thread hands a message to the main loop); messages are delivered in the order they were queued.
void QueueMessage(std::string objectName, std::string method, Value value = {});

}  // namespace eng
