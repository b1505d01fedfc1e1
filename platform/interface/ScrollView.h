// BScrollView: wraps a target view in a border with scroll bars beside it.
// The scroll view takes the target's place: its frame is the target's frame
// grown by the border and the bars, and the target moves inside it.
#pragma once

#include "platform/interface/ScrollBar.h"
#include "platform/interface/View.h"

class BScrollView : public BView {
public:
    BScrollView(const char* name, BView* target, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
                uint32 flags = 0, bool horizontal = false, bool vertical = false,
                border_style border = B_FANCY_BORDER);
    ~BScrollView() override;

    BScrollBar* ScrollBar(orientation direction) const;
    BView* Target() const { return fTarget; }
    border_style Border() const { return fBorder; }

    void Draw(BRect updateRect) override;
    void MessageReceived(BMessage* message) override;
    void platform_describe(platform::Json& out) const override;

    // The border's width for a style, in pixels.
    static float BorderSize(border_style border);

private:
    BView* fTarget;
    BScrollBar* fVertical = nullptr;
    BScrollBar* fHorizontal = nullptr;
    border_style fBorder;
};
