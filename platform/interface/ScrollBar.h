// BScrollBar: scrolls its target view. Arrows step by the small step, a
// click on the track pages by the big step, the thumb can be dragged; the
// thumb's length shows the proportion of the content that is visible.
#pragma once

#include "platform/interface/GraphicsDefs.h"
#include "platform/interface/View.h"

constexpr float B_V_SCROLL_BAR_WIDTH = 14;
constexpr float B_H_SCROLL_BAR_HEIGHT = 14;

class BScrollBar : public BView {
public:
    BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
               orientation direction);
    ~BScrollBar() override;

    // Values are kept inside the range; a change scrolls the target.
    void SetValue(float value);
    float Value() const { return fValue; }
    void SetRange(float min, float max);
    void GetRange(float* min, float* max) const;
    // The visible part of the content, 0 to 1.
    void SetProportion(float proportion);
    float Proportion() const { return fProportion; }
    void SetSteps(float smallStep, float bigStep);
    void GetSteps(float* smallStep, float* bigStep) const;
    void SetTarget(BView* target);
    BView* Target() const { return fTarget; }
    orientation Orientation() const { return fOrientation; }

    // Hook: the value changed; scrolls the target to it.
    virtual void ValueChanged(float newValue);

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void MessageReceived(BMessage* message) override;

    void platform_describe(platform::Json& out) const override;
    // Platform: the target is going away.
    void platform_drop_target(BView* target);
    // Platform: the thumb in this view's coordinates (invalid when the
    // range is empty), and the two arrow squares.
    BRect platform_thumb_frame() const;
    BRect platform_arrow_frame(bool decrement) const;

private:
    float Along(BPoint p) const { return fOrientation == B_VERTICAL ? p.y : p.x; }
    void TrackGeometry(float* start, float* length) const;

    BView* fTarget = nullptr;
    float fMin;
    float fMax;
    float fValue;
    float fProportion = 0;
    float fSmallStep = 1;
    float fBigStep = 10;
    orientation fOrientation;
    bool fDragging = false;
    float fDragOffset = 0;  // pointer position in the thumb when the drag began
};
