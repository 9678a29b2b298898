#include "adapters/AdaptersHotfixBindings.h"

#include "adapters/AdapterHotfixBindings.h"
#include "adapters/HotFixCoroutines.h"
#include "adapters/HotFixFunctionHelper.h"
#include "adapters/UtilHotfixBindings.h"

void RegisterAdaptersHotfixBindings() {
    HotFixFunctionHelper::RegisterBindings();
    RegisterCoroutineHelperBindings();
    RegisterUtilHotfixBindings();
    RegisterAdapterHotfixBindings();
}
