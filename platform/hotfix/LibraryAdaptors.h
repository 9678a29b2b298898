// Adaptors for base-library interfaces and classes, so that managed objects stand where native code expects:
//   AsyncStateMachineAdaptor  System.Runtime.CompilerServices.IAsyncStateMachine ->
//   hotfix::IAsyncStateMachine
//                             (native code steps an async method's state machine)
//   EnumerableAdaptor         System.Collections.IEnumerable -> hotfix::IEnumerable (whose enumerators run as
//                             engine routines)
//   ExceptionAdaptor          System.Exception -> hotfix::ExceptionObject, a std::exception whose what() is
//                             "<type>: <message>" and which keeps the managed stack trace
// The wrappers hold GC handles only; once the domain is disposed a call throws std::runtime_error.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/engine/Routine.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/CrossBindingAdaptor.h"

namespace hotfix {

class IAsyncStateMachine {
  public:
    virtual ~IAsyncStateMachine() = default;
    virtual void MoveNext() = 0;
    virtual void SetStateMachine(const ObjectRef& stateMachine) = 0;
};

class IEnumerable {
  public:
    virtual ~IEnumerable() = default;
    // A routine enumerator over the managed enumerator; nullptr when GetEnumerator returns null.
    virtual std::shared_ptr<eng::IEnumerator> GetEnumerator() = 0;
};

class ExceptionObject : public std::exception, public AdaptorObject {
  public:
    explicit ExceptionObject(ObjectRef thrown);
    const char* what() const noexcept override { return what_.c_str(); }
    const std::string& TypeName() const { return typeName_; }
    const std::string& Message() const { return message_; }
    const std::string& StackTrace() const { return stackTrace_; }

  private:
    std::string typeName_, message_, stackTrace_, what_;
};

class AsyncStateMachineAdaptor final : public CrossBindingAdaptor {
  public:
    std::string BaseCLRType() const override { return ""; }
    std::vector<std::string> BaseCLRTypes() const override {
        return {"System.Runtime.CompilerServices.IAsyncStateMachine"};
    }
    const std::type_info& AdaptorType() const override { return typeid(IAsyncStateMachine); }
    std::unique_ptr<AdaptorObject> CreateCLRInstance(AppDomain& domain, ObjectRef instance) override;
};

class EnumerableAdaptor final : public CrossBindingAdaptor {
  public:
    std::string BaseCLRType() const override { return ""; }
    std::vector<std::string> BaseCLRTypes() const override { return {"System.Collections.IEnumerable"}; }
    const std::type_info& AdaptorType() const override { return typeid(IEnumerable); }
    std::unique_ptr<AdaptorObject> CreateCLRInstance(AppDomain& domain, ObjectRef instance) override;
};

class ExceptionAdaptor final : public CrossBindingAdaptor {
  public:
    std::string BaseCLRType() const override { return "System.Exception"; }
    const std::type_info& AdaptorType() const override { return typeid(std::exception); }
    std::unique_ptr<AdaptorObject> CreateCLRInstance(AppDomain& domain, ObjectRef instance) override;
};

}  // namespace hotfix
