/*
 * Checks how fonts rasterise glyphs into a texture atlas on demand and what happens to texts when
 * that atlas has to grow. A text copies the glyph coordinates when it is laid out, so a rebuilt
 * atlas leaves other texts with old coordinates until the update tracker refreshes them. The
 * fixture listens for rebuilds and unloads the fonts it loaded. Other tests cover failed loads,
 * unloaded fonts, UTF-8 decoding and the scale factor of a canvas.
 */
#include <array>
#include <string>
#include <vector>

#include "EngineFixture.h"
#include "platform/engine/CanvasScaler.h"
#include "platform/engine/Font.h"
#include "platform/engine/FontUpdateTracker.h"
#include "platform/engine/Reflection.h"
#include "platform/engine/Screen.h"
#include "platform/engine/Text.h"

using namespace eng;

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FontTest : public engtest::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        listener = Font::AddTextureRebuiltListener([this](Font* f) { rebuilt.push_back(f); });
    }
    // The listener goes first because its lambda captures this fixture and must not be called once
    // the fixture is gone.
    void TearDown() override {
        Font::RemoveTextureRebuiltListener(listener);
        for (Font* f : fonts) Font::Unload(f);
        EngineTest::TearDown();
    }
    // Fonts loaded here are unloaded by TearDown, so a test that unloads a font itself has to call
    // Font::Load directly, or the font would be unloaded twice. A failed load returns null and is
    // not recorded.
    Font* Load(int size, int atlas) {
        Font* f = Font::Load(kDejaVu, size, atlas);
        if (f) fonts.push_back(f);
        return f;
    }
    std::vector<Font*> fonts;
    std::vector<Font*> rebuilt;
    int listener = 0;
};

TEST_F(FontTest, GlyphsGoIntoTheAtlasOnDemandAndTheirPixelsAreThere) {
    Font* font = Load(24, 128);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->name(), "DejaVu Sans");
    EXPECT_FALSE(font->HasCharacterInTexture(U'A'));
    ASSERT_TRUE(font->RequestCharactersInTexture("AÄ"));
    CharacterInfo a, umlaut;
    ASSERT_TRUE(font->GetCharacterInfo(U'A', a));
    ASSERT_TRUE(font->GetCharacterInfo(U'Ä', umlaut));  // UTF-8 decoded
    EXPECT_GT(a.width, 0);
    EXPECT_GT(a.advance, 0);
    EXPECT_GT(umlaut.height, a.height);  // the dots
    // The glyph's rectangle in the atlas holds ink; the rectangles do not overlap.
    int ink = 0;
    // Counts the pixels brighter than 128 inside the glyph's rectangle; more than 10 shows that
    // the letter was really drawn and not just given a place.
    for (int y = a.y; y < a.y + a.height; ++y)
        for (int x = a.x; x < a.x + a.width; ++x) ink += font->texture().GetPixel(x, y) > 128;
    EXPECT_GT(ink, 10);
    // Two rectangles are apart if one ends before the other begins on at least one axis, so one
    // true condition out of the four is enough.
    EXPECT_TRUE(a.x + a.width <= umlaut.x || umlaut.x + umlaut.width <= a.x || a.y + a.height <= umlaut.y ||
                umlaut.y + umlaut.height <= a.y);
    // The texture coordinates are fractions of the atlas width. Dividing by 128 holds only because
    // the atlas has not grown from its initial size.
    EXPECT_FLOAT_EQ(a.uMax - a.uMin, static_cast<float>(a.width) / 128.0f);
    EXPECT_TRUE(rebuilt.empty());  // room enough: no rebuild
    EXPECT_EQ(font->material()->mainTexture, &font->texture());
}

TEST_F(FontTest, TextNeedingNewGlyphsEnlargesTheAtlasRaisesTheNotificationAndStalesOtherTexts) {
    Font* font = Load(32, 64);
    ASSERT_NE(font, nullptr);
    GameObject* go = GameObject::Create("Label");
    auto* first = go->AddComponent<Text>();
    first->setFont(font);
    first->setText("ab");
    ASSERT_EQ(first->glyphs().size(), 2u);
    // Taken by value, since the list inside the text is rewritten later and a reference would show
    // the new numbers.
    const CharacterInfo before = first->glyphs()[1];
    EXPECT_EQ(FontUpdateTracker::TrackedCount(font), 1u);

    auto* second = GameObject::Create("Other")->AddComponent<Text>();
    second->setFont(font);
    second->setText("The quick brown fox jumps over the lazy dog");
    EXPECT_GT(font->texture().width() * font->texture().height(), 64 * 64);
    ASSERT_EQ(rebuilt, (std::vector<Font*>{font}));  // once per request, passing the font
    EXPECT_EQ(font->rebuildCount(), 1);

    // The first text still holds the coordinates of the old atlas until the UI system rebuilds its font.
    CharacterInfo now;
    ASSERT_TRUE(font->GetCharacterInfo(U'b', now));
    // The first text still has its old right edge while the font already reports another one for
    // the same letter, so drawing it now would sample the wrong part of the atlas.
    EXPECT_EQ(first->glyphs()[1].uMax, before.uMax);
    EXPECT_NE(now.uMax, before.uMax);
    // The routine is static and not public, so it is looked up by name with exactly those flags
    // and invoked with a null instance. Afterwards the first text agrees with the font again.
    const MethodInfo* rebuild =
        Reflection::GetMethod("FontUpdateTracker", "RebuildForFont", kStatic | kNonPublic);
    ASSERT_NE(rebuild, nullptr);
    EXPECT_EQ(rebuild->ToString(), "void RebuildForFont(Font)");
    const std::array<Value, 1> args{Value(static_cast<Object*>(font))};
    rebuild->Invoke(nullptr, args);
    EXPECT_EQ(first->glyphs()[1].uMax, now.uMax);
    EXPECT_EQ(first->glyphs()[1].x, now.x);
}

