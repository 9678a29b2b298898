// Text as line-oriented sinks and the protocol trace write it.
//
// A log message is one line whatever it holds, so that no text (a game's, a host's, an exception's) can
// forge a line of its own or drive the terminal: LogLineText escapes a line feed as \n, a carriage return as
// \r, every other control character (NUL, ESC of an ANSI sequence, DEL) as \xHH, the C1 controls and the line
// and paragraph separators as \uXXXX, and each byte that is not UTF-8 as \xHH. Tabs stay: the file format
// splits on the first tab only. Backslashes are left as they are, so a message that already held the text
// "\n" reads the same as an escaped line break; it still cannot start a line. A message longer than
// kMaxLoggedBytes is cut there (at a character boundary) and ends with "… (N bytes)", N its full size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace eng {

constexpr size_t kMaxLoggedBytes = 64 * 1024;

// Appends the escaped, capped form of message to out.
void AppendLogLineText(std::string& out, std::string_view message, size_t maxBytes = kMaxLoggedBytes);
std::string LogLineText(std::string_view message, size_t maxBytes = kMaxLoggedBytes);

// Length of the well-formed UTF-8 sequence at text[i] (1 to 4), or 0 when none starts there (overlong forms,
// surrogates and code points above U+10FFFF are not well-formed).
size_t Utf8SequenceLength(std::string_view text, size_t i);

// Replaces each byte that does not start a well-formed sequence by U+FFFD; true when something was replaced.
bool ReplaceInvalidUtf8(std::string& text);

}  // namespace eng
