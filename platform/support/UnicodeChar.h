// BUnicodeChar: UTF-8 for the application, by the support kit's one decoder
// (Utf8.h), so that what the application checks, cuts and encodes are the
// characters the kits draw, step over and compare.
//
// A character is a well-formed sequence of 1 to 4 bytes: no overlong form,
// no surrogate, nothing past U+10FFFF. Any other byte is a character of one
// byte on its own, whose code point is B_UNICODE_INVALID.
#pragma once

#include <string>
#include <string_view>

#include "platform/support/SupportDefs.h"
#include "platform/support/Utf8.h"

inline constexpr uint32 B_UNICODE_INVALID = platform::utf8::kInvalid;

class BUnicodeChar {
public:
    // The code point of the character at text[offset] and, in `length`, the
    // bytes it takes (1 for a byte on its own, 0 at or past the end).
    static uint32 FromUTF8(std::string_view text, size_t offset, size_t* length)
    {
        platform::utf8::Character c = platform::utf8::DecodeAt(text, offset);
        if (length)
            *length = c.length;
        return c.codePoint;
    }
    // Appends the encoding of `c`; a surrogate or a value past U+10FFFF has
    // none and appends nothing.
    static void ToUTF8(uint32 c, std::string& out) { platform::utf8::Append(out, c); }
    // True when every byte of `text` belongs to a well-formed character.
    static bool IsValidUTF8(std::string_view text) { return platform::utf8::IsValid(text); }
    // The longest start of `text` of at most maxBytes bytes that ends on a
    // character boundary.
    static size_t CutLength(std::string_view text, size_t maxBytes)
    {
        return platform::utf8::CutLength(text, maxBytes);
    }
    // Copies `text` into `buffer` (of `size` bytes, zero-terminated), cut
    // after the last whole character that fits.
    static void CopyCut(char* buffer, size_t size, const char* text) { platform::utf8::CopyCut(buffer, size, text); }
};
