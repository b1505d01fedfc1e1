/*
 * Turns UTF-8 text into pixel widths and placed glyph bitmaps. Calls that touch the engine's state
 * take one mutex, and those that need the base faces load them on first use; the Locked helpers
 * expect the mutex to be held. Text starts on a direct path that adds up cached glyph advances; at
 * the first character that needs shaping, or that the base face lacks, the whole string starts
 * again through FriBiDi, fallback faces and HarfBuzz. Glyphs and shaped strings have separate
 * caches, each emptied when full. Faces are only appended, so an index into fFaces stays valid for
 * the engine's life.
 */
#include "platform/interface/FontEngine.h"

#include "platform/interface/Graphemes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <cstdlib>

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "platform/support/Utf8.h"

namespace platform {

namespace {

// Hinted outlines with the normal (antialiased) target. Measuring and
// drawing both load glyphs with these flags, so widths and drawn advances
// agree exactly.
constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL;

// Caching stops growing past this many glyphs; the cache is then emptied.
constexpr size_t kMaxCachedGlyphs = 16384;

// Shaped strings kept; past this many the cache is emptied.
constexpr size_t kMaxShapedTexts = 4096;

// Stands in both for bytes that do not decode and, in shaped text, for characters that no face can
// draw.
constexpr uint32 kReplacement = 0xFFFD;

struct FaceRequest {
    const char* pattern;      // fontconfig pattern
    const char* fallbackPath; // used when fontconfig has no answer
};

// The order is part of the contract: faces are loaded in this order and a FontFaceId is used
// directly as the index, so an entry moved here changes which font a face id draws with.
constexpr FaceRequest kRequests[kFontFaceCount] = {
    {"DejaVu Sans:style=Book", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    {"DejaVu Sans:style=Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
    {"DejaVu Sans Mono:style=Book", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
    {"DejaVu Sans Mono:style=Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"},
};

// Returns the file of the best match, or an empty string when there is none. FcFontMatch settles
// for the nearest installed font, so the path can belong to another family than the one asked for.
std::string FindWithFontconfig(FcConfig* config, const char* patternText)
{
    std::string result;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(patternText));
    if (!pattern)
        return result;
    // Matching expects a pattern that has been through both the configured substitutions and the
    // defaults, in this order.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &res);
    if (match) {
        FcChar8* file = nullptr;
        // The file name belongs to the match, so it is copied into the result before the match is
        // destroyed.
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

// Characters that only draw right through shaping: marks, joining and
// right-to-left scripts, Indic and South-East Asian clusters, Hangul jamo,
// the invisible direction and joining controls, selectors, and everything
// past the Basic Multilingual Plane (emoji sequences). Below U+0300 nothing
// is, which keeps Latin text on the direct path at the cost of one compare.
bool NeedsShapingBeyondLatin(uint32 cp)
{
    if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0x0900 && cp <= 0x109F) ||
        (cp >= 0x1100 && cp <= 0x11FF) || (cp >= 0x1700 && cp <= 0x1CFF) ||
        (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
        (cp >= 0x2066 && cp <= 0x2069) || (cp >= 0xA800 && cp <= 0xABFF) ||
        (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
        (cp >= 0xFE70 && cp <= 0xFEFF) || cp >= 0x10000)
        return true;
    // Marks outside the ranges above end up here: U+0301, the combining acute, is in none of them
    // and still has to be placed over its base letter.
    return graphemes::IsMark(cp);
}

// The precomposed U+00E9 stays on the direct path, while "e" followed by U+0301 sends the whole
// string to shaping.
inline bool NeedsShapingChar(uint32 cp)
{
    return cp >= 0x300 && NeedsShapingBeyondLatin(cp);
}

// Both paths give these characters no width and no ink, so a tab or newline in a string does not
// move the pen.
bool IsControl(uint32 cp)
{
    return cp < 0x20 || cp == 0x7f;
}

// Such characters have no script of their own to shape with; ShapeLocked lets them take one from
// their neighbours.
bool IsNeutralScript(hb_script_t script)
{
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// The user's language for fontconfig ("ja" from ja_JP.UTF-8), so that Han
// characters take the face the user's language writes them with; empty
// for the C locale.
std::string UserLanguage()
{
    // The first variable that is set and not empty decides, in the precedence POSIX gives them;
    // later ones are not read even when the first says "C".
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value)
            continue;
        std::string lang(value);
        // Encoding and modifier are cut but the region is kept: "ja_JP.UTF-8" becomes "ja_JP" and
        // then "ja-JP", the form with hyphens that fontconfig uses. "C.UTF-8" is cut to "C" and so
        // counts as no language.
        lang = lang.substr(0, lang.find_first_of(".@"));
        if (lang == "C" || lang == "POSIX")
            return std::string();
        for (char& c : lang)
            if (c == '_')
                c = '-';
        return lang;
    }
    return std::string();
}

// Pen moves are whole pixels, as on the direct path.
int32 Pixels(hb_position_t v)
{
    // Rounds 26.6 fixed point to the nearest pixel, halves upward: 480 (7.5 px) gives 8 and 479
    // gives 7.
    return int32((v + 32) >> 6);
}

// Converts pixels to 26.6 fixed point, so 12 becomes 768. Zero, negative and NaN sizes all fail
// the comparison and give 0, which callers treat as nothing to draw. The cap of 1000 gives at most
// 64000, which fits the 24 bits that the glyph key has for it.
int32 Size26(float size)
{
    if (!(size > 0))
        return 0;
    if (size > 1000)
        size = 1000;
    return int32(std::lround(size * 64));
}

}  // namespace

// One open font file with the size it is currently set to. FreeType keeps a single active size per
// face, so size26 records it, with -1 for none yet, to spare needless changes. The shaper reads
// the same FT_Face and has to be told whenever that size changes.
struct FontEngine::Face {
    FT_Face face = nullptr;
    std::string path;
    int32 size26 = -1;
    hb_font_t* shaper = nullptr;  // made on first shaping, follows the size
};

FontEngine& FontEngine::Default()
{
    static FontEngine engine;
    return engine;
}

FontEngine::FontEngine() = default;

// Order matters: a shaper holds a reference to its FT_Face, so it goes before the face, and faces
// go before the library, because FT_Done_FreeType destroys the faces that are still open and a
// later FT_Done_Face would touch freed memory.
FontEngine::~FontEngine()
{
    fCache.clear();
    for (auto& f : fFaces) {
        if (f && f->shaper)
            hb_font_destroy(f->shaper);
        if (f && f->face)
            FT_Done_Face(f->face);
    }
    fFaces.clear();
    if (fFallbackConfig)
        FcConfigDestroy(static_cast<FcConfig*>(fFallbackConfig));
    if (fLibrary)
        FT_Done_FreeType(static_cast<FT_Library>(fLibrary));
}

// Loads the base faces once, with fLock held. The outcome sticks: after a failure later calls
// return false at once, without new disk access or another message on stderr, and fStatus and
// fError keep the reason.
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
        // The path from fontconfig is tried first and the fixed path second, so a missing
        // configuration, or a match that FreeType cannot open, still leaves one more chance.
        std::string candidates[2] = {config ? FindWithFontconfig(config, kRequests[i].pattern) : std::string(),
                                     kRequests[i].fallbackPath};
        for (const std::string& path : candidates) {
            if (path.empty())
                continue;
            FT_Face ft = nullptr;
            if (FT_New_Face(library, path.c_str(), 0, &ft) == 0) {
                // Bitmap-only fonts are turned down because the engine sets arbitrary sizes on a
                // face later.
                if (FT_IS_SCALABLE(ft)) {
                    face->face = ft;
                    face->path = path;
                    break;
                }
                FT_Done_Face(ft);
            }
        }
        // One missing face fails the whole load. Faces opened before it stay in fFaces until the
        // destructor frees them, and the status keeps callers from indexing the incomplete list.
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

// Makes size26 the face's active size. This has to come before each glyph load or shaping run,
// since other calls may have left the same face at another size.
bool FontEngine::SetSizeLocked(Face& face, int32 size26)
{
    if (face.size26 == size26)
        return true;
    // At 72 dpi a point is one pixel, so the 26.6 value is taken as pixels; the width of 0 means
    // the same as the height.
    if (FT_Set_Char_Size(face.face, 0, size26, 72, 72) != 0)
        return false;
    face.size26 = size26;
    // HarfBuzz keeps its own scale taken from the face; without this call it would go on shaping
    // with the advances of the previous size.
    if (face.shaper)
        hb_ft_font_changed(face.shaper);
    return true;
}

// Draws one glyph into memory of its own, because FreeType reuses the face's glyph slot on the
// next load. If sizing, loading or rendering fails, the result is a default Glyph and not null, so
// callers can dereference it unchecked.
std::shared_ptr<const Glyph> FontEngine::RenderLocked(Face& face, int32 size26, uint32 index)
{
    auto glyph = std::make_shared<Glyph>();
    if (SetSizeLocked(face, size26) && FT_Load_Glyph(face.face, index, kLoadFlags) == 0 &&
        FT_Render_Glyph(face.face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        FT_GlyphSlot slot = face.face->glyph;
        glyph->advance = int32((slot->advance.x + 32) >> 6);
        glyph->left = slot->bitmap_left;
        glyph->top = slot->bitmap_top;
        const FT_Bitmap& bm = slot->bitmap;
        // A space has no bitmap and skips this block, keeping its advance but no coverage.
        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer) {
            glyph->width = int32(bm.width);
            glyph->height = int32(bm.rows);
            glyph->coverage.resize(size_t(bm.width) * bm.rows);
            // Rows in the slot can be padded while coverage is packed. With a width of 5 and a
            // pitch of 8, row 2 is read from offset 16 and written at offset 10.
            for (uint32 y = 0; y < bm.rows; y++)
                std::memcpy(&glyph->coverage[size_t(y) * bm.width], bm.buffer + ptrdiff_t(y) * bm.pitch,
                            bm.width);
        }
    }
    return glyph;
}

// A reference into the cache: valid until the next glyph is cached, which
// spares the direct path a reference count per character.
const std::shared_ptr<const Glyph>& FontEngine::GlyphLocked(FontFaceId faceId, int32 size26, uint32 codepoint)
{
    // The face takes the top 8 bits, the size the next 24 and the code point the low 32. Face 1 at
    // 12 px (768, or 0x300) with "A" (0x41) gives 0x0100030000000041.
    uint64 key = (uint64(uint32(faceId)) << 56) | (uint64(uint32(size26) & 0xffffff) << 32) | codepoint;
    auto it = fCache.find(key);
    if (it != fCache.end())
        return it->second;

    std::shared_ptr<const Glyph> glyph;
    if (!IsControl(codepoint)) {
        Face& face = *fFaces[size_t(faceId)];
        FT_UInt index = FT_Get_Char_Index(face.face, codepoint);
        // Index 0 is the font's "no such character" glyph. The replacement character itself is
        // never marked missing, so undecodable bytes alone do not push a string onto the shaping
        // path.
        bool missing = index == 0 && codepoint != kReplacement;
        if (missing)
            index = FT_Get_Char_Index(face.face, kReplacement);
        // Casting const away is allowed here: RenderLocked made the object as a plain Glyph and
        // nobody else holds it yet. Once it is in the cache it is shared and must not change.
        auto rendered = std::const_pointer_cast<Glyph>(RenderLocked(face, size26, index));
        rendered->missing = missing;
        glyph = rendered;
    } else {
        glyph = std::make_shared<Glyph>();
    }
    // Emptying comes before the insert, so the reference returned below points at a live entry.
    // Callers that hold a shared_ptr keep their glyph through the clearing.
    if (fCache.size() >= kMaxCachedGlyphs)
        fCache.clear();
    return fCache.emplace(key, std::move(glyph)).first->second;
}

// Glyphs by index, for shaped text: the key has the top bit of the low word
// set, which no code point has.
std::shared_ptr<const Glyph> FontEngine::IndexGlyphLocked(int32 faceIndex, int32 size26, uint32 index)
{
    uint64 key = (uint64(uint32(faceIndex)) << 56) | (uint64(uint32(size26) & 0xffffff) << 32) |
                 0x80000000u | (index & 0x7fffffffu);
    auto it = fCache.find(key);
    if (it != fCache.end())
        return it->second;
    std::shared_ptr<const Glyph> glyph = RenderLocked(*fFaces[size_t(faceIndex)], size26, index);
    if (fCache.size() >= kMaxCachedGlyphs)
        fCache.clear();
    fCache.emplace(key, glyph);
    return glyph;
}

// Opens a face for fallback and returns its index in fFaces, or -1. The key includes the index
// because a collection file holds several faces. Failures are remembered as well, so an unusable
// file is tried only once.
int32 FontEngine::OpenFaceLocked(const std::string& path, int32 index)
{
    std::string key = path + "#" + std::to_string(index);
    auto it = fFaceByPath.find(key);
    if (it != fFaceByPath.end())
        return it->second;
    int32 result = -1;
    FT_Face ft = nullptr;
    // 255 faces at most: the glyph cache keeps a face in 8 bits.
    if (fFaces.size() < 255 &&
        FT_New_Face(static_cast<FT_Library>(fLibrary), path.c_str(), index, &ft) == 0) {
        // Colour fonts are left out because RenderLocked keeps only 8-bit grey coverage; their
        // glyphs would come out without ink.
        if (FT_IS_SCALABLE(ft) && !FT_HAS_COLOR(ft)) {
            auto face = std::make_unique<Face>();
            face->face = ft;
            face->path = path;
            result = int32(fFaces.size());
            fFaces.push_back(std::move(face));
        } else {
            FT_Done_Face(ft);
        }
    }
    fFaceByPath.emplace(key, result);
    return result;
}

// fontconfig's list for the character, in the order it prefers for the
// style and the user's language; the first scalable outline face that has
// the character wins.
int32 FontEngine::FallbackLocked(FontFaceId faceId, uint32 cp)
{
    // The flag is set before the load, so a failure is not retried for each unknown character.
    // This configuration, unlike the one used for the base faces, is kept until the destructor,
    // since new characters can need it at any time.
    if (!fTriedFallbackConfig) {
        fTriedFallbackConfig = true;
        fFallbackConfig = FcInitLoadConfigAndFonts();
    }
    auto* config = static_cast<FcConfig*>(fFallbackConfig);
    if (!config)
        return -1;
    bool fixed = faceId == FontFaceId::Mono || faceId == FontFaceId::MonoBold;
    bool bold = faceId == FontFaceId::SansBold || faceId == FontFaceId::MonoBold;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(fixed ? "monospace" : "sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcCharSet* charset = FcCharSetCreate();
    FcCharSetAddChar(charset, cp);
    FcPatternAddCharSet(pattern, FC_CHARSET, charset);
    // The pattern holds its own reference to the set, so ours is dropped at once; the language set
    // below is handled the same way.
    FcCharSetDestroy(charset);
    // Read from the environment at the first fallback and kept; a later change of locale variables
    // has no effect on the choice of fonts.
    static const std::string language = UserLanguage();
    if (!language.empty()) {
        FcLangSet* langs = FcLangSetCreate();
        FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(language.c_str()));
        FcPatternAddLangSet(pattern, FC_LANG, langs);
        FcLangSetDestroy(langs);
    }
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    // The list is not trimmed (FcFalse). Trimming would drop an outline font that adds nothing to
    // the fonts before it, even if the earlier one is a colour font that the loop skips.
    FcFontSet* fonts = FcFontSort(config, pattern, FcFalse, nullptr, &res);
    int32 result = -1;
    for (int i = 0; fonts && i < fonts->nfont && result < 0; i++) {
        FcPattern* font = fonts->fonts[i];
        FcCharSet* has = nullptr;
        FcBool color = FcFalse;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch || !FcCharSetHasChar(has, cp))
            continue;
        if (FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color)
            continue;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file)
            continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        int32 face = OpenFaceLocked(reinterpret_cast<const char*>(file), index);
        // fontconfig's character set can differ from what FreeType finds in the file, so the
        // opened face is asked again. A face that fails this stays open in fFaces, and the search
        // goes on.
        if (face >= 0 && FT_Get_Char_Index(fFaces[size_t(face)]->face, cp) != 0)
            result = face;
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcPatternDestroy(pattern);
    return result;
}

// DejaVu for what it has; otherwise the face chosen for the script, looked
// up once per script and style; a character that face lacks is looked up on
// its own (and remembered).
int32 FontEngine::FaceForLocked(FontFaceId faceId, uint32 cp, uint32 script)
{
    int32 primary = int32(faceId);
    if (FT_Get_Char_Index(fFaces[size_t(primary)]->face, cp) != 0)
        return primary;
    uint64 scriptKey = (uint64(uint32(primary)) << 32) | script;
    auto s = fScriptFace.find(scriptKey);
    if (s != fScriptFace.end() && s->second >= 0 &&
        FT_Get_Char_Index(fFaces[size_t(s->second)]->face, cp) != 0)
        return s->second;
    uint64 charKey = (uint64(uint32(primary)) << 32) | cp;
    auto c = fCharFace.find(charKey);
    if (c != fCharFace.end())
        return c->second;
    int32 face = FallbackLocked(faceId, cp);
    // A result of -1 is stored too, so a character that no font has costs one search, not one per
    // drawing.
    fCharFace.emplace(charKey, face);
    // The first character of a script that finds a face sets the one its successors try first,
    // which keeps a word in one font where possible. Later finds do not replace it.
    if (s == fScriptFace.end() && face >= 0)
        fScriptFace.emplace(scriptKey, face);
    return face;
}

// True when each character can be drawn straight from the base face. As a side effect the glyphs
// it looks at are rendered into the cache, up to the first one that fails.
bool FontEngine::FastPathLocked(FontFaceId face, int32 size26, std::string_view text)
{
    for (int32 i = 0; i < int32(text.size());) {
        uint32 cp = NextCodePoint(text, i);
        if (NeedsShapingChar(cp) || GlyphLocked(face, size26, cp)->missing)
            return false;
    }
    return true;
}

// The shaping path: code points with their byte offsets, embedding levels
// from FriBiDi, runs of one level, face and script shaped by HarfBuzz (with
// the whole text as context, so that Arabic joins across a run edge), runs
// placed in visual order. Kerning and optional ligatures stay off: a word
// measures the same here as on the direct path.
int32 FontEngine::ShapeLocked(FontFaceId faceId, int32 size26, std::string_view text,
                              std::vector<PlacedGlyph>* out)
{
    const int32 length = int32(text.size());
    std::vector<uint32> cps;
    std::vector<int32> offsets;
    cps.reserve(size_t(length));
    offsets.reserve(size_t(length));
    for (int32 i = 0; i < length;) {
        offsets.push_back(i);
        cps.push_back(NextCodePoint(text, i));
    }
    const int32 n = int32(cps.size());
    if (n == 0)
        return 0;

    std::vector<FriBidiLevel> levels(static_cast<size_t>(n), 0);
    {
        std::vector<FriBidiCharType> types(static_cast<size_t>(n));
        std::vector<FriBidiBracketType> brackets(static_cast<size_t>(n));
        fribidi_get_bidi_types(cps.data(), n, types.data());
        fribidi_get_bracket_types(cps.data(), n, types.data(), brackets.data());
        // The base direction is left open, so the first strong character decides it: a line that
        // begins with Hebrew runs right to left, and one with no strong character left to right.
        // If FriBiDi fails, every level becomes 0 and the text runs left to right.
        FriBidiParType base = FRIBIDI_PAR_ON;
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) ==
            0)
            std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
    }

