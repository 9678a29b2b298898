#include "adapters/NativeTypeRegistry.h"

#include <memory>

namespace {

std::map<std::string, std::unique_ptr<NativeClass>, std::less<>>& Classes() {
    static auto* classes = new std::map<std::string, std::unique_ptr<NativeClass>, std::less<>>;
    return *classes;
}

}  // namespace

const std::string& NativeInstance::TypeName() const {
    static const std::string kNone;
    return class_ != nullptr ? class_->FullName() : kNone;
}

std::string DescribeHotFixValue(const HotFixValue& value) {
    switch (value.index()) {
        case 0:
            return "nil";
        case 1:
            return "bool";
        case 2:
            return "int";
        case 3:
            return "double";
        case 4:
            return "text";
        case 5:
            return "engine object";
        case 6:
            return "managed object";
        default:
            return "native " + std::get<NativeInstance>(value).TypeName();
    }
}

NativeInstance NativeClass::Construct(const HotFixArgs& args) const {
    auto it = constructors_.find(args.size());
    if (it == constructors_.end())
        throw std::invalid_argument("native class " + fullName_ + " has no constructor with " +
                                    std::to_string(args.size()) + " parameters");
    return NativeInstance(it->second(args), this);
}

std::vector<const NativeClass::Method*> NativeClass::FindMethods(std::string_view name) const {
    std::vector<const Method*> out;
    for (const Method& m : methods_)
        if (m.name == name) out.push_back(&m);
    return out;
}

const NativeClass::Method* NativeClass::FindMethod(std::string_view name) const {
    std::vector<const Method*> found = FindMethods(name);
    if (found.empty()) return nullptr;
    if (found.size() > 1)
        throw AmbiguousMatchError("ambiguous match: " + fullName_ + "." + std::string(name) + " has " +
                                  std::to_string(found.size()) + " public overloads");
    return found.front();
}

HotFixValue NativeClass::Invoke(const Method& method, const NativeInstance& instance,
                                const HotFixArgs& args) const {
    void* self = nullptr;
    if (!method.isStatic) {
        if (!instance) throw std::invalid_argument(fullName_ + "." + method.name + " needs an instance");
        if (instance.Class() != this)
            throw std::invalid_argument("a " + instance.TypeName() + " is not a " + fullName_);
        self = instance.Raw();
    }
    return method.call(self, args);
}

const NativeClass* NativeTypeRegistry::Find(std::string_view fullName) {
    auto it = Classes().find(fullName);
    return it != Classes().end() ? it->second.get() : nullptr;
}

bool NativeTypeRegistry::Unregister(std::string_view fullName) {
    auto it = Classes().find(fullName);
    if (it == Classes().end()) return false;
    Classes().erase(it);
    return true;
}

NativeClass& NativeTypeRegistry::Add(std::string fullName, std::type_index type) {
    auto klass = std::make_unique<NativeClass>(fullName, type);
    NativeClass& ref = *klass;
    Classes().insert_or_assign(std::move(fullName), std::move(klass));
    return ref;
}

namespace nativereg {

void Misfit(const HotFixValue& value, const char* expected, size_t index) {
    throw std::invalid_argument("argument " + std::to_string(index + 1) + ": expected " + expected +
                                ", got " + DescribeHotFixValue(value));
}

void CheckArity(const char* what, const std::string& name, size_t expected, size_t got) {
    if (expected != got)
        throw std::invalid_argument(std::string(what) + " " + name + " takes " + std::to_string(expected) +
                                    " arguments, got " + std::to_string(got));
}

const NativeClass* FindClassOf(std::type_index type) {
    for (const auto& [_, klass] : Classes())
        if (klass->Type() == type) return klass.get();
    return nullptr;
}

}  // namespace nativereg
