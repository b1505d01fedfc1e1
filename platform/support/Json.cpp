/*
 * Reads JSON text into a tree of values, lets callers query and edit that tree, and writes it back
 * as compact text. Parsing is a recursive descent over one shared position, bounded by limits on
 * input size, nesting and string length, and it hands over a result only when the whole text was
 * valid. Reading accessors do not fail: a wrong type or missing member gives a fallback or a
 * shared empty value, so lookups can be chained. Editing calls turn a value of another type into
 * the container they need.
 */
#include "platform/support/Json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <unordered_map>

#include "platform/support/HexDigit.h"
#include "platform/support/Utf8.h"

namespace platform {

namespace {

// Returned by reference when a lookup finds nothing, so they must outlive every caller's
// reference; locals could not serve here.
const Json kNullValue;
const std::string kEmptyString;
const Json::Array kEmptyArray;
const Json::Object kEmptyObject;

// Appends s as a quoted JSON string. Input that is not valid UTF-8 does not fail here but is
// repaired, whereas the parser rejects it.
void SerializeString(std::string& out, std::string_view s)
{
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += char(c);
                }
            }
            ++i;
            continue;
        }
        utf8::Character ch = utf8::DecodeAt(s, i);
        // One replacement character stands for one bad byte, and decoding starts again at the next
        // byte, so good text after it is kept.
        if (ch.codePoint == utf8::kInvalid) {
            out += "\\ufffd";
            ++i;
            continue;
        }
        // U+2028 and U+2029 end lines for some readers.
        if (ch.codePoint == 0x2028 || ch.codePoint == 0x2029) {
            out += ch.codePoint == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
            // Other characters beyond ASCII stay as their UTF-8 bytes, unescaped.
            out.append(s.data() + i, ch.length);
        }
        i += ch.length;
    }
    out += '"';
}

// Serves one document. fPos is the next unread byte and never passes the end of fText. A parse
// step that succeeds leaves fPos just behind what it read; one that fails sets fMessage and
// returns false, and every caller passes that up without going on, so fPos still tells where
// parsing stopped.
class Parser {
public:
    Parser(std::string_view text, const Json::Limits& limits) : fText(text), fLimits(limits) {}

    bool ParseDocument(Json& out, std::string& error)
    {
        // Checked before any byte is read, so oversized input costs nothing.
        if (fText.size() > fLimits.maxInput)
            return Fail("input too large", error, 0);
        SkipSpace();
        if (!ParseValue(out, 0))
            return Fail(nullptr, error, fPos);
        SkipSpace();
        // A document is exactly one value: "1 2" parses the 1 and then fails at byte 2.
        if (fPos != fText.size()) {
            fMessage = "trailing characters after the value";
            return Fail(nullptr, error, fPos);
        }
        return true;
    }

private:
    bool Fail(const char* message, std::string& error, size_t at)
    {
        // A null message means that the failing step left its text in fMessage.
        error = "at byte " + std::to_string(at) + ": " + (message ? message : fMessage);
        return false;
    }

    bool Error(const char* message)
    {
        // Returns false so that a step can record the reason and leave in one statement.
        fMessage = message;
        return false;
    }