// A lookup needs one flag for static or instance and one for visibility, and both must fit the
// method. Naming both visibilities also finds it, and the name is case-sensitive.
TEST_F(FontTest, TheRebuildRoutineIsFoundOnlyUnderFlagsThatAdmitIt) {
    struct Case {
        unsigned flags;
        bool found;
    };
    for (const Case& c : {Case{kStatic | kNonPublic, true}, Case{kStatic | kPublic, false},
                          Case{kInstance | kNonPublic, false}, Case{kStatic | kPublic | kNonPublic, true}}) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(Reflection::GetMethod("FontUpdateTracker", "RebuildForFont", c.flags) != nullptr, c.found);
    }
    EXPECT_EQ(Reflection::GetMethod("FontUpdateTracker", "rebuildforfont", kStatic | kNonPublic), nullptr);
}

TEST_F(FontTest, AnAtlasThatCannotGrowFurtherRefusesTheGlyphsAndStaysUsable) {
    Font* font = Load(1000, 2048);
    ASSERT_NE(font, nullptr);
    std::string many;
    for (char c = 'A'; c <= 'Z'; ++c) many += c;
    for (char c = 'a'; c <= 'z'; ++c) many += c;
    // The text is doubled, but repeated letters need no second glyph, so 52 different ones are
    // asked for at size 1000. The request fails as a whole, yet a single "A" afterwards still
    // succeeds.
    EXPECT_FALSE(font->RequestCharactersInTexture(many + many));
    EXPECT_TRUE(log->Contains(LogSeverity::Error, "do not fit"));
    EXPECT_LE(font->texture().width(), Font::kMaxAtlasSize);
    EXPECT_TRUE(font->RequestCharactersInTexture("A"));
}

TEST_F(FontTest, MissingFilesAndBadSizesAreReportedNotThrown) {
    EXPECT_EQ(Font::Load("/nonexistent/font.ttf", 16), nullptr);
    EXPECT_EQ(Font::Load(kDejaVu, 0), nullptr);
    EXPECT_EQ(Errors(), 2u);
}

// Loaded directly and not through the fixture, because the test unloads the font itself. The text
// then reads its font as null, and setting new text yields no glyphs instead of failing.
TEST_F(FontTest, AnUnloadedFontReadsAbsentThroughHandles) {
    Font* font = Font::Load(kDejaVu, 12);
    ASSERT_NE(font, nullptr);
    Handle<Font> h(font);
    auto* text = GameObject::Create("T")->AddComponent<Text>();
    text->setFont(font);
    Font::Unload(font);
    EXPECT_FALSE(h);
    EXPECT_EQ(text->font(), nullptr);
    text->setText("still fine");
    EXPECT_TRUE(text->glyphs().empty());
}

TEST_F(FontTest, Utf8DecodingReplacesInvalidBytes) {
    EXPECT_EQ(Font::DecodeUtf8("a\xC3\xA4\xE2\x82\xAC"), U"aä€");
    // A lead byte with nothing after it becomes one replacement character; in the overlong pair
    // below, each of the two bytes becomes its own, and decoding resumes at the "x".
    EXPECT_EQ(Font::DecodeUtf8("\xC3"), U"\uFFFD");
    EXPECT_EQ(Font::DecodeUtf8("\xC0\x80x"), U"\uFFFD\uFFFDx");  // overlong
}

// For 1600 by 600 against 800 by 600 the ratios are 2 and 1. Weight 0 takes the width's 2, weight
// 1 the height's 1, and 0.5 blends the logarithms, 2^(0.5 * 1 + 0.5 * 0) = 1.414. Expand takes the
// smaller ratio and Shrink the larger, whatever the weight.
TEST(CanvasScalerTest, TheMatchWeightBlendsWidthAndHeightRatiosLogarithmically) {
    CanvasScaler s;
    s.referenceResolution = {800, 600};
    struct Case {
        float w, h, match;
        CanvasScaler::ScreenMatchMode mode;
        float expected;
    };
    using M = CanvasScaler::ScreenMatchMode;
    for (const Case& c :
         {Case{1600, 600, 0, M::MatchWidthOrHeight, 2}, Case{1600, 600, 1, M::MatchWidthOrHeight, 1},
          Case{1600, 600, 0.5f, M::MatchWidthOrHeight, 1.41421356f}, Case{1600, 600, 0, M::Expand, 1},
          Case{1600, 600, 0, M::Shrink, 2}}) {
        s.matchWidthOrHeight = c.match;
        s.screenMatchMode = c.mode;
        EXPECT_NEAR(s.ScaleFactorFor(c.w, c.h), c.expected, 1e-4);
    }
}

}  // namespace