    // Faces and scripts; marks, joiners and neutral characters stay with
    // the face and script before them when that face has them.
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<int32> faces(static_cast<size_t>(n));
    std::vector<hb_script_t> scripts(static_cast<size_t>(n));
    const int32 primary = int32(faceId);
    for (int32 i = 0; i < n; i++) {
        uint32 cp = cps[size_t(i)];
        hb_script_t script = hb_unicode_script(unicode, cp);
        int32 face = -1;
        if (i > 0 && IsNeutralScript(script)) {
            int32 before = faces[size_t(i - 1)];
            // A combining mark stays in whatever face drew its base letter. A common character
            // such as a space stays only when that face is the base one; after a fallback face it
            // is looked up afresh, so it returns to the base face if that has it.
            if ((script == HB_SCRIPT_INHERITED || before == primary) &&
                FT_Get_Char_Index(fFaces[size_t(before)]->face, cp) != 0)
                face = before;
            script = scripts[size_t(i - 1)];
        }
        // The look-up uses the character's own script, not the one borrowed above; otherwise a
        // symbol between Arabic letters could set the face remembered for Arabic.
        if (face < 0 && !IsControl(cp))
            face = FaceForLocked(faceId, cp, uint32(hb_unicode_script(unicode, cp)));
        if (face < 0) {
            face = primary;
            // The levels were computed from the original characters, so this swap does not disturb
            // the order. Control characters are left as they are because the glyph loop recognises
            // them by value and skips them.
            if (!IsControl(cp) && FT_Get_Char_Index(fFaces[size_t(primary)]->face, cp) == 0)
                cps[size_t(i)] = kReplacement;  // nothing has it
        }
        faces[size_t(i)] = face;
        scripts[size_t(i)] = script;
    }
    // Leading neutral characters take the script of the first that has one.
    int32 firstScript = 0;
    // If the whole text is neutral, firstScript reaches n and the second loop does nothing. Only
    // scripts are filled in here; the faces chosen above stay.
    while (firstScript < n && IsNeutralScript(scripts[size_t(firstScript)]))
        firstScript++;
    for (int32 k = 0; k < firstScript && firstScript < n; k++)
        scripts[size_t(k)] = scripts[size_t(firstScript)];

