// A window with one split pane between a red and a blue pane, for the
// end-to-end test of dragging the bar with real input. Every change of the
// bar is written on standard output as "bar <alignment> <x> <y>".
//
// Window content 600 x 300; the split pane sits 10 pixels inside it (W 579,
// H 279) with thickness 7, the bar at 200 and minimum sizes 100, so the bar
// moves between 100 and 472.
#include <cstdio>

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"
#include "widgets/SplitPane.h"

using namespace rw;

namespace {

class DemoSplitPane : public SplitPane {
public:
    using SplitPane::SplitPane;

    void AttachedToWindow() override
    {
        SplitPane::AttachedToWindow();
        Report();
    }
    void MouseDown(BPoint where) override
    {
        SplitPane::MouseDown(where);
        ReportIfChanged();
    }
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override
    {
        SplitPane::MouseMoved(where, transit, dragMessage);
        ReportIfChanged();
    }
    void MouseUp(BPoint where) override
    {
        SplitPane::MouseUp(where);
        std::printf("released\n");
        std::fflush(stdout);
    }

private:
    void ReportIfChanged()
    {
        if (GetBarPosition() != fReportedPos || GetAlignment() != fReportedAlign)
            Report();
    }
    void Report()
    {
        fReportedPos = GetBarPosition();
        fReportedAlign = GetAlignment();
        std::printf("bar %s %g %g\n", fReportedAlign == B_VERTICAL ? "vertical" : "horizontal",
                    fReportedPos.x, fReportedPos.y);
        std::fflush(stdout);
    }

    BPoint fReportedPos;
    uint fReportedAlign = 99;
};

class DemoWindow : public BWindow {
public:
    DemoWindow() : BWindow(BRect(100, 100, 699, 399), "SplitPane demo", B_TITLED_WINDOW, 0)
    {
        BView* back = new BView(Bounds(), "back", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        back->SetViewColor(216, 216, 216);
        BView* one = new BView(BRect(0, 0, 10, 10), "one", B_FOLLOW_NONE, B_WILL_DRAW);
        one->SetViewColor(250, 0, 0);
        BView* two = new BView(BRect(0, 0, 10, 10), "two", B_FOLLOW_NONE, B_WILL_DRAW);
        two->SetViewColor(0, 0, 250);
        BRect frame = back->Bounds();
        frame.left += 10;
        frame.top += 10;
        frame.right -= 10;
        frame.bottom -= 10;
        SplitPane* pane = new DemoSplitPane(frame, one, two, B_FOLLOW_ALL_SIDES);
        pane->SetBarThickness(BPoint(7, 7));
        pane->SetBarPosition(BPoint(200, 120));
        pane->SetMinSizeOne(BPoint(100, 50));
        pane->SetMinSizeTwo(BPoint(100, 50));
        back->AddChild(pane);
        Lock();
        AddChild(back);
        Unlock();
    }
    bool QuitRequested() override
    {
        be_app->PostMessage(B_QUIT_REQUESTED);
        return true;
    }
};

}  // namespace

int main()
{
    BApplication app("application/x-vnd.Quillmark-SplitPaneDemo");
    (new DemoWindow())->Show();
    app.Run();
    return 0;
}
