/*
 * Loads font files through FreeType and keeps each font's rendered glyphs in one atlas texture.
 * RequestCharactersInTexture decodes the text, renders the characters not stored yet and places
 * them in the free space; when they do not fit, it enlarges the atlas, lays out every glyph again
 * from its saved bitmap and tells the listeners. GetCharacterInfo only reads what such a request
 * stored, so characters must be requested first, and positions fetched before a rebuild must be
 * fetched again after it. A process-wide list owns the fonts until Unload.
 */
#include "platform/engine/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include "platform/engine/Handle.h"
#include "platform/engine/Log.h"

namespace eng {

namespace {

// Free space between glyphs, so that sampling one never bleeds into its neighbour.
constexpr int kPadding = 1;

// One library instance serves all faces. A failed initialisation is remembered as null, so later
// loads fail too instead of retrying.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
        return lib;
    }();  // lives until process exit
    return library;
}

// Owns the loaded fonts. Growing the vector moves the owning pointers, not the fonts, so pointers
// returned by Load stay valid until Unload.
std::vector<std::unique_ptr<Font>>& Fonts() {
    static auto* fonts = new std::vector<std::unique_ptr<Font>>;  // lives until process exit
    return *fonts;
}

struct Listener {
    int id;
    std::function<void(Font*)> fn;
};
std::vector<Listener>& Listeners() {
    static auto* listeners = new std::vector<Listener>;  // lives until process exit
    return *listeners;
}
// Starts at 1 because AddTextureRebuiltListener returns 0 for an empty function.
int gNextListener = 1;

}  // namespace

// Fills rows from left to right and starts the next row below the tallest glyph of the current
// one. In an atlas 64 wide with x at 60, a glyph 10 wide needs 60 + 10 + 1 = 71, so it opens a new
// row at x = 1. A failed call may already have advanced the row, so callers work on a cursor they
// can discard.
bool detail::ShelfCursor::Place(int atlasW, int atlasH, int w, int h, int& outX, int& outY) {
    // Glyphs without pixels, such as a space, take no room and leave the cursor alone.
    if (w == 0 || h == 0) {
        outX = outY = 0;
        return true;
    }
    // Too wide even for an empty row. Without this check the glyph would pass the height test
    // below and run past the row's end.
    if (w + 2 * kPadding > atlasW) return false;
    if (x + w + kPadding > atlasW) {
        y += rowHeight + kPadding;
        x = kPadding;
        rowHeight = 0;
    }
    if (y + h + kPadding > atlasH) return false;
    outX = x;
    outY = y;
    x += w + kPadding;
    rowHeight = std::max(rowHeight, h);
    return true;
}

