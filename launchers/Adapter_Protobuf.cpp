#include "launchers/Adapter_Protobuf.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/attrdefs.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/object.h>

#include <string_view>

namespace Kor::KorMGSDK {
namespace {

bool FromHotFixCode(MonoClass* klass) {
    return klass != nullptr && mono_class_get_image(klass) != mono_get_corlib();
}

// "System.IEquatable`1[[HotFixCodePP.Foo, ...]]"-style names are awkward; the display form is enough here.
std::string DisplayName(MonoClass* klass) {
    char* name = mono_type_get_name(mono_class_get_type(klass));
    std::string out = name != nullptr ? name : "";
    mono_free(name);
    return out;
}

enum class Face { None, Equatable, Comparable, ByteEnumerable, ByteEnumerator, Enumerator };

Face FaceOf(MonoClass* iface) {
    const std::string_view ns = mono_class_get_namespace(iface);
    const std::string_view name = mono_class_get_name(iface);
    if (ns == "System" && name == "IEquatable`1") return Face::Equatable;
    if (ns == "System" && name == "IComparable`1") return Face::Comparable;
    if (ns == "System.Collections" && name == "IEnumerator") return Face::Enumerator;
    if (ns == "System.Collections.Generic" && (name == "IEnumerable`1" || name == "IEnumerator`1")) {
        const std::string display = DisplayName(iface);
        const bool bytes =
            display.find("<System.Byte>") != std::string::npos || display.find("<byte>") != std::string::npos;
        if (!bytes) return Face::None;
        return name == "IEnumerable`1" ? Face::ByteEnumerable : Face::ByteEnumerator;
    }
    return Face::None;
}

bool Implements(MonoClass* klass, Face face) {
    for (MonoClass* k = klass; k != nullptr; k = mono_class_get_parent(k)) {
        void* iter = nullptr;
        while (MonoClass* iface = mono_class_get_interfaces(k, &iter)) {
            if (FaceOf(iface) == face) return true;
            // Interfaces inherited by interfaces (IEnumerator<byte> : IEnumerator).
            void* inner = nullptr;
            while (MonoClass* base = mono_class_get_interfaces(iface, &inner))
                if (FaceOf(base) == face) return true;
        }
    }
    return false;
}

// A method of the hot-fix classes: by name, else an explicit interface implementation whose name starts with
// explicitPrefix and ends with explicitSuffix.
MonoMethod* FindHotFixMethod(MonoClass* klass, const char* name, int argc, std::string_view explicitPrefix,
                             std::string_view explicitSuffix) {
    for (MonoClass* k = klass; FromHotFixCode(k); k = mono_class_get_parent(k))
        if (MonoMethod* m = mono_class_get_method_from_name(k, name, argc)) return m;
    for (MonoClass* k = klass; FromHotFixCode(k); k = mono_class_get_parent(k)) {
        void* iter = nullptr;
        while (MonoMethod* m = mono_class_get_methods(k, &iter)) {
            const std::string_view n = mono_method_get_name(m);
            if (n.size() >= explicitPrefix.size() + explicitSuffix.size() && n.starts_with(explicitPrefix) &&
                n.ends_with(explicitSuffix) &&
                static_cast<int>(mono_signature_get_param_count(mono_method_signature(m))) == argc)
                return m;
        }
    }
    return nullptr;
}

std::unique_ptr<hotfix::IMethod> Wrap(MonoMethod* m) {
    if (m == nullptr) return nullptr;
    uint32_t implFlags = 0;
    const bool isStatic = (mono_method_get_flags(m, &implFlags) & MONO_METHOD_ATTR_STATIC) != 0;
    return std::make_unique<hotfix::IMethod>(
        m, hotfix::ClassFullName(mono_method_get_class(m)), mono_method_get_name(m),
        static_cast<int>(mono_signature_get_param_count(mono_method_signature(m))), isStatic);
}

}  // namespace

std::vector<std::string> Adapter_Protobuf::BaseCLRTypes() const {
    return {"System.IEquatable<hot-fix instance>", "System.IComparable<hot-fix instance>",
            "System.Collections.Generic.IEnumerable<System.Byte>"};
}

bool Adapter_Protobuf::Covers(hotfix::AppDomain&, MonoClass* klass) {
    return Implements(klass, Face::Equatable) || Implements(klass, Face::Comparable) ||
           Implements(klass, Face::ByteEnumerable);
}

std::unique_ptr<hotfix::AdaptorObject> Adapter_Protobuf::CreateCLRInstance(hotfix::AppDomain& domain,
                                                                           hotfix::ObjectRef instance) {
    return std::make_unique<Adaptor>(domain, std::move(instance));
}

Adapter_Protobuf::Adaptor::Adaptor(hotfix::AppDomain& domain, hotfix::ObjectRef object)
    : hotfix::AdaptorObject(object), instance(std::move(object)), appdomain(&domain), data1(1) {}

bool Adapter_Protobuf::Adaptor::Equals(const hotfix::Value& other) {
    if (!mEqualsGot) {
        ++lookups_;
        mEquals = Wrap(FindHotFixMethod(instance.Class(), "Equals", 1, "System.IEquatable", ".Equals"));
        mEqualsGot = true;
    }
    if (!mEquals) return false;
    data1[0] = other;
    hotfix::Value result = appdomain->Invoke(*mEquals, instance, data1);
    data1[0] = hotfix::Nil;
    const bool* b = std::get_if<bool>(&result);
    if (b == nullptr) throw InvalidCastError("Equals returned " + hotfix::Describe(result) + ", not a bool");
    return *b;
}

int32_t Adapter_Protobuf::Adaptor::CompareTo(const hotfix::Value& other) {
    if (!mCompareToGot) {
        ++lookups_;
        mCompareTo =
            Wrap(FindHotFixMethod(instance.Class(), "CompareTo", 1, "System.IComparable", ".CompareTo"));
        mCompareToGot = true;
    }
    if (!mCompareTo) return 0;
    data1[0] = other;
    hotfix::Value result = appdomain->Invoke(*mCompareTo, instance, data1);
    data1[0] = hotfix::Nil;
    const int64_t* i = std::get_if<int64_t>(&result);
    if (i == nullptr)
        throw InvalidCastError("CompareTo returned " + hotfix::Describe(result) + ", not an int");
    return static_cast<int32_t>(*i);
}

hotfix::ObjectRef Adapter_Protobuf::Adaptor::CallGetEnumerator() {
    ++lookups_;
    std::unique_ptr<hotfix::IMethod> method = Wrap(FindHotFixMethod(
        instance.Class(), "GetEnumerator", 0, "System.Collections.IEnumerable.GetEnumerator", ""));
    if (!method) return {};
    hotfix::Value result = appdomain->Invoke(*method, instance, {});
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
    if (e && !Implements(e.Class(), Face::Enumerator))
        throw InvalidCastError(e.TypeName() + " is not an IEnumerator");
    return e;
}

}  // namespace Kor::KorMGSDK
