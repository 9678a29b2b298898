// Lets a hot-fix class stand where the protocol-buffer serialiser expects a message object: one that is
// equatable with, comparable to, and enumerable as bytes. The adaptor covers every class that implements one
// of IEquatable<T>, IComparable<T> (T a hot-fix class) or IEnumerable<byte>; for each instance it makes one
// Adaptor, whose calls go to the instance's methods of those names.
//
// Method look-ups search the hot-fix classes only (the instance's class and its bases up to, not including,
// the core library's classes), inherited methods included. Equals and CompareTo are looked up once per
// adaptor (a miss is remembered: the answers are then false and 0); GetEnumerator is looked up on every call.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/CrossBindingAdaptor.h"

namespace Kor::KorMGSDK {

// A result that is not of the type the caller needs.
class InvalidCastError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the serialiser calls on a message.
class IProtobufObject {
  public:
    virtual ~IProtobufObject() = default;
    virtual bool Equals(const hotfix::Value& other) = 0;
    virtual int32_t CompareTo(const hotfix::Value& other) = 0;
    // A managed IEnumerator<byte>, or a null reference; InvalidCastError for another kind of result.
    virtual hotfix::ObjectRef GetEnumerator() = 0;
    // A managed System.Collections.IEnumerator, or a null reference; InvalidCastError otherwise.
    virtual hotfix::ObjectRef GetEnumeratorNonGeneric() = 0;
};

class Adapter_Protobuf final : public hotfix::CrossBindingAdaptor {
  public:
    class Adaptor final : public hotfix::AdaptorObject, public IProtobufObject {
      public:
        Adaptor(hotfix::AppDomain& appdomain, hotfix::ObjectRef instance);

        const hotfix::ObjectRef& ILInstance() const { return instance; }
        bool Equals(const hotfix::Value& other) override;
        int32_t CompareTo(const hotfix::Value& other) override;
        hotfix::ObjectRef GetEnumerator() override;
        hotfix::ObjectRef GetEnumeratorNonGeneric() override;

        // Method look-ups made so far (tests).
        int LookupCount() const { return lookups_; }

      private:
        hotfix::ObjectRef CallGetEnumerator();

        hotfix::ObjectRef instance;
        hotfix::AppDomain* appdomain;
        std::vector<hotfix::Value> data1;  // the one argument of Equals/CompareTo, reused by every call
        std::unique_ptr<hotfix::IMethod> mEquals;
        bool mEqualsGot = false;
        std::unique_ptr<hotfix::IMethod> mCompareTo;
        bool mCompareToGot = false;
        int lookups_ = 0;
    };

    std::string BaseCLRType() const override { return ""; }
    std::vector<std::string> BaseCLRTypes() const override;
    bool Covers(hotfix::AppDomain& domain, MonoClass* klass) override;
    const std::type_info& AdaptorType() const override { return typeid(IProtobufObject); }
    std::unique_ptr<hotfix::AdaptorObject> CreateCLRInstance(hotfix::AppDomain& domain,
                                                             hotfix::ObjectRef instance) override;
};

}  // namespace Kor::KorMGSDK
