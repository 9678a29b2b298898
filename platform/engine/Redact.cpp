#include "platform/engine/Redact.h"

#include "platform/engine/Hex.h"
#include "platform/engine/LogText.h"
#include "platform/engine/PlainJsonScan.h"

#include <rapidjson/document.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace eng {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // "…"
constexpr int kMaxJsonLevels = 8;

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t CharCount(std::string_view s) {
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return !IsContinuation(c); }));
}

bool KeepsInMask(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '_' || c == '.';
}

// A byte that is not part of a UTF-8 sequence, as a key of its own (above every code point).
constexpr long kByteKey = 0x200000;

// The character written as it stands at v[i]: its code point (or kByteKey + the byte for a byte that starts
// no sequence) and its length in bytes.
long LiteralAt(std::string_view v, size_t i, size_t& len) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= v.size();
    long cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; ok && k < len; ++k) {
        if (!IsContinuation(v[i + k])) ok = false;
        cp = (cp << 6) | (static_cast<unsigned char>(v[i + k]) & 0x3F);
    }
    if (ok) return cp;
    len = 1;
    return kByteKey + c;
}

// One character of a secret: its code point and its UTF-8 bytes as they stand in the value. A byte that is
// not valid UTF-8 is a unit of its own (cp -1, key kByteKey + byte) that only matches itself.
struct Unit {
    long cp = -1;
    long key = -1;
    std::string_view bytes;
};

std::vector<Unit> SplitUnits(std::string_view v) {
    std::vector<Unit> units;
    for (size_t i = 0; i < v.size();) {
        size_t len = 0;
        long key = LiteralAt(v, i, len);
        units.push_back({key >= kByteKey ? -1 : key, key, v.substr(i, len)});
        i += len;
    }
    return units;
}

struct Secret {
    uint64_t seq = 0;  // order of registration
    std::string value;
    std::vector<Unit> units;  // views into value
    std::string mask;
    // Found by its first two characters in one pass over a text; otherwise searched for on its own.
    bool indexed = false;
    // No character that JSON writes with a short escape (quote, backslash, slash, controls): the value can
    // then be spelled otherwise only with \u escapes, and a text without "\u" holds it only as it stands.
    bool plain = false;
    // A value with a backslash: how it reads inside 1 to kEscapedForms levels of JSON strings, each searched
    // as it stands (a backslash of the value is a run of backslashes whose length tells the level).
    std::vector<std::string> escapedForms;
};

constexpr int kEscapedForms = 6;

