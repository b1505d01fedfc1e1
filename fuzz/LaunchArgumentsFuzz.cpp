// The application's parsers of outside input that need no file system: a
// command-line argument, a group list, and the settings record.
#include <cstring>
#include <string>

#include "model/GroupList.h"
#include "app/PrefillArgument.h"
#include "model/WindowPosition.h"

using namespace rw;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A command-line argument is a zero-terminated string.
    std::string argument(reinterpret_cast<const char*>(data), size);
    const char* value = nullptr;
    FIELDS field = ParsePrefillArgument(argument.c_str(), &value);
    if (field != F_END) {
        if (!value || value < argument.c_str() || value > argument.c_str() + strlen(argument.c_str()))
            __builtin_trap();
    }

    std::string_view text = AttributeText(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    for (std::string_view name : SplitGroupList(text)) {
        if (name.data() < text.data() || name.data() + name.size() > text.data() + text.size())
            __builtin_trap();
        total += name.size();
    }
    if (total > text.size())
        __builtin_trap();

    BPoint pos(6, 25);
    ApplyWindowPositionRecord(data, size, pos);
    WindowFrameFor(pos, BRect(0, 0, 1023, 767));
    return 0;
}
