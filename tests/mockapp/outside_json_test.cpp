// Readers of outside text against nesting of any depth: the one parsing helper, and each reader built on it
// (the trace reader and its comparison, the trace writer's parsed host text, the panel's game events). Before
// they shared the helper, a line nested 200,000 deep crashed each of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mockapp/MockAppTrace.h"
#include "mockapp/PayloadLint.h"
#include "mockapp/TraceReplay.h"
#include "mockapp/web/GameEvents.h"
#include "platform/engine/OutsideJson.h"

namespace {

using Kor::MockApp::MockAppTrace;
using Kor::MockApp::TraceRecord;

std::string Nested(size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(OutsideJsonTest, NestingUpToTheLimitParsesAndDeeperIsRefusedUnparsed) {
    struct Case {
        const char* what;
        std::string text;
        bool parses;
        bool tooDeep;
    };
    const int limit = eng::kMaxOutsideJsonDepth;
    const std::vector<Case> cases = {
        {"flat object", R"({"a":[1,2,{"b":null}]})", true, false},
        {"at the limit", Nested(limit), true, false},
        {"one past the limit", Nested(limit + 1), false, true},
        {"200,000 deep", Nested(200000), false, true},
        {"objects 200,000 deep",
         [] {
             std::string s;
             for (int i = 0; i < 200000; ++i) s += "{\"a\":";
             return s + "1" + std::string(200000, '}');
         }(),
         false, true},
        {"brackets inside a text do not count", "[\"" + std::string(100000, '[') + "\\\"]\"]", true, false},
        {"not JSON", "{\"a\":", false, false},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rapidjson::Document doc;
        EXPECT_EQ(eng::ParseOutsideJson(doc, c.text), c.parses);
        EXPECT_EQ(eng::JsonTooDeep(c.text), c.tooDeep);
        if (c.tooDeep) {
            EXPECT_TRUE(doc.IsNull());
        }
    }
}

TEST(OutsideJsonTest, EveryReaderOfOutsideTextSurvivesDeepNesting) {
    const std::string deep = Nested(200000);
    const std::string deepObject = R"({"state":"a2ms-notify-load-game","data_json":")" + deep + R"("})";

    // The trace reader names the line.
    std::vector<Kor::MockApp::TraceLine> lines;
    Kor::MockApp::TraceReadError error;
    EXPECT_FALSE(Kor::MockApp::ReadTrace(deep + "\n", lines, error));
    EXPECT_EQ(error.line, 1);
    EXPECT_NE(error.message.find("nested deeper than"), std::string::npos) << error.message;

    // The comparison of recorded and replayed texts.
    EXPECT_EQ(Kor::MockApp::FirstJsonDifference(deep, deep, "json"), "");
    EXPECT_NE(Kor::MockApp::FirstJsonDifference(deep, Nested(200000, "2"), "json"), "");

    // The --strict lint's reading of a game's payload.
    auto findings = Kor::MockApp::LintPayload("m2as-set-debug", "command x", deep);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0], "the payload of command x nests deeper than 256 levels");
    findings = Kor::MockApp::LintPayload("m2as-set-debug", "command x", R"({"debug":1})");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0], "the payload of command x lacks the boolean member \"debug\"");

    // The trace writer's parsed host text, and the panel's game events.
    TraceRecord r;
    r.dir = TraceRecord::Dir::AppToSdk;
    r.name = MockAppTrace::kEntryAppEvent;
    for (const std::string& json : {deep, deepObject}) {
        r.json = json;
        EXPECT_FALSE(MockAppTrace::ToJsonLine(r).empty());
        auto event = Kor::MockApp::Web::ReadGameEvent(r);
        if (json == deepObject) {
            ASSERT_TRUE(event.has_value());
            EXPECT_EQ(event->gamePath, "");
        } else {
            EXPECT_FALSE(event.has_value());
        }
    }
}

}  // namespace
