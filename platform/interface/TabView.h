// BTabView and BTab: a row of tabs over a container; each tab has a view of
// its own, and only the selected tab's view is shown and takes input.
#pragma once

#include <string>
#include <vector>

#include "platform/interface/View.h"

class BTabView;

class BTab {
public:
    // `contents` (owned once the tab is added) may be given later with SetView.
    explicit BTab(BView* contents = nullptr);
    virtual ~BTab();

    virtual void SetLabel(const char* label);
    // The label; the view's name when none was set.
    const char* Label() const;
    // Replaces the tab's view (the old one is removed and deleted).
    virtual void SetView(BView* view);
    BView* View() const { return fView; }

    virtual void Select(BView* owner = nullptr);
    virtual void Deselect();
    bool IsSelected() const { return fSelected; }
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    void MakeFocus(bool focus = true);
    bool IsFocus() const { return fFocus; }

    BTabView* TabView() const { return fTabView; }

private:
    friend class BTabView;

    std::string fLabel;
    bool fHasLabel = false;
    BView* fView;
    BTabView* fTabView = nullptr;
    bool fSelected = false;
    bool fEnabled = true;
    bool fFocus = false;
};

class BTabView : public BView {
public:
    BTabView(BRect frame, const char* name, button_width width = B_WIDTH_AS_USUAL,
             uint32 resizingMode = B_FOLLOW_ALL, uint32 flags = B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_NAVIGABLE_JUMP | B_FRAME_EVENTS | B_NAVIGABLE);
    ~BTabView() override;

    // The container and the first selection are made here and in AddTab, so a
    // subclass that skips this hook still works.
    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MakeFocus(bool focus = true) override;
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;

    // Takes ownership of `target` and of `tab` (a new BTab when null). The
    // view is moved into the container and sized to it. The first tab added
    // is selected.
    virtual void AddTab(BView* target, BTab* tab = nullptr);
    // Gives the tab back to the caller (its view stays with the tab).
    virtual BTab* RemoveTab(int32 index);
    BTab* TabAt(int32 index) const;
    int32 CountTabs() const;
    int32 IndexOf(const BTab* tab) const;

    virtual void Select(int32 index);
    int32 Selection() const { return fSelection; }
    virtual void SetFocusTab(int32 index, bool focus);
    int32 FocusTab() const { return fFocus; }

    // A tab's rectangle in the tab view's coordinates.
    virtual BRect TabFrame(int32 index) const;
    void SetTabWidth(button_width width);
    button_width TabWidth() const { return fTabWidth; }
    void SetTabHeight(float height);
    float TabHeight() const { return fTabHeight; }
    BView* ContainerView() const { return fContainer; }
    BView* ViewForTab(int32 index) const;

    const char* platform_class_name() const override;
    void platform_describe(platform::Json& out) const override;

private:
    friend class BTab;

    void LabelChanged();
    void FitTabView(BView* view) const;

    std::vector<BTab*> fTabs;
    BView* fContainer;
    button_width fTabWidth;
    float fTabHeight;
    int32 fSelection = -1;
    int32 fFocus = -1;
};