    // A half-open range [start, end) of code point indexes, not byte offsets, that can be shaped
    // in one call.
    struct Run {
        int32 start, end;
        FriBidiLevel level;
    };
    std::vector<Run> runs;
    for (int32 i = 0; i < n;) {
        int32 j = i + 1;
        while (j < n && levels[size_t(j)] == levels[size_t(i)] && faces[size_t(j)] == faces[size_t(i)] &&
               scripts[size_t(j)] == scripts[size_t(i)])
            j++;
        runs.push_back(Run{i, j, levels[size_t(i)]});
        i = j;
    }
    // Visual order (rule L2): from the highest level down to the lowest odd
    // one, every sequence of runs at that level or above is reversed.
    // The lowest odd level counts levels that are not there: a line of
    // levels 0 and 2 reverses at 2 and at 1. A level fits in a signed char,
    // so the search starts in an int.
    int highest = 0, lowestOdd = 1 << 10;
    for (const Run& r : runs) {
        highest = std::max(highest, int(r.level));
        lowestOdd = std::min(lowestOdd, int(r.level) | 1);
    }
    // For runs A0 B1 C2 D1 E0 the highest level is 2 and the lowest odd one 1. Level 2 turns C
    // alone; level 1 turns B C D into D C B, giving A D C B E. Only whole runs move, as HarfBuzz
    // already returns the glyphs of a right-to-left run in visual order.
    for (int32 level = highest; level >= lowestOdd && level > 0; level--) {
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                i++;
                continue;
            }
            size_t j = i;
            while (j < runs.size() && runs[j].level >= level)
                j++;
            std::reverse(runs.begin() + ptrdiff_t(i), runs.begin() + ptrdiff_t(j));
            i = j;
        }
    }

    static const hb_feature_t kFeatures[] = {
        {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
        {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
    };
    hb_buffer_t* buffer = hb_buffer_create();
    int32 pen = 0;
    for (const Run& run : runs) {
        Face& face = *fFaces[size_t(faces[size_t(run.start)])];
        // Made before the size is set, so the change below reaches it. The load flags must be the
        // ones used for rendering: HarfBuzz would otherwise measure unhinted outlines, and shaped
        // widths would differ from the direct path.
        if (!face.shaper) {
            face.shaper = hb_ft_font_create_referenced(face.face);
            hb_ft_font_set_load_flags(face.shaper, kLoadFlags);
        }
        // A run whose face cannot take the size is left out and adds nothing to the width.
        if (!SetSizeLocked(face, size26))
            continue;
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_codepoints(buffer, cps.data(), n, uint32(run.start), run.end - run.start);
        hb_buffer_set_direction(buffer, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer, scripts[size_t(run.start)]);
        hb_buffer_set_language(buffer, hb_language_get_default());
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(face.shaper, buffer, kFeatures, 2);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned g = 0; g < count; g++) {
            // The cluster is an index into all of cps, not into the run, because the whole text
            // was added as context. A base letter at 3 and its mark at 4 share cluster 3, so both
            // glyphs report the byte offset of the base.
            uint32 cluster = info[g].cluster;
            if (IsControl(cps[cluster]))
                continue;  // control characters take no room
            if (out) {
                std::shared_ptr<const Glyph> glyph =
                    IndexGlyphLocked(faces[size_t(run.start)], size26, info[g].codepoint);
                out->push_back(PlacedGlyph{glyph, pen + Pixels(pos[g].x_offset), Pixels(pos[g].y_offset),
                                           offsets[cluster]});
            }
            pen += Pixels(pos[g].x_advance);
        }
    }
    hb_buffer_destroy(buffer);
    return pen;
}

