// A person editor hosted the way the main window hosts it, in a plain
// window on the headless display, with the few ways a test acts on it:
// typing, running the window until idle, and answering alerts.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "interface/WindowTestUtils.h"
#include "editor/PeopleView.h"
#include "editor/TTextControl.h"
#include "platform/display/DisplayEvent.h"
#include "platform/interface/Alert.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/TextView.h"
#include "platform/storage/Entry.h"

namespace peopletest {

using namespace rw;

class EditorHost {
public:
    // The editor's frame in the window, as the main window places it.
    static BRect EditorFrame() { return BRect(5, 41, 460, 400); }

    // Opens a window holding a new editor bound to `path` (none when empty).
    explicit EditorHost(const std::string& path = std::string())
    {
        rwtest::Headless();
        fWindow = new BWindow(BRect(50, 50, 520, 460), "Roster Weaver", B_TITLED_WINDOW, 0);
        entry_ref ref;
        bool bound = !path.empty() && get_ref_for_path(path.c_str(), &ref) == B_OK;
        fView = new TPeopleView(EditorFrame(), "PeopleView", bound ? &ref : nullptr);
        fWindow->Lock();
        fWindow->AddChild(fView);
        fWindow->Unlock();
        fWindow->Show();
        Idle();
    }
    ~EditorHost()
    {
        if (fWindow->Lock())
            fWindow->Quit();
    }
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    BWindow* Window() const { return fWindow; }
    TPeopleView* View() const { return fView; }
    TTextControl* Field(int32 index) const { return fView->platform_field(index); }
    int32 Id() const { return fWindow->platform_display_id(); }

    void Idle() { EXPECT_TRUE(rwtest::RunUntilIdle(fWindow)); }

    // Runs fn with the window locked, as the window's own thread would.
    template <typename F>
    auto Locked(F fn)
    {
        return rwtest::Locked(fWindow, fn);
    }

    std::string Text(int32 index)
    {
        return Locked([&] { return std::string(fView->GetField(index)); });
    }
    bool Modified()
    {
        return Locked([&] { return fView->CheckSave(); });
    }

    // Types text into a field as the user does: focus it, then text input.
    void Type(int32 index, const std::string& text, bool replaceAll = false)
    {
        Locked([&] {
            BTextView* box = Field(index)->TextView();
            box->MakeFocus(true);
            int32 length = box->TextLength();
            if (replaceAll)
                box->Select(0, length);
            else
                box->Select(length, length);
        });
        rwtest::Headless()->InjectText(Id(), text);
        Idle();
    }
    // Empties a field with Backspace.
    void Clear(int32 index)
    {
        Locked([&] {
            BTextView* box = Field(index)->TextView();
            box->MakeFocus(true);
            box->Select(0, box->TextLength());
        });
        rwtest::Headless()->InjectKey(Id(), platform::kKeyBackspace, "");
        Idle();
    }

    // Hands a message to the editor through the window's queue, as the
    // window's own handling does, and waits for it.
    void Send(uint32 what)
    {
        BMessage message(what);
        fWindow->PostMessage(&message, fView);
        Idle();
    }

private:
    BWindow* fWindow;
    TPeopleView* fView;
};

// Waits for an alert to come up, takes its text and presses its default
// button; empty when no alert came.
inline std::string AnswerAlert()
{
    int32 id = -1;
    if (!rwtest::WaitUntil([&] {
            id = platform::TopModalWindow();
            return id >= 0;
        }))
        return std::string();
    std::string text;
    platform::WithDisplayWindow(id, [&](BWindow* window) {
        if (BAlert* alert = dynamic_cast<BAlert*>(window))
            text = alert->Text();
    });
    rwtest::WaitUntil([&] { return rwtest::Headless()->IsVisible(id); });
    rwtest::Headless()->InjectKey(id, platform::kKeyEnter, "");
    EXPECT_TRUE(rwtest::WaitUntil([&] { return platform::TopModalWindow() != id; }));
    return text;
}

}  // namespace peopletest
