# Helpers of the firstday_*_e2e.sh scripts: a user's first day with the real
# program under Xvfb. Input goes only through real X events (xdotool); what
# the user would see is read back through the inspector, the files and
# screenshots. Source it after nothing else; it sources lib.sh itself.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

FD_PROGRAM="$RW_BUILD_DIR/rosterweaver"
[ -x "$FD_PROGRAM" ] || { echo "missing $FD_PROGRAM" >&2; exit 1; }
export RW_INSPECTOR="$E2E_ROOT/inspector.sock"
FD_PEOPLE="$HOME/people"
FD_SETTINGS="$XDG_CONFIG_HOME/Rosterweaver_data"
FD_TITLE="Roster Weaver 3.0dr8 - "
FD_PID=""
FD_WIN=""
FD_XWIN=""

# One small program answers every question about the windows and views, so a
# check costs one inspector request, not a pipeline of them.
FD_PY="$E2E_ROOT/firstday.py"
cat >"$FD_PY" <<'PY'
import json, os, re, socket, subprocess, sys

def ask(request):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect(os.environ["RW_INSPECTOR"])
    s.sendall(json.dumps(request).encode() + b"\n")
    data = b""
    while not data.endswith(b"\n"):
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    return json.loads(data.decode())

def windows():
    return ask({"op": "windows"})["windows"]

def flat(views, tab=None):
    # Every view with the tab page ("0" ... "4") it lies on, when it is in the editor.
    for v in views:
        here = tab
        if v.get("class") == "BView" and v.get("name") in ("0", "1", "2", "3", "4") and tab is None:
            here = v["name"]
        yield v, here
        yield from flat(v.get("children", []), here)

def views(win):
    answer = ask({"op": "views", "window": int(win)})
    if "views" not in answer:
        raise SystemExit("no views: %s" % answer)
    return list(flat(answer["views"]))

def main_window():
    for w in windows():
        if w["title"].startswith("Roster Weaver"):
            return w
    raise SystemExit("no main window")

def centre(f):
    return int((f["left"] + f["right"]) / 2), int((f["top"] + f["bottom"]) / 2)

def control(win, params):
    # "Label" or "tab/Label" (the Personal and Professional tabs share labels).
    tab, _, label = params.rpartition("/")
    for v, t in views(win):
        if v.get("class") == "TTextControl" and v.get("label") == label and (not tab or t == tab):
            return v
    raise SystemExit("no field %r" % params)

def tree(win):
    for v, _ in views(win):
        if v.get("class") == "TPeopleTreeView":
            return v
    raise SystemExit("no tree")

def row_height(t):
    # Rows are one line of the plain font plus 2; the inspector gives no row
    # frames, so the height is read from the font the list was drawn with.
    return int(os.environ.get("FD_ROW_HEIGHT", "0")) or 17

