// Questions about managed classes for adaptors that decide by shape rather than by one named base: which
// interfaces a class implements, whether it comes from a loaded (hot-fix) assembly, and methods found by name
// or as explicit interface implementations.
//
//   bool equatable = hotfix::ImplementsInterface(klass, [](const hotfix::InterfaceName& i) {
//       return i.Namespace() == "System" && i.Name() == "IEquatable`1";
//   });
//   std::unique_ptr<hotfix::IMethod> m =
//       hotfix::FindLoadedMethod(klass, "Equals", 1, "System.IEquatable", ".Equals");
//
// Run with the class's domain current (inside internal calls and adaptor calls it is).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct _MonoClass MonoClass;

namespace hotfix {

class IMethod;

// One interface of a class, as the matcher sees it.
class InterfaceName {
  public:
    explicit InterfaceName(MonoClass* iface) : iface_(iface) {}
    // "System.Collections.Generic" and "IEnumerable`1" for IEnumerable<byte>.
    std::string_view Namespace() const;
    std::string_view Name() const;
    // The display form with type arguments: "System.Collections.Generic.IEnumerable`1<byte>" (computed on
    // each call).
    std::string Display() const;

  private:
    MonoClass* iface_;
};

// Whether the class or one of its bases lists an interface, or an interface that such an interface extends
// (one level: IEnumerator<byte> : IEnumerator), for which match is true.
bool ImplementsInterface(MonoClass* klass, const std::function<bool(const InterfaceName&)>& match);

// Whether the class comes from a loaded assembly, not from the core library (false for null).
bool IsLoadedClass(MonoClass* klass);

// A method of the class or its bases that come from loaded assemblies: by name and parameter count, else an
// explicit interface implementation whose name starts with explicitPrefix and ends with explicitSuffix (and
// has that parameter count). nullptr when there is none.
std::unique_ptr<IMethod> FindLoadedMethod(MonoClass* klass, const char* name, int argc,
                                          std::string_view explicitPrefix, std::string_view explicitSuffix);

}  // namespace hotfix
