#!/usr/bin/env bash
# Names in several scripts typed with real X key events into the editor of a
# new person, saved through the save panel: the person file's attributes hold
# exactly the UTF-8 bytes typed, and the screenshot shows every field's text
# drawn, not the same count of replacement glyphs (which the fields hold
# first, so the two screenshots differ only in the text).
source "$(dirname "$0")/firstday_lib.sh"
e2e_start_xvfb
fd_start

# tab/label of the field, its attribute, the name typed.
FIELDS=(
  "First name|firstname|Zoë Ωmega"
  "Last name|lastname|日本語"
  "0/Title|title|עברית"
  "Nickname|nickname|العربية"
  "1/Street|address|नमस्ते"
  "1/City|city|שלום Dana"
)

# The same count of U+FFFD characters as $1 has characters.
replacements() { python3 -c 'import sys; print("\ufffd" * len(sys.argv[1]))' "$1"; }

# The text box of a field: width height left top, in the window's pixels.
box_of() {
  e2e_inspect "{\"op\":\"views\",\"window\":$FD_WIN}" | python3 -c '
import json, sys
tab, _, label = sys.argv[1].rpartition("/")
def walk(views, page=None):
    for v in views:
        here = page
        if page is None and v.get("class") == "BView" and v.get("name") in ("0", "1", "2", "3", "4"):
            here = v["name"]
        yield v, here
        yield from walk(v.get("children", []), here)
for v, page in walk(json.load(sys.stdin)["views"]):
    if v.get("class") == "TTextControl" and v.get("label") == label and (not tab or page == tab):
        f = v["children"][0]["frame"] if v.get("children") else v["frame"]
        # Inside the box and its border, where only the text is drawn.
        l, t, r, b = int(f["left"]) + 2, int(f["top"]) + 2, int(f["right"]) - 2, int(f["bottom"]) - 2
        print("%dx%d+%d+%d" % (r - l + 1, b - t + 1, l, t))
        break
else:
    raise SystemExit("no field " + sys.argv[1])
' "$1"
}

# Types $2 into field $1 over its text. xdotool types a character missing
# from the keymap by binding it to a spare key for the one keystroke; now and
# then the program reads that key after the binding is undone and gets
# nothing. Typing at 50 ms a key leaves it the time in practice (at 15 ms a
# character went missing in most runs); a field that still missed one is
# typed over again, at most three times in all.
type_into() {
  local at i
  at=$(fd field_at "$FD_WIN" "$1")
  FD_FIELD="$1" FD_WANT="$2"
  for i in 1 2 3; do
    fd_click $at
    xdotool key ctrl+a
    xdotool type --delay 50 -- "$2"
    e2e_wait_for '[ "$(fd text "$FD_WIN" "$FD_FIELD")" = "$FD_WANT" ]' 3 2>/dev/null && return 0
    echo "$1: typed again, it held $(fd text "$FD_WIN" "$FD_FIELD")" >&2
  done
  echo "field $1 holds: $(fd text "$FD_WIN" "$FD_FIELD"), not $2" >&2
  return 1
}

# Whether field $1 is on tab $2 (a label without a tab is on the first).
on_tab() { case "$1" in "$2"/*) ;; */*) return 1 ;; *) [ "$2" = 0 ] ;; esac; }

# Fills every field of tab $1 with $2 (names or replacements).
fill_tab() {
  local entry label text
  for entry in "${FIELDS[@]}"; do
    IFS='|' read -r label _ text <<<"$entry"
    on_tab "$label" "$1" || continue
    [ "$2" = names ] || text=$(replacements "$text")
    type_into "$label" "$text"
  done
}

# Screenshot $2 of tab $1, with the caret parked in a field not looked at
# (the group field, the country), so only the text differs between shots.
PARK=("0/" "1/Country")
shoot_tab() {
  fd_click $(fd field_at "$FD_WIN" "${PARK[$1]}")
  # Parked: the focused field is the empty one.
  e2e_wait_for '[ -z "$(fd focus_text "$FD_WIN")" ]'
  fd_screenshot "$FD_WIN" "$2"
}

xdotool key ctrl+n
fd_title_is "New Person"
for tab in 0 1; do
  [ "$tab" = 0 ] || fd_tab Personal
  fill_tab "$tab" replacements
  shoot_tab "$tab" "replaced$tab.png"
  fill_tab "$tab" names
  shoot_tab "$tab" "names$tab.png"
  for entry in "${FIELDS[@]}"; do
    IFS='|' read -r label _ text <<<"$entry"
    on_tab "$label" "$tab" || continue
    box=$(box_of "$label")
    /usr/bin/convert "$E2E_ROOT/names$tab.png" -crop "$box" +repage "rgb:$E2E_ROOT/name.rgb"
    /usr/bin/convert "$E2E_ROOT/replaced$tab.png" -crop "$box" +repage "rgb:$E2E_ROOT/replaced.rgb"
    colours=$(/usr/bin/convert "$E2E_ROOT/names$tab.png" -crop "$box" +repage -format '%k' info:)
    [ "$colours" -gt 2 ] || { echo "$label: nothing drawn for $text ($colours colours)" >&2; exit 1; }
    if cmp -s "$E2E_ROOT/name.rgb" "$E2E_ROOT/replaced.rgb"; then
      echo "$label: $text is drawn as replacement glyphs" >&2; exit 1
    fi
    echo "$label: $text drawn ($colours colours in $box)"
  done
done

# Saved through the save panel, under the full name.
fd_focus "$FD_XWIN"
xdotool key ctrl+s
e2e_wait_for '[ -n "$(fd window Save)" ]'
PANEL=$(fd window Save)
e2e_wait_for '[ -n "$(fd xwin "$PANEL")" ]'
XPANEL=$(fd xwin "$PANEL")
fd_viewable "$XPANEL"
fd_focus "$XPANEL"
xdotool key Return
PERSON="$HOME/people/Zoë Ωmega 日本語"
e2e_wait_for '[ -f "$PERSON" ]' || { ls "$HOME/people" >&2; exit 1; }
fd_title_is "Zoë Ωmega 日本語"

# Byte for byte: the attribute is the typed UTF-8 and its terminating zero.
same_bytes() {
  local got want
  got=$(getfattr --absolute-names --only-values -n "user.META:$1" "$PERSON" | od -An -tx1 | tr -s ' \n' ' ')
  want=$(printf '%s\0' "$2" | od -An -tx1 | tr -s ' \n' ' ')
  [ "$got" = "$want" ] || { echo "META:$1 is$got, not$want" >&2; return 1; }
}
for entry in "${FIELDS[@]}"; do
  IFS='|' read -r _ attr text <<<"$entry"
  same_bytes "$attr" "$text"
done
same_bytes name "Zoë Ωmega 日本語"
echo "saved byte for byte: $(ls "$HOME/people")"

fd_focus "$FD_XWIN"
xdotool key ctrl+q
fd_ended
echo "scripts_e2e: ok"
