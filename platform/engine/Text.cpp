/*
 * Keeps a text's glyph list in step with its string and font: changes, enabling and atlas
 * notifications all funnel into Rebuild(), which requests the characters and reads their
 * coordinates afresh.
 */
#include "platform/engine/Text.h"

#include "platform/engine/FontUpdateTracker.h"

namespace eng {

void Text::setFont(Font* font) {
    Font* old = font_.Get();
    if (old == font) return;
    const bool tracked = isActiveAndEnabled();
    // Tracking must end while font_ is still the old font, since the tracker groups texts by font.
    if (tracked) FontUpdateTracker::UntrackText(this);
    font_ = Handle<Font>(font);
    if (tracked) FontUpdateTracker::TrackText(this);
    Rebuild();
}

void Text::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    Rebuild();
}

void Text::FontTextureChanged() {
    Rebuild();
}

void Text::OnEnable() {
    FontUpdateTracker::TrackText(this);
    Rebuild();
}

void Text::OnDisable() {
    FontUpdateTracker::UntrackText(this);
}

void Text::Rebuild() {
    glyphs_.clear();
    Font* font = font_.Get();
    if (!font) return;
    // A listener may destroy this text or its font, so both handles are checked before going on.
    Handle<Text> self(this);
    font->RequestCharactersInTexture(text_);  // listeners of a rebuild run inside
    if (!self || !font_) return;
    for (char32_t ch : Font::DecodeUtf8(text_)) {
        CharacterInfo info;
        if (font->GetCharacterInfo(ch, info)) glyphs_.push_back(info);
    }
    ++rebuilds_;
}

}  // namespace eng
