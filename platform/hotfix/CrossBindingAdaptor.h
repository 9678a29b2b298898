// Cross-binding adaptors: native wrappers that let a managed object stand where native code expects a native
// type (an engine component, a routine enumerator, an equatable/comparable/enumerable object...).
//
// An adaptor names the managed base class and/or interfaces it covers and the native type it produces. The
// domain picks the first registered adaptor whose native type is the one asked for and whose managed base or
// one of whose interfaces the object's class derives from or implements:
//   std::unique_ptr<eng::IEnumerator> e = domain.Adapt<eng::IEnumerator>(managedEnumerator);
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/hotfix/Value.h"

typedef struct _MonoClass MonoClass;

namespace hotfix {

class AppDomain;

// Base of every native wrapper made by an adaptor; wrappers derive from it and from their native type.
class AdaptorObject {
  public:
    explicit AdaptorObject(ObjectRef instance) : instance_(std::move(instance)) {}
    virtual ~AdaptorObject() = default;
    // The wrapped managed object.
    const ObjectRef& ILInstance() const { return instance_; }

  private:
    ObjectRef instance_;
};

class CrossBindingAdaptor {
  public:
    virtual ~CrossBindingAdaptor() = default;
    // Full managed name of the base class covered ("" when the adaptor covers interfaces only).
    virtual std::string BaseCLRType() const = 0;
    // Full managed names of the interfaces covered, in order.
    virtual std::vector<std::string> BaseCLRTypes() const { return {}; }
    // Whether this adaptor covers objects of the class. The default: the class is, derives from or implements
    // BaseCLRType() or one of BaseCLRTypes() (names resolved in the domain). Adaptors of generic interfaces
    // override it.
    virtual bool Covers(AppDomain& domain, MonoClass* klass);
    // The native type the wrappers are (AdaptorObject plus this type).
    virtual const std::type_info& AdaptorType() const = 0;
    // Makes the wrapper for one managed object.
    virtual std::unique_ptr<AdaptorObject> CreateCLRInstance(AppDomain& domain, ObjectRef instance) = 0;
};

}  // namespace hotfix