def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "main":                       # id of the main window
        print(main_window()["id"])
    elif cmd == "title":
        print(main_window()["title"])
    elif cmd == "frame":                    # frame of window id: left top right bottom
        for w in windows():
            if w["id"] == int(args[0]):
                f = w["frame"]
                print("%g %g %g %g" % (f["left"], f["top"], f["right"], f["bottom"]))
    elif cmd == "window":                   # id of the shown window titled exactly args[0]
        for w in windows():
            if w["title"] == args[0] and w["shown"]:
                print(w["id"]); return
    elif cmd == "modal":                    # id of the shown modal window
        for w in windows():
            if w["modal"] and w["shown"]:
                print(w["id"]); return
    elif cmd == "count":                    # number of shown windows
        print(sum(1 for w in windows() if w["shown"]))
    elif cmd == "text":                     # text of a field control
        print(control(args[0], args[1]).get("text", ""))
    elif cmd == "field_at":                 # centre of a field's text box
        v = control(args[0], args[1])
        box = v["children"][0]["frame"] if v.get("children") else v["frame"]
        print("%d %d" % centre(box))
    elif cmd == "label_at":                 # a point on a field's label
        f = control(args[0], args[1])["frame"]
        print("%d %d" % (int(f["left"]) + 4, centre(f)[1]))
    elif cmd == "focus_text":               # text of the focused text view
        for v, _ in views(args[0]):
            if v.get("focused") and "text" in v:
                print(v["text"]); return
    elif cmd == "view":                     # JSON of the first view with key == value
        for v, _ in views(args[0]):
            if str(v.get(args[1])) == args[2]:
                v = dict(v); v.pop("children", None)
                print(json.dumps(v)); return
    elif cmd == "at":                       # centre of the first view with key == value
        for v, _ in views(args[0]):
            if str(v.get(args[1])) == args[2] and v.get("shown", True):
                print("%d %d" % centre(v["frame"])); return
    elif cmd == "search":                   # text of the search field
        for v, _ in views(args[0]):
            if v.get("name") == "searchField":
                print(v.get("text", "")); return
    elif cmd == "search_enabled":
        for v, _ in views(args[0]):
            if v.get("name") == "searchField":
                print(v.get("enabled")); return
    elif cmd == "rows":                     # visible rows of the tree, indented by level
        for r in tree(args[0])["rows"]:
            if r["visible"]:
                print("  " * r["level"] + r["text"] + (" *" if r["selected"] else ""))
    elif cmd in ("row_at", "latch_at"):     # a visible row's text, or its expander
        # A row is named by its text, a group also without its count.
        t = tree(args[0])
        h = row_height(t)
        for r in t["rows"]:
            if r["visible"] and (r["text"] == args[1] or re.fullmatch(re.escape(args[1]) + r" \(\d+\)", r["text"])):
                f = t["frame"]
                y = f["top"] + r["row"] * h - t["scroll"] + h // 2
                indent = f["left"] + r["level"] * 14
                x = indent + 7 if cmd == "latch_at" else indent + 14 + 12
                print("%d %d" % (int(x), int(y))); return
        raise SystemExit("no row %r" % args[1])
    elif cmd == "tab_at":                   # centre of an editor tab
        for v, _ in views(args[0]):
            if v.get("class") == "BTabView":
                for tab in v["tabs"]:
                    if tab["label"] == args[1]:
                        l, t, r, b = tab["tab_frame"]
                        f = v["frame"]
                        print("%d %d" % (f["left"] + (l + r) / 2, f["top"] + (t + b) / 2)); return
        raise SystemExit("no tab %r" % args[1])
    elif cmd == "tab":                      # label of the selected editor tab
        for v, _ in views(args[0]):
            if v.get("class") == "BTabView":
                print(v.get("selected_label", "")); return
    elif cmd == "menu_item_at":             # centre of an item of an open menu of window args[0]
        for v, _ in views(args[0]):
            if v.get("open") and "items" in v and "class" in v and v["class"] != "BMenuBar":
                for item in v["items"]:
                    if item.get("label") == args[1] and "frame" in item:
                        print("%d %d" % centre(item["frame"])); return
        raise SystemExit("no open menu item %r" % args[1])
    elif cmd == "menu_open":                # "True" while a menu of window args[0] is open
        print(any(v.get("open") for v, _ in views(args[0])))
    elif cmd == "menu_labels":              # labels of the group menu
        for v, _ in views(args[0]):
            if v.get("class") == "BMenuField":
                print("\n".join(i.get("label", "") for i in v["menu"]["items"])); return
    elif cmd == "alert_text":               # the message of alert window args[0]
        for v, _ in views(args[0]):
            if "text" in v:
                print(v["text"]); return
    elif cmd == "button_at":                # centre of a button of window args[0]
        for v, _ in views(args[0]):
            if v.get("class") == "BButton" and v.get("label") == args[1]:
                print("%d %d" % centre(v["frame"])); return
        raise SystemExit("no button %r" % args[1])
    elif cmd == "xwin":                     # X window of inspector window id
        for w in windows():
            if w["id"] == int(args[0]):
                f = w["frame"]
                want = "%dx%d+%d+%d" % (f["right"] - f["left"] + 1, f["bottom"] - f["top"] + 1, f["left"], f["top"])
                tree_out = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
                for line in tree_out.splitlines():
                    m = re.match(r"\s*(0x[0-9a-f]+) .*\s(\d+x\d+\+-?\d+\+-?\d+)\s", line)
                    if m and m.group(2) == want:
                        print(int(m.group(1), 16)); return
    else:
        raise SystemExit("unknown command " + cmd)

try:
    main()
except (OSError, ValueError, KeyError, IndexError) as e:
    raise SystemExit(str(e))
PY

fd() { python3 "$FD_PY" "$@"; }

# Starts the program (extra arguments are passed on) and waits until its main
# window is up, has the X focus and its tree is built (the search field is
# enabled then).
fd_start() {
  "$FD_PROGRAM" "$@" >>"$E2E_ROOT/program.out" 2>&1 &
  FD_PID=$!
  E2E_PIDS+=("$FD_PID")
  e2e_wait_inspector
  e2e_wait_for '[ -n "$(fd main 2>/dev/null)" ]'
  FD_WIN=$(fd main)
  e2e_wait_for '[ -n "$(fd xwin "$FD_WIN" 2>/dev/null)" ]'
  FD_XWIN=$(fd xwin "$FD_WIN")
  e2e_wait_for '[ "$(fd search_enabled "$FD_WIN" 2>/dev/null)" = True ]'
  fd_focus "$FD_XWIN"
}

# Xvfb has no window manager: the focus is given by hand.
fd_focus() { xdotool windowfocus --sync "$1"; }