// Measuring and drawing share one entry per face, size and text. Measuring stores the advance
// alone; the first request for glyphs fills them in, and placed tells an entry without glyphs from
// one that really has none.
int32 FontEngine::ShapeCachedLocked(FontFaceId face, int32 size26, std::string_view text,
                                    std::vector<PlacedGlyph>* out)
{
    std::string key;
    // One byte for the face and four for the size. As this prefix has a fixed length, two
    // different requests cannot build the same key.
    key.reserve(text.size() + 5);
    key.push_back(char(face));
    key.append(reinterpret_cast<const char*>(&size26), sizeof size26);
    key.append(text);
    auto it = fShaped.find(key);
    if (it == fShaped.end()) {
        // Emptied before the insert, so the iterator used below stays valid. ShapeLocked does not
        // touch fShaped, so the entry can be filled in place.
        if (fShaped.size() >= kMaxShapedTexts)
            fShaped.clear();
        it = fShaped.emplace(std::move(key), Shaped()).first;
        Shaped& shaped = it->second;
        shaped.placed = out != nullptr;
        shaped.advance = ShapeLocked(face, size26, text, out ? &shaped.glyphs : nullptr);
    } else if (out && !it->second.placed) {
        it->second.placed = true;
        // ShapeLocked appends, and the list is still empty because the earlier call only measured.
        // The advance is already known and does not change.
        ShapeLocked(face, size26, text, &it->second.glyphs);
    }
    // The caller gets a copy, so its list outlives a later clearing of the cache.
    if (out)
        *out = it->second.glyphs;
    return it->second.advance;
}

