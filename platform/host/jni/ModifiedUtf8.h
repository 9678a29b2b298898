// Conversions between the runtime's texts (UTF-8) and the JVM's modified UTF-8.
//
// Modified UTF-8 differs from UTF-8 in two ways: U+0000 is written as the two bytes C0 80 (so an encoded text
// never holds a zero byte), and a character outside the Basic Multilingual Plane is written as its UTF-16
// surrogate pair, each half as a three-byte sequence (six bytes instead of four).
//
// Bytes that are not well-formed UTF-8 (a stray continuation byte, a truncated or overlong sequence, an
// encoded surrogate, a value above U+10FFFF) become U+FFFD, one per maximal ill-formed subsequence; on the
// way back a lone surrogate becomes U+FFFD. Neither direction fails.
#pragma once

#include <string>
#include <string_view>

namespace host::jni {

std::string ToModifiedUtf8(std::string_view utf8);
std::string FromModifiedUtf8(std::string_view modified);

// True when the text is the same in both encodings (ASCII without a zero byte): it can be handed over as is.
bool IsSameInModifiedUtf8(std::string_view utf8);

}  // namespace host::jni
