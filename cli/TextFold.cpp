/*
 * Reduces text to a form in which case and accents no longer count, searches it, and recognises
 * phone numbers. FoldInto decodes one UTF-8 character at a time, drops combining marks, looks the
 * letter up in a table of bases and otherwise lower-cases it; Fold and the non-ASCII path of
 * Contains both go through it. Contains folds only its text, so the caller must pass a needle
 * already folded. Digits and LooksLikePhone work on plain bytes, apart from the folding.
 */
#include "cli/TextFold.h"

#include <cstdint>

#include "platform/support/UnicodeChar.h"

namespace rw {

namespace {

// Both ends belong to the range. The base is a string because one letter may become two: "Straße"
// folds to "strasse".
struct Range {
    char32_t first;
    char32_t last;
    const char* base;
};

// Precomposed letters and their bases: Latin-1, Latin Extended-A, Greek and
// Cyrillic letters that carry a mark. Capitals map to the small base.
const Range kRanges[] = {
    {0x00C0, 0x00C5, "a"}, {0x00C6, 0x00C6, "ae"}, {0x00C7, 0x00C7, "c"}, {0x00C8, 0x00CB, "e"},
    {0x00CC, 0x00CF, "i"}, {0x00D0, 0x00D0, "d"}, {0x00D1, 0x00D1, "n"}, {0x00D2, 0x00D6, "o"},
    {0x00D8, 0x00D8, "o"}, {0x00D9, 0x00DC, "u"}, {0x00DD, 0x00DD, "y"}, {0x00DE, 0x00DE, "th"},
    {0x00DF, 0x00DF, "ss"}, {0x00E0, 0x00E5, "a"}, {0x00E6, 0x00E6, "ae"}, {0x00E7, 0x00E7, "c"},
    {0x00E8, 0x00EB, "e"}, {0x00EC, 0x00EF, "i"}, {0x00F0, 0x00F0, "d"}, {0x00F1, 0x00F1, "n"},
    {0x00F2, 0x00F6, "o"}, {0x00F8, 0x00F8, "o"}, {0x00F9, 0x00FC, "u"}, {0x00FD, 0x00FD, "y"},
    {0x00FE, 0x00FE, "th"}, {0x00FF, 0x00FF, "y"},
    {0x0100, 0x0105, "a"}, {0x0106, 0x010D, "c"}, {0x010E, 0x0111, "d"}, {0x0112, 0x011B, "e"},
    {0x011C, 0x0123, "g"}, {0x0124, 0x0127, "h"}, {0x0128, 0x0131, "i"}, {0x0132, 0x0133, "ij"},
    {0x0134, 0x0135, "j"}, {0x0136, 0x0138, "k"}, {0x0139, 0x0142, "l"}, {0x0143, 0x014B, "n"},
    {0x014C, 0x0151, "o"}, {0x0152, 0x0153, "oe"}, {0x0154, 0x0159, "r"}, {0x015A, 0x0161, "s"},
    {0x0162, 0x0167, "t"}, {0x0168, 0x0173, "u"}, {0x0174, 0x0175, "w"}, {0x0176, 0x0178, "y"},
    {0x0179, 0x017E, "z"}, {0x017F, 0x017F, "s"},
    // Greek with tonos or dialytika, and final sigma.
    {0x0386, 0x0386, "\u03b1"}, {0x0388, 0x0388, "\u03b5"}, {0x0389, 0x0389, "\u03b7"},
    {0x038A, 0x038A, "\u03b9"}, {0x038C, 0x038C, "\u03bf"}, {0x038E, 0x038E, "\u03c5"},
    {0x038F, 0x038F, "\u03c9"}, {0x0390, 0x0390, "\u03b9"}, {0x03AA, 0x03AA, "\u03b9"},
    {0x03AB, 0x03AB, "\u03c5"}, {0x03AC, 0x03AC, "\u03b1"}, {0x03AD, 0x03AD, "\u03b5"},
    {0x03AE, 0x03AE, "\u03b7"}, {0x03AF, 0x03AF, "\u03b9"}, {0x03B0, 0x03B0, "\u03c5"},
    {0x03C2, 0x03C2, "\u03c3"}, {0x03CA, 0x03CA, "\u03b9"}, {0x03CB, 0x03CB, "\u03c5"},
    {0x03CC, 0x03CC, "\u03bf"}, {0x03CD, 0x03CD, "\u03c5"}, {0x03CE, 0x03CE, "\u03c9"},
    // Cyrillic letters with a mark.
    {0x0400, 0x0401, "\u0435"}, {0x040D, 0x040D, "\u0438"}, {0x0419, 0x0419, "\u0438"},
    {0x0407, 0x0407, "\u0456"}, {0x040E, 0x040E, "\u0443"}, {0x0439, 0x0439, "\u0438"},
    {0x0450, 0x0451, "\u0435"}, {0x045D, 0x045D, "\u0438"}, {0x0457, 0x0457, "\u0456"},
    {0x045E, 0x045E, "\u0443"},
};


}  // namespace

std::string TextFold::Fold(std::string_view text)
{
    std::string out;
    FoldInto(text, out);
    return out;
}

void TextFold::FoldInto(std::string_view text, std::string& out)
{
    // Cleared first, so `text` must not be a view of `out`.
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        size_t n;
        char32_t c = BUnicodeChar::FromUTF8(text, i, &n);
        if (c == B_UNICODE_INVALID) {
            out += text[i];  // a byte on its own stays as it is
            i++;
            continue;
        }
        i += n;
        if (c < 0x80) {
            out += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
            continue;
        }
        // A decomposed é (e, then U+0301) thus ends as the same "e" the table gives for U+00E9.
        if (c >= 0x0300 && c <= 0x036F)
            continue;  // combining marks (decomposed accents)
        const char* base = nullptr;
        // Looked up before the shifts below, which would turn Ё (U+0401) into ё and leave its mark
        // on.
        for (const Range& r : kRanges)
            if (c >= r.first && c <= r.last) {
                base = r.base;
                break;
            }
        if (base) {
            out += base;
            continue;
        }
        // These capitals lie a fixed distance before their small letters: U+0391 + 0x20 is U+03B1
        // (alpha), U+0402 + 0x50 is U+0452. Characters outside these ranges and the table go out
        // unchanged.
        if ((c >= 0x0391 && c <= 0x03A9) || (c >= 0x0410 && c <= 0x042F))
            c += 0x20;
        else if (c >= 0x0400 && c <= 0x040F)
            c += 0x50;
        BUnicodeChar::ToUTF8(uint32(c), out);
    }
}

