// TWorkProgress: the small window that shows how far an import or export
// has come (a line of text and a bar) while it runs off the main window's
// thread, with a Stop button that asks the main window to end it.
#pragma once

#include <string>

#include "platform/app/Messenger.h"
#include "platform/interface/Window.h"

namespace rw {

class TWorkProgress : public BWindow {
public:
    // Stop sends `stopWhat` to `target`.
    TWorkProgress(const char* title, BMessenger target, uint32 stopWhat);

    // `fraction` from 0 to 1, or below 0 when the end is not known.
    void SetProgress(const std::string& text, float fraction);
    bool QuitRequested() override;
    void MessageReceived(BMessage* msg) override;

    // Platform-visible for tests.
    std::string platform_text() const;

private:
    class BarView;
    BarView* myBar;
    BMessenger myTarget;
    uint32 myStop;
};

}  // namespace rw