// The body of s as a JSON string, without quotes.
std::string EscapedBody(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            out += "\\u00";
            out += HexDigit(c >> 4);
            out += HexDigit(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

uint64_t PairKey(long first, long second) {
    return (static_cast<uint64_t>(first) << 32) | static_cast<uint64_t>(second);
}

// An immutable set of secrets, longest first, with an index by their first two characters.
struct SecretList {
    std::vector<std::shared_ptr<const Secret>> all;
    std::unordered_map<uint64_t, std::vector<const Secret*>> byFirstTwo;
    std::vector<const Secret*> unindexed;
    // The first two bytes of every indexed value, one bit per pair: a cheap first look at each position.
    std::vector<uint64_t> firstBytes = std::vector<uint64_t>(1024, 0);
    size_t notPlain = 0;  // indexed values that are not plain

    bool MayStart(unsigned char a, unsigned char b) const {
        unsigned pair = (a << 8) | b;
        return (firstBytes[pair >> 6] >> (pair & 63)) & 1;
    }

    // Each list stays ordered longest first: a value that holds a shorter one is masked whole.
    static bool Longer(const Secret* a, const Secret* b) { return a->value.size() > b->value.size(); }

    std::vector<const Secret*>& ListOf(const Secret& s) {
        return s.indexed ? byFirstTwo[PairKey(s.units[0].key, s.units[1].key)] : unindexed;
    }

    void Add(std::shared_ptr<const Secret> s) {
        if (s->indexed) {
            unsigned pair =
                (static_cast<unsigned char>(s->value[0]) << 8) | static_cast<unsigned char>(s->value[1]);
            firstBytes[pair >> 6] |= uint64_t{1} << (pair & 63);
            if (!s->plain) ++notPlain;
        }
        std::vector<const Secret*>& list = ListOf(*s);
        list.insert(std::upper_bound(list.begin(), list.end(), s.get(), Longer), s.get());
        auto at = std::upper_bound(all.begin(), all.end(), s,
                                   [](const auto& a, const auto& b) { return Longer(a.get(), b.get()); });
        all.insert(at, std::move(s));
    }

    void RemoveOldest() {
        auto oldest = std::min_element(all.begin(), all.end(),
                                       [](const auto& a, const auto& b) { return a->seq < b->seq; });
        std::vector<const Secret*>& list = ListOf(**oldest);
        std::erase(list, oldest->get());
        if ((*oldest)->indexed && !(*oldest)->plain) --notPlain;  // its pair bit stays: a false hint only
        if (list.empty() && (*oldest)->indexed)
            byFirstTwo.erase(PairKey((*oldest)->units[0].key, (*oldest)->units[1].key));
        all.erase(oldest);
    }
};

// Up to this many secrets a text is searched once per secret (a plain substring search when it holds no
// backslash); beyond, one pass over the text looks each position up in the index.
constexpr size_t kSearchEachUpTo = 8;
constexpr size_t kMinMaskRounds = 16;

struct SecretRegistry {
    std::mutex mutex;
    std::shared_ptr<const SecretList> list = std::make_shared<SecretList>();
    std::atomic<bool> any{false};
    uint64_t nextSeq = 0;
};

// Never destroyed: logging from static destructors still masks.
SecretRegistry& Registry() {
    static SecretRegistry* registry = new SecretRegistry;
    return *registry;
}

std::shared_ptr<const SecretList> Snapshot() {
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    return reg.list;
}

// Reads one escape that starts at p (a run of backslashes, at any depth of string escaping, then the escape
// itself): \uXXXX (a surrogate pair counts as one), \" \/ \b \f \n \r \t. Returns the code point and the end,
// or -1.
long ReadEscape(std::string_view text, size_t p, size_t& next) {
    size_t q = p;
    while (q < text.size() && text[q] == '\\') ++q;
    if (q == p || q >= text.size()) return -1;
    char c = text[q];
    if (c == 'u') {
        if (q + 5 > text.size()) return -1;
        long v = 0;
        for (size_t k = 1; k <= 4; ++k) {
            int h = HexDigitValue(text[q + k]);
            if (h < 0) return -1;
            v = v * 16 + h;
        }
        next = q + 5;
        if (v >= 0xD800 && v <= 0xDBFF) {
            size_t after = 0;
            long low = ReadEscape(text, next, after);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                next = after;
                return 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        return v;
    }
    next = q + 1;
    switch (c) {
        case '"':
            return '"';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return -1;
    }
}

// The end of a spelling of the secret that starts at pos, or npos.
size_t MatchAt(std::string_view text, size_t pos, const Secret& s) {
    if (text.compare(pos, s.value.size(), s.value) == 0) return pos + s.value.size();  // as it stands
    size_t p = pos;
    for (const Unit& u : s.units) {
        if (p < text.size() && text[p] == '\\') {
            size_t next = 0;
            long cp = ReadEscape(text, p, next);
            if (cp == u.cp && cp >= 0) {
                p = next;
                continue;
            }
            if (u.cp == '\\') {  // the value's backslash as it stands (escaped ones: escapedForms)
                ++p;
                continue;
            }
            return std::string_view::npos;
        }
        if (text.compare(p, u.bytes.size(), u.bytes) != 0) return std::string_view::npos;
        p += u.bytes.size();
    }
    return p;
}

// Masks one secret of view into out; false (out untouched) when it is not there.
bool MaskOne(std::string_view view, const Secret& s, std::string& out) {
    const bool escapes =
        view.find('\\') != std::string_view::npos && (!s.plain || view.find("\\u") != std::string_view::npos);
    if (!escapes && view.find(s.value) == std::string_view::npos) return false;
    std::string result;
    size_t copied = 0;
    bool found = false;
    const char first = s.value[0];
    for (size_t pos = 0; pos < view.size();) {
        if (!escapes) {
            pos = view.find(s.value, pos);
            if (pos == std::string_view::npos) break;
        } else {
            char c = view[pos];
            // Escapes are tried where a run of backslashes starts: a match from inside the run would end at
            // the same place.
            bool candidate = c == first || (c == '\\' && (pos == 0 || view[pos - 1] != '\\'));
            if (!candidate) {
                ++pos;
                continue;
            }
        }
        size_t end = MatchAt(view, pos, s);
        if (end == std::string_view::npos) {
            ++pos;
            continue;
        }
        if (!found) result.reserve(view.size());
        found = true;
        result.append(view.substr(copied, pos - copied));
        result.append(s.mask);
        copied = pos = end;
    }
    if (found) {
        result.append(view.substr(copied));
    } else if (s.escapedForms.empty()) {
        return false;
    } else {
        result.assign(view);
    }
    for (const std::string& form : s.escapedForms) {
        for (size_t at = result.find(form); at != std::string::npos;
             at = result.find(form, at + s.mask.size())) {
            result.replace(at, form.size(), s.mask);
            found = true;
        }
    }
    if (!found) return false;
    out = std::move(result);
    return true;
}

// The character that starts at pos, as it stands or as an escape: its key and its end; -1 when a run of
// backslashes starts no escape.
long UnitAt(std::string_view text, size_t pos, size_t& end) {
    if (text[pos] == '\\') return ReadEscape(text, pos, end);
    size_t len = 0;
    long key = LiteralAt(text, pos, len);
    end = pos + len;
    return key;
}

// One pass over view for the indexed secrets; false (out untouched) when none is there.
bool MaskIndexed(std::string_view view, const SecretList& list, std::string& out) {
    std::string result;
    size_t copied = 0;
    bool found = false;
    // Without escapes that could spell a value otherwise, a value starts where its first two bytes stand.
    const bool literal = view.find('\\') == std::string_view::npos ||
                         (list.notPlain == 0 && view.find("\\u") == std::string_view::npos);
    for (size_t pos = 0; pos < view.size();) {
        if (literal) {
            if (pos + 1 >= view.size()) break;
            if (!list.MayStart(static_cast<unsigned char>(view[pos]),
                               static_cast<unsigned char>(view[pos + 1]))) {
                ++pos;
                continue;
            }
        } else if (view[pos] == '\\' && pos > 0 && view[pos - 1] == '\\') {
            ++pos;
            continue;
        }
        size_t mid = 0, end = 0;
        long first = UnitAt(view, pos, mid);
        long second = first < 0 || mid >= view.size() ? -1 : UnitAt(view, mid, end);
        const Secret* hit = nullptr;
        size_t hitEnd = 0;
        if (second >= 0) {
            auto it = list.byFirstTwo.find(PairKey(first, second));
            if (it != list.byFirstTwo.end()) {
                for (const Secret* s : it->second) {
                    hitEnd = MatchAt(view, pos, *s);
                    if (hitEnd != std::string_view::npos) {
                        hit = s;
                        break;
                    }
                }
            }
        }
        if (!hit) {
            ++pos;
            continue;
        }
        if (!found) result.reserve(view.size());
        found = true;
        result.append(view.substr(copied, pos - copied));
        result.append(hit->mask);
        copied = pos = hitEnd;
    }
    if (!found) return false;
    result.append(view.substr(copied));
    out = std::move(result);
    return true;
}

bool IsKey(std::string_view name, std::initializer_list<std::string_view> keys) {
    return std::find(keys.begin(), keys.end(), name) != keys.end();
}

bool IsAscii(std::string_view text) {
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        any |= word;
    }
    for (; i < text.size(); ++i) any |= static_cast<unsigned char>(text[i]);
    return (any & 0x8080808080808080ull) == 0;
}

// Whether a string value may hold a JSON text worth reading: its first non-blank character opens one.
bool LooksLikeJson(std::string_view s) {
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        return c == '{' || c == '[' || c == '"';
    }
    return false;
}

}  // namespace

