// Unflattens arbitrary bytes; what is accepted must flatten to a form that
// unflattens to the same message and flattens to the same bytes.
#include <cstdlib>
#include <string>

#include "platform/app/Message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    BMessage message;
    if (message.Unflatten(reinterpret_cast<const char*>(data), ssize_t(size)) != B_OK) {
        if (!message.IsEmpty())
            abort();
        return 0;
    }
    std::string flat = message.Flatten();
    BMessage again;
    if (again.Unflatten(flat.data(), ssize_t(flat.size())) != B_OK)
        abort();
    if (!again.HasSameData(message) || again.Flatten() != flat)
        abort();
    return 0;
}
