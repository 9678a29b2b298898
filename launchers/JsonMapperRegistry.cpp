#include "launchers/JsonMapperRegistry.h"

#include <set>
#include <stdexcept>
#include <string>

#include "platform/engine/OptString.h"
#include "platform/hotfix/AppDomain.h"
#include "platform/hotfix/BindingTable.h"
#include "platform/hotfix/ObjectJson.h"

namespace Kor::KorMGSDK {
namespace {

using hotfix::AppDomain;

std::set<const AppDomain*>& Registered() {
    // Not deleted, so a dispose hook that runs during static destruction can still erase from it.
    static auto* domains = new std::set<const AppDomain*>;  // lives until process exit
    return *domains;
}

AppDomain& RegisteredCallingDomain() {
    AppDomain* domain = AppDomain::Current();
    if (domain == nullptr || Registered().count(domain) == 0)
        throw std::logic_error("the JSON mapper's redirections are not registered with this domain");
    return *domain;
}

std::string ToJson(const hotfix::ObjectRef& value) {
    RegisteredCallingDomain();
    return hotfix::ObjectToJson(value);
}

hotfix::ObjectRef ToObject(eng::OptString json, const hotfix::ObjectRef& type) {
    AppDomain& domain = RegisteredCallingDomain();
    if (!json) throw std::invalid_argument("JsonMapper.ToObject: json is null");
    if (!type) throw hotfix::NullReferenceError("type is null");
    return hotfix::ObjectFromJson(domain, *json, type);
}

const hotfix::InternalCall kJsonMapperCalls[] = {
    {"Kor.KorCPP.JsonMapper::INTERNAL_ToJson", hotfix::Icall<&ToJson>()},
    {"Kor.KorCPP.JsonMapper::INTERNAL_ToObject", hotfix::Icall<&ToObject>()},
};

}  // namespace

void JsonMapperRegistry::RegisterILRuntimeCLRRedirection(AppDomain& domain) {
    hotfix::BindingTable::AddGroup("Kor.KorCPP.JsonMapper", kJsonMapperCalls);
    // Registering a domain twice adds one hook, as only the first insert succeeds. The hook must
    // erase the pointer, or a later domain at the same address would count as registered and get
    // no hook of its own.
    if (Registered().insert(&domain).second) domain.AddDisposeHook([d = &domain] { Registered().erase(d); });
}

bool JsonMapperRegistry::IsRegistered(const AppDomain& domain) {
    return Registered().count(&domain) != 0;
}

size_t JsonMapperRegistry::RegisteredDomainCount() {
    return Registered().size();
}

}  // namespace Kor::KorMGSDK
