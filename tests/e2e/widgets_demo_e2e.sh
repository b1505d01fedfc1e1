#!/usr/bin/env bash
# The widgets demo under Xvfb, driven with real X input: the File menu opened
# with the mouse and "Open panel" chosen, Ctrl shortcuts, a disabled item that
# cannot be chosen by click or shortcut, a marked item toggled, tabs switched
# by clicks, the 100,000-row outline list expanded at a latch, scrolled with
# the wheel and by dragging the thumb, rows double-clicked, and the save
# panel's request (a new name, and an existing one after the question).
# Screenshots go to $RW_E2E_ARTIFACTS when it is set.
source "$(dirname "$0")/lib.sh"

PROGRAM="$RW_BUILD_DIR/tests/e2e/e2e_WidgetsDemo"
[ -x "$PROGRAM" ] || { echo "missing $PROGRAM" >&2; exit 1; }
e2e_start_xvfb
export RW_INSPECTOR="$E2E_ROOT/inspector.sock"
SAVE_DIR="$HOME/save"
mkdir -p "$SAVE_DIR/Folder"
: >"$SAVE_DIR/Taken"
LOG="$E2E_ROOT/demo.log"
"$PROGRAM" "$SAVE_DIR" >"$LOG" 2>&1 &
PID=$!
E2E_PIDS+=("$PID")

fail() {
  echo "widgets: $*" >&2
  echo "--- demo output:" >&2
  cat "$LOG" >&2
  exit 1
}
step() { echo "widgets: $*"; }

# q WINDOW EXPR: evaluates a Python expression over the inspector's views of
# a window: v(name) is the view of that name, panel() the save panel's,
# menu(title) the open menu of that title, item(menu, label) an item of it,
# menus_open() whether any is open, mid(frame) a frame's middle point.
cat >"$E2E_ROOT/q.py" <<'PY'
import json, socket, sys
def ask(request):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    s.connect(sys.argv[1])
    s.sendall(json.dumps(request).encode() + b"\n")
    data = b""
    while not data.endswith(b"\n"):
        chunk = s.recv(1 << 20)
        if not chunk:
            break
        data += chunk
    return json.loads(data)
def flat(views):
    for x in views:
        yield x
        yield from flat(x.get("children", []))
windows = ask({"op": "windows"})["windows"]
def win(title):
    return next(w for w in windows if w["title"] == title and w["shown"])
views = list(flat(ask({"op": "views", "window": int(sys.argv[2])})["views"])) if sys.argv[2] != "-" else []
def v(name):
    return next(x for x in views if x["name"] == name)
# The panel's view reports the typed name under "name", so find it by class.
def panel():
    return next(x for x in views if x["class"].endswith("FilePanelView"))
def menus_open():
    return any(x.get("open") for x in views if x["name"] == "_menu_layer_")
def menu(title):
    layer = v("_menu_layer_")
    return next(m for m in flat(layer.get("children", [])) if m.get("title") == title and m.get("open"))
def item(m, label):
    return next(i for i in m["items"] if i.get("label") == label)
