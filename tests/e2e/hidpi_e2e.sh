#!/usr/bin/env bash
# The real program under Xvfb on a screen whose X resources ask for 192 dpi
# (Xft.dpi, as desktops set it): the window opens at twice its size in
# pixels while the inspector's frames stay in points, the screenshot is in
# pixels, and a real click at a pixel of a field gives that field the focus.
source "$(dirname "$0")/lib.sh"

PROGRAM="$RW_BUILD_DIR/rosterweaver"
[ -x "$PROGRAM" ] || { echo "missing $PROGRAM" >&2; exit 1; }
e2e_start_xvfb
# What xrdb would store: the resource database on the root window. The
# server forgets it when its last client leaves, so one stays connected.
xprop -root -spy _RW_NOTHING >/dev/null 2>&1 &
E2E_PIDS+=($!)
e2e_wait_for 'xprop -root _RW_NOTHING >/dev/null 2>&1'
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.antialias:\t1\nXft.dpi:\t192\n')"

export RW_INSPECTOR="$E2E_ROOT/inspector.sock"
"$PROGRAM" >"$E2E_ROOT/program.out" 2>&1 &
PID=$!
E2E_PIDS+=("$PID")
e2e_wait_inspector

field() {
  python3 -c 'import json,sys; a=json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$1" "$2"
}
windows() { e2e_inspect '{"op":"windows"}'; }
# A key of the main window's description.
main() { field "$(windows)" '[w for w in a["windows"] if w["title"].startswith("Roster Weaver")][0]["'"$1"'"]'; }
e2e_wait_for '[ -n "$(main id 2>/dev/null)" ]'
WIN=$(main id)

# Points in the inspector, twice as many pixels on the screen.
[ "$(main 'scale' | sed 's/\.0$//')" = 2 ] || { echo "scale $(main scale), not 2" >&2; exit 1; }
WIDTH=$(field "$(windows)" '[int(w["frame"]["right"] - w["frame"]["left"]) for w in a["windows"] if w["id"] == '"$WIN"'][0]')
HEIGHT=$(field "$(windows)" '[int(w["frame"]["bottom"] - w["frame"]["top"]) for w in a["windows"] if w["id"] == '"$WIN"'][0]')
[ "$WIDTH" = 627 ] && [ "$HEIGHT" = 415 ] || { echo "frame ${WIDTH}x${HEIGHT} points" >&2; exit 1; }
# (Without a window manager xdotool's search misses SDL's windows: ask X.)
xwin() { xwininfo -root -tree | awk '/ "Roster Weaver/ { print $1; exit }'; }
e2e_wait_for '[ -n "$(xwin)" ]'
XID=$(($(xwin)))
e2e_wait_for '[ "$(xwininfo -id "$XID" | sed -n "s/^ *Width: //p")" = 1256 ]'
[ "$(xwininfo -id "$XID" | sed -n 's/^ *Height: //p')" = 832 ] || { echo "X window not 832 pixels high" >&2; exit 1; }
echo "window: 627x415 points, 1256x832 pixels"

# The screenshot is the window's pixels.
SHOT="$E2E_ROOT/scale2.png"
e2e_wait_for '[ "$(field "$(e2e_inspect "{\"op\":\"screenshot\",\"window\":$WIN,\"path\":\"$SHOT\"}")" "a[\"ok\"]")" = True ]'
[ "$(/usr/bin/convert "$SHOT" -format '%wx%h' info:)" = 1256x832 ] || { echo "screenshot not 1256x832" >&2; exit 1; }
[ -n "${RW_E2E_KEEP:-}" ] && cp "$SHOT" "$RW_E2E_KEEP/hidpi_scale2.png"

# An expression $2 of the entry (e) of the field labelled $1, as the
# inspector describes it.
entry() {
  field "$(e2e_inspect "{\"op\":\"views\",\"window\":$WIN}")" '
(lambda e: '"$2"')(next(v["children"][0] for v in (lambda f: f(f, a["views"]))(lambda f, vs: [x for v in vs for x in [v] + f(f, v["children"])]) if v.get("label")=="'"$1"'"))'
}
[ "$(entry Nickname 'e["focused"]')" = False ]
# Its middle in pixels of the window: twice its middle in points.
X=$(entry Nickname 'int(e["frame"]["left"] + e["frame"]["right"] + 1)')
Y=$(entry Nickname 'int(e["frame"]["top"] + e["frame"]["bottom"] + 1)')
xdotool windowfocus --sync "$XID" mousemove --window "$XID" "$X" "$Y" click 1
focused() { entry Nickname 'e["focused"]'; }
e2e_wait_for '[ "$(focused)" = True ]'
echo "click at pixel $X,$Y: the Nickname field has the focus"

# Resized and moved from outside, in pixels: the frame follows in points
# and the window draws every pixel of its new size.
frame() { field "$(windows)" '[(int(w["frame"]["left"]), int(w["frame"]["top"]), int(w["frame"]["right"] - w["frame"]["left"]), int(w["frame"]["bottom"] - w["frame"]["top"])) for w in a["windows"] if w["id"] == '"$WIN"'][0]'; }
xdotool windowsize "$XID" 1400 900
e2e_wait_for '[ "$(frame | cut -d, -f3-)" = " 699, 449)" ]'
xdotool windowmove "$XID" 200 120
e2e_wait_for '[ "$(frame | cut -d, -f1-2)" = "(100, 60" ]'
e2e_wait_for '[ "$(field "$(e2e_inspect "{\"op\":\"screenshot\",\"window\":$WIN,\"path\":\"$SHOT\"}")" "a[\"width\"], a[\"height\"]")" = "(1400, 900)" ]'
echo "resized to 1400x900 pixels and moved to 200,120: $(frame) in points"

e2e_inspect '{"op":"quit"}' >/dev/null
e2e_wait_for '! kill -0 $PID 2>/dev/null' 10
wait "$PID"
echo "hidpi_e2e: ok"
