#include "platform/interface/FontEngine.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/support/Utf8.h"

namespace platform {

namespace {

// Hinted outlines with the normal (antialiased) target. Measuring and
// drawing both load glyphs with these flags, so widths and drawn advances
// agree exactly.
constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL;

// Caching stops growing past this many glyphs; the cache is then emptied.
constexpr size_t kMaxCachedGlyphs = 16384;

constexpr uint32 kReplacement = 0xFFFD;

struct FaceRequest {
    const char* pattern;      // fontconfig pattern
    const char* fallbackPath; // used when fontconfig has no answer
};

constexpr FaceRequest kRequests[kFontFaceCount] = {
    {"DejaVu Sans:style=Book", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"DejaVu Sans:style=Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
    {"DejaVu Sans Mono:style=Book", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
    {"DejaVu Sans Mono:style=Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"},
};

std::string FindWithFontconfig(FcConfig* config, const char* patternText)
{
    std::string result;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(patternText));
    if (!pattern)
        return result;
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &res);
    if (match) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
            result = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return result;
}

// The glyph for the character at text[i], which it steps over; a byte that
// stands alone is drawn as the replacement character.
uint32 NextCodePoint(std::string_view text, int32& i)
{
    utf8::Character c = utf8::DecodeAt(text, size_t(i));
    i += int32(c.length);
    return c.codePoint == utf8::kInvalid ? kReplacement : c.codePoint;
}

int32 Size26(float size)
{
    if (!(size > 0))
        return 0;
    if (size > 1000)
        size = 1000;
    return int32(std::lround(size * 64));
}

}  // namespace

struct FontEngine::Face {
    FT_Face face = nullptr;
    std::string path;
    int32 size26 = -1;
};

FontEngine& FontEngine::Default()
{
    static FontEngine engine;
    return engine;
}

FontEngine::FontEngine() = default;

FontEngine::~FontEngine()
{
    fCache.clear();
    for (auto& f : fFaces)
        if (f && f->face)
            FT_Done_Face(f->face);
    fFaces.clear();
    if (fLibrary)
        FT_Done_FreeType(static_cast<FT_Library>(fLibrary));
}

bool FontEngine::EnsureLoadedLocked()
{
    if (fTriedLoading)
        return fStatus == B_OK;
    fTriedLoading = true;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        fError = "fonts: FreeType could not be initialised";
        fStatus = B_ERROR;
        std::fprintf(stderr, "rosterweaver: %s\n", fError.c_str());
        return false;
    }
    fLibrary = library;
    // A configuration of our own, dropped after the look-ups: nothing of
    // fontconfig stays loaded once the faces are open.
    FcConfig* config = FcInitLoadConfigAndFonts();
    for (int32 i = 0; i < kFontFaceCount; i++) {
        auto face = std::make_unique<Face>();
        std::string candidates[2] = {config ? FindWithFontconfig(config, kRequests[i].pattern) : std::string(),
                                     kRequests[i].fallbackPath};
        for (const std::string& path : candidates) {
            if (path.empty())
                continue;
            FT_Face ft = nullptr;
            if (FT_New_Face(library, path.c_str(), 0, &ft) == 0) {
                if (FT_IS_SCALABLE(ft)) {
                    face->face = ft;
                    face->path = path;
                    break;
                }
                FT_Done_Face(ft);
            }
        }
        if (!face->face) {
            if (config)
                FcConfigDestroy(config);
            fError = std::string("fonts: no usable font for \"") + kRequests[i].pattern +
                     "\" (fontconfig found none, nor " + kRequests[i].fallbackPath +
                     "); install the package fonts-dejavu-core";
            fStatus = B_ENTRY_NOT_FOUND;
            std::fprintf(stderr, "rosterweaver: %s\n", fError.c_str());
            return false;
        }
        fFaces.push_back(std::move(face));
    }
    if (config)
        FcConfigDestroy(config);
    fStatus = B_OK;
    return true;
}

status_t FontEngine::InitCheck()
{
    std::lock_guard<std::mutex> lock(fLock);
    EnsureLoadedLocked();
    return fStatus;
}

std::string FontEngine::ErrorText()
{
    std::lock_guard<std::mutex> lock(fLock);
    EnsureLoadedLocked();
    return fError;
}

std::string FontEngine::FacePath(FontFaceId face)
{
    std::lock_guard<std::mutex> lock(fLock);
    if (!EnsureLoadedLocked())
        return std::string();
    return fFaces[size_t(face)]->path;
}

