// A growable byte string that always holds a terminating zero.
#pragma once

#include <string>
#include <string_view>

#include "platform/support/SupportDefs.h"

class BString {
public:
    BString() = default;
    BString(const char* s) { if (s) fData = s; }
    BString(const char* s, int32 maxLength);
    BString(const BString&) = default;
    BString(BString&&) noexcept = default;
    explicit BString(std::string_view s) : fData(s) {}
    ~BString() = default;

    const char* String() const { return fData.c_str(); }
    int32 Length() const { return int32(fData.size()); }
    // Number of UTF-8 characters (a stray byte counts as one).
    int32 CountChars() const;
    bool IsEmpty() const { return fData.empty(); }
    std::string_view View() const { return fData; }
    const std::string& StdString() const { return fData; }

    BString& operator=(const BString&) = default;
    BString& operator=(BString&&) noexcept = default;
    BString& operator=(const char* s) { fData = s ? s : ""; return *this; }
    BString& operator=(char c) { fData.assign(1, c); return *this; }

    BString& SetTo(const char* s) { return *this = s; }
    BString& SetTo(const char* s, int32 maxLength);
    BString& SetToFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    BString& operator+=(const BString& s) { fData += s.fData; return *this; }
    BString& operator+=(const char* s) { if (s) fData += s; return *this; }
    BString& operator+=(char c) { fData += c; return *this; }
    BString& Append(const BString& s) { return *this += s; }
    BString& Append(const char* s) { return *this += s; }
    BString& Append(const char* s, int32 length);
    BString& Append(char c, int32 count);
    BString& Prepend(const char* s);
    BString& Insert(const char* s, int32 pos);

    BString& Truncate(int32 newLength);
    BString& Remove(int32 from, int32 length);
    BString& ReplaceAll(char replaceThis, char withThis, int32 fromOffset = 0);
    BString& ReplaceAll(const char* replaceThis, const char* withThis, int32 fromOffset = 0);
    BString& ToLower();
    BString& ToUpper();

    // Byte offset of the first occurrence, or -1.
    int32 FindFirst(const char* s, int32 fromOffset = 0) const;
    int32 FindFirst(char c, int32 fromOffset = 0) const;
    int32 FindLast(const char* s) const;
    int32 FindLast(char c) const;
    // Case-insensitive search over UTF-8 text (not only ASCII); the result is
    // the byte offset in this string, or -1.
    int32 IFindFirst(const char* s, int32 fromOffset = 0) const;
    int32 IFindFirst(const BString& s, int32 fromOffset = 0) const { return IFindFirst(s.String(), fromOffset); }

    int Compare(const char* s) const;
    int Compare(const BString& s) const { return Compare(s.String()); }
    int ICompare(const char* s) const;

    bool operator==(const BString& s) const { return fData == s.fData; }
    bool operator==(const char* s) const { return fData == (s ? s : ""); }
    bool operator!=(const BString& s) const { return !(*this == s); }
    bool operator!=(const char* s) const { return !(*this == s); }
    bool operator<(const BString& s) const { return Compare(s) < 0; }
    char operator[](int32 index) const { return fData[size_t(index)]; }
    char ByteAt(int32 index) const;

    // Direct access to the bytes: LockBuffer(n) makes room for n bytes and
    // returns the buffer; UnlockBuffer(len) sets the length (-1: up to the zero).
    char* LockBuffer(int32 maxLength);
    BString& UnlockBuffer(int32 length = -1);

private:
    std::string fData;
};

BString operator+(const BString& a, const char* b);
BString operator+(const BString& a, const BString& b);
