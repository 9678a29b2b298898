/*
 * Checks the exact text the SDK's models write as JSON and what comes back when it is read.
 * Reading has three outcomes: a model, no model for empty or absent text, or an exception, which
 * is a parse error for malformed text and a type error for well-formed text of the wrong shape.
 * Bad inputs run as named cases through one parameterized test. The later tests push size, nesting
 * depth and escaping, and end with two local models that hold nested objects and arrays.
 */
#include <gtest/gtest.h>

#include <string>

#include "sdk/AppCustomCommandEventModel.h"
#include "sdk/DataJsonModel.h"
#include "sdk/GameCustomCommandCallbackModel.h"
#include "sdk/GameModels.h"
#include "sdk/KorFSTMG.h"

using namespace Kor::KorMGSDK;

TEST(JsonModel, WritesDeclaredKeysInOrderCompactly) {
    EXPECT_EQ(LoadGameModel(7, 4, "/games/a").ToJson(),
              R"({"mgId":7,"unityFrameworkType":4,"gamePath":"/games/a"})");
    EXPECT_EQ(DestroyGameModel().ToJson(), R"({"mgId":0,"unityFrameworkType":1,"gamePath":""})");
    // The payload is itself JSON but travels as a string, so its quotes are escaped and the
    // receiver has to parse it a second time.
    EXPECT_EQ(AppCustomCommandEventModel(1, "a2ms-notify-load-game", R"({"mgId":1})").ToJson(),
              R"({"ctx_id":1,"state":"a2ms-notify-load-game","data_json":"{\"mgId\":1}"})");
    // The smallest 64-bit value is written as a subtraction because 9223372036854775808 alone does
    // not fit a signed 64-bit literal.
    EXPECT_EQ(GameCustomCommandCallbackModel(-9223372036854775807 - 1, true, "s", "").ToJson(),
              R"({"ctx_id":-9223372036854775808,"is_success":true,"state":"s","data_json":""})");
    EXPECT_EQ(DataJsonModel().ToJson(), R"({"ret_code":0,"ret_msg":""})");
    EXPECT_EQ(KorFSTMG::SetDebugModel(false).ToJson(), R"({"debug":false})");
    EXPECT_EQ(KorFSTMG::VibrateModel(300).ToJson(), R"({"milliseconds":300})");
    EXPECT_EQ(KorFSTMG::GetStateModel("a\"b\n").ToJson(), R"({"state":"a\"b\n"})");
    // An absent string is written as null, so the reader can tell it from an empty one.
    EXPECT_EQ(KorFSTMG::GetStateModel(std::nullopt).ToJson(), R"({"state":null})");
}

TEST(JsonModel, ReadsWhatItWrites) {
    GameCustomCommandCallbackModel original(42, true, "m2as-login", R"({"code":"x","n":[1,2]})");
    auto read = eng::FromJson<GameCustomCommandCallbackModel>(original.ToJson());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->CtxId(), 42);
    EXPECT_TRUE(read->IsSuccess());
    EXPECT_EQ(read->State(), "m2as-login");
    EXPECT_EQ(read->DataJson(), original.DataJson());
    EXPECT_EQ(read->ToJson(), original.ToJson());

    auto load = eng::FromJson<LoadGameModel>(R"( {"gamePath":"p","extra":{"x":[1]},"mgId":3} )");
    ASSERT_TRUE(load);
    EXPECT_EQ(load->MgId(), 3);
    EXPECT_EQ(load->UnityFrameworkType(), 1);  // missing key keeps the initial value
    EXPECT_EQ(load->GamePath(), "p");
}

TEST(JsonModel, EmptyOrAbsentTextGivesNoModel) {
    // Empty text is told apart from blank text: this returns no model, while the whitespace case
    // below raises a parse error.
    EXPECT_FALSE(eng::FromJson<AppCustomCommandEventModel>(std::string_view("")));
    EXPECT_FALSE(eng::FromJson<LoadGameModel>(eng::OptString()));
    EXPECT_FALSE(eng::FromJson<LoadGameModel>(eng::OptString("")));
}

// One bad input. The message is only a part of the expected error text, so a case can pin down
// just an offset or a key.
struct BadInput {
    const char* name;
    std::string text;
    bool parseError;  // otherwise a type error
    const char* message;
};

class JsonModelBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(JsonModelBadInput, RaisesAClearError) {
    const BadInput& c = GetParam();
    try {
        eng::FromJson<GameCustomCommandCallbackModel>(c.text);
        FAIL() << "no error for " << c.name;
    } catch (const eng::JsonParseError& e) {
        EXPECT_TRUE(c.parseError) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    } catch (const eng::JsonTypeError& e) {
        EXPECT_FALSE(c.parseError) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// Nested(2) gives [[]], so the text is twice depth characters long.
std::string Nested(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Offsets count bytes from 0. The truncated text is 22 bytes long, so its error lies at its end;
// in the trailing case the object fills bytes 0 to 11 and x is byte 13. After deep nesting, 5
// bytes of key, 200 brackets and the closing brace put the NUL at 206. Literals that hold a NUL
// are given an explicit length, since the string would otherwise end at the first one.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonModelBadInput,
    ::testing::Values(
        BadInput{"whitespace", "  \n\t ", true, "offset"},
        BadInput{"truncated", R"({"ctx_id":1,"state":"a)", true, "offset 22"},
        BadInput{"trailing", R"({"ctx_id":1} x)", true, "offset 13"},
        // A raw NUL is not the end of a text: what follows it is trailing content too.
        BadInput{"NUL then a second object", std::string("{\"ctx_id\":1}\0{\"ctx_id\":99}", 27), true,
                 "offset 12: The document root must not be followed by other values"},
        BadInput{"blank then NUL", std::string("{\"ctx_id\":1} \0", 14), true, "offset 13"},
        BadInput{"NUL inside a string", std::string("{\"state\":\"a\0b\"}", 15), true, "offset"},
        BadInput{"NUL after deep nesting", "{\"x\":" + Nested(100) + "}" + std::string(1, '\0'), true,
                 "offset 206: The document root must not be followed"},
        BadInput{"string for ctx_id", R"({"ctx_id":"1"})", false,
                 "'ctx_id' expects a 64-bit integer, got a string"},
        BadInput{"number for state", R"({"state":5})", false, "'state' expects a string, got an integer"},
        BadInput{"integer beyond 64 bits", R"({"ctx_id":123456789012345678901234})", false,
                 "'ctx_id' expects a 64-bit"},
        BadInput{"fraction for ctx_id", R"({"ctx_id":1.5})", false, "'ctx_id'"},
        BadInput{"not an object", "[1,2]", false, "expects an object"},
        BadInput{"invalid UTF-8", "{\"state\":\"\xC3\x28\"}", true, "offset"},
        BadInput{"deep nesting as root", Nested(100000), false, "expects an object"},
        BadInput{"unclosed deep nesting", std::string(100000, '['), true, "offset 100000"}),
    [](const auto& param) {
        // Test names may hold only letters, digits and underscores and must differ within the
        // suite, so "NUL inside a string" becomes NUL_inside_a_string.
        std::string n = param.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(JsonModel, DeepNestingInAnIgnoredKeyIsSkipped) {
    // At 100000 levels, a reader that called itself once per level could run out of stack, even
    // though the value is thrown away.
    std::string text = R"({"ctx_id":5,"junk":)" + Nested(100000) + "}";
    auto m = eng::FromJson<GameCustomCommandCallbackModel>(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->CtxId(), 5);
}

TEST(JsonModel, LargePayloadRoundTrips) {
    std::string big(10 * 1024 * 1024, 'a');
    // Puts a quote at every 97th byte, 108101 in all; each is written as two bytes, so the escaped
    // text outgrows the payload all along its length.
    for (size_t i = 0; i < big.size(); i += 97) big[i] = '"';
    AppCustomCommandEventModel model(3, "a2ms-notify-load-game", big);
    auto read = eng::FromJson<AppCustomCommandEventModel>(model.ToJson());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->DataJson(), big);
}

// Control characters take six bytes each (\u00XX), more than the writer plans for at first: texts made of
// them, alone or among others, come out exact and read back.
TEST(JsonModel, ControlCharactersAreEscapedInFullWhereverTheyAre) {
    EXPECT_EQ(KorFSTMG::GetStateModel(std::string("\x01\x1f a\x02\"", 6)).ToJson(),
              R"({"state":"\u0001\u001F a\u0002\""})");
    // The first text grows from 3000 to 18000 bytes. The others mix in two-byte escapes and plain
    // letters, so the growth also changes its rate midway.
    for (const std::string& text :
         {std::string(3000, '\x01'), std::string(1000, '"') + std::string(1000, '\x1f'),
          std::string(1000, '\x1f') + std::string(1000, 'x') + std::string(7, '\n')}) {
        AppCustomCommandEventModel model(3, "s", text);
        auto read = eng::FromJson<AppCustomCommandEventModel>(model.ToJson());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->DataJson(), text);
    }
}

namespace {

struct Inner {
    int32_t n = 0;
    eng::OptString s;
    // The keys are written in the order of this tuple, which the exact comparison in the test
    // below relies on.
    static constexpr auto JsonFields() {
        return std::make_tuple(eng::JsonField("n", &Inner::n), eng::JsonField("s", &Inner::s));
    }
};

struct Outer {
    Inner one;
    std::vector<Inner> many;
    std::vector<int64_t> ids;
    static constexpr auto JsonFields() {
        return std::make_tuple(eng::JsonField("one", &Outer::one), eng::JsonField("many", &Outer::many),
                               eng::JsonField("ids", &Outer::ids));
    }
};

}  // namespace

TEST(JsonModel, NestedModelsAndArrays) {
    Outer o;
    o.one = {1, "a"};
    o.many = {{2, std::nullopt}, {3, "c"}};
    o.ids = {4, -5};
    const std::string text =
        R"({"one":{"n":1,"s":"a"},"many":[{"n":2,"s":null},{"n":3,"s":"c"}],"ids":[4,-5]})";
    EXPECT_EQ(eng::ToJson(o), text);
    auto read = eng::FromJson<Outer>(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(eng::ToJson(*read), text);
    EXPECT_FALSE(read->many[0].s.has_value());
    EXPECT_THROW(eng::FromJson<Outer>(R"({"many":[{"n":"x"}]})"), eng::JsonTypeError);
}
