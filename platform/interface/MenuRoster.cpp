/*
 * Keeps one process-wide table of which menu bars and which tracker belong to which window, and
 * runs shortcuts and the menu-bar key on top of it. Bars and trackers register themselves and are
 * looked up by window address; the table owns neither. The lookups take the lock and release it
 * before returning, so the window hooks and item messages in DispatchShortcut() run without it and
 * may call back into this class.
 */
#include "platform/interface/MenuRoster.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/Menu.h"
#include "platform/interface/MenuBar.h"
#include "platform/interface/MenuItem.h"
#include "platform/interface/MenuTracker.h"
#include "platform/interface/Window.h"

namespace platform {
namespace {

// The mutex guards the two lists, not the objects they point to; those belong to their window's
// thread.
struct Registry {
    std::mutex mutex;
    // In attach order, so the first entry of a window is its key menu bar.
    std::vector<std::pair<const BWindow*, BMenuBar*>> bars;
    std::vector<std::pair<const BWindow*, MenuTracker*>> trackers;
};

Registry& TheRegistry()
{
    // Allocated once and not deleted, so bars and trackers that go away during static destruction
    // still find it.
    static Registry* registry = new Registry;
    return *registry;
}

// The modifiers a shortcut is told apart by: Ctrl sets both the command and
// the control bit, and caps lock does not count.
constexpr uint32 kShortcutModifiers = B_SHIFT_KEY | B_COMMAND_KEY | B_OPTION_KEY;

}  // namespace

void MenuRoster::BarAttached(BMenuBar* bar, const BWindow* window)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A bar that is already listed moves to the new window but keeps its place in the order.
    for (auto& entry : r.bars)
        if (entry.second == bar) {
            entry.first = window;
            return;
        }
    r.bars.emplace_back(window, bar);
}

void MenuRoster::BarDetached(BMenuBar* bar, const BWindow*)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::erase_if(r.bars, [bar](const auto& entry) { return entry.second == bar; });
}

BMenuBar* MenuRoster::KeyMenuBar(const BWindow* window)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& entry : r.bars)
        if (entry.first == window)
            return entry.second;
    return nullptr;
}

BMenuItem* MenuRoster::FindShortcut(const BMenu* menu, uint32 key, uint32 modifiers)
{
    // Shortcuts are ASCII characters; the range check also keeps the value valid for tolower().
    if (!menu || key == 0 || key > 0x7f)
        return nullptr;
    int wanted = std::tolower(int(key));
    // Ctrl+Shift+S typed with caps lock on arrives with the control and caps bits too; masking
    // leaves command and shift. The comparison is then exact, so that key does not match an item
    // set to Ctrl+S.
    uint32 mods = modifiers & kShortcutModifiers;
    for (int32 i = 0; i < menu->CountItems(); i++) {
        BMenuItem* item = menu->ItemAt(i);
        uint32 itemMods = 0;
        char c = item->Shortcut(&itemMods);
        if (c && std::tolower(static_cast<unsigned char>(c)) == wanted &&
            (itemMods & kShortcutModifiers) == mods)
            return item;
        // Depth first: an item comes before its submenu, and that before the next item. An item
        // without a submenu passes null, which ends the recursion.
        if (BMenuItem* found = FindShortcut(item->Submenu(), key, modifiers))
            return found;
    }
    return nullptr;
}

bool MenuRoster::DispatchShortcut(BWindow* window, uint32 key, uint32 modifiers)
{
    if (!window || !(modifiers & B_COMMAND_KEY))
        return false;
    BMenuBar* bar = KeyMenuBar(window);
    // This first search just tells whether the key is a shortcut at all, so other keys do not
    // trigger MenusBeginning() or close a menu.
    if (!bar || !FindShortcut(bar, key, modifiers))
        return false;
    // A shortcut typed while a menu is open closes it first.
    if (MenuTracker* tracker = Tracker(window); tracker && tracker->IsOpen())
        tracker->CloseAll();
    // The window brings its enabled states up to date first; it may also
    // rebuild menus, so the item is looked up again afterwards.
    window->MenusBeginning();
    bar = KeyMenuBar(window);
    BMenuItem* item = bar ? FindShortcut(bar, key, modifiers) : nullptr;
    // A disabled item, or one that has gone or opens a submenu, is not invoked, yet the key still
    // counts as handled.
    if (item && item->IsEnabled() && !item->Submenu())
        item->Invoke();
    window->MenusEnded();
    return true;
}

bool MenuRoster::ToggleKeyMenuBar(BWindow* window)
{
    if (!window)
        return false;
    if (MenuTracker* tracker = Tracker(window); tracker && tracker->IsOpen()) {
        tracker->CloseAll();
        return true;
    }
    BMenuBar* bar = KeyMenuBar(window);
    // A hidden bar, or one that is not in this window, leaves the key to others.
    if (!bar || bar->Window() != window || bar->IsHidden())
        return false;
    for (int32 i = 0; i < bar->CountItems(); i++) {
        BMenuItem* item = bar->ItemAt(i);
        if (item->IsSeparator() || !item->IsEnabled())
            continue;
        MenuTracker::ForWindow(window)->OpenBar(bar, i, true);
        return true;
    }
    return false;
}

MenuTracker* MenuRoster::Tracker(const BWindow* window)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& entry : r.trackers)
        if (entry.first == window)
            return entry.second;
    return nullptr;
}

void MenuRoster::SetTracker(const BWindow* window, MenuTracker* tracker)
{
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Dropping the old entry first keeps at most one tracker per window; a null tracker just
    // removes it.
    std::erase_if(r.trackers, [window](const auto& entry) { return entry.first == window; });
    if (tracker)
        r.trackers.emplace_back(window, tracker);
}

}  // namespace platform
