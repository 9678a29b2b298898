/*
 * Compares a JSON scanner for a limited subset with rapidjson's reader, which serves as the
 * reference. Both feed the same kind of recorder, which turns the events into text so that two
 * runs can be compared as lists. The scanner may refuse a text, but whatever it accepts must give
 * the library's events. Fixed tables check what is accepted and refused, and random edits of the
 * accepted texts search the ground between.
 */
#include <gtest/gtest.h>

#include <rapidjson/reader.h>

#include <random>
#include <string>
#include <vector>

#include "platform/engine/PlainJsonScan.h"

namespace {

// Every event of a SAX reader, as text.
struct Recorder : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Recorder> {
    std::vector<std::string> events;
    bool Add(std::string e) {
        events.push_back(std::move(e));
        return true;
    }
    // The base handler forwards events without an override here, such as true, false and null, to
    // Default, so they all record as the same word.
    bool Default() { return Add("literal"); }
    // The string is built from pointer and length, so it does not depend on a terminator and stays
    // valid after the buffer is gone.
    bool Key(const char* s, rapidjson::SizeType n, bool) { return Add("key:" + std::string(s, n)); }
    bool String(const char* s, rapidjson::SizeType n, bool) { return Add("string:" + std::string(s, n)); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return Add("number:" + std::string(s, n)); }
    bool StartObject() { return Add("{"); }
    bool EndObject(rapidjson::SizeType) { return Add("}"); }
    bool StartArray() { return Add("["); }
    bool EndArray(rapidjson::SizeType) { return Add("]"); }
};

struct Read {
    bool ok = false;
    std::vector<std::string> events;
};

Read Plain(const std::string& text) {
    // The scanner gets a private, writable buffer, so the caller's text and the constant tables
    // stay as they are.
    std::string copy = text;
    Read r;
    Recorder rec;
    r.ok = eng::detail::ScanPlainJson(copy.data(), copy.size(), rec);
    r.events = std::move(rec.events);
    return r;
}

// rapidjson's reader as the secret scan runs it: in situ, numbers as their spelling.
Read Library(const std::string& text) {
    // In situ parsing writes decoded strings over its input, so it must not run on the caller's
    // text. The copy also supplies the terminating zero that the stream needs.
    std::string copy = text;
    Read r;
    Recorder rec;
    rapidjson::InsituStringStream in(copy.data());
    rapidjson::Reader reader;
    // Numbers kept as strings arrive through RawNumber with their spelling, so -0 is not turned
    // into 0 before the comparison.
    r.ok = !reader
                .Parse<rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag |
                       rapidjson::kParseValidateEncodingFlag>(in, rec)
                .IsError();
    r.events = std::move(rec.events);
    return r;
}

// Whatever the plain reader reads, the library reads too, with the same events.
void ExpectSameAsLibrary(const std::string& text) {
    const Read plain = Plain(text);
    // The check goes one way: a refusal is no failure here, even if the library would read the
    // text.
    if (!plain.ok) return;
    const Read library = Library(text);
    EXPECT_TRUE(library.ok) << text;
    EXPECT_EQ(plain.events, library.events) << text;
}

// These also serve as the starting texts for the random edits below.
const std::vector<std::string> kPlain = {
    R"({"code":"c0ffee","expire_date":1767225600000,"user":{"id":"u-123","name":"Ann \"A\"","level":7}})",
    R"([{"data":{"code":"c0de0005"}},{"code":"c0de0006"}])",
    R"({"more":{"code":["SECRET",12345678,["c0de0018"],{"x":"open0001"}]}})",
    R"({"data_json":"{\"code\":\"c0de0009\"}","a":"{\"b\":\"{\\\"code\\\":\\\"c\\\"}\"}"})",
    "{ \"code\"\t:\r\n \"c0de0004\" , \"e\" : [ ] , \"o\" : { } }",
    R"({"t":true,"f":false,"n":null,"neg":-5,"zero":0,"mz":-0,"esc":"\/\b\f\n\r\t\\"})",
    R"([[[[]]],[],{},""])",
    R"({"":""})",
};

// Some of these are valid JSON that the library can read, such as 1.5, and others are broken. The
// scanner has to refuse both sorts.
const std::vector<std::string> kNotPlain = {
    R"({"\u0063ode":"c0de0002"})",   // \u escape
    R"({"x":1.5})",                  // fraction
    R"({"x":1e3})",                  // exponent
    R"({"x":1234567890123456789})",  // 19 digits
    R"("just a string")",            // scalar root
    R"({"code":"c"} x)",             // trailing text
    R"({"x":"a\qb"})",               // no such escape
    "{\"x\":\"a\x01\"}",             // control character
    R"({"x":01})",                   // leading zero
    R"({"x":-})",
    R"([1,])",  // trailing comma
    R"({"x" 1})",
    R"({"x":"open)",
    R"({"x":tru})",
    R"({"x":1}})",
    std::string(65, '[') + std::string(65, ']'),  // deeper than it goes
    "",
    "  ",
};

TEST(PlainJsonScan, ReadsThePlainFormsAsTheLibraryDoes) {
    for (const std::string& text : kPlain) {
        // Checked separately, because the comparison below passes silently when the scanner
        // refuses.
        EXPECT_TRUE(Plain(text).ok) << text;
        ExpectSameAsLibrary(text);
    }
}

TEST(PlainJsonScan, GivesUpOutsideItsSubset) {
    for (const std::string& text : kNotPlain) EXPECT_FALSE(Plain(text).ok) << text;
}

// Texts near the plain forms, valid or not: whatever the plain reader accepts, the library accepts the same
// way.
TEST(PlainJsonScan, NeverReadsWhatTheLibraryWouldNotReadTheSameWay) {
    // A fixed seed gives the same texts on each run, so a failure can be reproduced.
    std::mt19937 rng(0x91a1);
    const std::string alphabet = "{}[]\":,\\ tfnrue0123456789-.abcEu/\t\n\x01";
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = kPlain[rng() % kPlain.size()];
        const int edits = 1 + static_cast<int>(rng() % 3);
        // Erasing can empty the text, and the modulo below would then divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t at = rng() % text.size();
            const char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
                case 0:
                    text[at] = c;
                    break;
                case 1:
                    text.erase(at, 1);
                    break;
                default:
                    // Inserts before an existing character, so an edit never appends at the very
                    // end.
                    text.insert(at, 1, c);
            }
        }
        accepted += Plain(text).ok;
        ExpectSameAsLibrary(text);
        // Stops at the first mismatch instead of printing thousands of similar ones.
        if (::testing::Test::HasFailure()) break;
    }
    // More than 1000 of 20000, or 5 percent, must be accepted, since refused texts compare
    // nothing.
    EXPECT_GT(accepted, 1000) << "too few mutated texts are plain for the comparison to mean something";
}

}  // namespace
