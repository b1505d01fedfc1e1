// BStringItem: a list row that shows one line of text, dimmed when the item
// is disabled.
#pragma once

#include <string>

#include "platform/interface/ListItem.h"

class BStringItem : public BListItem {
public:
    BStringItem(const char* text, uint32 outlineLevel = 0, bool expanded = true);
    ~BStringItem() override;

    virtual void SetText(const char* text);
    const char* Text() const { return fText.c_str(); }

    void DrawItem(BView* owner, BRect frame, bool complete = false) override;
    void Update(BView* owner, const BFont* font) override;

private:
    std::string fText;
    float fBaseline = 0;  // from the row's top
};
