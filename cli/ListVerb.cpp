// roster list [--group NAME] [--format FIELDS]: one line per person, in the
// order of the user's locale (last name, then first name).
#include <algorithm>
#include <cstring>
#include <locale>
#include <ostream>
#include <string>
#include <vector>

#include "cli/AddressBook.h"
#include "cli/RosterArguments.h"
#include "cli/RosterOutput.h"
#include "cli/Verbs.h"
#include "model/GroupList.h"

namespace rw {

namespace {

// A column: one of the computed names, or a field.
struct Column {
    std::string name;
    FIELDS field = F_END;
};

bool ParseColumns(const std::string& format, std::vector<Column>* columns, std::string* bad)
{
    size_t start = 0;
    while (start <= format.size()) {
        size_t comma = format.find(',', start);
        std::string name = format.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? format.size() + 1 : comma + 1;
        Column c{name};
        if (name == "name" || name == "first" || name == "last" || name == "group" || name == "email" ||
            name == "phone" || name == "path") {
            columns->push_back(c);
            continue;
        }
        std::string attribute = name.rfind("META:", 0) == 0 ? name : "META:" + name;
        c.field = FieldForAttribute(attribute.c_str());
        if (c.field == F_END) {
            *bad = name.substr(0, 64);
            return false;
        }
        columns->push_back(c);
    }
    return !columns->empty();
}

std::string First(const RosterPerson& p, const FIELDS* fields, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (!p.value[fields[i]].empty())
            return p.value[fields[i]];
    return std::string();
}

std::string CellOf(const RosterPerson& p, const Column& c)
{
    if (c.field != F_END)
        return p.value[c.field];
    if (c.name == "name")
        return p.DisplayName();
    if (c.name == "first")
        return p.FirstName();
    if (c.name == "last")
        return p.LastName();
    if (c.name == "group")
        return p.value[F_GROUPNAME];
    if (c.name == "email")
        return First(p, kEmailFields.data(), kEmailFields.size());
    if (c.name == "phone")
        return First(p, kPhoneFields.data(), kPhoneFields.size());
    return p.path;
}

}  // namespace

int RunListVerb(const RosterArguments& args, std::ostream& out, std::ostream& err)
{
    std::vector<Column> columns;
    std::string bad;
    const std::string* format = args.Option("format");
    if (!ParseColumns(format ? *format : "name,group,email,phone", &columns, &bad)) {
        err << "roster list: unknown field in --format: \"" << bad << "\"\n";
        return kRosterUsage;
    }
    std::vector<FIELDS> fields = {F_FIRSTNAME, F_LASTNAME, F_GROUPNAME};
    for (const Column& c : columns) {
        if (c.field != F_END)
            fields.push_back(c.field);
        else if (c.name == "email")
            fields.insert(fields.end(), std::begin(kEmailFields), std::end(kEmailFields));
        else if (c.name == "phone")
            fields.insert(fields.end(), std::begin(kPhoneFields), std::end(kPhoneFields));
    }
    std::sort(fields.begin(), fields.end());
    fields.erase(std::unique(fields.begin(), fields.end()), fields.end());

    AddressBook book;
    std::string error;
    if (!book.Load(fields, &error)) {
        err << "roster list: " << error << "\n";
        return kRosterNothing;
    }
    const std::string* group = args.Option("group");
    struct Row {
        std::string last, first;
        const RosterPerson* person;
    };
    std::vector<Row> rows;
    for (const RosterPerson& p : book.Persons())
        if (!group || p.InGroup(*group))
            rows.push_back(Row{p.LastName(), p.FirstName(), &p});
    // The locale set by main (setlocale(LC_ALL, "")): strcoll collates.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        int c = strcoll(a.last.c_str(), b.last.c_str());
        if (c == 0)
            c = strcoll(a.first.c_str(), b.first.c_str());
        return c < 0;
    });
    out << RosterOutput::Lines(rows.size(), [&](size_t row, std::string& text) {
        for (size_t i = 0; i < columns.size(); i++) {
            if (i)
                text += '\t';
            RosterOutput::AppendCell(text, CellOf(*rows[row].person, columns[i]));
        }
        text += '\n';
    });
    return rows.empty() && group ? kRosterNothing : kRosterFound;
}

}  // namespace rw
