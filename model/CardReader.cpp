/*
 * Reads vCards from a stream one after another and turns each into a person, or into a problem
 * with its line number. Next gathers the lines between BEGIN and END and keeps its place in
 * members between calls, so a caller repeats it until it gets End; a refused card does not stop
 * the reading of those after it. Finish then works through the gathered lines in passes: parse
 * them, bring the values to UTF-8, collect the group labels, and hand the properties to fields
 * through the mapping table. A property with a value but no free field is serialized into the
 * leftover lines.
 */
#include "model/CardReader.h"

#include <map>
#include <set>

#include "platform/support/HexDigit.h"
#include "model/CardMapping.h"
#include "model/CardProperty.h"
#include "model/CardText.h"

namespace rw {

namespace {

std::string Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        b++;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        e--;
    return std::string(s.substr(b, e - b));
}

std::string LineText(size_t number, const std::string& what)
{
    return "line " + std::to_string(number) + ": " + what;
}

// Decoded text may hold line breaks (quoted-printable "=0D=0A"); a content
// line holds them escaped.
std::string EscapeBreaks(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                i++;
            out += "\\n";
        } else if (text[i] == '\n') {
            out += "\\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// Decodes "%41" to 'A' (4 * 16 + 1 = 65) and leaves a '%' without two hex digits after it as it
// is. If the decoded bytes are not UTF-8, the whole input comes back undecoded, so the result can
// go into a person's text.
std::string PercentDecode(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 &&
            hex_digit_value(s[i + 2]) >= 0) {
            out += char(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return CardText::IsUtf8(out) ? out : std::string(s);
}

std::string Join(const std::vector<std::string>& pieces, char separator)
{
    std::string out;
    for (size_t i = 0; i < pieces.size(); i++) {
        if (i)
            out += separator;
        out += pieces[i];
    }
    return out;
}

// Only `s` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && CardText::Lower(s.substr(0, prefix.size())) == prefix;
}

// The text of a single value of `shape`.
std::string DecodeValue(const CardProperty& p, CardShape shape)
{
    switch (shape) {
        case CardShape::List: {
            std::vector<std::string> pieces;
            for (const std::string& piece : CardText::SplitEscaped(p.value, ','))
                pieces.push_back(CardText::Unescape(piece));
            return Join(pieces, ',');
        }
        case CardShape::Phone: {
            std::string_view v = p.value;
            if (StartsWithNoCase(v, "tel:"))
                v.remove_prefix(4);
            return CardText::Unescape(v);
        }
        default:
            return CardText::Unescape(p.value);
    }
}

}  // namespace

CardReader::CardReader(std::istream& in) : fLines(in, kMaxLine)
{
}

// Starts a card with a clean slate. Clearing fGarbage here means that stray text after this card
// is reported again.
void CardReader::Begin(size_t number)
{
    fInside = true;
    fBegin = number;
    fCard.clear();
    fCardBytes = 0;
    fRefused = false;
    fGarbage = false;
}

// Marks the open card as refused and frees its lines, but leaves fInside set: the reader goes on
// skipping lines until the card ends, and only then is the refusal handed out.
void CardReader::Refuse(size_t number, std::string message)
{
    if (fRefused)
        return;  // the first reason is the one that counts
    fRefused = true;
    fRefusal = {number, LineText(number, message)};
    fCard.clear();
    fCard.shrink_to_fit();
}

CardReader::Status CardReader::Next(CardPerson& person, CardProblem& problem)
{
    std::string text;
    size_t number = 0;
    for (;;) {
        CardLineReader::Status status = fLines.Next(text, number);
        if (status == CardLineReader::Status::End) {
            if (!fInside)
                return Status::End;
            fInside = false;
            // If the card was already refused, this call changes nothing and the earlier reason is
            // reported. With fInside cleared, a further end of input returns End.
            Refuse(fBegin, "the card that begins here has no END:VCARD");
            problem = fRefusal;
            fCard.clear();
            return Status::Refused;
        }
        if (status == CardLineReader::Status::TooLong) {
            std::string why = "a line longer than " + std::to_string(kMaxLine) + " bytes";
            if (fInside) {
                Refuse(number, why + "; the card that begins on line " + std::to_string(fBegin) +
                                   " is skipped");
                continue;
            }
            // No card is open that could carry the refusal to its end, so the problem is returned
            // at once.
            problem = {number, LineText(number, why + " outside any card")};
            return Status::Refused;
        }
        // Files joined with cat keep the byte-order marks of all but the first.
        if (!fInside && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text.erase(0, 3);
        // The trimmed, raised copy serves only to recognise the markers and empty lines; the line
        // itself is stored as read, since its blanks may belong to a value.
        std::string upper = CardText::Upper(Trim(text));
        if (upper == "BEGIN:VCARD") {
            // A second BEGIN ends the unfinished card as refused and opens the new one in the same
            // step, because this line will not be read again. So only the unfinished card is lost.
            if (fInside) {
                Refuse(fBegin, "the card that begins here has no END:VCARD before line " +
                                   std::to_string(number));
                problem = fRefusal;
                Begin(number);
                return Status::Refused;
            }
            Begin(number);
            continue;
        }
        if (!fInside) {
            // Only the first line of a stretch of stray text is reported; the flag silences the
            // rest until the next BEGIN.
            if (upper.empty() || fGarbage)
                continue;
            fGarbage = true;
            problem = {number, LineText(number, "text outside any card (no BEGIN:VCARD)")};
            return Status::Refused;
        }
        if (upper == "END:VCARD") {
            fInside = false;
            if (fRefused) {
                problem = fRefusal;
                return Status::Refused;
            }
            Status s = Finish(person, problem);
            fCard.clear();
            return s;
        }
        if (fRefused || upper.empty())
            continue;  // 2.1 ends base64 values with an empty line
        // The sum is checked before the line is stored, so the stored text stays within kMaxCard;
        // a card of exactly that size still passes.
        fCardBytes += text.size();
        if (fCardBytes > kMaxCard) {
            Refuse(fBegin, "the card that begins here is larger than " +
                               std::to_string(kMaxCard) + " bytes");
            continue;
        }
        fCard.push_back({number, std::move(text)});
        // A moved-from string has no defined content, so it is replaced before the next read.
        text = std::string();
    }
}

// Builds the result in a local person and assigns it at the very end, so a refused card leaves the
// caller's person as it was.
CardReader::Status CardReader::Finish(CardPerson& person, CardProblem& problem)
{
    auto refuse = [&](size_t number, const std::string& why) {
        problem = {number, LineText(number, why)};
        return Status::Refused;
    };

    std::vector<CardProperty> properties;
    std::vector<size_t> numbers;
    properties.reserve(fCard.size());
    // A card without VERSION counts as 3.0, which means that it does not get the Windows-1252
    // fallback that 2.1 has.
    std::string version = "3.0";
    bool haveVersion = false;
    for (const Line& line : fCard) {
        // An attribute value ends at a zero byte; text never holds one.
        if (line.text.find('\0') != std::string::npos)
            return refuse(line.number, "a zero byte (UTF-16 is not read; save the file as UTF-8)");
        CardProperty p;
        if (!CardProperty::Parse(line.text, p))
            return refuse(line.number, "not a property line (a name, then ':' and the value)");
        // The lines are all parsed before a value is converted, so VERSION takes effect wherever
        // it stands in the card. The first one decides; later ones are not checked.
        if (p.name == "VERSION" && !haveVersion) {
            version = Trim(p.value);
            haveVersion = true;
            if (version != "2.1" && version != "3.0" && version != "4.0")
                return refuse(line.number, "unknown vCard version \"" + version.substr(0, 20) +
                                               "\" (2.1, 3.0 and 4.0 are read)");
        }
        properties.push_back(std::move(p));
        numbers.push_back(line.number);
    }

    // Values to UTF-8, quoted-printable decoded, base64 without blanks.
    for (size_t i = 0; i < properties.size(); i++) {
        CardProperty& p = properties[i];
        std::string encoding = CardText::Upper(p.Parameter("ENCODING"));
        std::string charset = p.Parameter("CHARSET");
        bool qp = encoding == "QUOTED-PRINTABLE";
        // Quoted-printable comes off before the character set is applied, because the encoded
        // bytes are in that set. In a 2.1 card without CHARSET, "=E9" gives the byte 0xE9, which
        // alone is not UTF-8 and so is read as Windows-1252 "é".
        std::string bytes = qp ? CardText::DecodeQuotedPrintable(p.value) : p.value;
        if (qp || encoding == "8BIT" || encoding == "7BIT")
            p.RemoveParameter("ENCODING");
        if (encoding == "BASE64" || encoding == "B") {
            // Both spellings of base64 become "b", so the leftover lines carry a single form.
            p.SetParameter("ENCODING", {"b"});
            bytes = CardText::StripBlanks(bytes);
        }
        std::string text;
        if (!charset.empty()) {
            if (!CardText::ToUtf8(bytes, charset, text))
                return refuse(numbers[i], "the value is not text in CHARSET=" + charset.substr(0, 40));
            p.RemoveParameter("CHARSET");
        } else if (CardText::IsUtf8(bytes)) {
            text = std::move(bytes);
        } else if (version == "2.1") {
            text = CardText::Windows1252ToUtf8(bytes);
        } else {
            return refuse(numbers[i], "the value is not UTF-8, and no CHARSET= says what it is");
        }
        if (text.find('\0') != std::string::npos)
            return refuse(numbers[i], "a zero byte in the value");
        p.value = EscapeBreaks(text);
        // The value is UTF-8 by now, so a failure here can only come from the group or the
        // parameters, which no character set conversion touches. They are checked because
        // Serialize may put them into the leftover lines.
        if (!CardText::IsUtf8(p.group) || !CardText::IsUtf8(p.Serialize()))
            return refuse(numbers[i], "the parameters are not UTF-8");
    }

    // Apple names a grouped property's kind in an X-ABLabel of its group.
    std::map<std::string, std::string> labels;
    // The labels are collected before the properties are handed out, because a label may stand
    // after the property it describes. Group names are lowered on both sides, so "Item1" and
    // "item1" meet.
    for (const CardProperty& p : properties)
        if (p.name == "X-ABLABEL" && !p.group.empty())
            labels[CardText::Lower(p.group)] = std::string(CardLabelType(p.value));

    CardPerson out;
    std::vector<std::string> extra;
    std::set<std::string> usedStructured;
    bool haveN = false, haveFN = false;
    for (CardProperty& p : properties) {
        const std::string& name = p.name;
        if (name == "BEGIN" || name == "END" || name == "VERSION" || name == "PRODID")
            continue;  // the writer gives its own
        // A second UID, like a second REV below, goes on to the table lookup instead of replacing
        // the first. An empty one does not count as the first, since the test is on the stored
        // text.
        if (name == "UID" && out.uid.empty()) {
            out.uid = p.value;
            continue;
        }
        if (name == "REV" && out.rev.empty()) {
            out.rev = p.value;
            continue;
        }
        // Here a flag decides, not the text: an empty FN still counts as the card's full name.
        if (name == "FN" && !haveFN) {
            out.fullName = CardText::Unescape(p.value);
            haveFN = true;
            continue;
        }
        std::vector<std::string> types = p.Types();
        if (!p.group.empty()) {
            auto label = labels.find(CardText::Lower(p.group));
            if (label != labels.end() && !label->second.empty())
                for (const std::string& t : CardText::SplitEscaped(label->second, ','))
                    types.push_back(t);
        }

        // Messengers, as IMPP URIs or the older X- properties.
        const CardMapping* messenger = nullptr;
        std::string handle;
        if (name == "IMPP") {
            size_t colon = p.value.find(':');
            if (colon != std::string::npos) {
                messenger = CardMessengerForScheme(p.value.substr(0, colon));
                // Card escapes come off before the percent codes. The other way round, a backslash
                // written as "%5C" would be taken for the start of an escape.
                handle = PercentDecode(CardText::Unescape(p.value.substr(colon + 1)));
            }
        } else if ((messenger = CardMessengerForLegacy(name))) {
            handle = CardText::Unescape(p.value);
        }
        if (messenger) {
            if (handle.empty())
                continue;
            // The first handle of a messenger fills the field; a further one is kept as a leftover
            // line and not overwritten.
            if (out.values[messenger->field].empty()) {
                out.values[messenger->field] = handle;
                continue;
            }
            extra.push_back(p.Serialize());
            continue;
        }

        std::vector<const CardMapping*> rows;
        // Messenger rows are left out, so an IMPP with an unknown scheme or no colon finds no row
        // here and is kept as it stands.
        for (const CardMapping& m : kCardMappings)
            if (name == m.property && m.shape != CardShape::Messenger)
                rows.push_back(&m);
        if (rows.empty()) {
            extra.push_back(p.Serialize());
            continue;
        }
        std::string kind(CardKind(name, types));

        if (rows.front()->shape == CardShape::Component) {
            std::vector<const CardMapping*> held;
            for (const CardMapping* m : rows)
                if (kind == m->kind)
                    held.push_back(m);
            // Name and kind together may fill the fields once. A home and a work ADR have
            // different keys and both can be taken, while a second home ADR goes whole to the
            // leftover lines, so the parts of two addresses do not mix.
            std::string key = name + "|" + kind;
            if (held.empty() || usedStructured.count(key)) {
                extra.push_back(p.Serialize());
                continue;
            }
            // Set before the test for empty parts, so even an "N:;;;;" keeps the name fields from
            // being guessed out of FN below.
            if (name == "N")
                haveN = true;
            std::vector<std::string> parts = CardText::SplitEscaped(p.value, ';');
            bool any = false;
            for (const std::string& part : parts)
                any = any || !part.empty();
            // An empty value does not use up the key, so a later property of the same name and
            // kind can still fill the fields.
            if (!any)
                continue;
            usedStructured.insert(key);
            for (const CardMapping* m : held) {
                if (size_t(m->component) < parts.size()) {
                    out.values[m->field] = CardText::Unescape(parts[m->component]);
                    // Taken components are emptied, not removed, so the others keep their
                    // positions. If fields hold components 0 and 1, "Doe;Ann;Marie;;" leaves
                    // ";;Marie" once the empty end is cut off.
                    parts[m->component].clear();
                }
            }
            // Components no field holds (a middle name, a PO box, a
            // department) wait in a line of their own for the writer.
            while (!parts.empty() && parts.back().empty())
                parts.pop_back();
            if (!parts.empty()) {
                CardProperty rest;
                rest.group = "rwkeep";
                rest.name = name;
                // The kind goes along as TYPE, so the kept components can be matched to the right
                // property later.
                if (!kind.empty())
                    rest.SetParameter("TYPE", {kind});
                rest.value = Join(parts, ';');
                extra.push_back(rest.Serialize());
            }
            continue;
        }

        std::string value = DecodeValue(p, rows.front()->shape);
        if (value.empty())
            continue;
        if (name == "CATEGORIES" && !out.values[F_GROUPNAME].empty()) {
            out.values[F_GROUPNAME] += "," + value;  // several CATEGORIES lines are one list
            continue;
        }
        const CardMapping* target = nullptr;
        // Rows of the property's own kind are tried first, then the "other" rows, and in each
        // round the first one still empty is taken. A second home number can thus land in a free
        // "other" field; when none is free, the property is kept as a leftover line.
        for (const char* wanted : {kind.c_str(), "other"}) {
            for (const CardMapping* m : rows) {
                if (!target && wanted == std::string_view(m->kind) && out.values[m->field].empty())
                    target = m;
            }
        }
        if (target)
            out.values[target->field] = value;
        else
            extra.push_back(p.Serialize());
    }

    if (!haveFN) {
        const std::string& first = out.values[F_FIRSTNAME];
        const std::string& last = out.values[F_LASTNAME];
        // The blank goes in only when both names are there: "Ann" and "Doe" give "Ann Doe", "Doe"
        // alone stays "Doe".
        out.fullName = first.empty() ? last : last.empty() ? first : first + " " + last;
    } else if (!haveN) {
        // Without a usable N, the last word of the full name is taken as the last name: "Ann Marie
        // Doe" gives "Ann Marie" and "Doe". A single word goes to the first name.
        size_t blank = out.fullName.rfind(' ');
        if (blank == std::string::npos) {
            out.values[F_FIRSTNAME] = out.fullName;
        } else {
            out.values[F_FIRSTNAME] = Trim(out.fullName.substr(0, blank));
            out.values[F_LASTNAME] = out.fullName.substr(blank + 1);
        }
    }
    out.SetExtraLines(extra);
    person = std::move(out);
    return Status::Card;
}

}  // namespace rw
