// Internal calls of the component adapters' managed faces in the SDK assembly (Runtime/Adapters.cs): the
// callback fields, clientInstance, data and InitClientInstance, the synchronised objects and sends of
// NetworkBehaviourAdapter, NetworkBehaviourILRuntime's delegateMethodSyncVarsFun, the authenticator's four
// reports, and in KorEngine.Networking the writer/reader forms, synchronised lists, remote-call handlers and
// the client's own messages. Also sets the adapters' interpreted-mode forms (the adapter and the reader as
// C# objects). Registered once per process with the invocation helper's bindings.
#pragma once

void RegisterAdapterHotfixBindings();
