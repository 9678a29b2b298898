// Routines started for managed code, by id: the managed KorEngine.Coroutine carries the id so that
// CoroutineHelper.StopCoroutine can name the native routine. Ids of routines that ended are forgotten as the
// table grows. Main thread only.
#pragma once

#include <cstdint>

#include "platform/engine/Routine.h"

// 0 for an empty handle (nothing started).
int64_t RememberHotFixCoroutine(const eng::Coroutine& coroutine);
// The routine of that id, or an empty handle.
eng::Coroutine FindHotFixCoroutine(int64_t id);

// The internal calls of the managed CoroutineHelper and CoroutineMono.
void RegisterCoroutineHelperBindings();
