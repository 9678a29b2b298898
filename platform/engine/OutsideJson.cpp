/*
 * Measures bracket depth in a flat scan and hands the text to rapidjson only if it passes the
 * limit.
 */
#include "platform/engine/OutsideJson.h"

namespace eng {

bool JsonNestsAtMost(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxDepth 2, "[[1]]" passes and "[[[" is refused at the third bracket.
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool JsonTooDeep(std::string_view text, int maxDepth) {
    return !JsonNestsAtMost(text, maxDepth);
}

bool ParseOutsideJson(rapidjson::Document& doc, std::string_view text, int maxDepth) {
    if (!JsonNestsAtMost(text, maxDepth)) {
        // Drops whatever value doc held before.
        doc.SetNull();
        return false;
    }
    doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    return !doc.HasParseError();
}

}  // namespace eng
