/*
 * Takes a content line apart in one pass from left to right and puts it back together. Parse moves
 * a single index over the group and name, then over the parameters, and stops at the first ':'
 * outside quotes; the rest becomes the value, copied untouched. Property and parameter names are
 * stored in upper case, and the lookups raise the wanted name the same way, so case does not
 * matter to them. Code that fills the public fields directly has to keep to that, or the lookups
 * miss.
 */
#include "model/CardProperty.h"

#include <algorithm>

#include "model/CardText.h"

namespace rw {

namespace {

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
}

// RFC 6868 caret escapes inside parameter values.
std::string DecodeCaret(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '^' && i + 1 < text.size()) {
            char n = text[i + 1];
            if (n == 'n' || n == 'N') {
                out += '\n';
                i++;
                continue;
            }
            if (n == '^' || n == '\'') {
                out += n == '^' ? '^' : '"';
                i++;
                continue;
            }
        }
        if (text[i] != '\r')
            out += text[i];
    }
    return out;
}

// Puts quotes, carets and line breaks into a form that can stand inside a quoted value: a"b^c
// becomes a^'b^^c. Carriage returns are dropped, as they are on decoding.
std::string EncodeCaret(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '^')
            out += "^^";
        else if (c == '"')
            out += "^'";
        else if (c == '\n')
            out += "^n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

// Tells Parse which bare 2.1 parameters name an encoding; the comparison is exact, so the caller
// raises the case first.
bool IsEncodingName(const std::string& upper)
{
    return upper == "QUOTED-PRINTABLE" || upper == "BASE64" || upper == "8BIT" ||
           upper == "7BIT" || upper == "B";
}

}  // namespace

bool CardProperty::Parse(std::string_view line, CardProperty& out)
{
    out = CardProperty();
    size_t i = 0;
    size_t n = line.size();
    // Dots are taken along with the name and the cut is made at the last one, so "a.b.TEL" gives
    // the group "a.b" and the name "TEL".
    while (i < n && (IsNameChar(line[i]) || line[i] == '.'))
        i++;
    std::string_view full = line.substr(0, i);
    size_t dot = full.rfind('.');
    if (dot != std::string_view::npos) {
        out.group.assign(full.substr(0, dot));
        full = full.substr(dot + 1);
    }
    if (full.empty() || i == n || (line[i] != ';' && line[i] != ':'))
        return false;
    out.name = CardText::Upper(full);

    while (i < n && line[i] == ';') {
        i++;
        size_t start = i;
        while (i < n && line[i] != '=' && line[i] != ';' && line[i] != ':')
            i++;
        std::string pname = CardText::Upper(line.substr(start, i - start));
        // A lone carriage return cannot be written back (see the values).
        pname.erase(std::remove(pname.begin(), pname.end(), '\r'), pname.end());
        // Blanks around names, as some 2.1 writers leave them.
        while (!pname.empty() && pname.back() == ' ')
            pname.pop_back();
        while (!pname.empty() && pname.front() == ' ')
            pname.erase(0, 1);
        CardParameter p;
        if (i < n && line[i] == '=') {
            i++;
            p.name = pname;
            std::string current;
            // Quoted and plain stretches add to the same current value, so a"b,c"d is the one
            // value ab,cd. A comma outside quotes starts the next value; ';' or ':' ends the
            // parameter and is left in place, because the outer loop decides by it whether another
            // parameter follows.
            for (;;) {
                if (i < n && line[i] == '"') {
                    size_t close = line.find('"', i + 1);
                    if (close == std::string_view::npos)
                        return false;
                    current += DecodeCaret(line.substr(i + 1, close - i - 1));
                    i = close + 1;
                    continue;
                }
                if (i == n)
                    return false;
                char c = line[i];
                if (c == ',' || c == ';' || c == ':') {
                    // An empty value is stored too: "TYPE=" gives one empty string, not an empty
                    // list.
                    p.values.push_back(current);
                    current.clear();
                    if (c != ',')
                        break;
                    i++;
                    continue;
                }
                // A lone carriage return cannot be written back into a
                // line; dropped here, the value matches as it will be written.
                if (c != '\r')
                    current += c;
                i++;
            }
        } else {
            if (pname.empty())
                continue;  // ";;" or ";:"
            // Each bare word becomes a parameter of its own, so "TEL;HOME;VOICE" ends up with two
            // TYPE parameters. Types() therefore has to gather over several of them.
            p.name = IsEncodingName(pname) ? "ENCODING" : "TYPE";
            p.values.push_back(pname);
        }
        if (p.name.empty())
            return false;
        out.parameters.push_back(std::move(p));
    }
    if (i >= n || line[i] != ':')
        return false;
    out.value.assign(line.substr(i + 1));
    return true;
}

std::string CardProperty::Serialize() const
{
    std::string line;
    if (!group.empty())
        line += group + ".";
    line += name;
    for (const CardParameter& p : parameters) {
        line += ';';
        line += p.name;
        line += '=';
        for (size_t k = 0; k < p.values.size(); k++) {
            if (k)
                line += ',';
            const std::string& v = p.values[k];
            // These characters would end the value or the parameter, or break the line, when it is
            // parsed again. The test looks at the value before escaping, so a quote or line break
            // in it also brings quotes around it.
            bool quote = v.find_first_of(":;,\"\n") != std::string::npos;
            if (quote)
                line += '"';
            line += EncodeCaret(v);
            if (quote)
                line += '"';
        }
    }
    line += ':';
    line += value;
    return line;
}

// Looks at the first parameter of that name that has a value. An empty result may also mean that
// the value itself is empty; HasParameter tells the two apart.
std::string CardProperty::Parameter(std::string_view wanted) const
{
    std::string upper = CardText::Upper(wanted);
    for (const CardParameter& p : parameters)
        if (p.name == upper && !p.values.empty())
            return p.values.front();
    return {};
}

bool CardProperty::HasParameter(std::string_view wanted) const
{
    std::string upper = CardText::Upper(wanted);
    for (const CardParameter& p : parameters)
        if (p.name == upper)
            return true;
    return false;
}

void CardProperty::RemoveParameter(std::string_view wanted)
{
    std::string upper = CardText::Upper(wanted);
    std::erase_if(parameters, [&](const CardParameter& p) { return p.name == upper; });
}

// Replaces every parameter of that name by a single one at the end of the list, so the order of
// the parameters can change.
void CardProperty::SetParameter(std::string_view wanted, std::vector<std::string> values)
{
    RemoveParameter(wanted);
    parameters.push_back({CardText::Upper(wanted), std::move(values)});
}

// Parse keeps a quoted list such as TYPE="HOME,work" as one value, so the values are split once
// more here, giving "home" and "work". Duplicates stay in, in the order they were written.
std::vector<std::string> CardProperty::Types() const
{
    std::vector<std::string> types;
    for (const CardParameter& p : parameters) {
        if (p.name != "TYPE")
            continue;
        for (const std::string& v : p.values)
            for (const std::string& piece : CardText::SplitEscaped(v, ','))
                if (!piece.empty())
                    types.push_back(CardText::Lower(piece));
    }
    return types;
}

}  // namespace rw