    void SkipSpace()
    {
        while (fPos < fText.size()) {
            char c = fText[fPos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++fPos;
        }
    }

    bool Literal(std::string_view word)
    {
        // substr is cut at the end of the text, so a shortened "nul" compares unequal instead of
        // reading too far. On failure fPos stays at the start of the word.
        if (fText.substr(fPos, word.size()) != word)
            return Error("invalid literal");
        fPos += word.size();
        return true;
    }

    bool ParseValue(Json& out, int depth)
    {
        if (fPos >= fText.size())
            return Error("unexpected end of input");
        // The first character alone decides the type, so no step ever has to go back and try
        // another.
        char c = fText[fPos];
        switch (c) {
        case 'n':
            if (!Literal("null"))
                return false;
            out = Json();
            return true;
        case 't':
            if (!Literal("true"))
                return false;
            out = Json(true);
            return true;
        case 'f':
            if (!Literal("false"))
                return false;
            out = Json(false);
            return true;
        case '"': {
            std::string s;
            if (!ParseString(s))
                return false;
            out = Json(std::move(s));
            return true;
        }
        case '[':
            // Only containers add to the depth. The outermost one has depth 1, so with maxDepth 1
            // "[1]" passes and "[[1]]" fails at the second bracket.
            return ParseArray(out, depth + 1);
        case '{':
            return ParseObject(out, depth + 1);
        default:
            if (c == '-' || (c >= '0' && c <= '9'))
                return ParseNumber(out);
            return Error("unexpected character");
        }
    }

    bool ParseArray(Json& out, int depth)
    {
        // This limit is what bounds the recursion, and with it the stack that hostile or broken
        // input can use.
        if (depth > fLimits.maxDepth)
            return Error("nesting too deep");
        ++fPos;  // '['
        Json::Array elements;
        SkipSpace();
        // The empty array is handled before the loop. Inside it a value must follow each comma, so
        // "[1,]" fails as an unexpected character.
        if (fPos < fText.size() && fText[fPos] == ']') {
            ++fPos;
            out = Json::MakeArray();
            return true;
        }
        for (;;) {
            SkipSpace();
            // The element is parsed in place. The reference stays good during the recursion,
            // because nested arrays fill their own local vectors.
            elements.emplace_back();
            if (!ParseValue(elements.back(), depth))
                return false;
            SkipSpace();
            if (fPos >= fText.size())
                return Error("unterminated array");
            char c = fText[fPos++];
            if (c == ']')
                break;
            if (c != ',') {
                // Steps back onto the wrong character so that the reported position points at it.
                --fPos;
                return Error("expected ',' or ']'");
            }
        }
        out = Json::MakeArray(std::move(elements));
        return true;
    }

    bool ParseObject(Json& out, int depth)
    {
        if (depth > fLimits.maxDepth)
            return Error("nesting too deep");
        ++fPos;  // '{'
        Json::Object members;
        // Duplicate keys keep the last value at the place of the first; past
        // a few members they are found by hash, so a long object cannot make
        // parsing quadratic.
        constexpr size_t kLinear = 8;
        std::unordered_map<std::string, size_t> index;
        SkipSpace();
        // As with arrays, "}" directly after "{" is accepted only here; after a comma a key is
        // required, so {"a":1,} fails.
        if (fPos < fText.size() && fText[fPos] == '}') {
            ++fPos;
            out = Json::MakeObject();
            return true;
        }
        for (;;) {
            SkipSpace();
            if (fPos >= fText.size())
                return Error("unterminated object");
            if (fText[fPos] != '"')
                return Error("expected a string key");
            std::string key;
            if (!ParseString(key))
                return false;
            SkipSpace();
            if (fPos >= fText.size() || fText[fPos] != ':')
                return Error("expected ':'");
            ++fPos;
            SkipSpace();
            Json value;
            if (!ParseValue(value, depth))
                return false;
            // A position equal to the size means "not found, append". {"a":1,"b":2,"a":3} finds
            // the third key at position 0 and gives a=3, b=2, in that order.
            size_t found = members.size();
            // Up to eight members are searched one by one; the hash index is first needed when
            // there are nine.
            if (members.size() <= kLinear) {
                for (size_t i = 0; i < members.size(); ++i) {
                    if (members[i].first == key) {
                        found = i;
                        break;
                    }
                }
            } else {
                // Filled once from the members collected so far. From then on every new key is
                // added below, so index and members stay in step.
                if (index.empty()) {
                    for (size_t i = 0; i < members.size(); ++i)
                        index.emplace(members[i].first, i);
                }
                // Records the position the member will get when it is appended. For a known key
                // emplace changes nothing and yields the earlier position. The key is copied here,
                // so it can still be moved into members afterwards.
                auto [it, added] = index.emplace(key, members.size());
                if (!added)
                    found = it->second;
            }
            if (found < members.size())
                members[found].second = std::move(value);
            else
                members.emplace_back(std::move(key), std::move(value));
            SkipSpace();
            if (fPos >= fText.size())
                return Error("unterminated object");
            char c = fText[fPos++];
            if (c == '}')
                break;
            if (c != ',') {
                --fPos;
                return Error("expected ',' or '}'");
            }
        }
        out = Json::MakeObject(std::move(members));
        return true;
    }

    bool ParseHex4(uint32& value)
    {
        // The subtraction cannot wrap, as fPos is at most the text size.
        if (fText.size() - fPos < 4)
            return Error("truncated \\u escape");
        value = 0;
        for (int i = 0; i < 4; ++i) {
            int h = hex_digit_value(fText[fPos + size_t(i)]);
            if (h < 0)
                return Error("bad hex digit in \\u escape");
            // Each digit shifts the earlier ones up by four bits: "00e9" gives 0, 0, 0xE, 0xE9.
            // fPos moves only after all four digits were good.
            value = (value << 4) | uint32(h);
        }
        fPos += 4;
        return true;
    }

    bool ParseString(std::string& out)
    {
        // The caller has already seen the quote. Text is appended to out, so out has to be empty
        // at the start for the length limit to be right.
        ++fPos;  // opening quote
        const auto* p = reinterpret_cast<const unsigned char*>(fText.data());
        for (;;) {
            if (fPos >= fText.size())
                return Error("unterminated string");
            if (out.size() > fLimits.maxString)
                return Error("string too long");
            unsigned char c = p[fPos];
            if (c == '"') {
                ++fPos;
                if (out.size() > fLimits.maxString)
                    return Error("string too long");
                return true;
            }
            // A raw line break or tab must be written as an escape inside a string.
            if (c < 0x20)
                return Error("control character in string");
            if (c == '\\') {
                if (!ParseEscape(out))
                    return false;
                continue;
            }
            if (c < 0x80) {
                // Copy a run of plain ASCII at once.
                size_t start = fPos;
                // Stops at whatever needs a closer look: a quote, a backslash, a control character
                // or the first byte of a longer UTF-8 sequence.
                while (fPos < fText.size() && p[fPos] >= 0x20 && p[fPos] < 0x80 && p[fPos] != '"' &&
                       p[fPos] != '\\')
                    ++fPos;
                out.append(fText.data() + start, fPos - start);
                continue;
            }
            utf8::Character ch = utf8::DecodeAt(fText, fPos);
            // Rejected, not replaced, so strings that come out of the parser hold the bytes the
            // sender wrote.
            if (ch.codePoint == utf8::kInvalid)
                return Error("invalid UTF-8 in string");
            out.append(fText.data() + fPos, ch.length);
            fPos += ch.length;
        }
    }

    bool ParseEscape(std::string& out)
    {
        ++fPos;  // backslash
        if (fPos >= fText.size())
            return Error("truncated escape");
        char e = fText[fPos++];
        switch (e) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default:
            // Back onto the unknown letter, so the error position names it.
            --fPos;
            return Error("bad escape");
        }
        uint32 cp;
        if (!ParseHex4(cp))
            return false;
        // A low surrogate is only valid as the second half of a pair, and that half is consumed
        // below together with its high one.
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return Error("lone low surrogate");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (fText.size() - fPos < 2 || fText[fPos] != '\\' || fText[fPos + 1] != 'u')
                return Error("lone high surrogate");
            fPos += 2;
            uint32 low;
            if (!ParseHex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return Error("lone high surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        utf8::Append(out, cp);
        return true;
    }

    // Checks the JSON grammar by hand first, since from_chars accepts forms that JSON forbids,
    // such as "01" or "1.". The conversion then runs over exactly the checked characters.
    bool ParseNumber(Json& out)
    {
        size_t start = fPos;
        // Includes the end check, so it can be asked about a position just past the text.
        auto digit = [&](size_t at) { return at < fText.size() && fText[at] >= '0' && fText[at] <= '9'; };
        bool negative = false;
        if (fText[fPos] == '-') {
            negative = true;
            ++fPos;
        }
        if (!digit(fPos))
            return Error("bad number");
        size_t intStart = fPos;
        if (fText[fPos] == '0') {
            ++fPos;
            if (digit(fPos))
                return Error("leading zero in number");
        } else {
            while (digit(fPos))
                ++fPos;
        }
        size_t intEnd = fPos;
        bool integral = true;
        // An empty range when there is no fraction, which the magnitude count below relies on.
        size_t fracStart = fPos, fracEnd = fPos;
        if (fPos < fText.size() && fText[fPos] == '.') {
            integral = false;
            ++fPos;
            if (!digit(fPos))
                return Error("bad number fraction");
            fracStart = fPos;
            while (digit(fPos))
                ++fPos;
            fracEnd = fPos;
        }
        int64 exponent = 0;
        if (fPos < fText.size() && (fText[fPos] == 'e' || fText[fPos] == 'E')) {
            integral = false;
            ++fPos;
            bool expNegative = false;
            if (fPos < fText.size() && (fText[fPos] == '+' || fText[fPos] == '-'))
                expNegative = fText[fPos++] == '-';
            if (!digit(fPos))
                return Error("bad number exponent");
            while (digit(fPos)) {
                // Stops adding digits at a billion, far outside the range of a double, so a very
                // long exponent cannot overflow. The largest value reached is 9999999999. The
                // remaining digits are still consumed.
                if (exponent < 1000000000)
                    exponent = exponent * 10 + (fText[fPos] - '0');
                ++fPos;
            }
            if (expNegative)
                exponent = -exponent;
        }
        const char* first = fText.data() + start;
        const char* last = fText.data() + fPos;
        // Whole numbers keep all their digits as an int64; through a double those above 2^53 could
        // be rounded.
        if (integral) {
            int64 value;
            auto r = std::from_chars(first, last, value);
            // "-0" stays a double so that its sign survives.
            if (r.ec == std::errc() && r.ptr == last && !(negative && value == 0)) {
                out = Json(value);
                return true;
            }
            // Too large for an int64: fall through to a double.
        }
        double value;
        auto r = std::from_chars(first, last, value);
        // from_chars reports too large and too small with the same code and leaves value unset, so
        // the size has to be worked out from the text.
        if (r.ec == std::errc::result_out_of_range) {
            // Tell overflow from underflow by the decimal magnitude.
            int64 magnitude;
            size_t i = intStart;
            while (i < intEnd && fText[i] == '0')
                ++i;
            if (i < intEnd) {
                // The power of ten of the first nonzero digit: "1e400" has one digit, so 1 - 1 +
                // 400 = 400, an overflow.
                magnitude = int64(intEnd - i) - 1 + exponent;
            } else {
                size_t j = fracStart;
                while (j < fracEnd && fText[j] == '0')
                    ++j;
                // Zeros after the point push the first nonzero digit down: "0.001e-400" has two,
                // so -2 - 1 - 400 = -403, an underflow.
                magnitude = -int64(j - fracStart) - 1 + exponent;
            }
            // The sign is enough to decide, as a double only goes out of range near 10^308 or
            // 10^-324.
            if (magnitude >= 0)
                return Error("number out of range");
            // A number too small to hold becomes zero with its sign kept, and is not an error.
            value = negative ? -0.0 : 0.0;
        } else if (r.ec != std::errc() || r.ptr != last) {
            return Error("bad number");
        }
        if (!std::isfinite(value))
            return Error("number out of range");
        out = Json(value);
        return true;
    }

    std::string_view fText;
    // A reference, not a copy: the limits, like the text behind fText, must live as long as the
    // parser.
    const Json::Limits& fLimits;
    size_t fPos = 0;
    std::string fMessage;
};

}  // namespace

Json Json::MakeArray()
{
    Json j;
    j.fType = Type::kArray;
    return j;
}

Json Json::MakeObject()
{
    Json j;
    j.fType = Type::kObject;
    return j;
}

Json Json::MakeArray(Array elements)
{
    // Elements arrive by value and are moved in, so a caller that is done with its array can pass
    // it without a copy.
    Json j;
    j.fType = Type::kArray;
    j.fArray = std::move(elements);
    return j;
}

Json Json::MakeObject(Object members)
{
    Json j;
    j.fType = Type::kObject;
    j.fObject = std::move(members);
    return j;
}

bool Json::IsInt() const
{
    if (fType != Type::kNumber)
        return false;
    if (fIsInt)
        return true;
    // A double with an integral value inside the int64 range.
    return std::isfinite(fDouble) && std::trunc(fDouble) == fDouble && fDouble >= -9223372036854775808.0 &&
           fDouble < 9223372036854775808.0;
}

bool Json::AsBool(bool fallback) const
{
    return fType == Type::kBool ? fBool : fallback;
}

int64 Json::AsInt(int64 fallback) const
{
    // 3.0 gives 3, but 3.5 gives the fallback: a fraction is not cut off.
    if (!IsInt())
        return fallback;
    return fIsInt ? fInt : int64(fDouble);
}

double Json::AsDouble(double fallback) const
{
    if (fType != Type::kNumber)
        return fallback;
    // An integer beyond 2^53 may be rounded here.
    return fIsInt ? double(fInt) : fDouble;
}

std::string Json::AsString(std::string_view fallback) const
{
    return fType == Type::kString ? fString : std::string(fallback);
}

const std::string& Json::StringRef() const
{
    // Avoids the copy that AsString makes. The reference is into this value, so it must not be
    // used after the value is changed or destroyed.
    return fType == Type::kString ? fString : kEmptyString;
}

const Json& Json::get(std::string_view key) const
{
    // A missing key, a member that is null and a value that is no object all give null; has()
    // tells the first two apart. Because null is itself a Json, get("a").get("b") works even when
    // "a" is absent.
    if (fType != Type::kObject)
        return kNullValue;
    for (const Member& m : fObject) {
        if (m.first == key)
            return m.second;
    }
    return kNullValue;
}

bool Json::has(std::string_view key) const
{
    if (fType != Type::kObject)
        return false;
    for (const Member& m : fObject) {
        if (m.first == key)
            return true;
    }
    return false;
}

Json& Json::set(std::string_view key, Json value)
{
    // A null value becomes an object on first use, so a tree can be built from a default Json. Any
    // other type loses its content and starts as an empty object.
    if (fType == Type::kNull)
        fType = Type::kObject;
    if (fType != Type::kObject)
        *this = MakeObject();
    for (Member& m : fObject) {
        if (m.first == key) {
            // Replacing keeps the member's place, so the order of the output does not change.
            m.second = std::move(value);
            return m.second;
        }
    }
    fObject.emplace_back(std::string(key), std::move(value));
    // Good until the object is changed again: adding or erasing a member may move the others.
    return fObject.back().second;
}

bool Json::erase(std::string_view key)
{
    if (fType != Type::kObject)
        return false;
    for (auto it = fObject.begin(); it != fObject.end(); ++it) {
        if (it->first == key) {
            // The loop must end here, as erasing invalidates the iterator.
            fObject.erase(it);
            return true;
        }
    }
    return false;
}

const Json::Object& Json::members() const
{
    return fType == Type::kObject ? fObject : kEmptyObject;
}

const Json& Json::at(size_t index) const
{
    // An index past the end gives null, like a missing key in get().
    if (fType != Type::kArray || index >= fArray.size())
        return kNullValue;
    return fArray[index];
}

Json& Json::push(Json value)
{
    // Anything that is not an array, null included, is replaced by an empty one before the value
    // is added.
    if (fType != Type::kArray)
        *this = MakeArray();
    fArray.push_back(std::move(value));
    return fArray.back();
}

const Json::Array& Json::elements() const
{
    return fType == Type::kArray ? fArray : kEmptyArray;
}

size_t Json::size() const
{
    if (fType == Type::kArray)
        return fArray.size();
    if (fType == Type::kObject)
        return fObject.size();
    // Scalars have no elements; for a string this is 0 too, not its length.
    return 0;
}

std::string Json::Serialize() const
{
    std::string out;
    SerializeTo(out);
    return out;
}

void Json::SerializeTo(std::string& out) const
{
    // Appends to out instead of returning text, so a whole tree is written into one growing buffer
    // without a temporary string at each level.
    switch (fType) {
    case Type::kNull:
        out += "null";
        break;
    case Type::kBool:
        out += fBool ? "true" : "false";
        break;
    case Type::kNumber: {
        // Large enough for both forms: an int64 needs at most 20 characters and the shortest form
        // of a double at most 24.
        char buffer[40];
        std::to_chars_result r;
        if (fIsInt) {
            r = std::to_chars(buffer, buffer + sizeof(buffer), fInt);
        } else if (!std::isfinite(fDouble)) {
            // JSON has no notation for infinity or NaN.
            out += "null";
            break;
        } else {
            // Writes the shortest digits that read back as the same double. 1.0 comes out as "1"
            // and is read back as an integer, which operator== still treats as equal.
            r = std::to_chars(buffer, buffer + sizeof(buffer), fDouble);
        }
        out.append(buffer, r.ptr);
        break;
    }
    case Type::kString:
        SerializeString(out, fString);
        break;
    case Type::kArray:
        out += '[';
        for (size_t i = 0; i < fArray.size(); ++i) {
            if (i)
                out += ',';
            fArray[i].SerializeTo(out);
        }
        out += ']';
        break;
    case Type::kObject:
        out += '{';
        for (size_t i = 0; i < fObject.size(); ++i) {
            if (i)
                out += ',';
            SerializeString(out, fObject[i].first);
            out += ':';
            fObject[i].second.SerializeTo(out);
        }
        out += '}';
        break;
    }
}

bool Json::Parse(std::string_view text, Json& out, std::string& error, const Limits& limits)
{
    Parser parser(text, limits);
    // Parsed into a local value first, so out keeps its old content when the text is bad. error is
    // written only on failure.
    Json value;
    if (!parser.ParseDocument(value, error))
        return false;
    out = std::move(value);
    return true;
}

bool Json::Parse(std::string_view text, Json& out, std::string& error)
{
    // The temporary limits live until the call has returned, which is as long as the parser refers
    // to them.
    return Parse(text, out, error, Limits());
}

bool Json::operator==(const Json& other) const
{
    if (fType != other.fType)
        return false;
    switch (fType) {
    case Type::kNull:
        return true;
    case Type::kBool:
        return fBool == other.fBool;
    case Type::kNumber:
        if (fIsInt && other.fIsInt)
            return fInt == other.fInt;
        if (fIsInt != other.fIsInt) {
            // An int equals a double only when the double is that integer.
            const Json& i = fIsInt ? *this : other;
            const Json& d = fIsInt ? other : *this;
            // IsInt comes first so that the cast is defined. Comparing as integers is exact:
            // 9007199254740993 differs from 9007199254740992.0, though as doubles the two would be
            // equal.
            return d.IsInt() && int64(d.fDouble) == i.fInt;
        }
        // Ordinary double rules: -0.0 equals 0.0, and NaN is not equal even to itself.
        return fDouble == other.fDouble;
    case Type::kString:
        return fString == other.fString;
    case Type::kArray:
        return fArray == other.fArray;
    case Type::kObject:
        // Member order counts: {"a":1,"b":2} is not equal to {"b":2,"a":1}.
        return fObject == other.fObject;
    }
    return false;
}

}  // namespace platform
