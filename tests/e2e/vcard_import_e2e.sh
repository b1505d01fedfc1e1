#!/usr/bin/env bash
# Contacts brought in from another program: File > Import… opened from the
# keyboard menu, the .vcf file chosen in the open panel by typing its name,
# the summary alert, and the new person in the tree; then a .vcf handed to
# the running program by a second launch. Screenshots of the panel, the
# alert and the window are kept for a look.
source "$(dirname "$0")/firstday_lib.sh"
e2e_start_xvfb

CARDS="$RW_SOURCE_DIR/tests/model/cards"
mkdir -p "$HOME/Downloads"
cp "$CARDS/google.vcf" "$CARDS/apple.vcf" "$HOME/Downloads/"
echo "not a card" >"$HOME/Downloads/notes.txt"
fd_person "Ann Lee" name "Ann Lee" firstname Ann lastname Lee group Friends
fd_start

# F10 opens the File menu; its "Import…" item opens the panel.
xdotool key F10
e2e_wait_for '[ "$(fd menu_open "$FD_WIN")" = True ]'
fd_click $(fd menu_item_at "$FD_WIN" "Import…")
e2e_wait_for '[ -n "$(fd window "Import vCard files")" ]'
PANEL=$(fd window "Import vCard files")
e2e_wait_for '[ -n "$(fd xwin "$PANEL")" ]'
XPANEL=$(fd xwin "$PANEL")
fd_viewable "$XPANEL"
[ "$(fd view "$PANEL" class platform::FilePanelView | python3 -c 'import json,sys; print(json.load(sys.stdin)["mode"])')" = open ]
# Into Downloads by the keyboard, then the file by its first letters.
fd_focus "$XPANEL"
xdotool type --delay 15 "Dow"
xdotool key Return
e2e_wait_for '[ "$(fd view "$PANEL" class platform::FilePanelView | python3 -c "import json,sys; print(json.load(sys.stdin)[\"directory\"])")" = "$HOME/Downloads" ]'
[ "$(fd view "$PANEL" class platform::FilePanelView | python3 -c 'import json,sys; print(",".join(json.load(sys.stdin)["entries"]))')" = "..,apple.vcf,google.vcf" ]
sleep 1.1  # a pause ends the name typed before
xdotool type --delay 15 "goo"
fd_screenshot "$PANEL" vcard_open_panel.png
xdotool key Return

fd_alert_up
[ "$(fd alert_text "$FD_ALERT")" = "1 person imported, 0 updated, 0 unchanged, 0 cards refused" ]
fd_screenshot "$FD_ALERT" vcard_import_alert.png
fd_answer OK
GREEK="Αλέξανδρος Παπαδόπουλος"
e2e_wait_for '[ -f "$FD_PEOPLE/$GREEK" ]'
[ "$(fd_attr "$FD_PEOPLE/$GREEK" META:name)" = "$GREEK" ]
fd_click $(fd latch_at "$FD_WIN" "Friends")
e2e_wait_for 'fd rows "$FD_WIN" | grep -qF "$GREEK"' || { fd rows "$FD_WIN" >&2; false; }
fd_screenshot "$FD_WIN" vcard_imported_window.png
echo "imported through the menu: $GREEK"

# A second launch with a .vcf imports it in the running window.
"$FD_PROGRAM" "$HOME/Downloads/apple.vcf"
fd_alert_up
[ "$(fd alert_text "$FD_ALERT")" = "1 person imported, 0 updated, 0 unchanged, 0 cards refused" ]
fd_answer OK
e2e_wait_for '[ -f "$FD_PEOPLE/Иван Иванов" ]'
echo "imported from a second launch: Иван Иванов"
echo "vcard_import_e2e: ok"
