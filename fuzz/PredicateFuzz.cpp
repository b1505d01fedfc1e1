// Feeds arbitrary bytes to the predicate parser, then evaluates what parsed
// against a few attribute values, and the same bytes as a postfix stack.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/volume/Predicate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    platform::Predicate p;
    if (p.Parse(text.c_str()) == B_OK) {
        std::string a = "Work", b(reinterpret_cast<const char*>(data), size / 2);
        std::vector<const std::string*> values;
        for (size_t i = 0; i < p.Attributes().size(); i++)
            values.push_back(i % 3 == 0 ? &a : i % 3 == 1 ? &b : nullptr);
        p.Matches(values);
    }
    // Postfix: each byte picks an item kind; the following bytes its text.
    std::vector<platform::PostfixItem> items;
    for (size_t i = 0; i + 1 < size && items.size() < 512; i += 2) {
        platform::PostfixItem item;
        switch (data[i] % 4) {
        case 0: item.kind = platform::PostfixItem::kAttr; item.text = std::string(1, char('a' + data[i + 1] % 3)); break;
        case 1: item.kind = platform::PostfixItem::kString; item.text = std::string(1, char(data[i + 1])); break;
        case 2: item.kind = platform::PostfixItem::kInt; item.number = int8_t(data[i + 1]); break;
        default: item.kind = platform::PostfixItem::kOp; item.op = query_op(data[i + 1] % 10 == 0 ? 0x101 + data[i + 1] % 3 : data[i + 1] % 10); break;
        }
        item.caseInsensitive = data[i + 1] & 1;
        items.push_back(item);
    }
    platform::Predicate q;
    if (q.FromPostfix(items) == B_OK) {
        std::string v(reinterpret_cast<const char*>(data), size);
        std::vector<const std::string*> values(q.Attributes().size(), &v);
        q.Matches(values);
    }
    return 0;
}
