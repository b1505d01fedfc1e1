/*
 * Asks a modal question and blocks the asking thread until it is answered. The constructor wraps
 * the text, sizes the buttons and lays everything out; Go() then looks for the window that asks,
 * places the alert over it, shows it and sleeps on a shared wait record. A button press comes back
 * as a message, through MessageReceived() to Press(), which stores the index and wakes Go(). Go()
 * has to run on a thread other than the one handling the alert's messages, or the press could not
 * arrive.
 */
#include "platform/interface/Alert.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app/AppDefs.h"
#include "platform/app/Message.h"
#include "platform/interface/Button.h"
#include "platform/interface/DisplayLink.h"
#include "platform/interface/Screen.h"
#include "platform/interface/View.h"
#include "platform/kernel/OS.h"
#include "platform/support/Json.h"

namespace platform {

// Shared by the alert and the Go() waiting on it, so it lasts until both have let go. `lock`
// guards both values; once `answered` is set neither changes again, and an index still at -1 means
// no button was pressed.
struct AlertWait {
    std::mutex lock;
    std::condition_variable done;
    bool answered = false;
    int32 index = -1;
};

BPoint DialogPlacement(BRect opener, float width, float height, BRect screen)
{
    float left, top;
    if (opener.IsValid()) {
        // floor() keeps the corner on whole pixels: an opener 600 wide at left 100 and a dialog
        // 339 wide give 100 + 261 / 2 = 230.5, so 230.
        left = std::floor(opener.left + (opener.Width() - width) / 2);
        top = std::floor(opener.top + (opener.Height() - height) / 2);
    } else {
        left = std::floor(screen.left + (screen.Width() - width) / 2);
        top = std::floor(screen.top + screen.Height() / 4);
    }
    // Right and bottom edges first, so that on a screen too small for the
    // dialog its title bar and left edge stay reachable.
    left = std::max(std::min(left, screen.right - width), screen.left);
    top = std::max(std::min(top, screen.bottom - height), screen.top);
    return BPoint(left, top);
}

}  // namespace platform

