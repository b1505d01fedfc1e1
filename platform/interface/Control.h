// BControl: a view with a label, a value and an enabled state that invokes
// its message when the user operates it.
#pragma once

#include <string>

#include "platform/interface/Invoker.h"
#include "platform/interface/View.h"

enum : int32 {
    B_CONTROL_OFF = 0,
    B_CONTROL_ON = 1,
};

class BControl : public BView, public BInvoker {
public:
    BControl(BRect frame, const char* name, const char* label, BMessage* message,
             uint32 resizingMode, uint32 flags);
    virtual ~BControl();

    virtual void AttachedToWindow() override;
    virtual void MessageReceived(BMessage* message) override;
    virtual void MakeFocus(bool focus = true) override;

    virtual void SetLabel(const char* label);
    const char* Label() const;
    virtual void SetValue(int32 value);
    int32 Value() const;
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const;

    // Adds "when" (int64) and "source" (pointer) to the message, as the
    // receivers of control messages may expect.
    virtual status_t Invoke(BMessage* message = nullptr) override;

private:
    std::string fLabel;
    int32 fValue = 0;
    bool fEnabled = true;
};
