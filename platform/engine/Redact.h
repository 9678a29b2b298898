// Redaction of credentials in texts bound for logs and traces.
//
// Login codes and tokens must never reach a log line or a trace in the clear. Two tools:
//   RedactValue(secret)     the secret shortened to a short prefix and "…" (for a secret passed on its own,
//                           e.g. the argument of "code = {0}")
//   RedactSecrets(text)     every value of the keys "code" and "token" inside JSON found anywhere in the
//   text,
//                           shortened the same way; JSON embedded as an escaped string (one or more levels of
//                           \" quoting, as in a data_json field) is handled too
// and a log sink decorator (RedactingSink) that applies RedactSecrets to every message before handing it on.
//
// What is kept of a secret: its first min(4, length / 2) characters (whole UTF-8 characters), then "…". An
// empty value and null stay as they are (nothing to hide); a value already in the redacted form is left
// alone, so redacting twice changes nothing. Texts that are not well-formed JSON are scanned all the same: an
// unterminated value is redacted up to the end of the text. Key names are matched exactly and
// case-sensitively ("ret_code" is not "code"). Pure functions; safe on any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/Log.h"

namespace eng {

// The redacted form of one secret value.
std::string RedactValue(std::string_view secret);

// The text with the values of "code" and "token" redacted.
std::string RedactSecrets(std::string_view text);

// In place; returns true when something was redacted. Costs one substring search when the text holds neither
// key (the common case for log lines).
bool RedactSecretsInPlace(std::string& text);

// Hands every message to the inner sink with its secrets redacted.
class RedactingSink final : public LogSink {
  public:
    explicit RedactingSink(std::shared_ptr<LogSink> inner) : inner_(std::move(inner)) {}
    void Write(LogSeverity severity, std::string_view message) override;

  private:
    std::shared_ptr<LogSink> inner_;
};

}  // namespace eng
