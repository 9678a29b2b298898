// FontUpdateTracker: the UI system's list of enabled texts by font.
//
// Texts register themselves while enabled. The per-font rebuild, which re-reads the glyph coordinates of
// every tracked text of one font, is not public: it is reached by name through the engine's reflection, as
// the static, non-public routine "RebuildForFont" of the type "FontUpdateTracker" (Reflection.h), taking the
// font as its one argument. Main thread only.
#pragma once

#include <cstddef>

namespace eng {

class Font;
class Text;

class FontUpdateTracker {
  public:
    static void TrackText(Text* text);
    static void UntrackText(Text* text);
    // Tracked texts of the font.
    static size_t TrackedCount(const Font* font);

  private:
    static void RebuildForFont(Font* font);
    friend void RegisterFontUpdateTrackerMethodsImpl();
};

}  // namespace eng
