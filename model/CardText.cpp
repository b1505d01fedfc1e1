/*
 * Converts vCard text between its escaped, encoded and folded forms and plain UTF-8. Each function
 * reads its input view byte by byte and builds a new string, with no state shared between calls.
 * Working on bytes is sound for UTF-8 because the ASCII characters tested for never occur inside a
 * multi-byte character. The character set conversions end in UTF-8, and ToUtf8 checks its result
 * with IsUtf8 before reporting success.
 */
#include "model/CardText.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>

#include "platform/support/HexDigit.h"
#include "platform/support/UnicodeChar.h"

namespace rw {

namespace CardText {

std::string Unescape(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); i++) {
        char c = value[i];
        // A backslash at the very end has nothing to escape and is kept as text.
        if (c != '\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        char next = value[++i];
        if (next == 'n' || next == 'N')
            out += '\n';
        else
            out += next;  // "\\", "\,", "\;", "\:" and anything else
    }
    return out;
}

std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case ',': out += "\\,"; break;
            case ';': out += "\\;"; break;
            case '\n': out += "\\n"; break;
            case '\r':
                // The newline that follows writes the "\n", so CRLF gives one line break and not
                // two.
                if (i + 1 < text.size() && text[i + 1] == '\n')
                    break;
                out += "\\n";
                break;
            default: out += c;
        }
    }
    return out;
}

std::vector<std::string> SplitEscaped(std::string_view value, char separator)
{
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < value.size(); i++) {
        char c = value[i];
        // An escaped pair is copied whole, so its second character is never taken for a separator:
        // "a\;b;c" split at ';' gives "a\;b" and "c". Splitting has to come before Unescape, which
        // would remove the difference between the two semicolons.
        if (c == '\\' && i + 1 < value.size()) {
            pieces.back() += c;
            pieces.back() += value[++i];
        } else if (c == separator) {
            pieces.emplace_back();
        } else {
            pieces.back() += c;
        }
    }
    return pieces;
}

std::string DecodeQuotedPrintable(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); i++) {
        char c = value[i];
        if (c != '=') {
            out += c;
            continue;
        }
        // A soft line break that survived as "=\r\n" or "=\n".
        if (i + 1 < value.size() && (value[i + 1] == '\n' || value[i + 1] == '\r')) {
            i++;
            // CRLF counts as one break, so both bytes go.
            if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
                i++;
            continue;
        }
        // The range checks give -1 for a digit past the end, which sends a cut-off escape such as
        // "=4" down the same path as a bad one.
        int high = i + 1 < value.size() ? hex_digit_value(value[i + 1]) : -1;
        int low = i + 2 < value.size() ? hex_digit_value(value[i + 2]) : -1;
        if (high < 0 || low < 0) {
            if (i + 1 == value.size())
                continue;  // a trailing soft break
            // Only the '=' is copied here; the characters after it go through the loop as ordinary
            // text, so "=ZZ" comes out unchanged.
            out += c;
            continue;
        }
        out += char(high * 16 + low);
        i += 2;
    }
    return out;
}

bool IsUtf8(std::string_view bytes)
{
    return BUnicodeChar::IsValidUTF8(bytes);
}

// `out` is meaningful only when this returns true: a failed conversion can leave the part
// converted so far in it.
bool ToUtf8(std::string_view bytes, std::string_view charset, std::string& out)
{
    std::string name(charset);
    // UTF-8 input needs only the check, so it is copied without opening a converter. The name is
    // compared without regard to case.
    if (Upper(name) == "UTF-8" || Upper(name) == "UTF8") {
        if (!IsUtf8(bytes))
            return false;
        out.assign(bytes);
        return true;
    }
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == iconv_t(-1))
        return false;
    out.clear();
    // iconv takes a pointer to non-const input, hence the copy.
    std::string input(bytes);
    char* in = input.data();
    size_t inLeft = input.size();
    char buffer[4096];
    bool ok = true;
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, size_t(o - buffer));
        // E2BIG only means the buffer is full: iconv has moved `in` and `inLeft` past what it
        // converted, and the next round goes on from there. Other errors, including a character
        // cut off at the end of the input, fail the conversion.
        if (r == size_t(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    if (ok) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        // A null input makes iconv write out whatever a stateful character set still holds back.
        iconv(cd, nullptr, nullptr, &o, &oLeft);
        out.append(buffer, size_t(o - buffer));
    }
    iconv_close(cd);
    return ok && IsUtf8(out);
}

std::string Windows1252ToUtf8(std::string_view bytes)
{
    // 0x80..0x9F; 0 marks the unassigned bytes.
    static const uint16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        uint32_t cp = c;
        // Only 0x80..0x9F needs the table; the other bytes equal their code points, so 0xE9
        // becomes U+00E9.
        if (c >= 0x80 && c < 0xA0)
            cp = kHigh[c - 0x80] ? kHigh[c - 0x80] : 0xFFFD;
        BUnicodeChar::ToUTF8(cp, out);
    }
    return out;
}

// `limit` must be at least 2, because a continuation line spends one octet on its space and would
// otherwise have no room for text. With 75, a line of 180 ASCII octets is cut into 75, 74 and 31.
std::string Fold(std::string_view line, size_t limit)
{
    std::string out;
    out.reserve(line.size() + line.size() / limit * 3 + 2);
    size_t pos = 0;
    bool first = true;
    // `first` lets an empty line through once, so it still gives a CRLF.
    while (pos < line.size() || first) {
        size_t room = first ? limit : limit - 1;
        size_t end = pos + room;
        if (end >= line.size()) {
            end = line.size();
        } else {
            // Back up to the start of a UTF-8 character.
            end = pos + BUnicodeChar::CutLength(line.substr(pos), room);
            // Without this a run of bytes that offers no place to cut would leave `pos` where it
            // is and the loop would not end.
            if (end == pos)
                end = pos + room;  // not UTF-8 at all: cut where the room ends
        }
        if (!first)
            out += ' ';
        out.append(line.substr(pos, end - pos));
        out += "\r\n";
        pos = end;
        first = false;
    }
    return out;
}

std::string Upper(std::string_view text)
{
    std::string out(text);
    // Only ASCII letters change, whatever the locale, so the bytes of multi-byte characters stay
    // intact.
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

std::string StripBlanks(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            out += c;
    return out;
}

}  // namespace CardText

}  // namespace rw
