/*
 * Edits, searches and compares text held in one std::string, with lengths and offsets counted in
 * bytes. Editing methods return the string itself so that calls chain. The search that ignores
 * case compares bytes directly when both texts are ASCII; otherwise it decodes and folds both into
 * arrays that remember where each character began, so that a match can be given as a byte offset.
 * LockBuffer and UnlockBuffer belong together: the length is settled only by the second call.
 */
#include "platform/support/String.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/support/Utf8.h"

namespace {

// Simple case folding: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic.
// Independent of the process locale, so results never change with LANG.
uint32 Fold(uint32 c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // 0xD7 is the multiplication sign; adding 32 would make it match the division sign, 0xF7.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130)
            return 'i';
        if (c == 0x178)
            return 0xFF;
        // In these two runs the capitals are odd, so 0x139 becomes 0x13A; in the rest of the block
        // they are even, so 0x100 becomes 0x101.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? c + 1 : c;
        // These have no partner next to them. The even one, 0x138, would otherwise turn into
        // 0x139, an unrelated capital.
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        return (c & 1) ? c : c + 1;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

// One character of a folded text and the byte where it starts in the unfolded one. Folding can
// change the encoded size (U+0130 takes two bytes, its fold 'i' one), so positions in the array
// cannot serve as byte offsets.
struct FoldedChar {
    uint32 cp;
    uint32 offset;
};

void FoldAll(std::string_view s, std::vector<FoldedChar>& out)
{
    out.clear();
    // A character takes at least one byte, so the byte count is enough room for the entries.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // Names mix plain ASCII into their other letters: skip the decoder
        // for those bytes.
        if (uchar(s[i]) < 0x80) {
            out.push_back({Fold(uchar(s[i])), uint32(i)});
            i++;
            continue;
        }
        platform::utf8::Character c = platform::utf8::DecodeAt(s, i);
        // A byte that stands alone gets a value of its own above the
        // Unicode range, so that it only ever matches itself.
        uint32 cp = c.codePoint == platform::utf8::kInvalid ? 0x110000 + uchar(s[i]) : Fold(c.codePoint);
        out.push_back({cp, uint32(i)});
        i += c.length;
    }
}

bool IsAscii(std::string_view s)
{
    for (char c : s)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

}  // namespace

BString::BString(const char* s, int32 maxLength)
{
    SetTo(s, maxLength);
}

int32 BString::CountChars() const
{
    return int32(platform::utf8::Count(fData));
}

BString& BString::SetTo(const char* s, int32 maxLength)
{
    fData.clear();
    // strnlen stops at a zero or at maxLength, whichever comes first, so the source needs no
    // terminator within that length.
    if (s && maxLength > 0)
        fData.assign(s, strnlen(s, size_t(maxLength)));
    return *this;
}

// Formats twice: the first pass only measures, the second writes. The arguments must not point
// into this string, because the resize between the passes may move or overwrite its bytes.
BString& BString::SetToFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // A pass uses up its va_list, so measuring works on a copy and leaves args for the writing.
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        fData.clear();
    } else {
        // vsnprintf also writes a terminating zero, so the buffer is one byte larger for the call
        // and is then cut back to n.
        fData.resize(size_t(n) + 1);
        vsnprintf(fData.data(), size_t(n) + 1, format, args);
        fData.resize(size_t(n));
    }
    va_end(args);
    return *this;
}

BString& BString::Append(const char* s, int32 length)
{
    if (s && length > 0)
        fData.append(s, strnlen(s, size_t(length)));
    return *this;
}

BString& BString::Append(char c, int32 count)
{
    if (count > 0)
        fData.append(size_t(count), c);
    return *this;
}

BString& BString::Prepend(const char* s)
{
    if (s)
        fData.insert(0, s);
    return *this;
}

BString& BString::Insert(const char* s, int32 pos)
{
    // A position equal to the length appends; one beyond it leaves the string as it was, where
    // std::string would throw.
    if (s && pos >= 0 && size_t(pos) <= fData.size())
        fData.insert(size_t(pos), s);
    return *this;
}

BString& BString::Truncate(int32 newLength)
{
    if (newLength < 0)
        newLength = 0;
    if (size_t(newLength) < fData.size())
        fData.resize(size_t(newLength));
    return *this;
}

BString& BString::Remove(int32 from, int32 length)
{
    // erase stops at the end by itself, so removing 10 bytes from offset 1 of "abc" leaves "a".
    if (from >= 0 && length > 0 && size_t(from) < fData.size())
        fData.erase(size_t(from), size_t(length));
    return *this;
}

BString& BString::ReplaceAll(char replaceThis, char withThis, int32 fromOffset)
{
    for (size_t i = size_t(fromOffset < 0 ? 0 : fromOffset); i < fData.size(); i++)
        if (fData[i] == replaceThis)
            fData[i] = withThis;
    return *this;
}

