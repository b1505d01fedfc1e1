// A window with the widgets the people window is made of, for the end-to-end
// tests with real X input: a menu bar (File with "Open panel" on Ctrl+O and
// "Quit"; Edit with a disabled item on Ctrl+D and a marked one on Ctrl+K), a
// tab view whose first tab holds an outline list of 100,000 people under 20
// groups in a scroll view and whose second a text control, and a save panel.
//
// What the user does is written on standard output, one line per event:
//   ready <full count> <visible count>   the list is built and the window shown
//   rows <height> latch <l> <t> <r> <b>   the list's row height and the first
//                                         row's latch, in window coordinates
//   menu <what>                           a menu item was chosen
//   select <index>                        the list's selection message
//   invoke <index> <text>                 the list's invocation message
//   save <directory> <name>               B_SAVE_REQUESTED from the panel
//   cancel                                the panel was cancelled
//
// The save panel opens in the folder given as the first argument (default:
// the home folder).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/app/AppDefs.h"
#include "platform/app/Application.h"
#include "platform/app/Message.h"
#include "platform/app/Messenger.h"
#include "platform/interface/FilePanel.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuBar.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/OutlineListView.h"
#include "platform/interface/ScrollView.h"
#include "platform/interface/StringItem.h"
#include "platform/interface/TabView.h"
#include "platform/interface/TextControl.h"
#include "platform/interface/View.h"
#include "platform/interface/Window.h"
#include "platform/storage/EntryRef.h"
#include "platform/storage/Path.h"

