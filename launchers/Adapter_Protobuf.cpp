/*
 * Lets native code use hot-fix objects through equality, comparison and byte enumeration. Covers
 * decides by interface names whether a class qualifies, and CreateCLRInstance wraps an instance in
 * an Adaptor. Each Adaptor call finds the hot-fix method by name, invokes it through the domain
 * and checks the kind of the result before converting it. A missing method gives a neutral result,
 * while a result of the wrong kind throws InvalidCastError.
 */
#include "launchers/Adapter_Protobuf.h"

#include <string_view>

#include "platform/hotfix/TypeQuery.h"

namespace Kor::KorMGSDK {
namespace {

enum class Face { None, Equatable, Comparable, ByteEnumerable, ByteEnumerator, Enumerator };

// IEquatable and IComparable match whatever their type argument, but the generic enumeration
// interfaces match only for bytes: IEnumerable<System.Byte> gives ByteEnumerable,
// IEnumerable<System.Int32> gives None.
Face FaceOf(const hotfix::InterfaceName& iface) {
    const std::string_view ns = iface.Namespace();
    const std::string_view name = iface.Name();
    if (ns == "System" && name == "IEquatable`1") return Face::Equatable;
    if (ns == "System" && name == "IComparable`1") return Face::Comparable;
    if (ns == "System.Collections" && name == "IEnumerator") return Face::Enumerator;
    if (ns == "System.Collections.Generic" && (name == "IEnumerable`1" || name == "IEnumerator`1")) {
        // "System.IEquatable`1[[HotFixCodePP.Foo, ...]]"-style names are awkward; the display form is enough.
        const std::string display = iface.Display();
        const bool bytes =
            display.find("<System.Byte>") != std::string::npos || display.find("<byte>") != std::string::npos;
        if (!bytes) return Face::None;
        return name == "IEnumerable`1" ? Face::ByteEnumerable : Face::ByteEnumerator;
    }
    return Face::None;
}

// Not meant for Face::None, which would match any interface that FaceOf does not list.
bool Implements(MonoClass* klass, Face face) {
    return hotfix::ImplementsInterface(klass,
                                       [face](const hotfix::InterfaceName& i) { return FaceOf(i) == face; });
}

}  // namespace

std::vector<std::string> Adapter_Protobuf::BaseCLRTypes() const {
    return {"System.IEquatable<hot-fix instance>", "System.IComparable<hot-fix instance>",
            "System.Collections.Generic.IEnumerable<System.Byte>"};
}

// One of the three interfaces is enough, so an Adaptor may wrap an object that lacks the methods
// of the other two.
bool Adapter_Protobuf::Covers(hotfix::AppDomain&, MonoClass* klass) {
    return Implements(klass, Face::Equatable) || Implements(klass, Face::Comparable) ||
           Implements(klass, Face::ByteEnumerable);
}

std::unique_ptr<hotfix::AdaptorObject> Adapter_Protobuf::CreateCLRInstance(hotfix::AppDomain& domain,
                                                                           hotfix::ObjectRef instance) {
    return std::make_unique<Adaptor>(domain, std::move(instance));
}

// The base is initialised first and copies object; only then is it moved into instance. The domain
// is kept as a plain pointer and must outlive the adaptor.
Adapter_Protobuf::Adaptor::Adaptor(hotfix::AppDomain& domain, hotfix::ObjectRef object)
    : hotfix::AdaptorObject(object), instance(std::move(object)), appdomain(&domain), data1(1) {}

bool Adapter_Protobuf::Adaptor::Equals(const hotfix::Value& other) {
    // The flag is separate from mEquals so that a failed lookup is remembered too and not repeated
    // on every call.
    if (!mEqualsGot) {
        ++lookups_;
        mEquals = hotfix::FindLoadedMethod(instance.Class(), "Equals", 1, "System.IEquatable", ".Equals");
        mEqualsGot = true;
    }
    if (!mEquals) return false;
    data1[0] = other;
    hotfix::Value result = appdomain->Invoke(*mEquals, instance, data1);
    // Clears the shared argument slot so that the adaptor does not keep the other object
    // referenced after the call.
    data1[0] = hotfix::Nil;
    const bool* b = std::get_if<bool>(&result);
    if (b == nullptr) throw InvalidCastError("Equals returned " + hotfix::Describe(result) + ", not a bool");
    return *b;
}

int32_t Adapter_Protobuf::Adaptor::CompareTo(const hotfix::Value& other) {
    if (!mCompareToGot) {
        ++lookups_;
        mCompareTo =
            hotfix::FindLoadedMethod(instance.Class(), "CompareTo", 1, "System.IComparable", ".CompareTo");
        mCompareToGot = true;
    }
    // Without a CompareTo method every object compares as equal.
    if (!mCompareTo) return 0;
    data1[0] = other;
    hotfix::Value result = appdomain->Invoke(*mCompareTo, instance, data1);
    data1[0] = hotfix::Nil;
    // The integer result is held as 64 bits and narrowed on return; a result held as any other
    // type, even bool, throws.
    const int64_t* i = std::get_if<int64_t>(&result);
    if (i == nullptr)
        throw InvalidCastError("CompareTo returned " + hotfix::Describe(result) + ", not an int");
    return static_cast<int32_t>(*i);
}

hotfix::ObjectRef Adapter_Protobuf::Adaptor::CallGetEnumerator() {
    // Unlike Equals and CompareTo, this looks the method up on each call and counts each lookup.
    ++lookups_;
    std::unique_ptr<hotfix::IMethod> method = hotfix::FindLoadedMethod(
        instance.Class(), "GetEnumerator", 0, "System.Collections.IEnumerable.GetEnumerator", "");
    if (!method) return {};
    hotfix::Value result = appdomain->Invoke(*method, instance, {});
    // A nil result and a missing method both give an empty reference, which the two callers pass
    // on without a type check.
    if (hotfix::IsNil(result)) return {};
    const auto* object = std::get_if<hotfix::ObjectRef>(&result);
    if (object == nullptr) throw InvalidCastError("GetEnumerator returned " + hotfix::Describe(result));
    return *object;
}

hotfix::ObjectRef Adapter_Protobuf::Adaptor::GetEnumerator() {
    hotfix::ObjectRef e = CallGetEnumerator();
    if (e && !Implements(e.Class(), Face::ByteEnumerator))
        throw InvalidCastError(e.TypeName() + " is not an IEnumerator<byte>");
    return e;
}

hotfix::ObjectRef Adapter_Protobuf::Adaptor::GetEnumeratorNonGeneric() {
    hotfix::ObjectRef e = CallGetEnumerator();
    // Asks only for the non-generic IEnumerator, so an enumerator over other element types passes
    // here though GetEnumerator would throw.
    if (e && !Implements(e.Class(), Face::Enumerator))
        throw InvalidCastError(e.TypeName() + " is not an IEnumerator");
    return e;
}

}  // namespace Kor::KorMGSDK