BString& BString::ReplaceAll(const char* replaceThis, const char* withThis, int32 fromOffset)
{
    // An empty pattern matches at every position and would keep the loop below from ending.
    if (!replaceThis || !*replaceThis)
        return *this;
    // Copies are taken because both pointers may point into this string, whose bytes change during
    // the loop. A null replacement deletes the matches.
    const std::string from(replaceThis), to(withThis ? withThis : "");
    size_t pos = size_t(fromOffset < 0 ? 0 : fromOffset);
    while ((pos = fData.find(from, pos)) != std::string::npos) {
        fData.replace(pos, from.size(), to);
        // Continuing after the inserted text keeps it from being matched again: replacing "a" with
        // "aa" would otherwise never end.
        pos += to.size();
    }
    return *this;
}

BString& BString::ToLower()
{
    // Changes ASCII letters only. Bytes from 0x80 up stay as they are, so UTF-8 sequences remain
    // whole.
    for (char& c : fData)
        c = AsciiLower(c);
    return *this;
}

BString& BString::ToUpper()
{
    for (char& c : fData)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return *this;
}

int32 BString::FindFirst(const char* s, int32 fromOffset) const
{
    // An offset equal to the length is allowed: an empty pattern is found there, anything else
    // gives -1.
    if (!s || fromOffset < 0 || size_t(fromOffset) > fData.size())
        return -1;
    size_t pos = fData.find(s, size_t(fromOffset));
    return pos == std::string::npos ? -1 : int32(pos);
}

int32 BString::FindFirst(char c, int32 fromOffset) const
{
    if (fromOffset < 0 || size_t(fromOffset) > fData.size())
        return -1;
    size_t pos = fData.find(c, size_t(fromOffset));
    return pos == std::string::npos ? -1 : int32(pos);
}

int32 BString::FindLast(const char* s) const
{
    if (!s)
        return -1;
    size_t pos = fData.rfind(s);
    return pos == std::string::npos ? -1 : int32(pos);
}

int32 BString::FindLast(char c) const
{
    size_t pos = fData.rfind(c);
    return pos == std::string::npos ? -1 : int32(pos);
}

int32 BString::IFindFirst(const char* s, int32 fromOffset) const
{
    if (!s || fromOffset < 0 || size_t(fromOffset) > fData.size())
        return -1;
    std::string_view hay(fData);
    hay.remove_prefix(size_t(fromOffset));
    std::string_view needle(s);
    if (needle.empty())
        return fromOffset;
    // Both sides must be ASCII: U+0130 in the text folds to 'i', so even an ASCII needle can match
    // a character that is not.
    if (IsAscii(needle) && IsAscii(hay)) {
        // Fast path: the common case of plain ASCII names.
        if (needle.size() > hay.size())
            return -1;
        const char first = AsciiLower(needle[0]);
        // Adding on the left avoids an unsigned subtraction. Offsets found are relative to hay, so
        // fromOffset goes back on: "bc" in "xxABC" from 1 is found at i = 2 and returns 3.
        for (size_t i = 0; i + needle.size() <= hay.size(); i++) {
            if (AsciiLower(hay[i]) != first)
                continue;
            size_t k = 1;
            while (k < needle.size() && AsciiLower(hay[i + k]) == AsciiLower(needle[k]))
                k++;
            if (k == needle.size())
                return int32(i) + fromOffset;
        }
        return -1;
    }
    std::vector<FoldedChar> h, n;
    FoldAll(hay, h);
    FoldAll(needle, n);
    if (n.size() > h.size())
        return -1;
    // Walks characters, not bytes, so a match cannot begin in the middle of a sequence.
    for (size_t i = 0; i + n.size() <= h.size(); i++) {
        size_t k = 0;
        while (k < n.size() && h[i + k].cp == n[k].cp)
            k++;
        if (k == n.size())
            return int32(h[i].offset) + fromOffset;
    }
    return -1;
}

int BString::Compare(const char* s) const
{
    // strcmp stops at the first zero byte, so strings that differ only after one compare as equal
    // here, though operator== between two BStrings tells them apart.
    return strcmp(fData.c_str(), s ? s : "");
}

int BString::ICompare(const char* s) const
{
    // Does not go through Fold, so letters outside ASCII that IFindFirst matches may differ here.
    return strcasecmp(fData.c_str(), s ? s : "");
}

char BString::ByteAt(int32 index) const
{
    // An index outside the string reads as 0, so callers can look past either end without
    // checking.
    if (index < 0 || size_t(index) >= fData.size())
        return 0;
    return fData[size_t(index)];
}

char* BString::LockBuffer(int32 maxLength)
{
    // Only ever grows the string, filling with zeros. LockBuffer(8) on "ab" makes the length 8; if
    // nothing is written, UnlockBuffer() finds the first zero and brings it back to 2.
    if (maxLength > 0 && size_t(maxLength) > fData.size())
        fData.resize(size_t(maxLength), '\0');
    return fData.data();
}

BString& BString::UnlockBuffer(int32 length)
{
    if (length < 0)
        length = int32(strnlen(fData.c_str(), fData.size()));
    fData.resize(size_t(length));
    return *this;
}

BString operator+(const BString& a, const char* b)
{
    BString r(a);
    r += b;
    return r;
}

BString operator+(const BString& a, const BString& b)
{
    BString r(a);
    r += b;
    return r;
}
