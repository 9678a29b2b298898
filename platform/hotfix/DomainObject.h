// The managed face of a domain: a Kor.KorCPP.HotFixDomain of the SDK assembly, which the launcher hands to a
// game's main.Main and which hot-fix code gives back (HotFixFunctionHelper.Init) to name its domain.
#pragma once

#include "platform/hotfix/Value.h"

namespace hotfix {

class AppDomain;

// A new Kor.KorCPP.HotFixDomain for the domain; a null reference when the SDK assembly is not loaded in it.
ObjectRef MakeDomainObject(AppDomain& domain);
// The live domain a Kor.KorCPP.HotFixDomain stands for (it must be the calling domain), or nullptr when the
// object is not one, names another domain, or its domain is gone.
AppDomain* DomainOfObject(const ObjectRef& object);

}  // namespace hotfix
