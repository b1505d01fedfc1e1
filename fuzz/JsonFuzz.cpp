// Parses outside text as JSON; whatever parses must survive a round trip
// through Serialize unchanged, and any bytes at all, as a string, must
// serialize to JSON that parses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/support/Json.h"

using platform::Json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Json value;
    std::string error;
    if (Json::Parse(text, value, error)) {
        std::string line = value.Serialize();
        if (line.find('\n') != std::string::npos)
            abort();
        Json again;
        if (!Json::Parse(line, again, error) || !(again == value) || again.Serialize() != line)
            abort();
    }

    std::string wrapped = Json(text).Serialize();
    Json back;
    if (!Json::Parse(wrapped, back, error) || !back.IsString())
        abort();
    // Only bytes that are not UTF-8 are replaced; valid text comes back whole.
    if (wrapped.find("\\ufffd") == std::string::npos && back.StringRef() != text)
        abort();
    return 0;
}