def mid(f):
    return "%d %d" % ((f["left"] + f["right"]) // 2, (f["top"] + f["bottom"]) // 2)
result = eval(sys.argv[3])
print(result if not isinstance(result, bool) else str(result).lower())
PY
q() { python3 "$E2E_ROOT/q.py" "$RW_INSPECTOR" "$1" "$2"; }
# Waits until q WINDOW EXPR prints VALUE.
wait_q() {
  e2e_wait_for "[ \"\$(q $1 '$2' 2>/dev/null)\" = '$3' ]" "${4:-10}" ||
    fail "expected $2 = $3, got '$(q "$1" "$2" 2>&1 | tail -1)'"
}
wait_line() { e2e_wait_for "grep -qxF -- '$1' '$LOG'" "${2:-10}" || fail "no line '$1'"; }
count_lines() { grep -cxF -- "$1" "$LOG" || true; }

shot() {  # shot WINDOW NAME: the inspector's picture of a window, kept when asked
  local path="$E2E_ROOT/$2.png"
  [ "$(q - "ask({\"op\": \"screenshot\", \"window\": $1, \"path\": \"$path\"})[\"ok\"]")" = true ] ||
    fail "screenshot $2"
  [ "$(/usr/bin/convert "$path" -format '%k' info:)" -gt 8 ] || fail "screenshot $2 looks blank"
  if [ -n "${RW_E2E_ARTIFACTS:-}" ]; then mkdir -p "$RW_E2E_ARTIFACTS" && cp "$path" "$RW_E2E_ARTIFACTS/widgets_$2.png"; fi
}
# The X window of a title (without a window manager xdotool's search misses
# SDL's windows; ask X).
xwin_named() { xwininfo -root -tree | awk -v n="\"$1\": " 'index($0, n) { print $1; exit }'; }
click_at() { xdotool mousemove --window "$XWIN" $1 click 1; }

# --- Start: the list is built and shown.
e2e_wait_inspector || fail "no inspector"
wait_line "ready 100020 5020" 30
GEOMETRY=$(grep '^rows ' "$LOG")
ROW_H=$(echo "$GEOMETRY" | awk '{print $2}')
LATCH="$(echo "$GEOMETRY" | awk '{printf "%d %d", ($4+$6)/2, ($5+$7)/2}')"
WIN=$(q - 'win("Widgets demo")["id"]')
e2e_wait_for '[ -n "$(xwin_named "Widgets demo")" ]' || fail "no X window"
XWIN=$(($(xwin_named "Widgets demo")))
xdotool windowfocus --sync "$XWIN"
wait_q "$WIN" 'v("people")["visibleCount"]' 5020
shot "$WIN" start

# --- The File menu with the mouse: "Open panel" shows the save panel.
click_at "$(q "$WIN" 'mid(item(v("menubar"), "File")["frame"])')"
wait_q "$WIN" 'item(menu("File"), "Open panel")["enabled"]' true
shot "$WIN" file_menu
click_at "$(q "$WIN" 'mid(item(menu("File"), "Open panel")["frame"])')"
wait_line "menu open-panel"
wait_q - 'win("Save")["shown"]' true
PANEL=$(q - 'win("Save")["id"]')
wait_q "$PANEL" 'panel()["name"]' "New person"
[ "$(q "$PANEL" 'panel()["directory"]')" = "$SAVE_DIR" ] || fail "panel directory"
[ "$(q "$PANEL" 'panel()["entries"]')" = "['..', 'Folder', 'Taken']" ] || fail "panel entries"
wait_q "$WIN" 'menus_open()' false
step "File menu chose Open panel"

# Escape cancels the panel.
e2e_wait_for '[ -n "$(xwin_named Save)" ]' || fail "no X window for the panel"
PXWIN=$(($(xwin_named Save)))
xdotool windowfocus --sync "$PXWIN"
xdotool key Escape
wait_line "cancel"
wait_q - 'any(w["title"] == "Save" and w["shown"] for w in windows)' false

# --- Ctrl+O opens it again; a new name typed and Enter sends the request.
xdotool windowfocus --sync "$XWIN"
xdotool key ctrl+o
e2e_wait_for '[ "$(count_lines "menu open-panel")" = 2 ]' || fail "Ctrl+O did not choose Open panel"
wait_q - 'win("Save")["shown"]' true
xdotool windowfocus --sync "$PXWIN"
xdotool type --delay 20 'Ann Lee'
wait_q "$PANEL" 'panel()["name"]' "Ann Lee"
shot "$PANEL" save_panel
xdotool key Return
wait_line "save $SAVE_DIR Ann Lee"
wait_q - 'any(w["title"] == "Save" and w["shown"] for w in windows)' false
step "Ctrl+O and the save request"

# --- An existing name asks first: Escape keeps the panel, Enter replaces.
xdotool windowfocus --sync "$XWIN"
xdotool key ctrl+o
wait_q - 'win("Save")["shown"]' true
xdotool windowfocus --sync "$PXWIN"
xdotool key ctrl+a
xdotool type --delay 20 'Taken'
wait_q "$PANEL" 'panel()["name"]' "Taken"
xdotool key Return
wait_q - 'sum(1 for w in windows if w["modal"] and w["shown"])' 1
ALERT=$(q - '[w["id"] for w in windows if w["modal"] and w["shown"]][0]')
shot "$ALERT" replace_question
xdotool key Escape
wait_q - 'sum(1 for w in windows if w["modal"] and w["shown"])' 0
[ "$(q - 'win("Save")["shown"]')" = true ] || fail "the panel went away after Cancel"
xdotool windowfocus --sync "$PXWIN"
xdotool key Return
wait_q - 'sum(1 for w in windows if w["modal"] and w["shown"])' 1
xdotool key Return
wait_line "save $SAVE_DIR Taken"
[ "$(grep -c '^save ' "$LOG")" = 2 ] || fail "a save request before the replace was agreed"
wait_q - 'any(w["title"] == "Save" and w["shown"] for w in windows)' false
step "the existing name asked first"

# --- Edit: the disabled item does nothing when clicked or typed; the marked
# item toggles.
xdotool windowfocus --sync "$XWIN"
click_at "$(q "$WIN" 'mid(item(v("menubar"), "Edit")["frame"])')"
wait_q "$WIN" 'item(menu("Edit"), "Disabled item")["enabled"]' false
[ "$(q "$WIN" 'item(menu("Edit"), "Marked item")["marked"]')" = true ] || fail "not marked"
shot "$WIN" edit_menu
click_at "$(q "$WIN" 'mid(item(menu("Edit"), "Disabled item")["frame"])')"
# Whether the menu stayed open or not, choose the marked item next: its line
# comes after anything the disabled one could have sent.
if [ "$(q "$WIN" 'menus_open()')" != true ]; then
  click_at "$(q "$WIN" 'mid(item(v("menubar"), "Edit")["frame"])')"
  wait_q "$WIN" 'item(menu("Edit"), "Marked item")["enabled"]' true
fi
click_at "$(q "$WIN" 'mid(item(menu("Edit"), "Marked item")["frame"])')"
wait_line "menu marked off"
xdotool key ctrl+d ctrl+k
wait_line "menu marked on"
[ "$(count_lines "menu disabled")" = 0 ] || fail "the disabled item was chosen"
step "disabled item refused, marked item toggled"

# --- Tabs: a click on "Notes" shows the text control, which takes typing.
TABS_TOP=$(q "$WIN" 'v("tabs")["frame"]["top"]')
TABS_LEFT=$(q "$WIN" 'v("tabs")["frame"]["left"]')
tab_mid() {
  q "$WIN" "(lambda f: \"%d %d\" % ($TABS_LEFT + (f[0] + f[2]) // 2, $TABS_TOP + (f[1] + f[3]) // 2))(next(t for t in v(\"tabs\")[\"tabs\"] if t[\"label\"] == \"$1\")[\"tab_frame\"])"
}
click_at "$(tab_mid Notes)"
wait_q "$WIN" 'v("tabs")["selected_label"]' Notes
[ "$(q "$WIN" 'v("Notes")["shown"] and not v("People")["shown"]')" = true ] || fail "Notes page not shown alone"
click_at "$(q "$WIN" 'mid(v("_input_")["frame"])')"
xdotool type --delay 20 'Met at the fair'
wait_q "$WIN" 'v("note")["text"]' "Met at the fair"
shot "$WIN" notes_tab
click_at "$(tab_mid People)"
wait_q "$WIN" 'v("tabs")["selected_label"]' People
[ "$(q "$WIN" 'v("People")["shown"] and not v("Notes")["shown"]')" = true ] || fail "People page not shown alone"
step "tabs switched by clicks"

# --- The latch of Group 01 expands it: 5,000 more rows shown.
click_at "$LATCH"
wait_q "$WIN" 'v("people")["visibleCount"]' 10020
[ "$(q "$WIN" 'v("people")["rows"][0]["expanded"] and v("people")["rows"][1]["visible"]')" = true ] ||
  fail "Group 01 not expanded"
[ "$(q "$WIN" 'v("people")["selection"]')" = -1 ] || fail "the latch click selected the row"

# A double click on visible row 3 (the third person of Group 01) invokes it.
LIST_TOP=$(q "$WIN" 'v("people")["frame"]["top"]')
LIST_X=$(q "$WIN" '(v("people")["frame"]["left"] + v("people")["frame"]["right"]) // 2')
ROW3_Y=$(python3 -c "print(int($LIST_TOP + 3.5 * $ROW_H))")
xdotool mousemove --window "$XWIN" "$LIST_X" "$ROW3_Y" click --repeat 2 --delay 60 1
wait_line "invoke 3 Cleo Adler 000002"
grep -qxF "select 3" "$LOG" || fail "no selection message before the invocation"
shot "$WIN" expanded
step "latch expanded Group 01, row 3 double-clicked"

# --- The wheel scrolls the list and the bar together; back up to the top.
xdotool mousemove --window "$XWIN" "$LIST_X" "$((LIST_TOP + 100))"
xdotool click --repeat 4 --delay 30 5
e2e_wait_for '[ "$(q "$WIN" "v(\"people\")[\"scroll\"] > 0 and v(\"people\")[\"scroll\"] == v(\"_VSB_\")[\"value\"]")" = true ]' ||
  fail "the wheel did not scroll"
DOWN=$(q "$WIN" 'v("people")["scroll"]')
xdotool click --repeat 2 --delay 30 4
e2e_wait_for '[ "$(q "$WIN" "0 < v(\"people\")[\"scroll\"] < $DOWN")" = true ]' || fail "the wheel did not scroll up"
xdotool click --repeat 4 --delay 30 4
wait_q "$WIN" 'v("people")["scroll"]' 0
step "wheel scrolled to $DOWN and back"

# --- Dragging the thumb: from the top of the track (the bar's value is 0)
# three quarters of the free track down.
BAR=$(q "$WIN" '"%d %d %d %d" % tuple(v("_VSB_")["frame"][k] for k in ("left", "top", "right", "bottom"))')
read -r BL BT BR BB <<<"$BAR"
SIDE=$((BR - BL + 1))
TRACK=$((BB - SIDE - (BT + SIDE) + 1))
THUMB=$(q "$WIN" "max(12, int($TRACK * v(\"_VSB_\")[\"proportion\"]))")
MOVE=$(((TRACK - THUMB) * 3 / 4))
BX=$(((BL + BR) / 2))
BY=$((BT + SIDE + THUMB / 2))
xdotool mousemove --window "$XWIN" "$BX" "$BY" mousedown 1
xdotool mousemove --window "$XWIN" "$BX" "$((BY + MOVE / 2))"
xdotool mousemove --window "$XWIN" "$BX" "$((BY + MOVE))"
xdotool mouseup 1
EXPECT=$(q "$WIN" "$MOVE / ($TRACK - $THUMB) * v(\"_VSB_\")[\"max\"]")
e2e_wait_for '[ "$(q "$WIN" "abs(v(\"people\")[\"scroll\"] - $EXPECT) < 2 * v(\"_VSB_\")[\"max\"] / ($TRACK - $THUMB) and v(\"people\")[\"scroll\"] == v(\"_VSB_\")[\"value\"]")" = true ]' ||
  fail "thumb drag: scroll $(q "$WIN" 'v("people")["scroll"]'), expected about $EXPECT"
SCROLL=$(q "$WIN" 'v("people")["scroll"]')
shot "$WIN" dragged
step "thumb dragged to $SCROLL (about $EXPECT)"

# A double click on a row down there reports its visible index: rows 5020
# on are Group 20's people, numbered from 095000.
Y=$((LIST_TOP + 200))
ROW=$(python3 -c "print(int(($SCROLL + $Y - $LIST_TOP) // $ROW_H))")
[ "$ROW" -ge 5020 ] || fail "the drag did not reach Group 20's people (row $ROW)"
NUMBER=$(printf '%06d' $((95000 + ROW - 5020)))
xdotool mousemove --window "$XWIN" "$LIST_X" "$Y" click --repeat 2 --delay 60 1
e2e_wait_for "grep -qE '^invoke $ROW .* $NUMBER\$' '$LOG'" || fail "no invocation of row $ROW ($NUMBER)"
step "row $ROW double-clicked: $(grep "^invoke $ROW " "$LOG")"

# --- Quit through the File menu with the mouse.
click_at "$(q "$WIN" 'mid(item(v("menubar"), "File")["frame"])')"
wait_q "$WIN" 'item(menu("File"), "Quit")["enabled"]' true
click_at "$(q "$WIN" 'mid(item(menu("File"), "Quit")["frame"])')"
e2e_wait_for '! kill -0 $PID 2>/dev/null' 10 || fail "Quit did not end the demo"
wait "$PID" || fail "the demo exited with $?"
echo "widgets_demo_e2e: ok"
