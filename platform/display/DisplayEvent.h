// Input and window events as a display backend reports them, in a neutral
// form; the interface kit turns them into messages for its windows.
#pragma once

#include <string>
#include <vector>

#include "platform/support/Rect.h"
#include "platform/support/SupportDefs.h"

namespace platform {

enum class DisplayEventType : int32 {
    MouseDown,
    MouseUp,
    MouseMoved,
    MouseWheel,
    KeyDown,
    KeyUp,
    TextInput,        // committed UTF-8 text (typed characters, input methods)
    TextEditing,      // an input method's composition so far (empty: it ended)
    WindowMoved,      // moved from outside the program (the user, the window manager)
    WindowResized,    // resized from outside the program
    CloseRequested,
    WindowActivated,
    WindowDeactivated,
    DropFiles,
    DropText,
};

// Special keys. The values are those of the interface kit's key characters
// (B_ENTER, B_LEFT_ARROW, ...), so they pass through unchanged; function keys
// are kKeyF1 + n.
enum DisplayKey : int32 {
    kKeyNone = 0,
    kKeyHome = 0x01,
    kKeyEnd = 0x04,
    kKeyInsert = 0x05,
    kKeyBackspace = 0x08,
    kKeyTab = 0x09,
    kKeyEnter = 0x0a,
    kKeyPageUp = 0x0b,
    kKeyPageDown = 0x0c,
    kKeyEscape = 0x1b,
    kKeyLeft = 0x1c,
    kKeyRight = 0x1d,
    kKeyUp = 0x1e,
    kKeyDown = 0x1f,
    kKeyDelete = 0x7f,
    kKeyF1 = 0x100,
    kKeyF12 = 0x10b,
};

// Modifier bits, the same values as the interface kit's B_SHIFT_KEY,
// B_COMMAND_KEY, B_CONTROL_KEY, B_CAPS_LOCK and B_OPTION_KEY. Ctrl sets both
// the command and the control bit (Ctrl is the menus' Command key).
enum : uint32 {
    kModShift = 0x01,
    kModCommand = 0x02,
    kModControl = 0x04,
    kModCapsLock = 0x08,
    kModAlt = 0x40,
};

// Mouse buttons, as bits.
enum : uint32 {
    kButtonPrimary = 1,
    kButtonSecondary = 2,
    kButtonTertiary = 4,
};

struct DisplayEvent {
    DisplayEventType type = DisplayEventType::MouseMoved;
    int32 window = -1;     // the id the window was created with
    float x = 0;           // pointer position in the window's content area
    float y = 0;
    uint32 buttons = 0;    // buttons held after the event
    uint32 button = 0;     // MouseDown / MouseUp: the button that changed
    int32 clicks = 0;      // MouseDown: 1 single, 2 double, ...
    uint32 modifiers = 0;
    float dx = 0;          // MouseWheel: positive dx right, positive dy down
    float dy = 0;          // (towards the end of a document), in notches
    int32 key = kKeyNone;  // KeyDown / KeyUp: a DisplayKey, or 0 for a character key
    std::string text;      // KeyDown / KeyUp: the key's character (unshifted) for
                           // character keys; TextInput, DropText: the text;
                           // TextEditing: the whole composition
    int32 editCursor = 0;  // TextEditing: the cursor in the composition, in
                           // characters (code points) from its start
    bool composed = false; // TextInput: an input method's commit (a composition
                           // was shown since the last text input): one edit
    std::vector<std::string> paths;  // DropFiles: absolute paths
    BRect frame;           // WindowMoved / WindowResized: the new content frame
};

}  // namespace platform
