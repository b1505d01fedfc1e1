// Cluster boundaries: a simplified form of the Unicode extended grapheme
// rules, enough for names (marks, ZWJ sequences, Hangul, flags).
#include "platform/interface/Graphemes.h"

#include <hb.h>

#include "platform/support/Utf8.h"

namespace platform::graphemes {

bool IsMark(unsigned cp)
{
    if (cp < 0x300)
        return false;  // Latin-1 has none: keeps plain text cheap
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}

namespace {

constexpr unsigned kZwj = 0x200D;

bool IsSelectorOrModifier(unsigned cp)
{
    return (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0100 && cp <= 0xE01EF) ||
           (cp >= 0x1F3FB && cp <= 0x1F3FF) || (cp >= 0xE0020 && cp <= 0xE007F);
}

bool IsRegional(unsigned cp)
{
    return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

// Hangul: leading consonants (L), vowels (V), trailing consonants (T) and
// the precomposed syllables, which are LV or LVT.
enum class Jamo { None, L, V, T, LV, LVT };

Jamo JamoOf(unsigned cp)
{
    if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0xA960 && cp <= 0xA97C))
        return Jamo::L;
    if ((cp >= 0x1160 && cp <= 0x11A7) || (cp >= 0xD7B0 && cp <= 0xD7C6))
        return Jamo::V;
    if ((cp >= 0x11A8 && cp <= 0x11FF) || (cp >= 0xD7CB && cp <= 0xD7FB))
        return Jamo::T;
    if (cp >= 0xAC00 && cp <= 0xD7A3)
        return (cp - 0xAC00) % 28 == 0 ? Jamo::LV : Jamo::LVT;
    return Jamo::None;
}

unsigned CodePoint(std::string_view text, size_t offset, size_t* length)
{
    utf8::Character c = utf8::DecodeAt(text, offset);
    *length = c.length;
    return c.codePoint;
}

// Indic conjuncts: a virama (the linker) joins the consonant after it to the
// one before it, and the reader sees one letter. The scripts and letters are
// those of the Unicode conjunct rule: Devanagari, Bengali, Gujarati, Oriya,
// Telugu and Malayalam.
bool IsLinker(unsigned cp)
{
    switch (cp) {
        case 0x094D:
        case 0x09CD:
        case 0x0ACD:
        case 0x0B4D:
        case 0x0C4D:
        case 0x0D4D:
            return true;
        default:
            return false;
    }
}

bool IsIndicConsonant(unsigned cp)
{
    if (cp < 0x0900 || cp > 0x0D7F)
        return false;
    unsigned block = cp & ~0x7Fu;
    unsigned at = cp & 0x7F;
    switch (block) {
        case 0x0900:  // Devanagari
            return (at >= 0x15 && at <= 0x39) || (at >= 0x58 && at <= 0x5F) || at >= 0x78;
        case 0x0980:  // Bengali
        case 0x0A80:  // Gujarati
        case 0x0B00:  // Oriya
            return (at >= 0x15 && at <= 0x39) || (at >= 0x5C && at <= 0x5F) || at == 0x70 || at == 0x71 ||
                   at == 0x79;
        case 0x0C00:  // Telugu
            return (at >= 0x15 && at <= 0x39) || (at >= 0x58 && at <= 0x5A);
        case 0x0D00:  // Malayalam
            return at >= 0x15 && at <= 0x3A;
        default:
            return false;
    }
}

}  // namespace

namespace {

// The end of the cluster that starts at `start`.
size_t ClusterEnd(std::string_view text, size_t start)
{
    size_t len = 0;
    unsigned previous = CodePoint(text, start, &len);
    size_t i = start + len;
    bool regionalPair = IsRegional(previous);
    while (i < text.size()) {
        unsigned cp = CodePoint(text, i, &len);
        if (regionalPair && IsRegional(cp))
            regionalPair = false;  // two indicators make one flag, no more
        else if (!Extends(previous, cp))
            break;
        previous = cp;
        i += len;
    }
    return i;
}

}  // namespace

bool Extends(unsigned previous, unsigned cp)
{
    if (previous == utf8::kInvalid || cp == utf8::kInvalid)
        return false;
    if (previous == '\r' && cp == '\n')
        return true;
    if (previous < 0x20 || cp < 0x20)
        return false;
    if (IsMark(cp) || cp == kZwj || IsSelectorOrModifier(cp))
        return true;
    if (IsLinker(previous) && IsIndicConsonant(cp) && (previous & ~0x7Fu) == (cp & ~0x7Fu))
        return true;
    if (previous == kZwj)
        return cp >= 0x2000 || IsIndicConsonant(cp);  // a joined emoji, or an Indic half form
    Jamo a = JamoOf(previous), b = JamoOf(cp);
    if (a == Jamo::L && (b == Jamo::L || b == Jamo::V || b == Jamo::LV || b == Jamo::LVT))
        return true;
    if ((a == Jamo::LV || a == Jamo::V) && (b == Jamo::V || b == Jamo::T))
        return true;
    if ((a == Jamo::LVT || a == Jamo::T) && b == Jamo::T)
        return true;
    return false;
}

size_t Next(std::string_view text, size_t offset)
{
    if (offset >= text.size())
        return text.size();
    return ClusterEnd(text, ClusterStart(text, offset));
}

size_t ClusterStart(std::string_view text, size_t offset)
{
    if (offset >= text.size())
        return text.size();
    // Walk back to a character that cannot extend what precedes it, then
    // forward cluster by cluster until one holds the offset.
    size_t start = utf8::CharacterStart(text, offset);
    while (start > 0) {
        size_t before = utf8::Previous(text, start);
        size_t len = 0;
        unsigned prev = CodePoint(text, before, &len);
        unsigned cp = CodePoint(text, start, &len);
        if (!Extends(prev, cp) && !IsRegional(cp))
            break;
        start = before;
    }
    for (;;) {
        size_t next = ClusterEnd(text, start);
        if (next > offset)
            return start;
        start = next;
    }
}

size_t Previous(std::string_view text, size_t offset)
{
    if (offset > text.size())
        offset = text.size();
    if (offset == 0)
        return 0;
    return ClusterStart(text, offset - 1);
}

}  // namespace platform::graphemes