bool FontEngine::SetSizeLocked(Face& face, int32 size26)
{
    if (face.size26 == size26)
        return true;
    if (FT_Set_Char_Size(face.face, 0, size26, 72, 72) != 0)
        return false;
    face.size26 = size26;
    return true;
}

std::shared_ptr<const Glyph> FontEngine::GlyphLocked(FontFaceId faceId, int32 size26, uint32 codepoint)
{
    uint64 key = (uint64(uint32(faceId)) << 56) | (uint64(uint32(size26) & 0xffffff) << 32) | codepoint;
    auto it = fCache.find(key);
    if (it != fCache.end())
        return it->second;

    auto glyph = std::make_shared<Glyph>();
    if (codepoint >= 0x20 && codepoint != 0x7f) {
        Face& face = *fFaces[size_t(faceId)];
        if (SetSizeLocked(face, size26)) {
            FT_UInt index = FT_Get_Char_Index(face.face, codepoint);
            if (index == 0 && codepoint != kReplacement)
                index = FT_Get_Char_Index(face.face, kReplacement);
            if (FT_Load_Glyph(face.face, index, kLoadFlags) == 0 &&
                FT_Render_Glyph(face.face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
                FT_GlyphSlot slot = face.face->glyph;
                glyph->advance = int32((slot->advance.x + 32) >> 6);
                glyph->left = slot->bitmap_left;
                glyph->top = slot->bitmap_top;
                const FT_Bitmap& bm = slot->bitmap;
                if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer) {
                    glyph->width = int32(bm.width);
                    glyph->height = int32(bm.rows);
                    glyph->coverage.resize(size_t(bm.width) * bm.rows);
                    for (uint32 y = 0; y < bm.rows; y++)
                        std::memcpy(&glyph->coverage[size_t(y) * bm.width],
                                    bm.buffer + ptrdiff_t(y) * bm.pitch, bm.width);
                }
            }
        }
    }
    if (fCache.size() >= kMaxCachedGlyphs)
        fCache.clear();
    fCache.emplace(key, glyph);
    return glyph;
}

int32 FontEngine::StringWidth(FontFaceId face, float size, const char* text, int32 length)
{
    if (!text)
        return 0;
    if (length < 0)
        length = int32(std::strlen(text));
    int32 size26 = Size26(size);
    std::lock_guard<std::mutex> lock(fLock);
    if (!EnsureLoadedLocked() || size26 == 0)
        return 0;
    const std::string_view bytes(text, size_t(length));
    int32 width = 0;
    for (int32 i = 0; i < length;) {
        uint32 cp = NextCodePoint(bytes, i);
        width += GlyphLocked(face, size26, cp)->advance;
    }
    return width;
}

int32 FontEngine::Layout(FontFaceId face, float size, const char* text, int32 length,
                         std::vector<PlacedGlyph>* out)
{
    out->clear();
    if (!text)
        return 0;
    if (length < 0)
        length = int32(std::strlen(text));
    int32 size26 = Size26(size);
    std::lock_guard<std::mutex> lock(fLock);
    if (!EnsureLoadedLocked() || size26 == 0)
        return 0;
    const std::string_view bytes(text, size_t(length));
    int32 x = 0;
    for (int32 i = 0; i < length;) {
        uint32 cp = NextCodePoint(bytes, i);
        std::shared_ptr<const Glyph> glyph = GlyphLocked(face, size26, cp);
        out->push_back(PlacedGlyph{glyph, x});
        x += glyph->advance;
    }
    return x;
}

FontMetrics FontEngine::Metrics(FontFaceId faceId, float size)
{
    FontMetrics m;
    int32 size26 = Size26(size);
    std::lock_guard<std::mutex> lock(fLock);
    if (!EnsureLoadedLocked() || size26 == 0)
        return m;
    Face& face = *fFaces[size_t(faceId)];
    if (!SetSizeLocked(face, size26))
        return m;
    const FT_Size_Metrics& sm = face.face->size->metrics;
    m.ascent = int32((sm.ascender + 63) >> 6);
    m.descent = int32((-sm.descender + 63) >> 6);
    m.lineHeight = int32((sm.height + 32) >> 6);
    return m;
}

void FontEngine::ClearCache()
{
    std::lock_guard<std::mutex> lock(fLock);
    fCache.clear();
}

size_t FontEngine::CachedGlyphCount()
{
    std::lock_guard<std::mutex> lock(fLock);
    return fCache.size();
}

}  // namespace platform
