// Text: a UI element that shows a line of text in a dynamic font.
//
// The text holds, for each character, the glyph's coordinates in the font's atlas (CharacterInfo). Setting
// the text or the font requests the characters from the font (which may enlarge and rebuild its atlas) and
// reads the coordinates. When some other request rebuilds the atlas, the coordinates held here are stale
// until FontTextureChanged() reads them again; the UI system does that for every text of a font in its
// font update tracker's per-font rebuild (FontUpdateTracker.h), which scene code calls after a
// font-texture-rebuilt notification. An enabled text is tracked there. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Font.h"
#include "platform/engine/Handle.h"

namespace eng {

class Text : public Component {
  public:
    Font* font() const { return font_.Get(); }
    void setFont(Font* font);
    const std::string& text() const { return text_; }
    void setText(std::string text);

    // The glyphs of the text in order (characters without a glyph are left out).
    const std::vector<CharacterInfo>& glyphs() const { return glyphs_; }
    // Times the glyph coordinates were read.
    int rebuildCount() const { return rebuilds_; }

    // Requests the characters again and re-reads their coordinates.
    void FontTextureChanged();

    void OnEnable() override;
    void OnDisable() override;

  private:
    void Rebuild();

    Handle<Font> font_;
    std::string text_;
    std::vector<CharacterInfo> glyphs_;
    int rebuilds_ = 0;
};

}  // namespace eng
