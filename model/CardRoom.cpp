/*
 * Works out what a person's attributes cost on disk and, when that is more than the room, takes
 * out leftover lines until they fit. FitToRoom first costs the whole person, then empties the
 * leftovers to learn the fixed cost of the fields, and from there tracks the shrinking leftovers
 * by arithmetic. The lines that stay go back into the person, which is costed once more for the
 * report.
 */
#include "model/CardRoom.h"

#include <algorithm>

#include "model/CardProperty.h"

namespace rw {

namespace {
size_t Pad4(size_t n)
{
    // Adding 3 and clearing the two low bits rounds up: 5 gives 8, while 8 stays 8.
    return (n + 3) & ~size_t(3);
}
}  // namespace

size_t CardAttributeCost(std::string_view name, std::string_view value)
{
    return 16 + Pad4(name.size()) + Pad4(value.size() + 1);
}

size_t CardPersonCost(const CardPerson& person)
{
    size_t total = 0;
    for (const auto& [name, value] : ToAttributes(person))
        total += CardAttributeCost(name, value);
    return total;
}

std::string CardRoomReport::Message() const
{
    std::string text;
    if (!dropped.empty()) {
        text = "dropped " + std::to_string(dropped.size()) +
               (dropped.size() == 1 ? " property" : " properties") + " that did not fit:";
        for (size_t i = 0; i < dropped.size(); i++)
            text += (i ? ", " : " ") + dropped[i];
    }
    if (!fits) {
        if (!text.empty())
            text += "; ";
        text += "the fields alone take " + std::to_string(bytes) + " bytes, more than the room";
    }
    return text;
}

CardRoomReport FitToRoom(CardPerson& person, size_t room)
{
    CardRoomReport report;
    report.bytes = CardPersonCost(person);
    if (report.bytes <= room)
        return report;
    std::vector<std::string> lines = person.ExtraLines();
    // Largest first; among equals the later line goes first, so that what
    // a card lists first is kept longest.
    std::vector<size_t> order(lines.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (lines[a].size() != lines[b].size())
            return lines[a].size() > lines[b].size();
        return a > b;
    });
    // The cost of everything but the leftovers, and of the leftovers as one
    // attribute of `size` bytes (lines joined by "\n").
    person.extra.clear();
    size_t base = CardPersonCost(person);
    size_t count = lines.size();
    // The joined size counts one newline between lines: lines of 10, 20 and 5 bytes make 35 + 2 =
    // 37.
    size_t size = count ? count - 1 : 0;
    for (const std::string& line : lines)
        size += line.size();
    std::string_view name = kCardExtraAttribute;
    // With no line left the attribute is gone altogether, so its entry and name cost nothing
    // either.
    auto cost = [&] { return base + (count ? 16 + Pad4(name.size()) + Pad4(size + 1) : 0); };
    std::vector<bool> keep(lines.size(), true);
    for (size_t index : order) {
        if (cost() <= room)
            break;
        keep[index] = false;
        // A dropped line takes one newline with it, except the last one, which has none.
        size -= lines[index].size() + (count > 1 ? 1 : 0);
        count--;
        CardProperty p;
        report.dropped.push_back(CardProperty::Parse(lines[index], p) ? p.name
                                                                     : lines[index].substr(0, 40));
    }
    std::vector<std::string> kept;
    // Walks the lines in card order, not dropping order, so the survivors keep their sequence.
    for (size_t i = 0; i < lines.size(); i++)
        if (keep[i])
            kept.push_back(lines[i]);
    person.SetExtraLines(kept);
    report.bytes = CardPersonCost(person);
    report.fits = report.bytes <= room;
    return report;
}

}  // namespace rw