bool TextFold::Contains(std::string_view text, std::string_view folded)
{
    if (folded.empty())
        return true;
    // The first non-ASCII byte sends the whole text through FoldInto, and the answer then comes
    // from the folded copy.
    for (unsigned char c : text)
        if (c >= 0x80) {
            // Folded where this thread folded its last text: a search folds
            // the names of thousands of persons.
            thread_local std::string room;
            FoldInto(text, room);
            return room.find(folded) != std::string::npos;
        }
    // ASCII folds to its lower case alone, byte for byte.
    auto lower = [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    if (folded.size() > text.size())
        return false;
    // Tries the starts where the needle still fits: "lee" in "Ann Lee" (7 bytes) may start at 0 to
    // 4 and matches at 4.
    for (size_t at = 0; at + folded.size() <= text.size(); at++) {
        size_t i = 0;
        while (i < folded.size() && lower(text[at + i]) == folded[i])
            i++;
        if (i == folded.size())
            return true;
    }
    return false;
}

std::string TextFold::Digits(std::string_view text)
{
    // "+49 (30) 12-34" gives "49301234": the plus sign goes too.
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

bool TextFold::LooksLikePhone(std::string_view text)
{
    // Needed for text made of punctuation alone: "+-" passes the loop but is no number. Empty text
    // is refused the same way, while a letter ends the test at once.
    bool digit = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '+' && c != '-' && c != '.' && c != '(' && c != ')' && c != '/' && c != ' ' && c != '\t')
            return false;
    }
    return digit;
}

}  // namespace rw
