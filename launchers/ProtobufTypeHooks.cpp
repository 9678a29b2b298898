/*
 * Keeps one process-wide pair of replaceable hooks and forwards instance creation and real-type
 * queries to the hook set last; FindType uses no hook and asks the domain directly.
 */
#include "launchers/ProtobufTypeHooks.h"

#include <stdexcept>

#include "platform/hotfix/AppDomain.h"

namespace Kor::KorMGSDK {
namespace {

struct Hooks {
    ProtobufTypeHooks::CreateInstanceHook create;
    ProtobufTypeHooks::GetRealTypeHook realType;
};

// Built on first use, so a hook can be set from another static initialiser whatever the
// initialisation order.
Hooks& Current() {
    static Hooks hooks;
    return hooks;
}

}  // namespace

void ProtobufTypeHooks::SetCreateInstance(CreateInstanceHook hook) {
    Current().create = std::move(hook);
}
void ProtobufTypeHooks::SetGetRealType(GetRealTypeHook hook) {
    Current().realType = std::move(hook);
}
bool ProtobufTypeHooks::HasHooks() {
    return Current().create && Current().realType;
}

hotfix::ObjectRef ProtobufTypeHooks::CreateInstance(const std::string& typeName) {
    auto hook = Current().create;  // a copy: the hook may re-point the hooks
    if (!hook) throw std::logic_error("no protobuf instance-creation hook is set");
    return hook(typeName);
}

ProtoType ProtobufTypeHooks::GetRealType(const ProtoObject& message) {
    auto hook = Current().realType;
    if (!hook) throw std::logic_error("no protobuf real-type hook is set");
    return hook(message);
}

// A disposed domain is answered before FindClass is called on it; that and an unknown name both
// give an empty ProtoType.
ProtoType ProtobufTypeHooks::FindType(hotfix::AppDomain& domain, std::string_view fullName) {
    if (domain.Disposed()) return {};
    MonoClass* klass = domain.FindClass(fullName);
    if (klass == nullptr) return {};
    return ProtoType{std::string(fullName), klass};
}

void ProtobufTypeHooks::Reset() {
    Current() = Hooks{};
}

}  // namespace Kor::KorMGSDK