std::string RedactValue(std::string_view secret) {
    if (secret.empty()) return std::string(secret);
    const size_t keep = std::min<size_t>(4, CharCount(secret) / 2);
    size_t bytes = 0;
    while (bytes < secret.size() && bytes < keep && KeepsInMask(secret[bytes])) ++bytes;
    std::string out(secret.substr(0, bytes));
    out.append(kEllipsis);
    return out;
}

bool RegisterSecret(std::string_view value) {
    if (value.size() < kMinSecretLength || value.size() > kMaxSecretLength) return false;
    for (size_t i = 0; i < value.size();) {  // secrets come out of validated JSON: UTF-8 only
        size_t len = Utf8SequenceLength(value, i);
        if (len == 0) return false;
        i += len;
    }
    // A value seen again (every read of the same answer) costs a look-up, not the making of its forms.
    if (IsSecretRegistered(value)) return true;
    auto secret = std::make_shared<Secret>();
    secret->value = std::string(value);
    secret->units = SplitUnits(secret->value);
    secret->mask = RedactValue(secret->value);
    secret->indexed = secret->units.size() >= 2 && secret->value.find('\\') == std::string::npos;
    secret->plain = std::none_of(secret->value.begin(), secret->value.end(), [](char c) {
        return c == '"' || c == '\\' || c == '/' || static_cast<unsigned char>(c) < 0x20;
    });
    if (secret->value.find('\\') != std::string::npos) {
        std::string form = secret->value;
        for (int level = 0; level < kEscapedForms; ++level)
            secret->escapedForms.push_back(form = EscapedBody(form));
    }
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    for (const auto& s : reg.list->all)
        if (s->value == value) return true;
    secret->seq = reg.nextSeq++;
    auto next = std::make_shared<SecretList>(*reg.list);
    next->Add(std::move(secret));
    if (next->all.size() > kMaxSecrets) next->RemoveOldest();
    reg.list = std::move(next);
    reg.any.store(true, std::memory_order_release);
    return true;
}

