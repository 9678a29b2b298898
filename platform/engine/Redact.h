// Secrets that must never reach a log line, a trace or the console in the clear.
//
// The process keeps one registry of secret values (login codes today; tokens and other credentials go through
// the same calls). A value is registered where it enters the process, before anything logs it: the mock
// host's code fetch registers the code of each answer, and reading a host text whose state carries a code
// registers that code (the models' read hook). Every engine log message is masked on its way to the sinks
// (eng::Log::Write), and the mock host's trace masks its texts: each registered value is replaced wherever it
// appears, in any JSON spelling of it (its characters as they stand or written as escapes such as \u0061, at
// any depth of string escaping). Nothing else is rewritten: text that holds no registered value is logged
// exactly as written, whatever keys it uses.
//
// The masked form keeps the first min(4, length / 2) characters (letters, digits, '-', '_' and '.' only) and
// adds "…": "f653a1b2…" becomes "f653…". Values shorter than kMinSecretLength are not registered (masking
// them would garble unrelated text and they hide nothing); longer than kMaxSecretLength are not either, nor
// values that are not UTF-8 (every path that finds secrets reads validated JSON). The registry keeps the
// kMaxSecrets most recent values.
//
// Thread-safe: registering takes a lock; masking reads a snapshot of the registry and costs one atomic load
// while nothing is registered. The registry is never destroyed, so code that logs from static destructors
// still masks.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace eng {

constexpr size_t kMinSecretLength = 4;
constexpr size_t kMaxSecretLength = 1024;
constexpr size_t kMaxSecrets = 256;

// The JSON key under which login codes travel.
constexpr std::string_view kLoginCodeKey = "code";

// Registers a secret value; false when it was not taken (too short or too long). Registering a value twice
// keeps one entry.
bool RegisterSecret(std::string_view value);
bool IsSecretRegistered(std::string_view value);
size_t SecretCount();

// Registers every text held by a member named one of keys, at any depth of the JSON text and inside string
// values that are JSON texts themselves (a data_json inside an answer; up to 8 levels). Numbers under such a
// key count as texts, spelled as they stand, and so does every text and number inside an array under such a
// key (`{"code":["a","b"]}`, nested arrays too). Returns false when the text is not JSON (nothing is
// registered then). Never throws; nesting of any depth is walked without recursion.
bool RegisterSecretsInJson(std::string_view json, std::initializer_list<std::string_view> keys);
// The same walk, handing each such text to visit instead of registering it (in an order that depends on the
// text only: a text and its masked form are visited alike).
bool ForEachSecretInJson(std::string_view json, std::initializer_list<std::string_view> keys,
                         const std::function<void(std::string_view)>& visit);

// The masked form of one secret value.
std::string RedactValue(std::string_view secret);

// Masks every registered value in the text; true when something was masked.
bool MaskSecretsInPlace(std::string& text);
// The same into out; false, and out untouched, when the text holds no registered value (no copy is made).
bool MaskSecretsTo(std::string_view text, std::string& out);
std::string MaskSecrets(std::string_view text);

// Forgets every registered value (a new session starts with none; the SDK's process-state reset calls this).
void ForgetSecrets();

}  // namespace eng
