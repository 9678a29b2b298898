// Every internal call that the adapters' folder gives the SDK assembly: the invocation helper's, the
// coroutine helper's, the runtime utilities' and the component adapters'. The launcher registers them once
// per process, before the binding table is initialised; the helper itself knows none of the adapters that
// stand on it.
#pragma once

void RegisterAdaptersHotfixBindings();
