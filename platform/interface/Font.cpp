/*
 * Answers questions about text by turning a font's family and bold bit into one of the engine's
 * faces and asking the shared FontEngine at the font's size. A BFont holds no font data, so
 * changing its values loads nothing. Truncation measures the whole text first and, when it is too
 * wide, searches the grapheme boundaries for the longest start that still fits with an ellipsis.
 */
#include "platform/interface/Font.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/interface/Graphemes.h"

// Each font is made inside its function, so a BFont built by another file's static initialiser
// gets a finished font even before be_plain_font has been set.
struct FontDefaults {
    static const BFont& Plain()
    {
        static const BFont font(B_PROPORTIONAL_FAMILY, B_REGULAR_FACE, 12.0f);
        return font;
    }
    static const BFont& Bold()
    {
        static const BFont font(B_PROPORTIONAL_FAMILY, B_BOLD_FACE, 12.0f);
        return font;
    }
    static const BFont& Fixed()
    {
        static const BFont font(B_FIXED_FAMILY, B_REGULAR_FACE, 12.0f);
        return font;
    }
};

const BFont* be_plain_font = &FontDefaults::Plain();
const BFont* be_bold_font = &FontDefaults::Bold();
const BFont* be_fixed_font = &FontDefaults::Fixed();

BFont::BFont(font_family_kind family, uint16 face, float size)
    : fSize(size), fFace(face), fFamily(family)
{
}

BFont::BFont() : BFont(FontDefaults::Plain()) {}

BFont::BFont(const BFont* font) : BFont(font ? *font : FontDefaults::Plain()) {}

void BFont::SetSize(float size)
{
    // Sizes outside what a screen can show are clamped rather than refused.
    fSize = std::clamp(size, 1.0f, 1000.0f);
}

void BFont::SetFace(uint16 face)
{
    fFace = face;
}

platform::FontFaceId BFont::FaceId() const
{
    bool bold = (fFace & B_BOLD_FACE) != 0;
    if (fFamily == B_FIXED_FAMILY)
        return bold ? platform::FontFaceId::MonoBold : platform::FontFaceId::Mono;
    return bold ? platform::FontFaceId::SansBold : platform::FontFaceId::Sans;
}

float BFont::StringWidth(const char* string) const
{
    return float(platform::FontEngine::Default().StringWidth(FaceId(), fSize, string, -1));
}

float BFont::StringWidth(const char* string, int32 length) const
{
    // The engine reads a negative length as "up to the terminating null"; this overload measures
    // it as nothing instead.
    if (length < 0)
        return 0;
    return float(platform::FontEngine::Default().StringWidth(FaceId(), fSize, string, length));
}

void BFont::GetStringWidths(const char* stringArray[], const int32 lengthArray[], int32 count,
                            float widthArray[]) const
{
    for (int32 i = 0; i < count; i++)
        widthArray[i] = StringWidth(stringArray[i], lengthArray[i]);
}

void BFont::GetHeight(font_height* height) const
{
    if (!height)
        return;
    platform::FontMetrics m = platform::FontEngine::Default().Metrics(FaceId(), fSize);
    height->ascent = float(m.ascent);
    height->descent = float(m.descent);
    // The engine rounds ascent and descent up but the line height to the nearest pixel, so 12 + 3
    // can exceed a height of 14; leading is then 0, not -1.
    height->leading = float(std::max(0, m.lineHeight - m.ascent - m.descent));
}

float BFont::LineHeight() const
{
    return float(platform::FontEngine::Default().Metrics(FaceId(), fSize).lineHeight);
}

std::string BFont::TruncateString(const char* string, float width) const
{
    static constexpr const char* kEllipsis = "\xe2\x80\xa6";  // …
    if (!string)
        return std::string();
    if (StringWidth(string) <= width)
        return string;
    const std::string_view text(string);
    // Cluster boundaries, then the longest start (without the spaces that
    // end it) that fits with the ellipsis, found by halving: widths grow
    // with the prefix.
    std::vector<size_t> ends;
    for (size_t at = 0; at < text.size();) {
        at = platform::graphemes::Next(text, at);
        ends.push_back(at);
    }
    auto candidate = [&](size_t count) {
        size_t end = count == 0 ? 0 : ends[count - 1];
        while (end > 0 && text[end - 1] == ' ')
            end--;
        return std::string(text.substr(0, end)) + kEllipsis;
    };
    size_t low = 0, high = ends.size();  // candidate(low) fits if anything does
    if (StringWidth(candidate(0).c_str()) > width)
        return std::string();
    // candidate(low) fits throughout, while high starts at the whole text, already known to be too
    // wide. With six clusters of which three fit, mid 3 raises low, mid 4 lowers high, and
    // candidate(3) is returned.
    while (high - low > 1) {
        size_t mid = (low + high) / 2;
        if (StringWidth(candidate(mid).c_str()) <= width)
            low = mid;
        else
            high = mid;
    }
    return candidate(low);
}