namespace {

// The window an alert belongs to: the one whose thread asks (the program's
// windows ask from their own threads), else the active one (the application's
// thread asking, as for About), else the oldest shown window (asked at start,
// before any window got the focus). Menus and other dialogs never count.
BWindow* OpenerOf(const BWindow* alert)
{
    BWindow* byThread = nullptr;
    BWindow* active = nullptr;
    BWindow* shown = nullptr;
    thread_id self = find_thread(nullptr);
    platform::ForEachDisplayWindow([&](int32, BWindow* window) {
        if (window == alert || window->platform_is_menu() || window->IsHidden())
            return;
        // Tested before the modal check, so a dialog whose own thread opens a further alert still
        // counts as the opener; dialogs of other threads are passed over.
        if (window->Thread() == self)
            byThread = window;
        else if (window->platform_is_modal())
            return;
        else if (!active && window->IsActive())
            active = window;
        else if (!shown)
            shown = window;
    });
    return byThread ? byThread : active ? active : shown;
}

constexpr uint32 kMsgAlertButton = rw_fourcc("rwAB");
constexpr float kContentWidth = 340;
constexpr float kMargin = 12;
constexpr float kIconSize = 32;
constexpr float kTextLeft = kMargin + kIconSize + 12;

// Breaks text into lines no wider than `width` at blanks (a longer word
// stands alone); newlines always break.
std::vector<std::string> WrapText(const BFont& font, const std::string& text, float width)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // With `<=`, an empty text and the empty piece after a final newline still yield a line: "a\n"
    // gives "a" and "".
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string line;
        size_t i = 0;
        while (i < paragraph.size()) {
            size_t blank = paragraph.find(' ', i);
            std::string word = paragraph.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
            // An empty line takes the word unmeasured, so an overlong word leaves no blank line
            // before it. Blanks at the start of a line vanish this way, while double blanks inside
            // one stay.
            std::string candidate = line.empty() ? word : line + " " + word;
            if (!line.empty() && font.StringWidth(candidate.c_str()) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            if (blank == std::string::npos)
                break;
            i = blank + 1;
        }
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

class BAlert::AlertView : public BView {
public:
    AlertView(BRect frame, const char* text, alert_type type)
        : BView(frame, "AlertView", B_FOLLOW_ALL, B_WILL_DRAW), fText(text ? text : ""), fType(type)
    {
        SetViewColor(216, 216, 216);
        SetLowColor(216, 216, 216);
        // 340 less the text's left edge at 56 and the right margin of 12 leaves 272 for a line.
        fLines = WrapText(*be_plain_font, fText, kContentWidth - kTextLeft - kMargin);
    }

    void Draw(BRect) override
    {
        if (fType != B_EMPTY_ALERT) {
            // BRect edges are inclusive, hence the -1: 12 to 43 covers 32 pixels.
            BRect icon(kMargin, kMargin, kMargin + kIconSize - 1, kMargin + kIconSize - 1);
            SetHighColor(fType == B_STOP_ALERT      ? make_color(200, 40, 40)
                         : fType == B_WARNING_ALERT ? make_color(230, 160, 0)
                                                    : make_color(40, 90, 200));
            FillEllipse(icon);
            SetHighColor(255, 255, 255);
            // The "i": a dot over a stem.
            float cx = icon.left + kIconSize / 2;
            FillEllipse(BRect(cx - 2.5f, icon.top + 6, cx + 2.5f, icon.top + 11));
            FillRect(BRect(cx - 2, icon.top + 14, cx + 2, icon.bottom - 6));
        }
        font_height fh;
        GetFontHeight(&fh);
        SetHighColor(0, 0, 0);
        SetDrawingMode(B_OP_OVER);
        // DrawString() takes the baseline, so the first one lies an ascent below the margin. The
        // step per line is the one TextHeight() counts with, from which the constructor derives
        // the window's height.
        float y = kMargin + std::ceil(fh.ascent);
        for (const std::string& line : fLines) {
            DrawString(line.c_str(), BPoint(kTextLeft, y));
            y += be_plain_font->LineHeight();
        }
        SetDrawingMode(B_OP_COPY);
    }

    float TextHeight() const { return float(fLines.size()) * be_plain_font->LineHeight(); }
    const std::string& Text() const { return fText; }

    void platform_describe(platform::Json& out) const override { out.set("text", fText); }

private:
    std::string fText;
    alert_type fType;
    std::vector<std::string> fLines;
};

BAlert::BAlert(const char* title, const char* text, const char* button0, const char* button1,
               const char* button2, button_width width, alert_type type)
    : BWindow(BRect(0, 0, kContentWidth - 1, 99), title, B_MODAL_WINDOW,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_CLOSABLE),
      fWait(std::make_shared<platform::AlertWait>())
{
    const char* labels[3] = {button0, button1, button2};
    // The list ends at the first null label, so a third label after a null second one is ignored.
    for (const char* label : labels) {
        if (!label)
            break;
        fCount++;
    }
    if (fCount == 0) {
        labels[0] = "OK";
        fCount = 1;
    }

    fView = new AlertView(Bounds(), text, type);
    AddChild(fView);

    // Widths: each button fits its label and is at least the usual width;
    // B_WIDTH_FROM_WIDEST gives them all the widest one's.
    float widths[3] = {0, 0, 0};
    float buttonHeight = 0;
    for (int32 i = 0; i < fCount; i++) {
        fButtons[i] = new BButton(BRect(0, 0, 10, 10), labels[i], labels[i],
                                  new BMessage(kMsgAlertButton), B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM);
        fButtons[i]->Message()->AddInt32("which", i);
        fButtons[i]->GetPreferredSize(&widths[i], &buttonHeight);
        // Replaces the preferred width by the label's own plus 20, with no minimum.
        if (width == B_WIDTH_FROM_LABEL)
            widths[i] = std::ceil(fButtons[i]->StringWidth(labels[i])) + 20;
    }
    if (width == B_WIDTH_FROM_WIDEST) {
        float widest = *std::max_element(widths, widths + fCount);
        std::fill(widths, widths + fCount, widest);
    }
    // A short text still leaves room for the icon. Two lines of 15 make 30, so the icon's 32
    // counts and textBottom is 44; with buttons 24 high the height is 44 + 14 + 24 + 12 = 94.
    float textBottom = kMargin + std::max(kIconSize, fView->TextHeight());
    float height = textBottom + 14 + buttonHeight + kMargin;
    ResizeTo(kContentWidth - 1, height);
    fView->ResizeTo(kContentWidth - 1, height);
    float right = kContentWidth - 1 - kMargin;
    // Laid out leftwards from 327, 8 apart: two buttons 75 wide get the left edges 252 and 169,
    // the last button rightmost.
    for (int32 i = fCount - 1; i >= 0; i--) {
        float left = right - widths[i];
        fButtons[i]->ResizeTo(widths[i], buttonHeight);
        fButtons[i]->MoveTo(left, height - kMargin - buttonHeight);
        right = left - 8;
    }
    // Attached only after the view has its final size; otherwise their follow flags would shift
    // them when it is resized.
    for (int32 i = 0; i < fCount; i++) {
        fView->AddChild(fButtons[i]);
        fButtons[i]->SetTarget(this);
    }
    fButtons[fCount - 1]->MakeDefault(true);

    // Until Go() knows the opener.
    MoveTo(platform::DialogPlacement(BRect(), Bounds().Width(), Bounds().Height(), BScreen().Frame()));
}

BAlert::~BAlert()
{
    // An alert that goes away unanswered must still release a waiting Go(), which then returns the
    // untouched -1.
    std::lock_guard<std::mutex> g(fWait->lock);
    if (!fWait->answered) {
        fWait->answered = true;
        fWait->done.notify_all();
    }
}

BButton* BAlert::ButtonAt(int32 index) const
{
    return index >= 0 && index < fCount ? fButtons[index] : nullptr;
}

const char* BAlert::Text() const
{
    // Points into the view's own string, so it is valid only as long as the alert exists.
    return fView->Text().c_str();
}

void BAlert::Press(int32 index)
{
    std::lock_guard<std::mutex> g(fWait->lock);
    // The first answer wins; a second click or key already queued changes nothing.
    if (fWait->answered)
        return;
    fWait->answered = true;
    fWait->index = index;
    fWait->done.notify_all();
}

void BAlert::DispatchMessage(BMessage* message, BHandler* handler)
{
    // Keys are caught here, before they reach the handler they were meant for. Invoke() sends the
    // button's own message, so a key ends in Press() just as a click does.
    if (message->what == B_KEY_DOWN) {
        const char* bytes = nullptr;
        if (message->FindString("bytes", &bytes) == B_OK && bytes && bytes[1] == '\0') {
            if (bytes[0] == B_ENTER) {
                fButtons[fCount - 1]->Invoke();
                return;
            }
            if (bytes[0] == B_ESCAPE && fCount > 1) {
                fButtons[0]->Invoke();
                return;
            }
        }
    }
    BWindow::DispatchMessage(message, handler);
}

void BAlert::MessageReceived(BMessage* message)
{
    if (message->what == kMsgAlertButton) {
        Press(message->GetInt32("which", -1));
        return;
    }
    BWindow::MessageReceived(message);
}

int32 BAlert::Go()
{
    // A copy of its own keeps the mutex and condition alive even if the alert is destroyed during
    // the wait.
    std::shared_ptr<platform::AlertWait> wait = fWait;

    // Called from a window's thread: that window keeps drawing meanwhile.
    BWindow* opener = OpenerOf(this);
    // Set only when the opener belongs to this very thread, which is then blocked here and must do
    // that window's drawing itself.
    BWindow* caller = opener && opener->Thread() == find_thread(nullptr) ? opener : nullptr;

    BRect bounds = Bounds();
    // Without an opener on the display, the alert keeps the place the constructor gave it.
    if (opener && opener->platform_display_id() != 0) {
        platform_set_parent(opener->platform_display_id());
        MoveTo(platform::DialogPlacement(opener->Frame(), bounds.Width(), bounds.Height(), BScreen().Frame()));
    }
    Show();
    {
        std::unique_lock<std::mutex> lock(wait->lock);
        while (!wait->answered) {
            if (caller) {
                // Wakes at least about every 10 ms to redraw. The lock is released while drawing
                // so that Press() can get in; an answer given then is seen when the loop tests
                // `answered` again.
                wait->done.wait_for(lock, std::chrono::milliseconds(10));
                lock.unlock();
                caller->UpdateIfNeeded();
                lock.lock();
            } else {
                wait->done.wait(lock);
            }
        }
    }
    // Taken before Quit() ends the window. Reading it unlocked is fine, since the index is fixed
    // once `answered` is set.
    int32 index = wait->index;
    if (Lock())
        Quit();
    return index;
}
