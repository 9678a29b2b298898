/*
 * Keeps one process-wide list of weak text handles and, for a given font, tells the tracked texts
 * that use it that the font's texture has changed. TrackText and UntrackText edit the list and
 * also drop handles that read absent, so entries of destroyed texts don't pile up. The rebuild is
 * exposed through the method registered with the reflection at the end.
 */
#include "platform/engine/FontUpdateTracker.h"

#include <algorithm>
#include <vector>

#include "platform/engine/Handle.h"
#include "platform/engine/Reflection.h"
#include "platform/engine/Text.h"

namespace eng {

namespace {

std::vector<Handle<Text>>& Tracked() {
    static auto* texts = new std::vector<Handle<Text>>;  // lives until process exit
    return *texts;
}

}  // namespace

void FontUpdateTracker::TrackText(Text* text) {
    auto& texts = Tracked();
    std::erase_if(texts, [](const Handle<Text>& h) { return !h; });
    if (std::find(texts.begin(), texts.end(), Handle<Text>(text)) == texts.end()) texts.emplace_back(text);
}

void FontUpdateTracker::UntrackText(Text* text) {
    std::erase_if(Tracked(), [text](const Handle<Text>& h) { return !h || h.Get() == text; });
}

size_t FontUpdateTracker::TrackedCount(const Font* font) {
    size_t n = 0;
    for (const auto& h : Tracked())
        if (Text* t = h.Get(); t && t->font() == font) ++n;
    return n;
}

void FontUpdateTracker::RebuildForFont(Font* font) {
    if (!font) return;
    // The copy holds handles, not pointers: a text destroyed by an earlier callback reads absent
    // and is skipped.
    std::vector<Handle<Text>> texts = Tracked();  // a rebuild may change the list
    for (const auto& h : texts)
        if (Text* t = h.Get(); t && t->font() == font) t->FontTextureChanged();
}

void RegisterFontUpdateTrackerMethodsImpl() {
    Reflection::RegisterMethod(
        MethodInfo("FontUpdateTracker", "RebuildForFont", "void RebuildForFont(Font)",
                   /*isStatic=*/true, /*isPublic=*/false, [](Object*, std::span<const Value> args) -> Value {
                       // A call without arguments yields a null font, which RebuildForFont
                       // ignores.
                       Font* font = args.empty() ? nullptr : args[0].AsObjectOf<Font>();
                       FontUpdateTracker::RebuildForFont(font);
                       return {};
                   }));
}

namespace detail {
void RegisterFontUpdateTrackerMethods() {
    RegisterFontUpdateTrackerMethodsImpl();
}
}  // namespace detail

}  // namespace eng
