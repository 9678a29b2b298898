// The internal calls behind the SDK's hot-fix assembly (KORCPP): the facade Kor.KorMGSDK.KorMGSDK, the logger
// Kor.KorMGSDK.KorLogger, the byte buffer, the socket client with its event queue and HTTP helpers, the web
// request type (KorEngine.WebRequest), and the domain object handed to games.
//
// The facade may only be called from the main thread; from a thread of the game it throws
// InvalidOperationException saying so.
//
// Managed callbacks become native callbacks through the calling domain's delegate shapes (Action<bool,
// string>, Action<string>, Action<string, string>, Action<object>): a domain without those registrations
// refuses them with an error at the managed call site. A callback whose domain has been disposed is dropped
// with a warning instead of being called. Null texts arrive as absent texts.
#pragma once

#include "platform/hotfix/Value.h"

namespace hotfix {
class AppDomain;
}

namespace Kor::KorMGSDK {

// Adds the groups of internal calls (process-wide, idempotent); they take effect with BindingTable::Init.
void RegisterSdkHotfixBindings();

// Sockets made by managed code that are still open (for tests).
size_t HotfixSocketCount();
// Byte buffers held for managed code (for tests).
size_t HotfixByteBufferCount();
// Web requests held for managed code (for tests).
size_t HotfixWebRequestCount();

}  // namespace Kor::KorMGSDK
