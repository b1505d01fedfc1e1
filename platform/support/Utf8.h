// UTF-8 as the whole system reads it: one decoder and the character
// boundaries that follow from it, so that what the font draws as one glyph,
// what the caret steps over, what a cut keeps and what a search compares are
// the same characters everywhere.
//
// A character is a well-formed sequence of 1 to 4 bytes: no overlong form,
// no surrogate (U+D800-U+DFFF), nothing past U+10FFFF. Any other byte (a
// stray continuation byte, a lead byte cut short or followed by the wrong
// bytes, 0xC0, 0xC1, 0xF5-0xFF) is a character of one byte on its own.
#pragma once

#include <string>
#include <string_view>

#include "platform/support/SupportDefs.h"

namespace platform::utf8 {

// The code point of a byte that is not part of a well-formed sequence.
constexpr uint32 kInvalid = 0xFFFFFFFF;

struct Character {
    uint32 codePoint;  // kInvalid for a byte that stands alone
    uint32 length;     // bytes it takes: 1 to 4, 0 only at or past the end
};

// The character at text[offset]. Inline: the font engine and the search
// decode every character of their text through it.
inline Character DecodeAt(std::string_view text, size_t offset)
{
    if (offset >= text.size())
        return {kInvalid, 0};
    const auto* s = reinterpret_cast<const uchar*>(text.data()) + offset;
    const size_t avail = text.size() - offset;
    const uint32 c = s[0];
    if (c < 0x80)
        return {c, 1};
    // The second byte's range is what excludes overlong forms (E0, F0),
    // surrogates (ED) and values past U+10FFFF (F4).
    auto cont = [&](size_t i, uint32 lo = 0x80, uint32 hi = 0xBF) {
        return i < avail && s[i] >= lo && s[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) {
        if (cont(1))
            return {((c & 0x1F) << 6) | (s[1] & 0x3Fu), 2};
    } else if (c >= 0xE0 && c <= 0xEF) {
        if (cont(1, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) && cont(2))
            return {((c & 0x0F) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu), 3};
    } else if (c >= 0xF0 && c <= 0xF4) {
        if (cont(1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) && cont(2) && cont(3))
            return {((c & 0x07) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu),
                    4};
    }
    return {kInvalid, 1};
}

// Bytes of the character at text[offset] (0 at or past the end).
inline size_t LengthAt(std::string_view text, size_t offset)
{
    return DecodeAt(text, offset).length;
}

// Where the character that holds the byte text[offset] starts (offset when
// it starts there or stands alone; text.size() at or past the end).
size_t CharacterStart(std::string_view text, size_t offset);

// The boundary after the character that holds text[offset] (text.size() at
// or past the end).
size_t Next(std::string_view text, size_t offset);

// The boundary before offset: the start of the character that holds the
// byte before it (0 at the start; offsets past the end count from the end).
size_t Previous(std::string_view text, size_t offset);

// The longest start of `text` of at most maxBytes bytes that ends on a
// character boundary.
size_t CutLength(std::string_view text, size_t maxBytes);
// Copies `text` into `buffer` (of `size` bytes, zero-terminated), cut at
// the last whole character that fits.
void CopyCut(char* buffer, size_t size, const char* text);

// Number of characters (a byte that stands alone counts as one).
size_t Count(std::string_view text);

// True when every byte of `text` belongs to a well-formed sequence.
bool IsValid(std::string_view text);

// Appends the encoding of a code point; surrogates and values past U+10FFFF
// have none and append nothing.
void Append(std::string& out, uint32 codePoint);

}  // namespace platform::utf8
