// FreeType behind the fonts: face loading through fontconfig, one hinting
// mode for measuring and drawing, and a glyph cache shared by all threads.
// DejaVu draws every character it has; for the others fontconfig's fallback
// list picks a face (once per script). Text that needs more than one glyph
// per character at its own advance (marks, joining scripts, right-to-left
// runs, fallback faces) is ordered by the bidirectional algorithm (FriBiDi)
// and shaped by HarfBuzz; plain text keeps the direct path.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/support/SupportDefs.h"

namespace platform {

// The faces the platform offers.
enum class FontFaceId : int32 {
    Sans = 0,
    SansBold = 1,
    Mono = 2,
    MonoBold = 3,
};
constexpr int32 kFontFaceCount = 4;

// One rendered glyph: an 8-bit coverage mask placed relative to the pen on
// the baseline (left: columns right of the pen; top: rows above the baseline).
struct Glyph {
    int32 advance = 0;  // whole pixels; the pen moves this far
    int32 left = 0;
    int32 top = 0;
    int32 width = 0;
    int32 height = 0;
    std::vector<uint8> coverage;  // width * height bytes, row by row
    bool missing = false;  // the face lacks the character: this is U+FFFD
};

// A glyph and the pen's x offset (from the start of the string) where it sits.
struct PlacedGlyph {
    std::shared_ptr<const Glyph> glyph;
    int32 x;
    int32 y = 0;     // pixels above the baseline (marks placed by shaping)
    int32 byte = 0;  // offset in the text of the character it draws
};

struct FontMetrics {
    int32 ascent = 0;     // pixels above the baseline
    int32 descent = 0;    // pixels below it
    int32 lineHeight = 0; // baseline to baseline
};

class FontEngine {
public:
    // The process-wide engine; fonts are loaded on first use.
    static FontEngine& Default();

    FontEngine();
    ~FontEngine();
    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

    // B_OK when every face loaded; otherwise the one message that says why.
    status_t InitCheck();
    std::string ErrorText();
    // The file a face was loaded from (empty when it failed).
    std::string FacePath(FontFaceId face);

    // Width in pixels of UTF-8 text (length -1: up to the zero byte). Each
    // byte that does not start a valid sequence is one replacement glyph;
    // control characters below 0x20 take no room.
    int32 StringWidth(FontFaceId face, float size, const char* text, int32 length = -1);
    FontMetrics Metrics(FontFaceId face, float size);
    // The glyphs of a string with their pen offsets; returns the advance.
    int32 Layout(FontFaceId face, float size, const char* text, int32 length,
                 std::vector<PlacedGlyph>* out);
    // The same for a screen of `scale` pixels a point: the glyphs are
    // rasterised at size * scale and placed in pixels from the pen; the
    // advance returned is in points, as StringWidth measures it. Text on
    // the direct path puts each glyph where Layout puts it, times the
    // scale, so that carets and measured widths stay exact; shaped text
    // keeps the spacing of its own size, so that joined letters meet.
    int32 LayoutScaled(FontFaceId face, float size, float scale, const char* text, int32 length,
                       std::vector<PlacedGlyph>* out);

    // Whether the text takes the shaping path (a character DejaVu lacks, a
    // mark, a joining or right-to-left script).
    bool NeedsShaping(FontFaceId face, const char* text, int32 length = -1);
    // Whether some face (DejaVu or a fallback) has every character of the
    // text; otherwise the missing ones draw as U+FFFD.
    bool CanDraw(FontFaceId face, const char* text, int32 length = -1);
    // The file of every face loaded so far, fallbacks included.
    std::vector<std::string> LoadedFacePaths();

    // Drops every cached glyph (glyphs in use stay valid).
    void ClearCache();
    size_t CachedGlyphCount();

private:
    struct Face;

    bool EnsureLoadedLocked();
    const std::shared_ptr<const Glyph>& GlyphLocked(FontFaceId face, int32 size26, uint32 codepoint);
    std::shared_ptr<const Glyph> IndexGlyphLocked(int32 faceIndex, int32 size26, uint32 index);
    std::shared_ptr<const Glyph> RenderLocked(Face& face, int32 size26, uint32 index);
    bool SetSizeLocked(Face& face, int32 size26);
    bool FastPathLocked(FontFaceId face, int32 size26, std::string_view text);
    int32 FaceForLocked(FontFaceId face, uint32 codepoint, uint32 script);
    int32 FallbackLocked(FontFaceId face, uint32 codepoint);
    int32 OpenFaceLocked(const std::string& path, int32 index);
    int32 ShapeLocked(FontFaceId face, int32 size26, std::string_view text,
                      std::vector<PlacedGlyph>* out);

    std::mutex fLock;
    void* fLibrary = nullptr;  // FT_Library
    bool fTriedLoading = false;
    status_t fStatus = B_NO_INIT;
    std::string fError;
    std::vector<std::unique_ptr<Face>> fFaces;
    std::unordered_map<uint64, std::shared_ptr<const Glyph>> fCache;
    // Fallback faces: the config stays for later look-ups; the choice per
    // (style, script) and per (style, character) when the script's face
    // lacks one; faces by file so that each opens once.
    void* fFallbackConfig = nullptr;  // FcConfig
    bool fTriedFallbackConfig = false;
    std::unordered_map<uint64, int32> fScriptFace;
    std::unordered_map<uint64, int32> fCharFace;
    std::unordered_map<std::string, int32> fFaceByPath;
    // Shaped text by face, size and bytes: a label is measured and drawn
    // many times, shaping it once keeps that near the direct path's cost.
    struct Shaped {
        int32 advance = 0;
        bool placed = false;  // glyphs filled (a measure alone leaves them out)
        std::vector<PlacedGlyph> glyphs;
    };
    int32 ShapeCachedLocked(FontFaceId face, int32 size26, std::string_view text,
                            std::vector<PlacedGlyph>* out);
    std::unordered_map<std::string, Shaped> fShaped;
};

}  // namespace platform