namespace {

constexpr uint32 kOpenPanel = rw_fourcc("opnp");
constexpr uint32 kDisabled = rw_fourcc("dsbl");
constexpr uint32 kMarked = rw_fourcc("mrkd");
constexpr uint32 kListSelect = rw_fourcc("lsel");
constexpr uint32 kListInvoke = rw_fourcc("linv");

constexpr int32 kGroups = 20;
constexpr int32 kPeople = 100000;

void Report(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A person's name, the same for the same number on every run.
std::string PersonName(int32 n)
{
    static const char* const kFirst[] = {"Ada",  "Ben",   "Cleo", "Dan",  "Eva",  "Finn",
                                         "Gwen", "Hugo",  "Ines", "Jon",  "Kira", "Leo",
                                         "Mona", "Nils",  "Olga", "Piet"};
    static const char* const kLast[] = {"Adler", "Berg",  "Cole",  "Dahl",  "Ek",
                                        "Falk",  "Grün",  "Holm",  "Ivers", "Jung",
                                        "Kahn",  "Lund",  "Moss",  "Nagy",  "Ortiz",
                                        "Price", "Quinn", "Roth",  "Sato",  "Thiel"};
    char number[16];
    std::snprintf(number, sizeof number, " %06d", int(n));
    return std::string(kFirst[n % 16]) + " " + kLast[(n / 16) % 20] + number;
}

class WidgetsWindow : public BWindow {
public:
    WidgetsWindow(const char* panelFolder)
        : BWindow(BRect(60, 60, 699, 539), "Widgets demo", B_TITLED_WINDOW, 0),
          fPanelFolder(panelFolder)
    {
        BView* back = new BView(Bounds(), "back", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        back->SetViewColor(216, 216, 216);

        BMenuBar* bar = new BMenuBar(BRect(0, 0, Bounds().right, 20), "menubar");
        BMenu* file = new BMenu("File");
        file->AddItem(new BMenuItem("Open panel", new BMessage(kOpenPanel), 'O'));
        file->AddSeparatorItem();
        file->AddItem(new BMenuItem("Quit", new BMessage(B_QUIT_REQUESTED), 'Q'));
        bar->AddItem(file);
        BMenu* edit = new BMenu("Edit");
        BMenuItem* disabled = new BMenuItem("Disabled item", new BMessage(kDisabled), 'D');
        disabled->SetEnabled(false);
        edit->AddItem(disabled);
        fMarked = new BMenuItem("Marked item", new BMessage(kMarked), 'K');
        fMarked->SetMarked(true);
        edit->AddItem(fMarked);
        bar->AddItem(edit);
        back->AddChild(bar);

        Lock();
        AddChild(back);
        // The bar has its height once it is in the window.
        float top = bar->Frame().bottom + 4;
        BRect tabFrame(6, top, Bounds().right - 6, Bounds().bottom - 6);
        BTabView* tabs = new BTabView(tabFrame, "tabs");
        back->AddChild(tabs);

        BRect page = tabs->ContainerView()->Bounds();
        BRect listFrame(page.left + 6, page.top + 6,
                        page.right - 6 - B_V_SCROLL_BAR_WIDTH - 2 * BScrollView::BorderSize(B_FANCY_BORDER),
                        page.bottom - 6 - 2 * BScrollView::BorderSize(B_FANCY_BORDER));
        fList = new BOutlineListView(listFrame, "people", B_SINGLE_SELECTION_LIST,
                                     B_FOLLOW_ALL_SIDES);
        BuildList();
        fList->SetSelectionMessage(new BMessage(kListSelect));
        fList->SetInvocationMessage(new BMessage(kListInvoke));
        fList->SetTarget(this);
        BScrollView* scroll = new BScrollView("peopleScroll", fList, B_FOLLOW_ALL_SIDES, 0, false,
                                              true, B_FANCY_BORDER);
        BView* peoplePage = new BView(page, "People", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        peoplePage->SetViewColor(216, 216, 216);
        peoplePage->AddChild(scroll);
        tabs->AddTab(peoplePage);

        BView* notesPage = new BView(page, "Notes", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        notesPage->SetViewColor(216, 216, 216);
        BTextControl* note = new BTextControl(BRect(10, 12, page.right - 10, 34), "note", "Note:",
                                              "", nullptr, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
        notesPage->AddChild(note);
        note->SetDivider(note->StringWidth("Note:") + 8);
        tabs->AddTab(notesPage);
        Unlock();
    }

    ~WidgetsWindow() override { delete fPanel; }

    void Show() override
    {
        BWindow::Show();
        if (!Lock())
            return;
        BRect row = fList->ItemFrame(0);
        BRect latch = fList->ConvertToParent(fList->platform_latch_frame(0));
        for (BView* v = fList->Parent(); v; v = v->Parent())
            latch = v->ConvertToParent(latch);
        char geometry[128];
        std::snprintf(geometry, sizeof geometry, "rows %g latch %g %g %g %g", row.Height() + 1,
                      latch.left, latch.top, latch.right, latch.bottom);
        Report("ready " + std::to_string(fList->FullListCountItems()) + " " +
               std::to_string(fList->CountItems()));
        Report(geometry);
        Unlock();
    }

    void MessageReceived(BMessage* message) override
    {
        switch (message->what) {
            case kOpenPanel:
                Report("menu open-panel");
                ShowPanel();
                return;
            case kDisabled:
                Report("menu disabled");
                return;
            case kMarked:
                fMarked->SetMarked(!fMarked->IsMarked());
                Report(std::string("menu marked ") + (fMarked->IsMarked() ? "on" : "off"));
                return;
            case kListSelect:
                Report("select " + std::to_string(message->GetInt32("index", -1)));
                return;
            case kListInvoke: {
                int32 index = message->GetInt32("index", -1);
                auto* item = dynamic_cast<BStringItem*>(fList->ItemAt(index));
                Report("invoke " + std::to_string(index) + " " + (item ? item->Text() : "?"));
                return;
            }
            case B_SAVE_REQUESTED: {
                entry_ref dir;
                const char* name = nullptr;
                if (message->FindRef("directory", &dir) != B_OK ||
                    message->FindString("name", &name) != B_OK) {
                    Report("save malformed");
                    return;
                }
                BPath path(&dir);
                Report(std::string("save ") + (path.Path() ? path.Path() : "?") + " " + name);
                return;
            }
            case B_CANCEL:
                Report("cancel");
                return;
            default:
                BWindow::MessageReceived(message);
        }
    }

    bool QuitRequested() override
    {
        // The panel's window refuses to quit on its own (closing it only
        // hides it), so it must be gone before the application asks every
        // window; this window may be asked a second time meanwhile.
        delete fPanel;
        fPanel = nullptr;
        if (!fQuitting) {
            fQuitting = true;
            Report("quit");
            be_app->PostMessage(B_QUIT_REQUESTED);
        }
        return true;
    }

private:
    // 20 groups, the last one expanded and the others collapsed, each with 5,000 people added through AddUnder. AddUnder puts
    // an item first under its group, so each group is filled backwards to
    // end up in ascending order.
    void BuildList()
    {
        BStringItem* groups[kGroups];
        for (int32 g = 0; g < kGroups; g++) {
            char label[32];
            std::snprintf(label, sizeof label, "Group %02d", int(g + 1));
            groups[g] = new BStringItem(label, 0, g == kGroups - 1);
            fList->AddItem(groups[g]);
        }
        constexpr int32 perGroup = kPeople / kGroups;
        for (int32 g = 0; g < kGroups; g++)
            for (int32 i = perGroup - 1; i >= 0; i--)
                fList->AddUnder(new BStringItem(PersonName(g * perGroup + i).c_str()), groups[g]);
    }

    void ShowPanel()
    {
        if (!fPanel) {
            BMessenger self(this);
            fPanel = new BFilePanel(B_SAVE_PANEL, &self, nullptr, 0, false);
            fPanel->SetPanelDirectory(fPanelFolder.c_str());
            fPanel->SetSaveText("New person");
        }
        fPanel->Show();
    }

    std::string fPanelFolder;
    BOutlineListView* fList = nullptr;
    BMenuItem* fMarked = nullptr;
    BFilePanel* fPanel = nullptr;
    bool fQuitting = false;
};

}  // namespace

int main(int argc, char** argv)
{
    BApplication app("application/x-vnd.Quillmark-WidgetsDemo");
    const char* home = std::getenv("HOME");
    const char* folder = argc > 1 ? argv[1] : (home ? home : "/");
    (new WidgetsWindow(folder))->Show();
    app.Run();
    return 0;
}
