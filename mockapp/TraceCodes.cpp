/*
 * Turns login codes found in JSON into descriptions that no longer hold their text, and makes
 * substitute codes from such descriptions. CodeNumbering::ShapesIn collects the codes through
 * CodesIn, numbers them by their SHA-256 digests and takes their classes from CodeAlphabet.
 * StandInCode goes the other way and needs only the shape, so it shares no state with the
 * numbering. The class names CodeAlphabet writes must stay among those kClasses lists, since
 * StandInCode parses them back.
 */
#include "mockapp/TraceCodes.h"

#include <algorithm>

#include "platform/engine/Digest.h"
#include "platform/engine/Redact.h"

namespace Kor::MockApp {

namespace {

struct CharClass {
    const char* name;
    const char* chars;
};

// In the order the alphabet names them; a narrower class first ("a-f" before "a-z").
constexpr CharClass kClasses[] = {
    {"0-9", "0123456789"},
    {"a-f", "abcdef"},
    {"a-z", "abcdefghijklmnopqrstuvwxyz"},
    {"A-F", "ABCDEF"},
    {"A-Z", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"-", "-"},
    {"_", "_"},
    {".", "."},
};

}  // namespace

std::string CodeAlphabet(std::string_view code) {
    bool digit = false, lowerHex = false, lower = false, upperHex = false, upper = false;
    bool dash = false, underscore = false, dot = false;
    for (char c : code) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c >= 'a' && c <= 'f')
            lowerHex = true;
        else if (c >= 'a' && c <= 'z')
            lower = true;
        else if (c >= 'A' && c <= 'F')
            upperHex = true;
        else if (c >= 'A' && c <= 'Z')
            upper = true;
        else if (c == '-')
            dash = true;
        else if (c == '_')
            underscore = true;
        else if (c == '.')
            dot = true;
        else
            return "";
    }
    // A wide class swallows the hex one inside it: "b7x" sets digit, lowerHex and lower, and gives
    // "0-9a-z", not "0-9a-fa-z".
    std::string alphabet;
    if (digit) alphabet += "0-9";
    if (lower)
        alphabet += "a-z";
    else if (lowerHex)
        alphabet += "a-f";
    if (upper)
        alphabet += "A-Z";
    else if (upperHex)
        alphabet += "A-F";
    if (dash) alphabet += "-";
    if (underscore) alphabet += "_";
    if (dot) alphabet += ".";
    return alphabet;
}

std::vector<std::string> CodesIn(std::string_view json) {
    std::vector<std::string> codes;
    eng::ForEachSecretInJson(json, {eng::kLoginCodeKey},
                             [&](std::string_view code) { codes.emplace_back(code); });
    return codes;
}

std::string StandInCode(const CodeShape& shape) {
    std::string pool;
    std::string_view rest = shape.alphabet;
    // Peels one class name off the front per round: "0-9a-f" first adds ten digits, then six
    // letters, for a pool of 16. A name outside the table returns "", as rest would otherwise
    // never shrink.
    while (!rest.empty()) {
        bool known = false;
        for (const CharClass& c : kClasses) {
            const std::string_view name = c.name;
            if (rest.substr(0, name.size()) != name) continue;
            pool += c.chars;
            rest.remove_prefix(name.size());
            known = true;
            break;
        }
        if (!known) return "";
    }
    if (pool.empty()) return "";
    // splitmix64 from the id: the same id, the same stand-in; ids apart, stand-ins apart.
    uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(shape.id + 1);
    std::string code;
    code.reserve(shape.length);
    for (size_t i = 0; i < shape.length; ++i) {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        code.push_back(pool[z % pool.size()]);
    }
    return code;
}

std::vector<CodeShape> CodeNumbering::ShapesIn(std::string_view json) {
    std::vector<CodeShape> shapes;
    for (const std::string& code : CodesIn(json)) {
        const std::string digest = eng::Sha256Hex(code);
        auto it = std::find(digests_.begin(), digests_.end(), digest);
        // insert returns an iterator into the grown vector, so the position below is right for old
        // and new digests alike. The first code gets id 1; meeting it again, in this text or a
        // later one, adds another shape with id 1.
        if (it == digests_.end()) it = digests_.insert(digests_.end(), digest);
        shapes.push_back({static_cast<int>(it - digests_.begin()) + 1, code.size(), CodeAlphabet(code)});
    }
    return shapes;
}

}  // namespace Kor::MockApp
