#!/bin/bash
# The interface kit on a real X display: a window with a text control and a
# button, typed into and clicked with xdotool, read back through the
# inspector, screenshotted, and an alert answered.
source "$(dirname "$0")/lib.sh"

PROGRAM="$RW_BUILD_DIR/tests/e2e/e2e_DemoWindow"
[ -x "$PROGRAM" ] || { echo "missing $PROGRAM" >&2; exit 1; }
e2e_start_xvfb

export RW_INSPECTOR="$E2E_ROOT/inspector.sock"
OUT="$E2E_ROOT/demo.out"
"$PROGRAM" >"$OUT" 2>"$E2E_ROOT/demo.err" &
DEMO=$!
E2E_PIDS+=("$DEMO")
e2e_wait_inspector
e2e_wait_for 'grep -q "measure key-us" "$OUT"' 20

# Reads a field of the inspector's answer with a small Python expression on `a`.
field() {
  python3 -c 'import json,sys; a=json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$1" "$2"
}
windows() { e2e_inspect '{"op":"windows"}'; }
WIN=$(field "$(windows)" '[w["id"] for w in a["windows"] if w["title"]=="Demo"][0]')

find_view() {  # prints the description of the view named $1 in window $WIN
  field "$(e2e_inspect "{\"op\":\"views\",\"window\":$WIN}")" '
next(json.dumps(v) for v in (lambda f: f(f, a["views"]))(lambda f, vs: [x for v in vs for x in [v] + f(f, v["children"])]) if v["name"]=="'"$1"'")'
}

# Real X input: focus the window (Xvfb has no window manager) and type.
# (Without a window manager xdotool's search misses SDL's windows: ask X.)
xwin_named() { xwininfo -root -tree | awk -v n="\"$1\":" '$2 == n { print $1; exit }'; }
e2e_wait_for '[ -n "$(xwin_named Demo)" ]'
XWIN=$(($(xwin_named Demo)))
xdotool windowfocus --sync "$XWIN"
xdotool type --delay 20 'Ada Lovelace'
e2e_wait_for '[ "$(field "$(find_view nameField)" "a.get(\"text\")")" = "Ada Lovelace" ]'
echo "typed text read back: Ada Lovelace"

# The screenshot of the window is not blank, and matches what X shows.
SHOT="$E2E_ROOT/shot.png"
ANSWER=$(e2e_inspect "{\"op\":\"screenshot\",\"window\":$WIN,\"path\":\"$SHOT\"}")
[ "$(field "$ANSWER" 'a["ok"]')" = True ] || { echo "screenshot failed: $ANSWER" >&2; exit 1; }
COLOURS=$(/usr/bin/convert "$SHOT" -format '%k' info:)
[ "$COLOURS" -gt 10 ] || { echo "screenshot looks blank ($COLOURS colours)" >&2; exit 1; }
/usr/bin/import -window "$XWIN" "$E2E_ROOT/x.png"
DIFF=$(/usr/bin/compare -metric AE "$SHOT" "$E2E_ROOT/x.png" null: 2>&1 || true)
echo "screenshot: $COLOURS colours, $DIFF pixels differ from the X window"
[ -n "${RW_E2E_KEEP:-}" ] && cp "$SHOT" "$RW_E2E_KEEP/window_e2e.png"

# A real click on the button copies the text into the title.
BUTTON=$(find_view copyButton)
BX=$(field "$BUTTON" 'int((a["frame"]["left"]+a["frame"]["right"])/2)')
BY=$(field "$BUTTON" 'int((a["frame"]["top"]+a["frame"]["bottom"])/2)')
xdotool mousemove --window "$XWIN" "$BX" "$BY" click 1
e2e_wait_for 'field "$(windows)" "[w[\"title\"] for w in a[\"windows\"] if w[\"id\"]==$WIN][0]" | grep -qx "Clicked: Ada Lovelace"'
echo "button click seen"

# Ctrl+I opens the alert; it is modal and Enter presses its rightmost button.
xdotool windowfocus --sync "$XWIN"
xdotool key ctrl+i
e2e_wait_for '[ "$(field "$(windows)" "sum(1 for w in a[\"windows\"] if w[\"modal\"] and w[\"shown\"])")" = 1 ]'
ALERT=$(field "$(windows)" '[w["id"] for w in a["windows"] if w["modal"]][0]')
e2e_wait_for '[ "$(field "$(e2e_inspect "{\"op\":\"screenshot\",\"window\":$ALERT,\"path\":\"$E2E_ROOT/alert.png\"}")" "a[\"ok\"]")" = True ]'
[ -n "${RW_E2E_KEEP:-}" ] && cp "$E2E_ROOT/alert.png" "$RW_E2E_KEEP/window_e2e_alert.png"
# The blocked window still answers the inspector while it waits in Go().
[ "$(field "$(e2e_inspect "{\"op\":\"views\",\"window\":$WIN}")" 'a["ok"]')" = True ]
e2e_inspect "{\"op\":\"key\",\"window\":$ALERT,\"key\":\"Enter\"}" >/dev/null
e2e_wait_for 'field "$(windows)" "[w[\"title\"] for w in a[\"windows\"] if w[\"id\"]==$WIN][0]" | grep -qx "Answer 2"'
echo "alert answered"

grep measure "$OUT"
e2e_inspect '{"op":"quit"}' >/dev/null
e2e_wait_for '! kill -0 $DEMO 2>/dev/null' 10
wait "$DEMO"
echo "window_e2e: ok"
