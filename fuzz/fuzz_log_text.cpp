// Feeds arbitrary bytes to what turns outside texts into log and trace lines: the secret finder, the masker,
// the one-line escaping and the UTF-8 repair. Any broken invariant traps.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/engine/LogText.h"
#include "platform/engine/Redact.h"

namespace {

bool ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t len = eng::Utf8SequenceLength(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    eng::ForgetSecrets();
    eng::RegisterSecretsInJson(text, {eng::kLoginCodeKey});
    // A registered value never survives masking as it stands.
    std::string masked = eng::MaskSecrets(text);
    if (size >= 8) {
        std::string secret(text.substr(0, 8));
        if (eng::RegisterSecret(secret) && eng::MaskSecrets(text).find(secret) != std::string::npos)
            __builtin_trap();
    }
    // One line, no control but the tab, valid UTF-8, bounded.
    std::string line = eng::LogLineText(text, 256);
    for (unsigned char c : line)
        if ((c < 0x20 && c != '\t') || c == 0x7F) __builtin_trap();
    if (!ValidUtf8(line) || line.size() > 256 * 6 + 32) __builtin_trap();
    std::string repaired(text);
    eng::ReplaceInvalidUtf8(repaired);
    if (!ValidUtf8(repaired)) __builtin_trap();
    return 0;
}