bool IsSecretRegistered(std::string_view value) {
    auto list = Snapshot();
    return std::any_of(list->all.begin(), list->all.end(), [&](const auto& s) { return s->value == value; });
}

size_t SecretCount() {
    return Snapshot()->all.size();
}

void ForgetSecrets() {
    auto& reg = Registry();
    std::lock_guard lock(reg.mutex);
    reg.list = std::make_shared<SecretList>();
    reg.any.store(false, std::memory_order_release);
}

bool MaskSecretsTo(std::string_view text, std::string& out) {
    if (!Registry().any.load(std::memory_order_acquire) || text.size() < kMinSecretLength) return false;
    auto list = Snapshot();
    bool any = false;
    std::string next;
    // A mask next to what follows it may spell a value again (only a value that holds "…" can be spelled
    // so): rounds go on until one finds nothing. A round that spells one again shortens the text, so this
    // ends; for ordinary values the second round finds nothing.
    const size_t maxRounds = std::max<size_t>(kMinMaskRounds, text.size());
    for (size_t round = 0; round < maxRounds; ++round) {
        bool changed = false;
        auto apply = [&](bool found) {
            if (!found) return;
            out = std::move(next);
            any = changed = true;
        };
        if (list->all.size() <= kSearchEachUpTo) {
            for (const auto& s : list->all) apply(MaskOne(any ? std::string_view(out) : text, *s, next));
        } else {
            apply(MaskIndexed(any ? std::string_view(out) : text, *list, next));
            for (const Secret* s : list->unindexed)
                apply(MaskOne(any ? std::string_view(out) : text, *s, next));
        }
        if (!changed) break;
    }
    return any;
}

bool MaskSecretsInPlace(std::string& text) {
    std::string out;
    if (!MaskSecretsTo(text, out)) return false;
    text = std::move(out);
    return true;
}

std::string MaskSecrets(std::string_view text) {
    std::string out(text);
    MaskSecretsInPlace(out);
    return out;
}

namespace {

// One pass of rapidjson's reader over a text, without building a document: the values held by one of the keys
// are the text's codes (a text or number, or every text and number of an array there, arrays nested in it
// included; an object inside such an array is read under its own keys), and the string values that open a
// JSON text are read next, one level deeper. Nothing is registered from a text that fails to parse, so both
// are collected and handed out only after success.
class CodeScan : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, CodeScan> {
  public:
    CodeScan(std::initializer_list<std::string_view> keys, int level,
             std::vector<std::pair<std::string, int>>& texts)
        : keys_(keys), level_(level), texts_(texts), firstText_(texts.size()) {}

    bool Key(const char* s, rapidjson::SizeType n, bool) {
        underKey_ = IsKey(std::string_view(s, n), keys_);
        return true;
    }
    bool String(const char* s, rapidjson::SizeType n, bool) {
        std::string_view v(s, n);
        if (underKey_ || keyArrays_ > 0) Keep(v);
        if (level_ + 1 < kMaxJsonLevels && LooksLikeJson(v)) texts_.emplace_back(std::string(v), level_ + 1);
        underKey_ = false;
        return true;
    }
    // Numbers arrive as their spelling (the parse keeps numbers as strings): under a key they count as texts.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        if (underKey_ || keyArrays_ > 0) Keep(std::string_view(s, n));
        underKey_ = false;
        return true;
    }
    // Any other value (null, a boolean) ends what a key named.
    bool Default() {
        underKey_ = false;
        return true;
    }
    bool StartArray() {
        if (underKey_ || keyArrays_ > 0) ++keyArrays_;
        underKey_ = false;
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        if (keyArrays_ > 0) --keyArrays_;
        return true;
    }
    // An object in a key's array is read under its own keys; the array goes on after it.
    bool StartObject() {
        if (keyArrays_ > 0) {
            suspended_.emplace_back(objectDepth_, keyArrays_);
            keyArrays_ = 0;
        }
        ++objectDepth_;
        underKey_ = false;
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        --objectDepth_;
        if (!suspended_.empty() && suspended_.back().first == objectDepth_) {
            keyArrays_ = suspended_.back().second;
            suspended_.pop_back();
        }
        return true;
    }