bool FontEngine::NeedsShaping(FontFaceId face, const char* text, int32 length)
{
    if (!text)
        return false;
    if (length < 0)
        length = int32(std::strlen(text));
    std::lock_guard<std::mutex> lock(fLock);
    if (!EnsureLoadedLocked())
        return false;
    // Any size would do, since neither test depends on it; 12 px makes use of glyphs that text in
    // the default fonts also needs.
    return !FastPathLocked(face, Size26(12), std::string_view(text, size_t(length)));
}

// Asks whether some installed font has each character, not just the base face, so it can open
// fallback faces on the way. Null text and control characters count as drawable because they need
// no glyph.
bool FontEngine::CanDraw(FontFaceId face, const char* text, int32 length)
{
    if (!text)
        return true;
    if (length < 0)
        length = int32(std::strlen(text));
    std::lock_guard<std::mutex> lock(fLock);
    if (!EnsureLoadedLocked())
        return false;
    const std::string_view bytes(text, size_t(length));
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    for (int32 i = 0; i < length;) {
        uint32 cp = NextCodePoint(bytes, i);
        if (!IsControl(cp) && FaceForLocked(face, cp, uint32(hb_unicode_script(unicode, cp))) < 0)
            return false;
    }
    return true;
}

// Does not start loading: before the first call that needs a font the list is empty. Fallback
// faces follow the base ones in the order they were opened.
std::vector<std::string> FontEngine::LoadedFacePaths()
{
    std::lock_guard<std::mutex> lock(fLock);
    std::vector<std::string> paths;
    for (const auto& f : fFaces)
        paths.push_back(f->path);
    return paths;
}