// Closes the FreeType face on every path, including the early returns of Load.
struct Font::Face {
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

Font* Font::Load(const std::string& path, int pixelSize, int atlasSize) {
    if (pixelSize < 1 || pixelSize > 1024 || atlasSize < 8 || atlasSize > kMaxAtlasSize) {
        Log::Error("Font::Load: pixel size or atlas size out of range for " + path);
        return nullptr;
    }
    FT_Library lib = Library();
    if (!lib) {
        Log::Error("Font::Load: FreeType could not be initialised");
        return nullptr;
    }
    auto face = std::make_unique<Face>();
    if (FT_New_Face(lib, path.c_str(), 0, &face->face) != 0) {
        // Keeps the destructor from closing a face that was never opened.
        face->face = nullptr;
        Log::Error("Font::Load: cannot read the font file " + path);
        return nullptr;
    }
    // Width 0 tells FreeType to use the same value as the height.
    if (FT_Set_Pixel_Sizes(face->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        Log::Error("Font::Load: the font " + path + " has no size " + std::to_string(pixelSize));
        return nullptr;
    }
    std::unique_ptr<Font> font(new Font());
    font->name_ =
        face->face->family_name ? face->face->family_name : std::filesystem::path(path).stem().string();
    font->pixelSize_ = pixelSize;
    font->face_ = std::move(face);
    font->texture_.width_ = font->texture_.height_ = atlasSize;
    // One byte per pixel, all zero at first. The cast makes the product a size_t rather than an
    // int.
    font->texture_.pixels_.assign(static_cast<size_t>(atlasSize) * atlasSize, 0);
    font->material_.mainTexture = &font->texture_;
    Font* raw = font.get();
    Fonts().push_back(std::move(font));
    return raw;
}

void Font::Unload(Font* font) {
    auto& fonts = Fonts();
    for (auto it = fonts.begin(); it != fonts.end(); ++it) {
        if (it->get() == font) {
            // Taken out of the list first, yet kept alive until MarkDestroyed has returned. A
            // pointer not in the list is only compared, never dereferenced.
            std::unique_ptr<Font> owned = std::move(*it);
            fonts.erase(it);
            owned->MarkDestroyed();
            return;
        }
    }
}

size_t Font::loadedCount() {
    return Fonts().size();
}

// Defined here because destroying face_ needs the complete Face type.
Font::~Font() = default;

std::u32string Font::DecodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length; 0 marks a stray continuation byte or an invalid
        // lead. For E2 82 AC the length is 3, and the payload grows from 0x2 to 0x82 to 0x20AC.
        int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = len > 0 && i + len <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses values encoded longer than necessary (C0 80 for 0), surrogates, and values
        // beyond the Unicode range.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                   cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        // One replacement character per bad byte, then decoding resumes at the very next byte. A
        // text ending in E2 82 therefore yields two of them.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

bool Font::Rasterise(char32_t ch, Glyph& out) {
    FT_Face face = face_->face;
    if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) return false;
    const FT_Bitmap& bm = face->glyph->bitmap;
    out.info.index = ch;
    out.info.width = static_cast<int>(bm.width);
    out.info.height = static_cast<int>(bm.rows);
    out.info.bearingX = face->glyph->bitmap_left;
    out.info.bearingY = face->glyph->bitmap_top;
    // FreeType counts advances in 1/64 pixel: 640 becomes 10.
    out.info.advance = static_cast<int>(face->glyph->advance.x >> 6);
    out.bitmap.resize(static_cast<size_t>(bm.width) * bm.rows);
    for (unsigned row = 0; row < bm.rows; ++row) {
        // Source rows are pitch bytes apart, which may exceed the width, so they are copied one by
        // one into a tightly packed bitmap. The copy is needed since the next load reuses the
        // glyph slot.
        const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
        std::copy(src, src + bm.width, out.bitmap.begin() + static_cast<ptrdiff_t>(row) * bm.width);
    }
    return true;
}

namespace {

// Does no bounds check; the position must come from a successful Place for the same atlas size.
void Blit(std::vector<uint8_t>& atlas, int atlasW, const std::vector<uint8_t>& bitmap, int x, int y, int w,
          int h) {
    for (int row = 0; row < h; ++row)
        std::copy_n(bitmap.begin() + static_cast<ptrdiff_t>(row) * w, w,
                    atlas.begin() + static_cast<ptrdiff_t>(y + row) * atlasW + x);
}

// Depends on the atlas size, so it must run again for every glyph after a resize: x 16 and width 8
// give 0.25 to 0.375 in a 64 wide atlas, half of that in a 128 wide one.
void SetUv(CharacterInfo& info, int atlasW, int atlasH) {
    info.uMin = static_cast<float>(info.x) / static_cast<float>(atlasW);
    info.uMax = static_cast<float>(info.x + info.width) / static_cast<float>(atlasW);
    info.vMin = static_cast<float>(info.y) / static_cast<float>(atlasH);
    info.vMax = static_cast<float>(info.y + info.height) / static_cast<float>(atlasH);
}

}  // namespace

// Lays out all glyphs in an atlas of the given size. Every place is found before anything is
// changed, so on false the texture and the stored positions are as before.
bool Font::Pack(int width, int height) {
    std::vector<Glyph*> ordered;
    ordered.reserve(glyphs_.size());
    for (auto& [_, g] : glyphs_) ordered.push_back(&g);
    // Oldest first, so the layout follows the order of addition and not the map's iteration order.
    std::sort(ordered.begin(), ordered.end(),
              [](const Glyph* a, const Glyph* b) { return a->order < b->order; });
    detail::ShelfCursor shelf;
    std::vector<std::pair<int, int>> places(ordered.size());
    for (size_t i = 0; i < ordered.size(); ++i)
        if (!shelf.Place(width, height, ordered[i]->info.width, ordered[i]->info.height, places[i].first,
                         places[i].second))
            return false;
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height, 0);
    for (size_t i = 0; i < ordered.size(); ++i) {
        CharacterInfo& info = ordered[i]->info;
        info.x = places[i].first;
        info.y = places[i].second;
        Blit(pixels, width, ordered[i]->bitmap, info.x, info.y, info.width, info.height);
        SetUv(info, width, height);
    }
    texture_.width_ = width;
    texture_.height_ = height;
    texture_.pixels_ = std::move(pixels);
    // Later requests continue in the space left after this layout.
    shelf_ = shelf;
    return true;
}

