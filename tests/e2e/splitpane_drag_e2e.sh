#!/usr/bin/env bash
# The split pane demo under Xvfb, driven with real X input: the bar follows a
# primary-button drag, stops at its limits (100 and 472) even with the pointer
# outside the window, is drawn as five strips, ignores a press on a margin,
# and the secondary button stacks the panes. The inspector reports the bar.
source "$(dirname "$0")/lib.sh"
e2e_start_xvfb
export RW_INSPECTOR="$E2E_ROOT/inspector.sock"
log="$E2E_ROOT/demo.log"
"$RW_BUILD_DIR/tests/e2e/e2e_SplitPaneDemo" >"$log" 2>&1 &
pid=$!
E2E_PIDS+=($pid)

fail() {
  echo "splitpane: $*" >&2
  echo "--- demo output:" >&2
  cat "$log" >&2
  exit 1
}
# The bar lines printed so far, one per change.
bars() { grep '^bar ' "$log" || true; }
last_bar() { bars | tail -1; }
wait_bar() {
  e2e_wait_for "[ \"\$(last_bar)\" = '$1' ]" || fail "expected '$1', last was '$(last_bar)'"
}

shot="$E2E_ROOT/splitpane.png"
snap() { /usr/bin/import -window "$wid" "$shot" 2>/dev/null; }
pixel() { /usr/bin/convert "$shot" -crop "1x1+$1+$2" -depth 8 txt:- | tail -1 | grep -o '([0-9,]*)' | head -1; }
check() {
  local got
  got=$(pixel "$1" "$2")
  [ "$got" = "$3" ] || fail "pixel ($1,$2) is $got, expected $3"
}

e2e_wait_for '[ -n "$(xdotool search --pid $pid 2>/dev/null)" ]' || fail "no window"
wid=$(xdotool search --pid "$pid" | head -1)
wait_bar "bar vertical 200 120"
# Shown and drawn: the bar's white column at 211.
e2e_wait_for 'snap && [ "$(pixel 211 150)" = "(255,255,255)" ]' || fail "the window was never drawn"
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# Window coordinates: the split pane starts at (10, 10); the bar's columns
# are 210 to 216.
xdotool mousemove --window "$wid" 213 110 mousedown 1
xdotool mousemove --window "$wid" 330 110
wait_bar "bar vertical 316.5 120"          # the bar's middle under the pointer
xdotool mousemove --window "$wid" 30 110
wait_bar "bar vertical 100 120"            # the lower limit
xdotool mousemove --window "$wid" 900 110  # past the window's right edge
wait_bar "bar vertical 472 120"            # the upper limit
xdotool mouseup 1
e2e_wait_for 'grep -q "^released" "$log"' || fail "no release"

# The screenshot shows the bar at 472 (window column 482) as drawn; the
# window presents it a moment after the pointer's last move.
e2e_wait_for 'snap && [ "$(pixel 483 150)" = "(255,255,255)" ]' || fail "the bar is not drawn at 472"
if [ -n "${RW_E2E_ARTIFACTS:-}" ]; then mkdir -p "$RW_E2E_ARTIFACTS" && cp "$shot" "$RW_E2E_ARTIFACTS/"; fi
for y in 14 150 285; do
  check 481 $y "(250,0,0)"      # pane one
  check 482 $y "(250,0,0)"      # pane one's last column covers the first grey one
  check 483 $y "(255,255,255)"
  check 484 $y "(216,216,216)"
  check 486 $y "(216,216,216)"
  check 487 $y "(145,145,145)"
  check 488 $y "(96,96,96)"
  check 489 $y "(0,0,250)"      # pane two
done
check 483 13 "(216,216,216)"    # the bar stops one row inside the inset
check 488 286 "(216,216,216)"

# A press on the left margin starts no drag: the next change of the bar is
# the secondary-button switch, at the same position.
xdotool mousemove --window "$wid" 11 110 mousedown 1
xdotool mousemove --window "$wid" 300 110 mouseup 1
xdotool mousemove --window "$wid" 485 110 click 3
wait_bar "bar horizontal 472 120"
[ "$(bars | tail -2 | head -1)" = "bar vertical 472 120" ] || fail "the margin press moved the bar"

# The inspector describes the split pane with its alignment and position.
e2e_wait_inspector || fail "no inspector"
id=$(e2e_inspect '{"op":"windows"}' | python3 -c 'import json,sys; print(json.load(sys.stdin)["windows"][0]["id"])')
e2e_inspect "{\"op\":\"views\",\"window\":$id}" | python3 -c '
import json, sys
def walk(views):
    for v in views:
        if "barPosition" in v:
            yield v
        yield from walk(v.get("children", []))
found = list(walk(json.load(sys.stdin)["views"]))
assert len(found) == 1, found
bar = found[0]
assert bar["align"] == "horizontal", bar
assert bar["barPosition"] == {"x": 472, "y": 120}, bar
assert bar["barThickness"] == {"x": 7, "y": 7}, bar
# Stacked: pane one ends 3 rows above the bar (window row 130), pane two
# starts below it.
one, two = bar["children"]
assert one["frame"] == {"left": 13, "top": 13, "right": 586, "bottom": 127}, one
assert two["frame"] == {"left": 13, "top": 137, "right": 586, "bottom": 286}, two
' || fail "inspector description"
echo "splitpane: ok"
