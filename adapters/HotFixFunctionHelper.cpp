#include "adapters/HotFixFunctionHelper.h"

#include <limits>
#include <stdexcept>
#include <vector>

#include "adapters/HotFixCoroutines.h"
#include "platform/engine/Log.h"
#include "platform/engine/OptString.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/DomainObject.h"
#include "platform/hotfix/EngineAdaptors.h"
#include "util/CoroutineHelper.h"

namespace {

hotfix::Value ToDomainValue(hotfix::AppDomain& domain, const HotFixValue& v) {
    struct Visitor {
        hotfix::AppDomain& domain;
        hotfix::Value operator()(std::monostate) const { return hotfix::Nil; }
        hotfix::Value operator()(bool b) const { return b; }
        hotfix::Value operator()(int64_t i) const { return i; }
        hotfix::Value operator()(double d) const { return d; }
        hotfix::Value operator()(const std::string& s) const { return s; }
        hotfix::Value operator()(const eng::Handle<eng::Object>& h) const {
            hotfix::ObjectRef wrapper = hotfix::WrapEngineObject(domain, h.Get());
            if (!wrapper) return hotfix::Nil;
            return wrapper;
        }
        hotfix::Value operator()(const hotfix::ObjectRef& o) const { return o; }
        hotfix::Value operator()(const NativeInstance& n) const {
            throw hotfix::TypeError("a native " + n.TypeName() + " cannot be passed to interpreted code");
        }
    };
    return std::visit(Visitor{domain}, v);
}

HotFixValue FromDomainValue(hotfix::Value v) {
    switch (v.index()) {
        case 0:
            return std::monostate{};
        case 1:
            return std::get<bool>(v);
        case 2:
            return std::get<int64_t>(v);
        case 3:
            return std::get<double>(v);
        case 4:
            return std::move(std::get<std::string>(v));
        default:
            return std::move(std::get<hotfix::ObjectRef>(v));
    }
}

hotfix::ObjectView ViewOf(const HotFixValue& instance) {
    if (auto* o = std::get_if<hotfix::ObjectRef>(&instance)) return hotfix::ObjectView(*o);
    if (std::holds_alternative<std::monostate>(instance)) return nullptr;
    throw hotfix::TypeError("the instance of an interpreted call must be a managed object, not " +
                            DescribeHotFixValue(instance));
}

}  // namespace

void HotFixFunctionHelper::Init(hotfix::AppDomain* appDomain, bool useDll) {
    if (useDll && appDomain == nullptr)
        throw std::invalid_argument("HotFixFunctionHelper.Init: interpreted mode needs a domain");
    if (appDomain != nullptr && appDomain->Disposed())
        throw std::invalid_argument("HotFixFunctionHelper.Init: the domain is disposed");
    _appDomain = appDomain;
    _useDll = useDll;
    if (appDomain != nullptr) {
        // The domain is not ours: forget it when its owner disposes it, instead of keeping a dangling
        // pointer.
        appDomain->AddDisposeHook([appDomain] {
            if (_appDomain == appDomain) _appDomain = nullptr;
        });
    }
}

void HotFixFunctionHelper::Reset() {
    _appDomain = nullptr;
    _useDll = false;
}

hotfix::AppDomain& HotFixFunctionHelper::RequireDomain() {
    if (_appDomain == nullptr || _appDomain->Disposed())
        throw std::logic_error("HotFixFunctionHelper: interpreted mode without a live domain (call Init)");
    return *_appDomain;
}

std::string HotFixFunctionHelper::CompleteClassName(std::string_view clsName) {
    if (clsName.find('.') != std::string_view::npos) return std::string(clsName);
    std::string full;
    full.reserve(std::char_traits<char>::length(NAMESPACE) + clsName.size());
    full.append(NAMESPACE).append(clsName);
    return full;
}

HotFixValue HotFixFunctionHelper::InstantiateObject(std::string_view clsName, const HotFixArgs* p) {
    const std::string name = CompleteClassName(clsName);
    if (_useDll) {
        hotfix::AppDomain& domain = RequireDomain();
        if (domain.FindType(name) == nullptr)
            throw hotfix::TypeNotFoundError("type '" + name + "' is not loaded in the hot-fix domain");
        std::vector<hotfix::Value> args;
        if (p != nullptr) {
            args.reserve(p->size());
            for (const HotFixValue& v : *p) args.push_back(ToDomainValue(domain, v));
        }
        return hotfix::ObjectRef(domain.Instantiate(name, args));
    }
    const NativeClass* klass = NativeTypeRegistry::Find(name);
    if (klass == nullptr) throw std::invalid_argument("native class '" + name + "' is not registered");
    static const HotFixArgs kNone;
    return klass->Construct(p != nullptr ? *p : kNone);
}