// Null text, a size of zero or less and fonts that failed to load all measure as 0. A negative
// length means up to the terminating null.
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
        // The width gathered so far is dropped and the whole string is shaped, since reordering
        // and joining depend on the text around a character.
        if (NeedsShapingChar(cp))
            return ShapeCachedLocked(face, size26, bytes, nullptr);
        const Glyph& glyph = *GlyphLocked(face, size26, cp);
        if (glyph.missing)
            return ShapeCachedLocked(face, size26, bytes, nullptr);
        width += glyph.advance;
    }
    return width;
}

int32 FontEngine::Layout(FontFaceId face, float size, const char* text, int32 length,
                         std::vector<PlacedGlyph>* out)
{
    // out must not be null. It is emptied before the checks, so a call that returns early leaves
    // no glyphs from an earlier string.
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
        int32 at = i;
        uint32 cp = NextCodePoint(bytes, i);
        std::shared_ptr<const Glyph> glyph;
        // The glyph is only fetched when the first test is false. It is held by a shared_ptr, not
        // by the cache's reference, because it goes into the list and must outlast later
        // clearings.
        if (NeedsShapingChar(cp) || (glyph = GlyphLocked(face, size26, cp))->missing) {
            out->clear();
            return ShapeCachedLocked(face, size26, bytes, out);
        }
        out->push_back(PlacedGlyph{glyph, x, 0, at});
        x += glyph->advance;
    }
    return x;
}

