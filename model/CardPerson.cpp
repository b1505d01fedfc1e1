/*
 * Turns a person into a flat list of name and text pairs and back, and splits or joins the
 * leftover property lines that are held as one string. Writing walks the field table by index;
 * reading looks a name up in that table first and compares it with the other known names after
 * that. The order of the pairs does not matter on reading, except that of two pairs with the same
 * name the later one wins.
 */
#include "model/CardPerson.h"

#include "model/GroupList.h"

namespace rw {

const char* const kCardUidAttribute = "rosterweaver.uid";
const char* const kCardRevAttribute = "rosterweaver.rev";
const char* const kCardExtraAttribute = "rosterweaver.vcard";

std::vector<std::string> CardPerson::ExtraLines() const
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Empty lines are dropped and a carriage return before the break is cut, so "a\r\n\nb" gives
    // "a" and "b". For a last line without a break, end is the size of the text, and start moves
    // one past it, which ends the loop.
    while (start < extra.size()) {
        size_t end = extra.find('\n', start);
        if (end == std::string::npos)
            end = extra.size();
        std::string line = extra.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

void CardPerson::SetExtraLines(const std::vector<std::string>& lines)
{
    extra.clear();
    for (const std::string& line : lines) {
        if (!extra.empty())
            extra += '\n';
        extra += line;
    }
}

CardAttributes ToAttributes(const CardPerson& person)
{
    CardAttributes attributes;
    // Room for the fields, the full name and up to three optional attributes.
    attributes.reserve(F_END + 4);
    for (int i = 0; i < F_END; i++)
        attributes.emplace_back(kPersonFields[i].attribute, person.values[i]);
    attributes.emplace_back(kFullNameAttribute, person.fullName);
    if (!person.uid.empty())
        attributes.emplace_back(kCardUidAttribute, person.uid);
    if (!person.rev.empty())
        attributes.emplace_back(kCardRevAttribute, person.rev);
    if (!person.extra.empty())
        attributes.emplace_back(kCardExtraAttribute, person.extra);
    return attributes;
}

CardPerson FromAttributes(const CardAttributes& attributes)
{
    CardPerson person;
    for (const auto& [name, raw] : attributes) {
        std::string value(AttributeText(raw.data(), raw.size()));
        FIELDS field = FieldForAttribute(name.c_str());
        if (field != F_END)
            person.values[field] = std::move(value);
        else if (name == kFullNameAttribute)
            person.fullName = std::move(value);
        else if (name == kCardUidAttribute)
            person.uid = std::move(value);
        else if (name == kCardRevAttribute)
            person.rev = std::move(value);
        else if (name == kCardExtraAttribute)
            person.extra = std::move(value);
    }
    return person;
}

}  // namespace rw
