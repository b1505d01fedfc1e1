/*
 * Turns a person into the text of one vCard, collecting unfolded content lines and folding them
 * all at the end. Write puts the fixed header lines first, then the fields in the order of
 * kCardMappings, then the leftover lines, and closes with REV and END. Leftovers in the "rwkeep"
 * group are not written as lines of their own: they fill the components of structured properties
 * that no field holds. Text from the person passes through ValidUtf8 before it is escaped. The UID
 * comes from UidFor, which callers can also ask directly with the same person and options to get
 * the same answer.
 */
#include "model/CardWriter.h"

#include <cstdint>
#include <set>
#include <vector>

#include "model/CardMapping.h"
#include "model/CardProperty.h"
#include "model/CardText.h"
#include "platform/support/UnicodeChar.h"

namespace rw {

namespace {

// Invalid UTF-8 (an attribute another tool wrote) becomes U+FFFD byte by
// byte: a card is UTF-8 whatever a file holds.
std::string ValidUtf8(std::string_view text)
{
    if (CardText::IsUtf8(text))
        return std::string(text);
    std::string out;
    for (size_t i = 0; i < text.size();) {
        size_t length;
        if (BUnicodeChar::FromUTF8(text, i, &length) == B_UNICODE_INVALID)
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte on its own
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

// Commas and semicolons stay as they are, unlike in CardText::Escape, so a URI that contains them
// is not altered. Carriage returns are dropped.
std::string EscapeUri(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

// UID and REV are written as read: only line breaks, which a content line
// cannot hold, are left out.
std::string OneLine(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

std::string PercentEncode(std::string_view text)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // The plain set leaves out '%', so encoded text can be decoded without ambiguity, and also
        // comma, semicolon and backslash, so the result needs no vCard escaping. Other bytes are
        // encoded one at a time: a two-byte "é" becomes "%C3%A9".
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("-._~@!$&'()*+=:/?").find(char(c)) != std::string_view::npos;
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::vector<std::string> TypeValues(std::string_view kind, CardVersion version)
{
    std::vector<std::string> types;
    if (kind.empty())
        return types;
    // A kind can name several types: "home,work" gives two values, in capitals for 3.0 and as
    // written for 4.0.
    for (const std::string& t : CardText::SplitEscaped(kind, ','))
        types.push_back(version == CardVersion::V3 ? CardText::Upper(t) : t);
    return types;
}

bool IsBinaryProperty(const std::string& name)
{
    return name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY";
}

// 3.0 writes inline binaries as ENCODING=b with a TYPE; 4.0 as data: URIs.
void ConvertBinary(CardProperty& p, CardVersion version)
{
    if (!IsBinaryProperty(p.name))
        return;
    // Only a value marked ENCODING=b is inline data; one without it, such as a link to a picture,
    // passes unchanged. For example, PHOTO with ENCODING=b and TYPE=JPEG gets a value that starts
    // "data:image/jpeg;base64,".
    if (version == CardVersion::V4 && CardText::Lower(p.Parameter("ENCODING")) == "b") {
        std::string type = CardText::Lower(p.Parameter("TYPE"));
        std::string media;
        // A type that already contains a slash is a full media type and is used as it is; a bare
        // one gets its first half from the property name.
        if (type.find('/') != std::string::npos)
            media = type;
        else if (type == "jpeg" || type == "jpg")
            media = "image/jpeg";
        else if (!type.empty())
            media = (p.name == "SOUND" ? "audio/" : p.name == "KEY" ? "application/" : "image/") +
                    type;
        else
            media = "application/octet-stream";
        // The data: URI now carries the encoding and the type, so the parameters would repeat or
        // contradict it.
        p.RemoveParameter("ENCODING");
        p.RemoveParameter("TYPE");
        p.RemoveParameter("VALUE");
        p.value = "data:" + media + ";base64," + p.value;
    } else if (version == CardVersion::V3 && p.value.compare(0, 5, "data:") == 0) {
        size_t marker = p.value.find(";base64,");
        // A data: URI that is not base64 has no ENCODING=b form here and is left as it is.
        if (marker == std::string::npos)
            return;
        // 5 is the length of "data:". From "data:image/png;base64,AAAA" the media type is
        // "image/png", the TYPE becomes PNG and the value becomes "AAAA".
        std::string media = p.value.substr(5, marker - 5);
        size_t slash = media.find('/');
        std::string type = CardText::Upper(slash == std::string::npos ? media : media.substr(slash + 1));
        p.RemoveParameter("VALUE");
        p.SetParameter("ENCODING", {"b"});
        if (!type.empty())
            p.SetParameter("TYPE", {type});
        p.value = p.value.substr(marker + 8);
    }
}

// The SplitMix64 step. Each operation can be undone, so two different inputs never give the same
// output, while a change in one bit spreads over the whole word.
uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace

// A change to any constant or step here changes the UID of every person whose UID is derived and
// not stored, and other programs would then take the person for a new one.
std::string CardWriter::StableUid(std::string_view seed)
{
    // Two FNV-1a passes with different starts, each mixed: 128 bits that do
    // not need to be secret, only stable and well spread.
    uint64_t a = 0xCBF29CE484222325ull, b = 0x84222325CBF29CE4ull;
    for (unsigned char c : seed) {
        a = (a ^ c) * 0x100000001B3ull;
        b = (b ^ c) * 0x100000001B3ull;
        // The rotation makes the second pass develop differently from the first, beyond the
        // different start.
        b = (b << 7) | (b >> 57);
    }
    // The length goes into the first half, and the mixed first half into the second, so `a` has to
    // be finished before `b`.
    a = Mix(a ^ seed.size());
    b = Mix(b + a);
    unsigned char bytes[16];
    for (int i = 0; i < 8; i++) {
        // Bytes are taken from the top down by shifting, so the text is the same on machines of
        // either byte order.
        bytes[i] = uint8_t(a >> (56 - 8 * i));
        bytes[8 + i] = uint8_t(b >> (56 - 8 * i));
    }
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x80);  // version 8
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; i++) {
        // Dashes before bytes 4, 6, 8 and 10 give the usual groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
    }
    return out;
}

std::string CardWriter::Timestamp(std::time_t when)
{
    std::tm utc{};
    // The 'Z' in the format promises UTC, so the time must be broken down with gmtime_r and not as
    // local time.
    gmtime_r(&when, &utc);
    char text[32];
    strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

std::string CardWriter::UidFor(const CardPerson& person, const CardWriteOptions& options)
{
    if (!person.uid.empty())
        return person.uid;
    if (!options.uid.empty())
        return options.uid;
    std::string seed;
    for (const auto& [name, value] : ToAttributes(person)) {
        seed += name;
        // Zero bytes mark where each name and value ends; without them "ab" + "c" and "a" + "bc"
        // would give the same seed.
        seed += '\0';
        seed += value;
        seed += '\0';
    }
    return StableUid(seed);
}

std::string CardWriter::Write(const CardPerson& person, const CardWriteOptions& options)
{
    const CardVersion version = options.version;
    const bool v3 = version == CardVersion::V3;
    std::vector<std::string> lines;
    lines.push_back("BEGIN:VCARD");
    lines.push_back(v3 ? "VERSION:3.0" : "VERSION:4.0");
    if (!options.prodId.empty())
        lines.push_back("PRODID:" + CardText::Escape(options.prodId));
    lines.push_back("UID:" + OneLine(ValidUtf8(UidFor(person, options))));

    std::string fullName = person.fullName;
    // FN is written even when the person has no full name. It is then put together from the first
    // and last name, with a space only when both are there, and is empty when neither is.
    if (fullName.empty()) {
        const std::string& first = person.values[F_FIRSTNAME];
        const std::string& last = person.values[F_LASTNAME];
        fullName = first.empty() ? last : last.empty() ? first : first + " " + last;
    }
    lines.push_back("FN:" + CardText::Escape(ValidUtf8(fullName)));

    // The components no field holds, kept by the reader.
    std::vector<CardProperty> kept, others;
    for (const std::string& line : person.ExtraLines()) {
        CardProperty p;
        if (!CardProperty::Parse(ValidUtf8(line), p))
            continue;  // not a content line: nothing a reader could use
        if (CardText::Lower(p.group) == "rwkeep")
            kept.push_back(std::move(p));
        else if (p.name != "BEGIN" && p.name != "END" && p.name != "VERSION" &&
                 p.name != "PRODID" && p.name != "UID" && p.name != "REV")
            others.push_back(std::move(p));
    }

    std::set<std::string> written;
    for (const CardMapping& row : kCardMappings) {
        CardProperty p;
        p.name = row.property;
        if (row.shape == CardShape::Component) {
            // Several rows can describe components of one property and kind. The first of them
            // writes the whole line and the key makes the later ones skip, so the line appears
            // once.
            std::string key = std::string(row.property) + "|" + row.kind;
            if (!written.insert(key).second)
                continue;
            std::vector<std::string> parts;
            for (const CardProperty& k : kept) {
                if (k.name == row.property && CardKind(k.name, k.Types()) == row.kind) {
                    // The first kept line of the same property and kind is the starting point. Its
                    // pieces stay escaped, as they are joined again without another Escape.
                    parts = CardText::SplitEscaped(k.value, ';');
                    break;
                }
            }
            // Padding to the full count keeps the semicolons of empty components, which a reader
            // needs to tell positions apart.
            if (parts.size() < size_t(CardComponentCount(row.property)))
                parts.resize(CardComponentCount(row.property));
            for (const CardMapping& m : kCardMappings) {
                if (m.property != p.name || std::string_view(m.kind) != row.kind)
                    continue;
                if (parts.size() <= size_t(m.component))
                    parts.resize(m.component + 1);
                // The field overwrites the kept component even when it is empty, so a value the
                // user has cleared does not come back from the leftovers.
                parts[m.component] = CardText::Escape(ValidUtf8(person.values[m.field]));
            }
            bool any = false;
            for (const std::string& part : parts)
                any = any || !part.empty();
            if (!any && p.name != "N")
                continue;  // N always: without it a reader would split FN
            std::string value;
            // Empty parts still get their separator: "a", "" and "b" give "a;;b".
            for (size_t i = 0; i < parts.size(); i++)
                value += (i ? ";" : "") + parts[i];
            p.value = value;
            if (*row.kind)
                p.SetParameter("TYPE", TypeValues(row.kind, version));
            lines.push_back(p.Serialize());
            continue;
        }
        std::string value = ValidUtf8(person.values[row.field]);
        if (value.empty())
            continue;
        switch (row.shape) {
            case CardShape::List: {
                std::string list;
                size_t start = 0;
                for (;;) {
                    // Commas in a list field separate its entries and are written bare, while the
                    // text between them is escaped: "a;b,c" becomes "a\;b,c". In the last round
                    // `comma` is npos and substr takes the rest.
                    size_t comma = value.find(',', start);
                    list += CardText::Escape(value.substr(start, comma - start));
                    if (comma == std::string::npos)
                        break;
                    list += ',';
                    start = comma + 1;
                }
                p.value = list;
                break;
            }
            case CardShape::Uri:
                p.value = EscapeUri(value);
                break;
            case CardShape::Messenger:
                p.value = std::string(row.kind) + ":" + PercentEncode(value);
                break;
            case CardShape::Phone:
                // A number that itself starts with "tel:" keeps it behind a
                // "tel:" of its own, which a reader takes off.
                if (CardText::Lower(value.substr(0, 4)) == "tel:") {
                    p.SetParameter("VALUE", {"uri"});
                    value = "tel:" + value;
                }
                p.value = CardText::Escape(value);
                break;
            default:
                p.value = CardText::Escape(value);
        }
        // A messenger's kind is already the scheme of its URI, so it gets no TYPE.
        if (row.shape != CardShape::Messenger && *row.kind) {
            std::vector<std::string> types = TypeValues(row.kind, version);
            // 3.0 readers of Google's and Apple's age look for INTERNET.
            if (v3 && p.name == "EMAIL")
                types.insert(types.begin(), "INTERNET");
            p.SetParameter("TYPE", types);
        }
        lines.push_back(p.Serialize());
    }

    for (CardProperty& p : others) {
        // A leftover may come from a card of the other version, so its binary form is adapted just
        // before it is written.
        ConvertBinary(p, version);
        lines.push_back(p.Serialize());
    }

    std::string rev = options.rev;
    if (rev.empty())
        rev = person.rev;
    if (rev.empty())
        rev = Timestamp(std::time(nullptr));
    lines.push_back("REV:" + OneLine(ValidUtf8(rev)));
    lines.push_back("END:VCARD");

    std::string card;
    // Fold adds the CRLF, so the collected lines carry none. It comes last because the limit
    // applies to the complete line, name and parameters included.
    for (const std::string& line : lines)
        card += CardText::Fold(line);
    return card;
}

}  // namespace rw