// Places glyphs in device pixels but returns the advance in unscaled pixels, the same value
// StringWidth gives, so layout does not shift with the scale.
int32 FontEngine::LayoutScaled(FontFaceId face, float size, float scale, const char* text, int32 length,
                               std::vector<PlacedGlyph>* out)
{
    // Has to come before the lock: Layout takes fLock itself, and a std::mutex locked twice by one
    // thread is undefined behaviour. Zero, negative and NaN scales are laid out unscaled.
    if (scale == 1.0f || !(scale > 0))
        return Layout(face, size, text, length, out);
    out->clear();
    if (!text)
        return 0;
    if (length < 0)
        length = int32(std::strlen(text));
    int32 size26 = Size26(size);
    int32 device26 = Size26(size * scale);
    std::lock_guard<std::mutex> lock(fLock);
    if (!EnsureLoadedLocked() || size26 == 0 || device26 == 0)
        return 0;
    const std::string_view bytes(text, size_t(length));
    int32 x = 0;
    for (int32 i = 0; i < length;) {
        int32 at = i;
        uint32 cp = NextCodePoint(bytes, i);
        // The point glyph only lends its advance: read it before the next
        // glyph is cached (the reference is into the cache).
        int32 advance = 0;
        bool shaped = NeedsShapingChar(cp);
        if (!shaped) {
            const Glyph& points = *GlyphLocked(face, size26, cp);
            shaped = points.missing;
            advance = points.advance;
        }
        if (shaped) {
            out->clear();
            // Shaped twice: at the plain size for the width to return, and at the device size for
            // the glyphs, whose positions then follow the device-size advances.
            int32 pointAdvance = ShapeCachedLocked(face, size26, bytes, nullptr);
            ShapeCachedLocked(face, device26, bytes, out);
            return pointAdvance;
        }
        // Each position is rounded from the unscaled pen, so errors do not add up: at scale 1.5
        // with advances of 7, the pens 7 and 14 land on 11 and 21.
        out->push_back(PlacedGlyph{GlyphLocked(face, device26, cp), int32(std::floor(double(x) * scale + 0.5)),
                                   0, at});
        x += advance;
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
    // Ascent and descent round up so that no started pixel row is lost: 717 (11.2 px) gives 12.
    // FreeType's descender is negative below the baseline, so it is negated first. The line height
    // rounds to the nearest pixel.
    m.ascent = int32((sm.ascender + 63) >> 6);
    m.descent = int32((-sm.descender + 63) >> 6);
    m.lineHeight = int32((sm.height + 32) >> 6);
    return m;
}

// Drops rendered glyphs and shaped strings only. Open faces and the remembered font choices stay,
// so the next drawing renders again but does not search for fonts again.
void FontEngine::ClearCache()
{
    std::lock_guard<std::mutex> lock(fLock);
    fCache.clear();
    fShaped.clear();
}

// Counts the entries made by code point and those made by glyph index for shaped text, as both
// live in one cache.
size_t FontEngine::CachedGlyphCount()
{
    std::lock_guard<std::mutex> lock(fLock);
    return fCache.size();
}

}  // namespace platform
