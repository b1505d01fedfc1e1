// BScreen: the frame of the screen a window is on.
#pragma once

#include <functional>

#include "platform/support/Rect.h"

class BWindow;

struct screen_id {
    int32 id;
    bool operator==(const screen_id& o) const { return id == o.id; }
};

inline constexpr screen_id B_MAIN_SCREEN_ID = {0};

class BScreen {
public:
    explicit BScreen(screen_id id = B_MAIN_SCREEN_ID);
    explicit BScreen(BWindow* window);

    // There is one screen: the main one.
    bool IsValid() const { return fID == B_MAIN_SCREEN_ID; }
    status_t SetToNext() { return B_ERROR; }
    screen_id ID() const { return fID; }
    // The screen's frame, from the display (opened now if needed); the
    // headless screen is 0, 0, 1023, 767.
    BRect Frame() const;

private:
    screen_id fID;
};

namespace platform {

// The display backend tells the screen's frame through this; an empty
// function goes back to the fixed frame of the headless screen.
void SetScreenFrameProvider(std::function<BRect()> provider);

}  // namespace platform

// Opens the display now (headless when asked for). When the screen cannot be
// reached this prints one line on standard error and ends the program with
// status 1, so a program can fail before it shows anything.
void connect_screen();
