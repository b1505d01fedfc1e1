// Feeds outside bytes to the inspector as request lines, the way its socket
// thread splits them, with the interface's real operations answering over a
// headless window that holds a button, a text control and an outline list.
// Every line must get one answer line that is a JSON object.
//
// Two operations are wrapped: "screenshot" writes into a private temporary
// folder whatever path the request names (a fuzzer must not create files
// where its bytes say), and "quit" is refused since no application runs.
// After each line the window is run until idle, so injected input never
// piles up and each run starts from a settled window.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/app/ProbeServer.h"
#include "platform/app/Message.h"
#include "platform/interface/Button.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/Probe.h"
#include "platform/interface/OutlineListView.h"
#include "platform/interface/StringItem.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/Window.h"
#include "platform/kernel/OS.h"
#include "platform/support/Json.h"

using platform::ProbeServer;
using platform::Json;

namespace {

struct Harness {
    ProbeServer real;    // the interface's operations, unchanged
    ProbeServer server;  // what the bytes reach
    BWindow* window = nullptr;
    std::string screenshotPath;
    // RW_FUZZ_ECHO=1 prints each answer, for writing seed inputs.
    bool echo = getenv("RW_FUZZ_ECHO") != nullptr;

    Harness()
    {
        char folder[] = "/tmp/rw-inspector-fuzz-XXXXXX";
        if (!mkdtemp(folder))
            abort();
        screenshotPath = std::string(folder) + "/shot.png";

        platform::UseHeadlessDisplay();
        platform::OpenDisplay();
        platform::RegisterInterfaceOps(real);
        for (const char* op : {"windows", "views", "click", "type", "key"})
            server.RegisterOp(op, [this](const Json& request) { return Forward(request); });
        server.RegisterOp("screenshot", [this](const Json& request) {
            Json copy = request;
            if (request.get("path").IsString() && !request.get("path").StringRef().empty())
                copy.set("path", screenshotPath);
            Json answer = Forward(copy);
            unlink(screenshotPath.c_str());
            return answer;
        });
        server.RegisterOp("quit", [](const Json&) {
            Json out = Json::MakeObject();
            out.set("ok", false);
            out.set("error", "no application");
            return out;
        });

        window = new BWindow(BRect(40, 40, 359, 279), "Fuzzed", B_TITLED_WINDOW, 0);
        window->AddChild(new BButton(BRect(10, 10, 89, 34), "button", "OK", new BMessage(rw_fourcc("fzok"))));
        window->AddChild(new BTextControl(BRect(10, 44, 229, 64), "field", "Name", "text",
                                          new BMessage(rw_fourcc("fztx"))));
        auto* list = new BOutlineListView(BRect(10, 74, 229, 229), "list");
        for (int g = 0; g < 3; g++) {
            auto* group = new BStringItem(("Group " + std::to_string(g)).c_str(), 0, g != 1);
            list->AddItem(group);
            for (int p = 0; p < 4; p++)
                list->AddUnder(new BStringItem(("Person " + std::to_string(p)).c_str()), group);
        }
        window->AddChild(list);
        window->Show();
        RunUntilIdle();
    }

    Json Forward(const Json& request)
    {
        Json answer;
        std::string error;
        if (!Json::Parse(real.HandleLine(request.Serialize()), answer, error, Json::Limits()))
            abort();
        return answer;
    }

    // Waits until the window has handled what the line injected (at most
    // a second; a window that never settles is a hang the fuzzer reports
    // through its own timeout).
    void RunUntilIdle()
    {
        for (int tries = 0; tries < 1000; tries++) {
            std::atomic<int32> flag{0};
            BMessage sync(platform::kMsgSync);
            sync.AddPointer("flag", &flag);
            if (window->PostMessage(&sync, window) != B_OK)
                return;
            while (flag.load() == 0)
                snooze(50);
            if (flag.load() == 1 && window->Lock()) {
                bool idle = window->CountMessages() == 0 && !window->platform_redraw_pending();
                window->Unlock();
                if (idle)
                    return;
            }
            snooze(200);
        }
    }
};

Harness& Get()
{
    static Harness* harness = new Harness;  // lives as long as the process
    return *harness;
}

void Check(std::string_view line)
{
    Harness& h = Get();
    std::string answer = h.server.HandleLine(line);
    if (h.echo)
        fprintf(stderr, "%s\n", answer.c_str());
    if (answer.find('\n') != std::string::npos)
        abort();
    Json parsed;
    std::string error;
    if (!Json::Parse(answer, parsed, error, Json::Limits()) || !parsed.IsObject() || !parsed.get("ok").IsBool())
        abort();
    h.RunUntilIdle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // At most a few lines a run, so one input stays quick.
    int lines = 0;
    while (!input.empty() && lines++ < 8) {
        size_t newline = input.find('\n');
        Check(input.substr(0, newline));
        if (newline == std::string_view::npos)
            break;
        input.remove_prefix(newline + 1);
    }
    return 0;
}
