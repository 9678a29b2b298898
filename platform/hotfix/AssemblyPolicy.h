// AssemblyPolicy: what a contained game's assembly may not use, read from its metadata before any of its code
// runs (the image is opened, read and closed; nothing is loaded into a domain, no type initialiser runs).
//
// Refused: a reference to System.Environment.Exit or FailFast, anything of System.Diagnostics.Process or
// ProcessStartInfo, the raw-memory members of System.Runtime.InteropServices.Marshal (Read*, Write*, Copy,
// StructureToPtr, PtrTo*, DestroyStructure, GetDelegateForFunctionPointer, GetObjectFor*, Free*, ReAlloc*,
// Zero*) and MemoryMarshal.CreateSpan/CreateReadOnlySpan (a span of any length over one variable),
// any P/Invoke (a method with an ImplMap entry) and any internal call declared by the game (it would bind to
// a runtime entry point by name), unverifiable pointer code (the module's UnverifiableCodeAttribute, which
// the C# compiler puts on everything built with -unsafe, and the opcodes calli, cpblk, initblk, localloc;
// UnverifiableCode below reads the bodies of hand-written IL that carries no such marker),
// and the ways around a check of references: invoking members found by reflection (MethodBase.Invoke,
// ConstructorInfo.Invoke, PropertyInfo and FieldInfo get/set, Type.InvokeMember, Delegate.CreateDelegate,
// MethodInfo.CreateDelegate), loading or emitting code (Assembly.Load*, AppDomain, System.Reflection.Emit,
// the dynamic binder), Thread.ResetAbort (it would cancel the call budget's stop), and writing files
// (File and Directory members that create, change, move or delete, FileInfo/DirectoryInfo mutators, the
// path constructors of FileStream and StreamWriter, memory-mapped files): a contained C# game has no folder
// of its own to write to. Reading files stays.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hotfix {

class AppDomain;
struct LoadedAssembly;

// Each use refused, as "calls System.Diagnostics.Process.Start", "declares a P/Invoke of _exit in libc" or
// "contains unverifiable pointer code (...)"; empty when the assembly may run contained. Throws LoadError
// when the bytes are not an assembly. Main thread, runtime started.
std::vector<std::string> ContainedGameViolations(std::span<const uint8_t> code);

// The methods of an assembly loaded in `domain` whose code the runtime's IL verifier refuses, as "contains
// unverifiable code in Game.Forge.Write (Invalid non-pointer argument to stind at 0x000f)"; empty when every
// body verifies. That covers what a reading of references cannot see in hand-written IL: memory read or
// written through an address that is not a managed pointer of verifiable origin (ldind, stind, ldobj, stobj,
// cpobj, initobj, field access through a number), arithmetic that makes a pointer, a byref returned out of
// its own frame or passed where it was not taken, an object used as another type, delegates made from a
// number, calli, jmp, localloc, cpblk, initblk. It resolves the types the code names (referenced assemblies
// load into the domain) and runs none of the code. Main thread; the domain is live.
std::vector<std::string> UnverifiableCode(AppDomain& domain, const LoadedAssembly& assembly);

}  // namespace hotfix
