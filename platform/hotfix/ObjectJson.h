// JSON form of managed objects, read by reflection over their public instance fields.
//
//   std::string text = hotfix::ObjectToJson(object);
//   hotfix::ObjectRef back = hotfix::ObjectFromJson(domain, text, typeObject);   // typeObject: a System.Type
//
// Keys are the public instance field names in declaration order (base class first); floats are written in
// their shortest form; strings, booleans, numbers, arrays (one dimension), structs and enums (by their
// integer value) map to their JSON kinds. Reading is iterative and bounded (depth 64); members without a
// field are skipped, a value that does not fit its field throws TypeError. Objects are created with their
// parameterless constructor, which runs (a managed exception there arrives as ManagedException). The messages
// name the managed API they serve (Kor.KorCPP.JsonMapper).
//
// Both run with the object's domain current (inside an internal call of that domain).
#pragma once

#include <string>
#include <string_view>

#include "platform/hotfix/Value.h"

namespace hotfix {

class AppDomain;

// Throws TypeError for a delegate or a nesting deeper than 64 (a cycle).
std::string ObjectToJson(const ObjectRef& value);
// Throws std::invalid_argument for text that is not JSON, TypeError for a value that does not fit.
ObjectRef ObjectFromJson(AppDomain& domain, std::string_view json, const ObjectRef& type);

}  // namespace hotfix
