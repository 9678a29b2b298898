// Creation of hot-fix class instances and calls of their methods by name, for the component adapters.
//
// Interpreted mode: the classes of the domain given to Init (a hot-fix game's domain; not owned). Native mode
// (the initial one): classes of NativeTypeRegistry. Every operation first completes the class name: a name
// without a "." gets NAMESPACE in front ("Player" -> "HotFixCodePP.Player"); a name with a "." is used as it
// is.
//
// Interpreted mode:
//   InstantiateObject  unknown name: hotfix::TypeNotFoundError; a missing constructor: hotfix::NotFoundError;
//                      a known type that is no instantiable class:
//                      hotfix::TypeError; a throwing constructor: hotfix::ManagedException
//   DoFunction         matches the method by name and argument count (inherited ones too); a missing class or
//                      method does nothing and gives nil; an argument the parameter does not take: TypeError
// Native mode:
//   InstantiateObject  unknown class: std::invalid_argument
//   DoFunction         a missing class or method logs "can not find method " + the completed class name and
//                      gives nil; an overloaded name: AmbiguousMatchError
// When the domain given to Init is disposed the helper forgets it; interpreted calls then throw
// std::logic_error until Init is called again.
// Called from C#, each failure arrives as its own managed exception (see ManagedException.h):
// TypeLoadException, MissingMemberException, InvalidCastException, ArgumentException (a value the method does
// not take: hotfix::ArgumentError; native mode's std::invalid_argument), AmbiguousMatchException.
//
// DoCoroutine runs a routine on the routine host group "HotFix" (not surviving scene loads).
// Main thread only; the state is static and not guarded.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "adapters/NativeTypeRegistry.h"
#include "platform/engine/Routine.h"

namespace hotfix {
class AppDomain;
}

class HotFixFunctionHelper {
  public:
    static constexpr const char* NAMESPACE = "HotFixCodePP.";

    // useDll true needs a domain (std::invalid_argument otherwise).
    static void Init(hotfix::AppDomain* appDomain, bool useDll);
    static bool UseDll() { return _useDll; }
    static hotfix::AppDomain* AppDomain() { return _appDomain; }

    static std::string CompleteClassName(std::string_view clsName);

    // p null: the parameterless constructor.
    static HotFixValue InstantiateObject(std::string_view clsName, const HotFixArgs* p = nullptr);
    // instance nil for a static method; data null: no arguments.
    static HotFixValue DoFunction(const HotFixValue& instance, std::string_view clsName,
                                  std::string_view methodName, const HotFixArgs* data = nullptr);
    static eng::Coroutine DoCoroutine(std::shared_ptr<eng::IEnumerator> coroutine);

    // The internal calls of the managed HotFixFunctionHelper (added to the binding table); the folder's
    // other groups come with RegisterAdaptersHotfixBindings (AdaptersHotfixBindings.h).
    static void RegisterBindings();

    // Back to native mode without a domain (tests).
    static void Reset();

  private:
    static hotfix::AppDomain& RequireDomain();

    static inline hotfix::AppDomain* _appDomain = nullptr;
    static inline bool _useDll = false;
};
