// AssemblyPolicy: what a contained game's assembly may not use, read from its metadata before any of its code
// runs (the image is opened, read and closed; nothing is loaded into a domain, no type initialiser runs).
//
// Refused: a reference to System.Environment.Exit or FailFast, anything of System.Diagnostics.Process or
// ProcessStartInfo, the raw-memory members of System.Runtime.InteropServices.Marshal (Read*, Write*, Copy,
// StructureToPtr, PtrToStructure, DestroyStructure, GetDelegateForFunctionPointer, Free*, ReAlloc*, Zero*),
// any P/Invoke (a method with an ImplMap entry) and any internal call declared by the game (it would bind to
// a runtime entry point by name), unverifiable pointer code (the module's UnverifiableCodeAttribute, which
// the C# compiler puts on everything built with -unsafe, and the opcodes calli, cpblk, initblk, localloc),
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

// Each use refused, as "calls System.Diagnostics.Process.Start", "declares a P/Invoke of _exit in libc" or
// "contains unverifiable pointer code (...)"; empty when the assembly may run contained. Throws LoadError
// when the bytes are not an assembly. Main thread, runtime started.
std::vector<std::string> ContainedGameViolations(std::span<const uint8_t> code);

}  // namespace hotfix
