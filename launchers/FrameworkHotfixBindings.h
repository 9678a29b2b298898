// Internal calls of the framework's components from C# (Runtime/FrameworkComponents.cs): adding a
// Framework.PPTransform to an object, its position threshold, and the client's handlers of the framework's
// messages. Registered by the C# launcher with the SDK's
// calls.
#pragma once

void RegisterFrameworkHotfixBindings();
