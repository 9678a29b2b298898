/*
 * Checks a payload in stages and returns its findings as texts, with an empty list when there is
 * nothing to report. Excess depth or a text that is not an object ends the check with that one
 * finding, because the member checks need a parsed object. A state without a check of its own
 * needs no particular member.
 */
#include "mockapp/PayloadLint.h"

#include <rapidjson/document.h>

#include "platform/engine/OutsideJson.h"
#include "sdk/FSMCommonState.h"

namespace Kor::MockApp {

std::vector<std::string> LintPayload(const std::string& state, const std::string& what,
                                     std::string_view dataJson) {
    using Kor::KorMGSDK::FSMCommonState;
    std::vector<std::string> findings;
    // Tested before parsing so that deep nesting gets its own message.
    if (eng::JsonTooDeep(dataJson)) {
        findings.push_back("the payload of " + what + " nests deeper than " +
                           std::to_string(eng::kMaxOutsideJsonDepth) + " levels");
        return findings;
    }
    rapidjson::Document doc;
    if (!eng::ParseOutsideJson(doc, dataJson) || !doc.IsObject()) {
        findings.push_back("the payload of " + what +
                           " is not a JSON object: " + std::string(dataJson.substr(0, 200)));
        return findings;
    }
    // A missing member and one of the wrong type give the same finding. For milliseconds, 50
    // passes, while "50", 50.5 and 3000000000 do not, as IsInt accepts only 32-bit integers.
    auto expect = [&](const char* key, bool (rapidjson::Value::*is)() const, const char* type) {
        auto it = doc.FindMember(key);
        if (it == doc.MemberEnd() || !(it->value.*is)())
            findings.push_back("the payload of " + what + " lacks the " + type + " member \"" + key + "\"");
    };
    if (state == FSMCommonState::kMg2AppStateSetDebug) expect("debug", &rapidjson::Value::IsBool, "boolean");
    if (state == FSMCommonState::kMg2AppStateVibrate)
        expect("milliseconds", &rapidjson::Value::IsInt, "integer");
    if (state == FSMCommonState::kMg2AppStateGetState) expect("state", &rapidjson::Value::IsString, "text");
    return findings;
}

}  // namespace Kor::MockApp
