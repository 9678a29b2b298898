// Reading JSON that comes from outside (a trace line, a game's payload, a line of a tool's input): every
// reader of such text parses it with ParseOutsideJson and nothing else.
//
// The parse is iterative, so no nesting can exhaust the stack while parsing, and a text whose arrays and
// objects nest deeper than the limit is refused before it is parsed, so no later walk of the document (a
// comparison, a copy, a writer) recurses deeper than that either. The document's memory pool is released
// without walking it.
#pragma once

#include <string_view>

#include <rapidjson/document.h>

namespace eng {

// Deeper than any text this system writes or reads by design.
inline constexpr int kMaxOutsideJsonDepth = 256;

// Whether arrays and objects in `text` nest at most maxDepth deep (brackets inside strings do not count).
// One pass over the text, no recursion.
bool JsonNestsAtMost(std::string_view text, int maxDepth);

// Parses `text` into `doc`: true when it is one JSON value nested at most maxDepth deep. On false `doc` holds
// the parse error, or is null when the text nests too deep (JsonTooDeep(text) tells the two apart).
bool ParseOutsideJson(rapidjson::Document& doc, std::string_view text, int maxDepth = kMaxOutsideJsonDepth);
bool JsonTooDeep(std::string_view text, int maxDepth = kMaxOutsideJsonDepth);

}  // namespace eng
