// Fonts as views and controls use them: a family (proportional or fixed), a
// face (regular or bold) and a size in pixels. A BFont is a small value;
// copies are cheap and every call is safe from any thread.
#pragma once

#include <string>

#include "platform/interface/FontEngine.h"
#include "platform/support/SupportDefs.h"

struct font_height {
    float ascent;
    float descent;
    float leading;
};

enum : uint16 {
    B_ITALIC_FACE = 0x0001,
    B_BOLD_FACE = 0x0020,
    B_REGULAR_FACE = 0x0040,
};

enum font_family_kind : int32 {
    B_PROPORTIONAL_FAMILY = 0,  // DejaVu Sans
    B_FIXED_FAMILY = 1,         // DejaVu Sans Mono
};

class BFont {
public:
    BFont();  // a copy of be_plain_font
    BFont(const BFont& font) = default;
    explicit BFont(const BFont* font);
    BFont& operator=(const BFont& font) = default;

    void SetSize(float size);
    float Size() const { return fSize; }
    // B_BOLD_FACE selects the bold face; anything else the regular one
    // (there is no italic face: it draws upright).
    void SetFace(uint16 face);
    uint16 Face() const { return fFace; }
    void SetFamily(font_family_kind family) { fFamily = family; }
    font_family_kind Family() const { return fFamily; }
    bool IsFixed() const { return fFamily == B_FIXED_FAMILY; }

    // Widths in whole pixels: exactly the advance that drawing the same text
    // moves the pen by.
    float StringWidth(const char* string) const;
    float StringWidth(const char* string, int32 length) const;
    void GetStringWidths(const char* stringArray[], const int32 lengthArray[], int32 count,
                         float widthArray[]) const;
    // The text as it fits in `width` pixels: whole when it does, otherwise
    // cut at a cluster boundary and ended with "…" (empty when not even
    // that fits). What is drawn is cut, never what is stored.
    std::string TruncateString(const char* string, float width) const;
    // ascent and descent in pixels; leading is what the line height adds to
    // them (never negative).
    void GetHeight(font_height* height) const;
    // Baseline to baseline, in pixels.
    float LineHeight() const;

    bool operator==(const BFont& o) const
    {
        return fSize == o.fSize && fFace == o.fFace && fFamily == o.fFamily;
    }
    bool operator!=(const BFont& o) const { return !(*this == o); }

    // The face of the engine this font draws with.
    platform::FontFaceId FaceId() const;

private:
    friend struct FontDefaults;
    BFont(font_family_kind family, uint16 face, float size);

    float fSize;
    uint16 fFace;
    font_family_kind fFamily;
};

// The platform's fonts: plain 12 px, bold 12 px, fixed 12 px.
extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;
