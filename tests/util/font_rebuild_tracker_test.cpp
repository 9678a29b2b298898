/*
 * Tests the tracker that refreshes texts after a dynamic font has enlarged its texture, which
 * leaves the font's other texts with outdated glyph data. Typing new characters into one text
 * makes the font rebuild; the tracker, once its Start has subscribed, keeps a node for the font
 * and in the next Engine::Step refreshes the font's texts and logs one line. The tests therefore
 * make the tracker first, type, step a frame, then look at rebuild counts, log lines and nodes.
 * Duplicate trackers, a missing rebuild routine and unloaded fonts are covered too.
 */
#include <string>
#include <vector>

#include "platform/engine/Font.h"
#include "platform/engine/Reflection.h"
#include "platform/engine/Text.h"
#include "tests/platform/engine/EngineFixture.h"
#include "util/FontTextureRebuildTracker.h"

using namespace eng;

namespace {

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr const char* kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

class FontRebuildTrackerTest : public engtest::EngineTest {
  protected:
    // Fonts go before the base fixture's teardown. A test that unloads a font itself must also
    // take it out of the list, or it is unloaded twice.
    void TearDown() override {
        for (Font* f : fonts) Font::Unload(f);
        EngineTest::TearDown();
    }
    Font* Load(const char* path) {
        Font* f = Font::Load(path, 32, 64);
        fonts.push_back(f);
        return f;
    }
    Text* MakeText(Font* font, const char* name = "Label") {
        auto* t = GameObject::Create(name)->AddComponent<Text>();
        t->setFont(font);
        return t;
    }
    FontTextureRebuildTracker* MakeTracker() {
        auto* t = GameObject::Create("FontTracker")->AddComponent<FontTextureRebuildTracker>();
        Engine::Step(0.02);  // Start subscribes
        return t;
    }
    // Reads the texture size at the time of the call, so it matches the logged line only when the
    // font has not grown since the tracker's pass.
    std::string EnlargedLine(Font* f) const {
        return "Texture of dynamic font \"" + f->name() + "\" is enlarged to " +
               std::to_string(f->texture().width()) + "x" + std::to_string(f->texture().height()) + ".";
    }
    std::vector<std::string> EnlargedLines() const {
        std::vector<std::string> out;
        for (const auto& e : log->Entries())
            if (e.message.rfind("Texture of dynamic font", 0) == 0) out.push_back(e.message);
        return out;
    }
    // New glyphs for a font refresh a text that waits on it once, with one log line: one tracker is live.
    void ExpectOneLiveTrackerRefreshes() {
        Font* font = Load(kSans);
        Text* waiting = MakeText(font, "Waiting");
        waiting->setText("ab");
        // Taken after setText, so the text's own rebuild is not counted. No enlargement may have
        // been logged before this helper runs, as the line count below covers the whole log.
        const int before = waiting->rebuildCount();
        MakeText(font, "Typing")->setText(kAlphabet);
        Engine::Step(0.02);
        EXPECT_EQ(waiting->rebuildCount(), before + 1);
        EXPECT_EQ(EnlargedLines().size(), 1u);
    }
    std::vector<Font*> fonts;
};

TEST_F(FontRebuildTrackerTest, TypingNewGlyphsRefreshesEveryTextOfTheFontOnceInTheNextFrame) {
    FontTextureRebuildTracker* tracker = MakeTracker();
    EXPECT_TRUE(log->Contains(LogSeverity::Info, "Get RebuildForFont method is: void RebuildForFont(Font)"));
    Font* font = Load(kSans);
    Text* waiting = MakeText(font, "Waiting");
    waiting->setText("ab");
    Text* typing = MakeText(font, "Typing");
    const int before = waiting->rebuildCount();

    typing->setText("The quick brown fox");  // enlarges the atlas
    typing->setText(kAlphabet);              // and again, before the frame
    ASSERT_GE(font->rebuildCount(), 2);
    EXPECT_EQ(waiting->rebuildCount(), before);  // stale until the pass
    Engine::Step(0.02);
    EXPECT_EQ(waiting->rebuildCount(), before + 1);  // one refresh for both rebuilds
    // The refresh must have used the final texture: glyph 1 of "ab" is b, and its data has to
    // equal what the font reports now.
    CharacterInfo now;
    ASSERT_TRUE(font->GetCharacterInfo(U'b', now));
    EXPECT_EQ(waiting->glyphs()[1].x, now.x);
    EXPECT_EQ(waiting->glyphs()[1].uMax, now.uMax);
    EXPECT_EQ(EnlargedLines(), (std::vector<std::string>{EnlargedLine(font)}));
    ASSERT_EQ(tracker->nodes().size(), 1u);
    EXPECT_FALSE(tracker->nodes()[0].NeedUpdate());

    Engine::Step(0.02);  // nothing new: no refresh
    EXPECT_EQ(waiting->rebuildCount(), before + 1);
    EXPECT_EQ(EnlargedLines().size(), 1u);
}

TEST_F(FontRebuildTrackerTest, TwoFontsAreRefreshedInTheOrderOfTheirFirstRebuild) {
    FontTextureRebuildTracker* tracker = MakeTracker();
    Font* sans = Load(kSans);
    Font* mono = Load(kMono);
    // Mono types first although sans was loaded first, so the expected order follows the rebuilds
    // and not the loading.
    MakeText(mono, "Mono")->setText(kAlphabet);
    MakeText(sans, "Sans")->setText(kAlphabet);
    MakeText(mono, "Mono2")->setText("0123456789!?#%&");  // mono again: its node is reused
    Engine::Step(0.02);
    EXPECT_EQ(EnlargedLines(), (std::vector<std::string>{EnlargedLine(mono), EnlargedLine(sans)}));
    ASSERT_EQ(tracker->nodes().size(), 2u);
    EXPECT_EQ(tracker->nodes()[0].font(), mono);
}

TEST_F(FontRebuildTrackerTest, ASecondTrackerRemovesItsOwnObjectAndTheFirstKeepsWorking) {
    FontTextureRebuildTracker* first = MakeTracker();
    GameObject* other = GameObject::Create("Second");
    // The handle turns false once its object is destroyed, which a raw pointer could not show. It
    // is checked after a step because the removal need not happen inside AddComponent.
    Handle<GameObject> otherHandle(other);
    other->AddComponent<FontTextureRebuildTracker>();
    EXPECT_TRUE(log->Contains(LogSeverity::Error,
                              "There is only one DynamicFontTextureRebuildTracker instance allowed!"));
    Engine::Step(0.02);
    EXPECT_FALSE(otherHandle);
    EXPECT_EQ(FontTextureRebuildTracker::Instance(), first);
    Font* font = Load(kSans);
    MakeText(font)->setText(kAlphabet);
    Engine::Step(0.02);
    EXPECT_EQ(EnlargedLines().size(), 1u);  // one live subscriber

    // After the first is destroyed, a new one becomes the live one.
    Destroy(first->gameObject());
    Engine::Step(0.02);
    EXPECT_EQ(FontTextureRebuildTracker::Instance(), nullptr);
    FontTextureRebuildTracker* next = MakeTracker();
    EXPECT_EQ(FontTextureRebuildTracker::Instance(), next);
    EXPECT_EQ(Errors(), 1u);
}

// Two trackers made before the first frame: the second is destroyed at the end of that frame and never
// starts, so the routine is looked up once and a waiting text is refreshed once.
TEST_F(FontRebuildTrackerTest, ADuplicateMadeBeforeTheFirstFrameNeverStarts) {
    // AddComponent is called directly because MakeTracker steps a frame, and here both trackers
    // must exist before the first one.
    auto* first = GameObject::Create("FontTracker")->AddComponent<FontTextureRebuildTracker>();
    GameObject::Create("Second")->AddComponent<FontTextureRebuildTracker>();
    Engine::Step(0.02);
    EXPECT_EQ(log->Count("Get RebuildForFont method is"), 1u);
    EXPECT_EQ(FontTextureRebuildTracker::Instance(), first);
    ExpectOneLiveTrackerRefreshes();
}

// Destroying the tracker and making its replacement in one frame leaves the replacement live.
TEST_F(FontRebuildTrackerTest, AReplacementMadeInTheFrameOfTheDestroyBecomesTheLiveOne) {
    FontTextureRebuildTracker* first = MakeTracker();
    Destroy(first->gameObject());
    // No frame runs between Destroy and this line, so the first tracker must stop counting as the
    // live one at once; otherwise this one would be refused as a duplicate.
    auto* next = GameObject::Create("Next")->AddComponent<FontTextureRebuildTracker>();
    EXPECT_FALSE(log->Contains(LogSeverity::Error, "There is only one"));
    Engine::Step(0.02);
    EXPECT_EQ(FontTextureRebuildTracker::Instance(), next);
    ExpectOneLiveTrackerRefreshes();
}

TEST_F(FontRebuildTrackerTest, WithoutTheRebuildRoutineNotificationsAreRecordedButNothingIsRefreshed) {
    // The routine must be registered at this point; the copy is what puts it back for later tests.
    const MethodInfo saved =
        *Reflection::GetMethod("FontUpdateTracker", "RebuildForFont", kStatic | kNonPublic);
    ASSERT_TRUE(Reflection::UnregisterMethod("FontUpdateTracker", "RebuildForFont"));
    FontTextureRebuildTracker* tracker = MakeTracker();
    // The tracker looks the routine up in Start, within MakeTracker, so it can be restored now:
    // this tracker goes on without it, as the unchanged rebuild count below shows.
    Reflection::RegisterMethod(saved);
    bool exact = false;
    // Full equality, because the line logged when the routine is found begins with the same words.
    for (const auto& e : log->Entries()) exact = exact || e.message == "Get RebuildForFont method is: ";
    EXPECT_TRUE(exact);
    Font* font = Load(kSans);
    Text* waiting = MakeText(font);
    waiting->setText("a");
    const int before = waiting->rebuildCount();
    MakeText(font, "Typing")->setText(kAlphabet);
    Engine::Step(0.02);
    EXPECT_EQ(tracker->nodes().size(), 1u);
    EXPECT_TRUE(tracker->nodes()[0].NeedUpdate());
    EXPECT_EQ(waiting->rebuildCount(), before);
    EXPECT_TRUE(EnlargedLines().empty());
}

TEST_F(FontRebuildTrackerTest, AFontThatIsGoneIsSkippedAndANodeWithoutAFontWarns) {
    FontTextureRebuildTracker* tracker = MakeTracker();
    Font* font = Load(kSans);
    MakeText(font)->setText(kAlphabet);
    // The font has already reported its rebuild, so the pass meets a node whose font no longer
    // exists. It must clear the mark without a refresh or a log line.
    Font::Unload(font);
    fonts.clear();
    Engine::Step(0.02);
    EXPECT_TRUE(EnlargedLines().empty());
    ASSERT_EQ(tracker->nodes().size(), 1u);  // the node stays
    EXPECT_FALSE(tracker->nodes()[0].NeedUpdate());

    FontTextureRebuildTracker::FontUpdateNode empty(nullptr);
    EXPECT_FALSE(empty.NeedUpdate());
    EXPECT_TRUE(log->Contains(LogSeverity::Warning, "You need a actual font to validate!"));
}

}  // namespace
