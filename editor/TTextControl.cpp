#include "editor/TTextControl.h"

#include <cstring>

#include "model/PersonSchema.h"
#include "platform/app/Message.h"
#include "platform/interface/TextView.h"
#include "platform/interface/Window.h"
#include "widgets/BareClassName.h"

namespace rw {

namespace {

char* CopyOf(const char* text)
{
    if (!text)
        text = "";
    size_t size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

}  // namespace

TTextControl::TTextControl(BRect r, const char* label, int32 length, const char* text,
                           int32 mod_msg, int32 msg, uint32 flags)
    : BTextControl(r, "HOP", label, text, new BMessage(uint32(msg)), flags,
                   B_WILL_DRAW | B_NAVIGABLE),
      fLabel(CopyOf(label)),
      fOriginal(CopyOf(text)),
      fLength(length)
{
    SetModificationMessage(new BMessage(uint32(mod_msg)));
}

TTextControl::~TTextControl()
{
    delete[] fLabel;
    delete[] fOriginal;
}

void TTextControl::AttachedToWindow()
{
    BTextControl::AttachedToWindow();
    SetDivider(StringWidth(fLabel) + 7);
    // The limit counts the terminating zero, the text view does not.
    TextView()->SetMaxBytes(fLength > 0 ? fLength - 1 : 0);
}

bool TTextControl::Changed()
{
    return std::strcmp(Text(), fOriginal) != 0;
}

void TTextControl::Revert()
{
    if (Changed())
        SetText(fOriginal);
}

void TTextControl::Update()
{
    char* copy = CopyOf(Text());
    delete[] fOriginal;
    fOriginal = copy;
}

uint32 TTextControl::LaunchCodeFor(const char* label, uint32 invocationCode)
{
    if (!label)
        return 0;
    // The schema's launch column, found by label. The home and work fields
    // share "E-mail" and "URL": the command tells the work one, and any
    // other control with that label launches as the home one (listed first).
    uint32 code = 0;
    for (const PersonField& f : kPersonFields) {
        if (f.launch == 0 || std::strcmp(f.label, label) != 0)
            continue;
        if (f.message == invocationCode)
            return f.launch;
        if (code == 0)
            code = f.launch;
    }
    return code;
}

void TTextControl::MouseDown(BPoint where)
{
    // The text view takes the clicks inside it; what reaches the control is
    // a click on the label. The base control's own handling stays out.
    if (Text()[0] == '\0')
        return;
    uint32 code = LaunchCodeFor(fLabel, Command());
    if (code == 0)
        return;
    BWindow* window = Window();
    if (!window)
        return;
    BMessage launch(code);
    window->MessageReceived(&launch);
}

const char* TTextControl::platform_class_name() const
{
    return BareClassName(BTextControl::platform_class_name());
}

}  // namespace rw