bool Font::RequestCharactersInTexture(std::string_view utf8) {
    std::vector<Glyph> fresh;
    for (char32_t ch : DecodeUtf8(utf8)) {
        if (glyphs_.count(ch) != 0) continue;
        // Catches repeats within the same text, which are not in glyphs_ yet.
        if (std::any_of(fresh.begin(), fresh.end(), [ch](const Glyph& g) { return g.info.index == ch; }))
            continue;
        Glyph g;
        if (!Rasterise(ch, g)) {
            Log::Warning("Font " + name_ + ": no glyph for U+" + std::to_string(static_cast<uint32_t>(ch)));
            // A character that fails is not stored, so the next request tries it again; it does
            // not make this call return false.
            continue;
        }
        fresh.push_back(std::move(g));
    }
    if (fresh.empty()) return true;

    // Into the free space of the atlas when they fit there.
    detail::ShelfCursor shelf = shelf_;
    // Places are tried on a copy of the cursor, and shelf_ takes it over only when all new glyphs
    // fit. A partial fit thus leaves the atlas unchanged.
    std::vector<std::pair<int, int>> places(fresh.size());
    bool fits = true;
    for (size_t i = 0; i < fresh.size() && fits; ++i)
        fits = shelf.Place(texture_.width_, texture_.height_, fresh[i].info.width, fresh[i].info.height,
                           places[i].first, places[i].second);
    if (fits) {
        for (size_t i = 0; i < fresh.size(); ++i) {
            Glyph& g = fresh[i];
            g.info.x = places[i].first;
            g.info.y = places[i].second;
            Blit(texture_.pixels_, texture_.width_, g.bitmap, g.info.x, g.info.y, g.info.width,
                 g.info.height);
            SetUv(g.info, texture_.width_, texture_.height_);
            g.order = nextOrder_++;
            glyphs_.emplace(g.info.index, std::move(g));
        }
        shelf_ = shelf;
        return true;
    }

    // Enlarge and pack everything again.
    std::vector<char32_t> added;
    // Pack works on glyphs_, so the new glyphs go in before it runs; their keys are kept to take
    // them out again on failure.
    for (Glyph& g : fresh) {
        g.order = nextOrder_++;
        added.push_back(g.info.index);
        glyphs_.emplace(g.info.index, std::move(g));
    }
    int w = texture_.width_, h = texture_.height_;
    bool packed = false;
    // Doubles the width when it is not the larger side, otherwise the height: 256x256, 512x256,
    // 512x512, until everything fits or a side would exceed the limit.
    while (!packed) {
        if (w <= h)
            w *= 2;
        else
            h *= 2;
        if (w > kMaxAtlasSize || h > kMaxAtlasSize) break;
        packed = Pack(w, h);
    }
    if (!packed) {
        // The whole request is undone, including glyphs that might have fitted alone; the earlier
        // ones keep their places.
        for (char32_t ch : added) glyphs_.erase(ch);
        Log::Error("Font " + name_ + ": the glyphs do not fit into a " + std::to_string(kMaxAtlasSize) + "x" +
                   std::to_string(kMaxAtlasSize) + " texture");
        return false;
    }
    ++rebuilds_;
    // Comes last, when texture and positions are final, so listeners can query them. A listener
    // may unload this font, so no member may be used afterwards.
    RaiseRebuilt();
    return true;
}

bool Font::GetCharacterInfo(char32_t ch, CharacterInfo& info) const {
    auto it = glyphs_.find(ch);
    if (it == glyphs_.end()) return false;
    info = it->second.info;
    return true;
}

void Font::RaiseRebuilt() {
    Handle<Font> self(this);
    std::vector<Listener> listeners = Listeners();  // listeners may add or remove listeners
    for (Listener& l : listeners) {
        // Stops the round once a listener has destroyed the font. A listener removed during the
        // round is still called, since the loop runs over a copy.
        if (!self) return;
        try {
            l.fn(this);
        } catch (const std::exception& e) {
            Log::Error("Font texture rebuilt listener failed: " + std::string(e.what()));
        } catch (...) {
            Log::Error("Font texture rebuilt listener failed");
        }
    }
}

int Font::AddTextureRebuiltListener(std::function<void(Font*)> listener) {
    if (!listener) return 0;
    int id = gNextListener++;
    Listeners().push_back({id, std::move(listener)});
    return id;
}

bool Font::RemoveTextureRebuiltListener(int id) {
    return std::erase_if(Listeners(), [id](const Listener& l) { return l.id == id; }) > 0;
}

}  // namespace eng
