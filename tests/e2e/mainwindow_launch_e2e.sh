#!/usr/bin/env bash
# The real program under Xvfb: a second launch hands its field values and its
# person file to the running instance, read back through the inspector; a
# screenshot of the main window.
source "$(dirname "$0")/lib.sh"

PROGRAM="$RW_BUILD_DIR/rosterweaver"
[ -x "$PROGRAM" ] || { echo "missing $PROGRAM" >&2; exit 1; }
e2e_start_xvfb

export RW_INSPECTOR="$E2E_ROOT/inspector.sock"
"$PROGRAM" >"$E2E_ROOT/first.out" 2>&1 &
FIRST=$!
E2E_PIDS+=("$FIRST")
e2e_wait_inspector

field() {
  python3 -c 'import json,sys; a=json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$1" "$2"
}
windows() { e2e_inspect '{"op":"windows"}'; }
main_window() { field "$(windows)" '[w["id"] for w in a["windows"] if w["title"].startswith("Roster Weaver")][0]'; }
title() { field "$(windows)" '[w["title"] for w in a["windows"] if w["title"].startswith("Roster Weaver")][0]'; }
e2e_wait_for '[ -n "$(main_window 2>/dev/null)" ]'
WIN=$(main_window)
# The text of the field control with the label $1.
field_text() {
  field "$(e2e_inspect "{\"op\":\"views\",\"window\":$WIN}")" '
next(v.get("text") for v in (lambda f: f(f, a["views"]))(lambda f, vs: [x for v in vs for x in [v] + f(f, v["children"])]) if v.get("label")=="'"$1"'")'
}
[ "$(title)" = "Roster Weaver 3.0dr8 - New Person" ]

# Field values from a second launch reach the running window; the second
# process exits at once with 0.
"$PROGRAM" "META:firstname Ann" "META:lastname Lee" "META:msn not settable"
e2e_wait_for '[ "$(field_text "First name")" = "Ann" ]'
[ "$(field_text "Last name")" = "Lee" ]
echo "second launch values: Ann Lee"

# A person file named on a second launch opens in the running window.
mkdir -p "$HOME/people"
PERSON="$HOME/people/Bob Stone"
: >"$PERSON"
setfattr -n user.META:name -v "Bob Stone" "$PERSON"
setfattr -n user.META:firstname -v "Bob" "$PERSON"
setfattr -n user.META:lastname -v "Stone" "$PERSON"
setfattr -n user.META:group -v "Friends" "$PERSON"
"$PROGRAM" "$PERSON"
e2e_wait_for '[ "$(title)" = "Roster Weaver 3.0dr8 - Bob Stone" ]'
e2e_wait_for '[ "$(field_text "First name")" = "Bob" ]'
# Still the one main window of the one process.
[ "$(field "$(windows)" 'sum(1 for w in a["windows"] if w["title"].startswith("Roster Weaver"))')" = 1 ]
kill -0 "$FIRST"
echo "second launch file: Bob Stone"

SHOT="$E2E_ROOT/main.png"
e2e_wait_for '[ "$(field "$(e2e_inspect "{\"op\":\"screenshot\",\"window\":$WIN,\"path\":\"$SHOT\"}")" "a[\"ok\"]")" = True ]'
COLOURS=$(/usr/bin/convert "$SHOT" -format '%k' info:)
[ "$COLOURS" -gt 10 ] || { echo "screenshot looks blank ($COLOURS colours)" >&2; exit 1; }
[ -n "${RW_E2E_KEEP:-}" ] && cp "$SHOT" "$RW_E2E_KEEP/mainwindow_launch.png"

# Nothing was changed by the user: quitting asks nothing and stores the
# window position.
e2e_inspect '{"op":"quit"}' >/dev/null
e2e_wait_for '! kill -0 $FIRST 2>/dev/null' 10
wait "$FIRST"
[ "$(stat -c %s "$XDG_CONFIG_HOME/Rosterweaver_data")" = 8 ]
echo "mainwindow_launch_e2e: ok"
