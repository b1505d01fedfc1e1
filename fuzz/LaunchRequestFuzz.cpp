// A command line from outside bytes (arguments separated by zero bytes) made
// into this launch's request (every argument a file, a value or a path that
// names nothing), handed over as a launch frame and turned into
// the messages the application receives; the frame must parse back to the
// same request. Arguments are looked up as files relative to the working
// folder, which the fuzzer's own run leaves harmless: nothing is written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Launch.h"
#include "platform/app/LaunchChannel.h"
#include "platform/app/Message.h"

using namespace rw;

using platform::LaunchChannel;
using platform::LaunchRequest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> words{"rosterweaver"};
    std::string word;
    for (size_t i = 0; i < size && words.size() < 64; i++) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += char(data[i]);
        }
    }
    if (!word.empty())
        words.push_back(word);
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);

    std::vector<std::string> missing;
    LaunchRequest request = MakeLaunchRequest(int(words.size()), argv.data(), &missing);
    if (request.arguments.size() + request.files.size() + missing.size() != words.size() - 1)
        abort();

    std::string frame;
    if (LaunchChannel::EncodeFrame(request, frame) == B_OK) {
        LaunchRequest back;
        std::string why;
        if (LaunchChannel::ParseFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), back,
                                      &why) != B_OK ||
            !(back == request))
            abort();
    }

    BMessage argvMessage, refsMessage;
    if (MakeArgvMessage(request, "/usr/bin/rosterweaver", &argvMessage)) {
        int32 argc = 0;
        if (argvMessage.FindInt32("argc", &argc) != B_OK || argc != int32(request.arguments.size() + 1))
            abort();
    }
    MakeRefsMessage(request, &refsMessage);
    return 0;
}
