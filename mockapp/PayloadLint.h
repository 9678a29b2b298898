// The --strict lint's reading of a game command's payload (its data_json): what it finds wrong with it for
// the command's state, one finding a text. The payload is the game's: it is read as outside text
// (platform/engine/OutsideJson.h), so no nesting can crash the lint.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Kor::MockApp {

// `what` names the command in the findings ("command <state> (ctx_id N)").
std::vector<std::string> LintPayload(const std::string& state, const std::string& what,
                                     std::string_view dataJson);

}  // namespace Kor::MockApp
