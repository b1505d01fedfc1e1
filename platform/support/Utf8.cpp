// Character boundaries and the encoder of the UTF-8 module (the decoder is
// inline in the header).
#include "platform/support/Utf8.h"

#include <cstring>

namespace platform::utf8 {

namespace {

inline bool IsContinuation(char c)
{
    return (uchar(c) & 0xC0) == 0x80;
}

}  // namespace

// A well-formed sequence holds continuation bytes only after its lead, so
// no two overlap and a byte's character is found by looking back at most
// three bytes for the nearest other byte: either its sequence reaches this
// far, or the byte stands alone. Decoding from the start would give the
// same boundaries, at the cost of the whole text before them.
size_t CharacterStart(std::string_view text, size_t offset)
{
    if (offset >= text.size())
        return text.size();
    for (size_t back = 0; back < 4 && back <= offset; back++) {
        size_t lead = offset - back;
        if (IsContinuation(text[lead]))
            continue;
        return LengthAt(text, lead) > back ? lead : offset;
    }
    return offset;
}

size_t Next(std::string_view text, size_t offset)
{
    if (offset >= text.size())
        return text.size();
    size_t start = CharacterStart(text, offset);
    return start + LengthAt(text, start);
}

size_t Previous(std::string_view text, size_t offset)
{
    if (offset > text.size())
        offset = text.size();
    if (offset == 0)
        return 0;
    return CharacterStart(text, offset - 1);
}

size_t CutLength(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text.size();
    return CharacterStart(text, maxBytes);
}

bool IsValid(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        Character c = DecodeAt(text, i);
        if (c.codePoint == kInvalid)
            return false;
        i += c.length;
    }
    return true;
}

size_t Count(std::string_view text)
{
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i += LengthAt(text, i))
        n++;
    return n;
}

void Append(std::string& out, uint32 cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            return;
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp <= 0x10FFFF) {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

void CopyCut(char* buffer, size_t size, const char* text)
{
    if (size == 0)
        return;
    const char* from = text ? text : "";
    size_t length = CutLength(from, size - 1);
    std::memcpy(buffer, from, length);
    buffer[length] = '\0';
}

}  // namespace platform::utf8
