// FreeType behind the fonts: face loading through fontconfig, one hinting
// mode for measuring and drawing, and a glyph cache shared by all threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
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
};

// A glyph and the pen's x offset (from the start of the string) where it sits.
struct PlacedGlyph {
    std::shared_ptr<const Glyph> glyph;
    int32 x;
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

    // Drops every cached glyph (glyphs in use stay valid).
    void ClearCache();
    size_t CachedGlyphCount();

private:
    struct Face;

    bool EnsureLoadedLocked();
    std::shared_ptr<const Glyph> GlyphLocked(FontFaceId face, int32 size26, uint32 codepoint);
    bool SetSizeLocked(Face& face, int32 size26);

    std::mutex fLock;
    void* fLibrary = nullptr;  // FT_Library
    bool fTriedLoading = false;
    status_t fStatus = B_NO_INIT;
    std::string fError;
    std::vector<std::unique_ptr<Face>> fFaces;
    std::unordered_map<uint64, std::shared_ptr<const Glyph>> fCache;
};

}  // namespace platform
