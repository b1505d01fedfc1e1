// roster list [--group NAME] [--format FIELDS]: one line per person, in the
// order of the user's locale (last name, then first name).
#include <algorithm>
#include <cstdint>
#include <clocale>
#include <cstring>
#include <deque>
#include <locale>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/AddressBook.h"
#include "cli/RosterArguments.h"
#include "cli/RosterOutput.h"
#include "cli/Verbs.h"
#include "model/GroupList.h"
#include "platform/support/WorkerPool.h"

namespace rw {

namespace {

// A column: one of the computed names, or a field.
struct Column {
    enum Kind { kField, kName, kFirst, kLast, kGroup, kEmail, kPhone, kPath };
    std::string name;
    FIELDS field = F_END;
    Kind kind = kField;
};

bool ParseColumns(const std::string& format, std::vector<Column>* columns, std::string* bad)
{
    static const std::pair<const char*, Column::Kind> kComputed[] = {{"name", Column::kName},
        {"first", Column::kFirst}, {"last", Column::kLast}, {"group", Column::kGroup}, {"email", Column::kEmail},
        {"phone", Column::kPhone}, {"path", Column::kPath}};
    size_t start = 0;
    while (start <= format.size()) {
        size_t comma = format.find(',', start);
        std::string name = format.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? format.size() + 1 : comma + 1;
        Column c{name};
        auto computed = std::find_if(std::begin(kComputed), std::end(kComputed),
            [&](const auto& k) { return name == k.first; });
        if (computed != std::end(kComputed)) {
            c.kind = computed->second;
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

std::string_view First(const RosterPerson& p, const FIELDS* fields, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (!p.Value(fields[i]).empty())
            return p.Value(fields[i]);
    return std::string_view();
}

void AppendCellOf(std::string& out, const RosterPerson& p, const Column& c)
{
    switch (c.kind) {
    case Column::kField:
        return RosterOutput::AppendCell(out, p.Value(c.field));
    case Column::kName:
        if (!p.fullName.empty())
            return RosterOutput::AppendCell(out, p.fullName);
        return RosterOutput::AppendCell(out, p.DisplayName());
    case Column::kFirst:
        return RosterOutput::AppendCell(out, p.FirstName());
    case Column::kLast:
        return RosterOutput::AppendCell(out, p.LastName());
    case Column::kGroup:
        return RosterOutput::AppendCell(out, p.Value(F_GROUPNAME));
    case Column::kEmail:
        return RosterOutput::AppendCell(out, First(p, kEmailFields.data(), kEmailFields.size()));
    case Column::kPhone:
        return RosterOutput::AppendCell(out, First(p, kPhoneFields.data(), kPhoneFields.size()));
    case Column::kPath:
        return RosterOutput::AppendCell(out, p.path);
    }
}

// The locale's collation is the bytes' order: strcoll would only compare
// them one by one.
bool CollatesBytes()
{
    const char* name = setlocale(LC_COLLATE, nullptr);
    if (!name)
        return false;
    std::string_view n(name);
    return n == "C" || n == "POSIX" || n == "C.UTF-8" || n == "C.utf8";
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
    if (!book.Load(fields, &error, nullptr, AddressBook::Order::kAsFound)) {
        err << "roster list: " << error << "\n";
        return kRosterNothing;
    }
    const std::string* group = args.Option("group");
    // The names in the order of the user's locale (main set it), then the
    // paths, as every listing orders persons of the same name. A locale that
    // collates bytes as they are (C, POSIX, C.UTF-8) compares the names in
    // place; any other compares copies that end in a zero, with strcoll.
    const bool bytes = CollatesBytes();
    struct Row {
        // The first bytes of each name as numbers, in the bytes' order:
        // most comparisons end there, without reaching the names in memory.
        uint64_t lastHead[2], firstHead;
        std::string_view last, first;
        const RosterPerson* person;
    };
    auto head = [bytes](std::string_view name, size_t from) {
        uint64_t h = 0;
        if (bytes)
            for (size_t i = from; i < from + 8; i++)
                h = h << 8 | (i < name.size() ? uint8_t(name[i]) : 0);
        return h;
    };
    const auto persons = book.Persons();
    std::vector<const RosterPerson*> listed;
    listed.reserve(persons.size());
    for (const RosterPerson& p : persons)
        if (!group || p.InGroup(*group))
            listed.push_back(&p);
    std::vector<Row> rows(listed.size());
    std::deque<std::string> copies;
    if (bytes) {
        // Each person's names lie apart in memory: fetched on a few threads.
        size_t threads = std::min<size_t>({8, std::max(1u, std::thread::hardware_concurrency()), rows.size() / 4096 + 1});
        platform::RunParallel(threads, [&](size_t t) {
            for (size_t i = rows.size() * t / threads, end = rows.size() * (t + 1) / threads; i < end; i++) {
                const RosterPerson& p = *listed[i];
                Row& row = rows[i];
                row = Row{{0, 0}, 0, p.LastName(), p.FirstName(), &p};
                row.lastHead[0] = head(row.last, 0);
                row.lastHead[1] = head(row.last, 8);
                row.firstHead = head(row.first, 0);
            }
        });
    } else {
        for (size_t i = 0; i < rows.size(); i++) {
            const RosterPerson& p = *listed[i];
            rows[i] = Row{{0, 0}, 0, copies.emplace_back(p.LastName()), copies.emplace_back(p.FirstName()), &p};
        }
    }
    // Names are compared whole only where their heads are the same (always,
    // when the locale collates otherwise: the heads are all 0 then).
    auto collate = [bytes](const uint64_t* headA, const uint64_t* headB, size_t heads, std::string_view a,
                       std::string_view b) {
        for (size_t h = 0; h < heads; h++)
            if (headA[h] != headB[h])
                return headA[h] < headB[h] ? -1 : 1;
        if (!bytes)
            return strcoll(a.data(), b.data());
        if (a.size() <= heads * 8 && b.size() <= heads * 8)
            return 0;  // the heads are the names
        return a.compare(b);
    };
    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        int c = collate(a.lastHead, b.lastHead, 2, a.last, b.last);
        if (c == 0)
            c = collate(&a.firstHead, &b.firstHead, 1, a.first, b.first);
        return c != 0 ? c < 0 : a.person->path < b.person->path;
    });
    std::vector<std::string> lines = RosterOutput::Lines(rows.size(), [&](size_t row, std::string& text) {
        for (size_t i = 0; i < columns.size(); i++) {
            if (i)
                text += '\t';
            AppendCellOf(text, *rows[row].person, columns[i]);
        }
        text += '\n';
    });
    for (const std::string& part : lines)
        out << part;
    return rows.empty() && group ? kRosterNothing : kRosterFound;
}

}  // namespace rw