HotFixValue HotFixFunctionHelper::DoFunction(const HotFixValue& instance, std::string_view clsName,
                                             std::string_view methodName, const HotFixArgs* data) {
    const std::string name = CompleteClassName(clsName);
    if (_useDll) {
        hotfix::AppDomain& domain = RequireDomain();
        const int argc = data != nullptr ? static_cast<int>(data->size()) : 0;
        const hotfix::IMethod* method = domain.GetMethod(name, methodName, argc);
        if (method == nullptr) return std::monostate{};
        hotfix::ObjectView self = ViewOf(instance);
        if (!method->IsStatic() && self.Get() == nullptr) return std::monostate{};
        std::vector<hotfix::Value> args;
        if (data != nullptr) {
            args.reserve(data->size());
            for (const HotFixValue& v : *data) args.push_back(ToDomainValue(domain, v));
        }
        return FromDomainValue(domain.Invoke(*method, self, args));
    }
    const NativeClass* klass = NativeTypeRegistry::Find(name);
    const NativeClass::Method* method = klass != nullptr ? klass->FindMethod(methodName) : nullptr;
    if (method == nullptr) {
        eng::Log::Error("can not find method " + name);
        return std::monostate{};
    }
    NativeInstance self;
    if (!method->isStatic) {
        if (auto* n = std::get_if<NativeInstance>(&instance)) self = *n;
    }
    static const HotFixArgs kNone;
    return klass->Invoke(*method, self, data != nullptr ? *data : kNone);
}

eng::Coroutine HotFixFunctionHelper::DoCoroutine(std::shared_ptr<eng::IEnumerator> coroutine) {
    return CoroutineHelper::instance().DoFunc("HotFix", std::move(coroutine), false);
}

// --- The managed HotFixFunctionHelper's internal calls.
namespace {

HotFixArgs ArgsOf(const hotfix::ValueArray& array) {
    HotFixArgs out;
    if (!array) return out;
    out.reserve(array->size());
    for (const hotfix::Value& v : *array) out.push_back(FromDomainValue(v));
    return out;
}

// A value as a managed object: primitives boxed (integers as int when they fit), texts as strings.
hotfix::ObjectRef Box(hotfix::AppDomain& domain, const HotFixValue& v) {
    if (auto* b = std::get_if<bool>(&v)) return domain.BoxValue(*b);
    if (auto* i = std::get_if<int64_t>(&v)) return domain.BoxValue(*i);
    if (auto* d = std::get_if<double>(&v)) return domain.BoxValue(*d);
    if (auto* s = std::get_if<std::string>(&v)) return domain.NewString(*s);
    if (auto* h = std::get_if<eng::Handle<eng::Object>>(&v))
        return hotfix::WrapEngineObject(domain, h->Get());
    if (auto* o = std::get_if<hotfix::ObjectRef>(&v)) return *o;
    if (auto* n = std::get_if<NativeInstance>(&v))
        throw hotfix::TypeError("a native " + n->TypeName() + " has no managed form");
    return {};
}

void ManagedInit(const hotfix::ObjectRef& appDomain, bool useDll) {
    hotfix::AppDomain* domain = hotfix::DomainOfObject(appDomain);
    if (useDll && domain == nullptr)
        throw std::invalid_argument(
            "HotFixFunctionHelper.Init: appDomain must be the HotFixDomain given to main.Main");
    HotFixFunctionHelper::Init(domain, useDll);
}

hotfix::ObjectRef ManagedInstantiate(const eng::OptString& clsName, const hotfix::ValueArray& p) {
    hotfix::AppDomain& domain = hotfix::AppDomain::Calling();
    if (!clsName) throw hotfix::NullReferenceError("clsName is null");
    HotFixArgs args = ArgsOf(p);
    return Box(domain, HotFixFunctionHelper::InstantiateObject(*clsName, p ? &args : nullptr));
}

hotfix::ObjectRef ManagedDoFunction(const hotfix::ObjectRef& instance, const eng::OptString& clsName,
                                    const eng::OptString& methodName, const hotfix::ValueArray& data) {
    hotfix::AppDomain& domain = hotfix::AppDomain::Calling();
    if (!clsName || !methodName) throw hotfix::NullReferenceError("clsName or methodName is null");
    HotFixArgs args = ArgsOf(data);
    HotFixValue self = instance ? HotFixValue(instance) : HotFixValue(std::monostate{});
    return Box(domain, HotFixFunctionHelper::DoFunction(self, *clsName, *methodName, data ? &args : nullptr));
}

int64_t ManagedDoCoroutine(const hotfix::ObjectRef& routine) {
    if (!routine) throw hotfix::NullReferenceError("coroutine is null");
    std::unique_ptr<eng::IEnumerator> e = hotfix::AppDomain::Calling().Adapt<eng::IEnumerator>(routine);
    if (!e) throw hotfix::TypeError("no enumerator adaptor is registered for " + routine.TypeName());
    return RememberHotFixCoroutine(
        HotFixFunctionHelper::DoCoroutine(std::shared_ptr<eng::IEnumerator>(std::move(e))));
}

const hotfix::InternalCall kHelperCalls[] = {
    {"HotFixFunctionHelper::Init", hotfix::Icall<&ManagedInit>()},
    {"HotFixFunctionHelper::InstantiateObject", hotfix::Icall<&ManagedInstantiate>()},
    {"HotFixFunctionHelper::DoFunction", hotfix::Icall<&ManagedDoFunction>()},
    {"HotFixFunctionHelper::INTERNAL_DoCoroutine", hotfix::Icall<&ManagedDoCoroutine>()},
};

}  // namespace

void HotFixFunctionHelper::RegisterBindings() {
    hotfix::BindingTable::AddGroup("HotFixFunctionHelper", kHelperCalls);
}
