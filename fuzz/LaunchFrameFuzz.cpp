// Parses outside bytes as a launch frame; a frame that parses must encode
// back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/app/LaunchChannel.h"

using platform::LaunchChannel;
using platform::LaunchRequest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LaunchRequest request;
    std::string why;
    if (LaunchChannel::ParseFrame(data, size, request, &why) != B_OK)
        return 0;
    std::string frame;
    if (LaunchChannel::EncodeFrame(request, frame) != B_OK)
        abort();
    if (frame.size() != size || frame.compare(0, size, reinterpret_cast<const char*>(data), size) != 0)
        abort();
    return 0;
}