    // The text parsed: each of its codes goes to visit, in the order they stand.
    template <class Visit>
    void Commit(const Visit& visit) {
        for (size_t i = 0; i < std::min(count_, first_.size()); ++i) visit(first_[i]);
        for (std::string_view code : more_) visit(code);
    }
    // It did not: what it queued is dropped too.
    void Abandon() { texts_.resize(firstText_); }

  private:
    // Views into the parsed copy, which outlives the scan: the first few without an allocation.
    void Keep(std::string_view code) {
        if (count_ < first_.size())
            first_[count_] = code;
        else
            more_.push_back(code);
        ++count_;
    }

    std::initializer_list<std::string_view> keys_;
    int level_;
    std::vector<std::pair<std::string, int>>& texts_;
    size_t firstText_;
    std::array<std::string_view, 4> first_;
    std::vector<std::string_view> more_;
    size_t count_ = 0;
    bool underKey_ = false;
    // Arrays open inside a key's value, and those set aside by an object inside one (at its depth).
    size_t keyArrays_ = 0;
    size_t objectDepth_ = 0;
    std::vector<std::pair<size_t, size_t>> suspended_;
};

// The codes of a text and of the JSON texts in its strings, to visit; false when the text is not JSON.
template <class Visit>
bool ScanCodes(std::string_view json, std::initializer_list<std::string_view> keys, const Visit& visit) {
    constexpr unsigned kFlags = rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag;
    constexpr unsigned kIterative = rapidjson::kParseIterativeFlag;
    constexpr size_t kShortText = 256;
    constexpr unsigned kValidate = rapidjson::kParseValidateEncodingFlag;
    // The reader decodes strings in place, in a copy of the text (on the stack when it is small); its own
    // stack starts in a buffer here too, so an ordinary answer costs no heap allocation.
    alignas(8) char stackBuffer[512];
    rapidjson::MemoryPoolAllocator<> stackPool(stackBuffer, sizeof stackBuffer);
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>> reader(
        &stackPool, 256);
    char small[1024];
    std::string large;
    // Texts still to read, with their level of embedding, in the order they were found.
    std::vector<std::pair<std::string, int>> texts;
    auto read = [&](std::string_view text, int level) {
        if (text.empty() || std::memchr(text.data(), '\0', text.size())) return false;
        char* copy = small;
        if (text.size() >= sizeof small) {
            large.assign(text);
            copy = large.data();  // NUL-terminated by the string
        } else {
            std::memcpy(small, text.data(), text.size());
            small[text.size()] = '\0';
        }
        // Pure ASCII is valid UTF-8: only other text needs the reader's validation.
        const bool ascii = IsAscii(text);
        if (ascii) {
            // The plain form every answer has is read in one pass that decodes only what it reads; anything
            // else it leaves to the library's reader, which gives the same events where both read.
            CodeScan plain(keys, level, texts);
            if (detail::ScanPlainJson(copy, text.size(), plain)) {
                plain.Commit(visit);
                return true;
            }
            plain.Abandon();
            std::memcpy(copy, text.data(), text.size());  // undoes what it decoded in place
        }
        CodeScan scan(keys, level, texts);
        rapidjson::InsituStringStream in(copy);
        // A short text cannot nest deep enough to matter to the faster recursive parser (its depth is at most
        // half its length).
        bool failed;
        if (text.size() <= kShortText)
            failed = ascii ? reader.Parse<kFlags>(in, scan).IsError()
                           : reader.Parse<kFlags | kValidate>(in, scan).IsError();
        else
            failed = ascii ? reader.Parse<kFlags | kIterative>(in, scan).IsError()
                           : reader.Parse<kFlags | kIterative | kValidate>(in, scan).IsError();
        if (failed) {
            scan.Abandon();
            return false;
        }
        scan.Commit(visit);
        return true;
    };
    if (!read(json, 0)) return false;
    for (size_t next = 0; next < texts.size(); ++next) {
        auto [text, level] = std::move(texts[next]);
        read(text, level);
    }
    return true;
}

}  // namespace

bool RegisterSecretsInJson(std::string_view json, std::initializer_list<std::string_view> keys) {
    return ScanCodes(json, keys, [](std::string_view code) { RegisterSecret(code); });
}

bool ForEachSecretInJson(std::string_view json, std::initializer_list<std::string_view> keys,
                         const std::function<void(std::string_view)>& visit) {
    return ScanCodes(json, keys, visit);
}

}  // namespace eng