# Real clicks at window coordinates of the main window (or of X window $3).
# The window gets the focus first, as a click-to-focus window manager gives it.
fd_click() {
  fd_focus "${3:-$FD_XWIN}"
  xdotool mousemove --window "${3:-$FD_XWIN}" "$1" "$2" click 1
}
fd_double_click() {
  fd_focus "${3:-$FD_XWIN}"
  xdotool mousemove --window "${3:-$FD_XWIN}" "$1" "$2" click --repeat 2 --delay 60 1
}

# Clicks into a field's text box ("Label" or "page/Label", the page being the
# editor's tab view "0" to "4"), selects all its text and types $2 over it.
fd_type_into() {
  local at
  at=$(fd field_at "$FD_WIN" "$1")
  fd_click $at
  xdotool key ctrl+a
  xdotool type --delay 15 -- "$2"
  FD_FIELD="$1" FD_WANT="$2"
  e2e_wait_for '[ "$(fd text "$FD_WIN" "$FD_FIELD")" = "$FD_WANT" ]' || {
    echo "field $FD_FIELD holds: $(fd text "$FD_WIN" "$FD_FIELD")" >&2; return 1; }
}

# Clicks an editor tab and waits until it shows.
fd_tab() {
  fd_click $(fd tab_at "$FD_WIN" "$1")
  FD_WANT="$1"
  e2e_wait_for '[ "$(fd tab "$FD_WIN")" = "$FD_WANT" ]'
}

# (The conditions of e2e_wait_for are evaluated there: they read globals,
# never this function's own arguments.)
fd_title_is() { FD_WANT="$1"; e2e_wait_for '[ "$(fd title)" = "$FD_TITLE$FD_WANT" ]'; }

# The value of attribute $2 of file $1, without its terminating zero.
fd_attr() { getfattr --only-values -n "user.$2" "$1" 2>/dev/null | tr -d '\0'; }

# A person file written the way another program would: an empty file with
# "META:" attributes (name, then pairs of attribute and value).
fd_person() {
  local file="$FD_PEOPLE/$1"
  shift
  mkdir -p "$FD_PEOPLE"
  : >"$file"
  while [ $# -ge 2 ]; do
    setfattr -n "user.META:$1" -v "$2" "$file"
    shift 2
  done
}

# Waits until the visible tree rows (as `fd rows` prints them) equal $1.
fd_rows_are() {
  FD_WANT_ROWS="$1"
  e2e_wait_for '[ "$(fd rows "$FD_WIN")" = "$FD_WANT_ROWS" ]' || {
    echo "rows are:" >&2; fd rows "$FD_WIN" >&2; return 1; }
}

# Sends the main window's quit shortcut and waits for the alert it asks.
fd_quit_asks() {
  fd_focus "$FD_XWIN"
  xdotool key ctrl+q
  fd_alert_up
}

# Waits for a modal alert; FD_ALERT is its window, FD_XALERT its X window.
fd_alert_up() {
  e2e_wait_for '[ -n "$(fd modal 2>/dev/null)" ]'
  FD_ALERT=$(fd modal)
  e2e_wait_for '[ -n "$(fd xwin "$FD_ALERT" 2>/dev/null)" ]'
  FD_XALERT=$(fd xwin "$FD_ALERT")
  fd_viewable "$FD_XALERT"
}

# Waits until X window $1 is mapped, so a click reaches it.
fd_viewable() {
  FD_X="$1"
  e2e_wait_for 'xwininfo -id "$FD_X" 2>/dev/null | grep -q "Map State: IsViewable"'
}

# Clicks button $1 of the alert found by fd_alert_up and waits until it is gone.
fd_answer() {
  fd_click $(fd button_at "$FD_ALERT" "$1") "$FD_XALERT"
  e2e_wait_for '[ -z "$(fd modal 2>/dev/null)" ]'
}

# Waits until the program has ended and checks its exit status (a sanitizer
# build takes its time to end; on failure the program's output is shown).
fd_ended() {
  e2e_wait_for '! kill -0 "$FD_PID" 2>/dev/null' 30 || { tail -20 "$E2E_ROOT/program.out" >&2; return 1; }
  wait "$FD_PID" || { echo "the program ended with $?" >&2; tail -40 "$E2E_ROOT/program.out" >&2; return 1; }
}

# A screenshot of window $1 into $2 through the inspector, checked not blank,
# and kept in $RW_E2E_KEEP when that names a folder.
fd_screenshot() {
  local path="$E2E_ROOT/$2"
  FD_SHOT="{\"op\":\"screenshot\",\"window\":$1,\"path\":\"$path\"}"
  e2e_wait_for '[ "$(e2e_inspect "$FD_SHOT" | python3 -c "import json,sys; print(json.load(sys.stdin)[\"ok\"])")" = True ]'
  [ "$(/usr/bin/convert "$path" -format '%k' info:)" -gt 10 ] || { echo "$2 looks blank" >&2; return 1; }
  if [ -n "${RW_E2E_KEEP:-}" ]; then cp "$path" "$RW_E2E_KEEP/"; fi
}
