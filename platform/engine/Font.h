// Font: a dynamic font read from a font file through FreeType, with a texture atlas of the glyphs in use.
//
// Glyphs are rasterised on demand (RequestCharactersInTexture) at the font's pixel size and packed into one
// 8-bit alpha texture, the main texture of the font's material. When new glyphs no longer fit, the atlas is
// enlarged (the shorter side doubles, up to kMaxAtlasSize) and every glyph is packed again: the glyph
// coordinates read before are stale from then on. Each such rebuild raises the process-wide
// font-texture-rebuilt notification once, after the request has finished, passing the font.
//
// Fonts are engine objects: a Handle<Font> reads absent once the font is unloaded. The engine owns them
// (Load ... Unload). Main thread only; do not unload a font from inside its own notification.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/Object.h"

namespace eng {

// An 8-bit alpha texture (row 0 at the top).
class Texture2D {
  public:
    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    uint8_t GetPixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

  private:
    friend class Font;
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
};

namespace detail {
// Shelf packing: left to right in rows, a new row below the tallest glyph of the current one.
struct ShelfCursor {
    int x = 1, y = 1, rowHeight = 0;  // starts past the padding
    // Places a w x h rectangle in an atlasW x atlasH atlas; false when it does not fit.
    bool Place(int atlasW, int atlasH, int w, int h, int& outX, int& outY);
};
}  // namespace detail

struct Material {
    Texture2D* mainTexture = nullptr;
};

// Where a glyph lies in the atlas and how it is placed on a line.
struct CharacterInfo {
    char32_t index = 0;
    int x = 0, y = 0, width = 0, height = 0;       // the glyph's rectangle in the atlas, pixels
    float uMin = 0, vMin = 0, uMax = 0, vMax = 0;  // the same, in texture coordinates [0, 1]
    int bearingX = 0, bearingY = 0;  // from the pen position to the bitmap's top left, pixels (y up)
    int advance = 0;                 // pen advance, pixels
};

class Font final : public Object {
  public:
    static constexpr int kMaxAtlasSize = 4096;

    // Loads the font file (any format FreeType reads) at a pixel size. The atlas starts at atlasSize x
    // atlasSize (a power of two is not required). Returns nullptr, with an error logged, when the file cannot
    // be read or the sizes are out of range.
    static Font* Load(const std::string& path, int pixelSize, int atlasSize = 256);
    // Unloads the font: handles read absent, its memory is released.
    static void Unload(Font* font);
    // Live fonts.
    static size_t loadedCount();

    ~Font() override;

    // The family name from the file ("DejaVu Sans"), or the file name when it has none.
    std::string name() const override { return name_; }
    int fontSize() const { return pixelSize_; }
    Material* material() { return &material_; }
    const Texture2D& texture() const { return texture_; }
    // Texture rebuilds since loading.
    int rebuildCount() const { return rebuilds_; }

    // Puts every character of the UTF-8 text into the atlas (characters the file lacks get its missing-glyph
    // box). Returns false when the atlas could not hold them (it stays as it was; an error is logged).
    bool RequestCharactersInTexture(std::string_view utf8);
    // The character's glyph, if it is in the atlas.
    bool GetCharacterInfo(char32_t ch, CharacterInfo& info) const;
    bool HasCharacterInTexture(char32_t ch) const { return glyphs_.count(ch) != 0; }

    // The font-texture-rebuilt notification. A listener that throws is logged and the others still run.
    static int AddTextureRebuiltListener(std::function<void(Font*)> listener);
    static bool RemoveTextureRebuiltListener(int id);

    // UTF-8 to code points; invalid bytes read as U+FFFD.
    static std::u32string DecodeUtf8(std::string_view utf8);

  private:
    struct Glyph {
        CharacterInfo info;
        std::vector<uint8_t> bitmap;  // width * height
        size_t order = 0;
    };
    struct Face;

    Font() = default;
    bool Rasterise(char32_t ch, Glyph& out);
    // Packs the glyphs into a width x height atlas; false when they do not fit.
    bool Pack(int width, int height);
    void RaiseRebuilt();

    std::string name_;
    int pixelSize_ = 0;
    std::unique_ptr<Face> face_;
    std::unordered_map<char32_t, Glyph> glyphs_;
    size_t nextOrder_ = 0;
    Texture2D texture_;
    Material material_;
    int rebuilds_ = 0;
    detail::ShelfCursor shelf_;
};

}  // namespace eng
