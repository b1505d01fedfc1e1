#!/usr/bin/env bash
# A user's first day, the first persons: a new person typed in and saved
# through the save panel (which proposes the name in ~/people), the group menu
# adding a group, and edits on several tabs saved with Ctrl+S, checked in the
# file's attributes and its new name.
source "$(dirname "$0")/firstday_lib.sh"
e2e_start_xvfb

# A person kept outside ~/people by another program: it still gives the
# group menu its group, and ~/people does not exist yet.
mkdir -p "$HOME/contacts"
FD_PEOPLE="$HOME/contacts" fd_person "Ann Lee" name "Ann Lee" firstname Ann lastname Lee group Friends
fd_start

# Ctrl+N starts a new person; the names typed go into the title.
xdotool key ctrl+n
fd_title_is "New Person"
fd_type_into "First name" "Dan"
fd_type_into "Last name" "Ray"
fd_title_is "Dan Ray"

# The group field: a group typed, then one chosen in the group menu is added.
fd_type_into "0/" "Family"
fd_click $(fd at "$FD_WIN" class BMenuField)
e2e_wait_for '[ "$(fd menu_open "$FD_WIN")" = True ]'
[ "$(fd menu_labels "$FD_WIN")" = "Friends" ]
fd_click $(fd menu_item_at "$FD_WIN" Friends)
e2e_wait_for '[ "$(fd text "$FD_WIN" "0/")" = "Family,Friends" ]'
echo "group menu added Friends: Family,Friends"

# Ctrl+S on the new person: the save panel proposes its name in ~/people.
fd_focus "$FD_XWIN"
xdotool key ctrl+s
e2e_wait_for '[ -n "$(fd window Save)" ]'
PANEL=$(fd window Save)
e2e_wait_for '[ -n "$(fd view "$PANEL" class platform::FilePanelView)" ]'
[ "$(fd view "$PANEL" class platform::FilePanelView | python3 -c 'import json,sys; v=json.load(sys.stdin); print(v["name"] + "|" + v["directory"])')" = "Dan Ray|$HOME/people" ]
[ -d "$HOME/people" ]
e2e_wait_for '[ -n "$(fd xwin "$PANEL")" ]'
XPANEL=$(fd xwin "$PANEL")
fd_viewable "$XPANEL"
fd_screenshot "$PANEL" firstday_save_panel.png
fd_focus "$XPANEL"
xdotool key Return
DAN="$HOME/people/Dan Ray"
e2e_wait_for '[ -f "$DAN" ]'
fd_title_is "Dan Ray"
[ "$(fd_attr "$DAN" mime_type)" = application/x-person ]
[ "$(fd_attr "$DAN" META:name)" = "Dan Ray" ]
[ "$(fd_attr "$DAN" META:firstname)" = Dan ]
[ "$(fd_attr "$DAN" META:lastname)" = Ray ]
[ "$(fd_attr "$DAN" META:group)" = "Family,Friends" ]
# Every field is stored, the empty ones too, and the full name.
[ "$(getfattr --absolute-names -d -m '^user\.META:' "$DAN" | grep -c '^user\.META:')" = 41 ]
[ "$(stat -c %s "$DAN")" = 0 ]
echo "saved through the panel: $(ls "$HOME/people")"
# The new file reaches the tree under the last group of its list.
fd_click $(fd latch_at "$FD_WIN" "Friends")
fd_rows_are "Groups (2)
  Family
  Friends (2)
    Dan Ray
    Ann Lee
Orphans"

# Edits on several tabs, saved with Ctrl+S: a new last name renames the file.
fd_type_into "Nickname" "Danny"
fd_type_into "Last name" "Rayes"
fd_title_is "Dan Rayes"
fd_tab Personal
fd_type_into "1/City" "Lyon"
fd_type_into "1/E-mail" "dan@example.org"
fd_tab Professional
fd_type_into "2/Company" "Acme"
fd_type_into "2/E-mail" "dan.ray@acme.example"
fd_tab Internet
fd_type_into "Yahoo Messenger" "danr"
fd_tab Notes
# The Notes page is named "3" as the Internet one; its field has no label.
fd_type_into "3/" "met at the fair"
xdotool key ctrl+s
DAN="$HOME/people/Dan Rayes"
e2e_wait_for '[ -f "$DAN" ]'
[ "$(ls "$HOME/people")" = "Dan Rayes" ]
[ "$(fd_attr "$DAN" META:name)" = "Dan Rayes" ]
[ "$(fd_attr "$DAN" META:lastname)" = Rayes ]
[ "$(fd_attr "$DAN" META:nickname)" = Danny ]
[ "$(fd_attr "$DAN" META:city)" = Lyon ]
[ "$(fd_attr "$DAN" META:email)" = dan@example.org ]
[ "$(fd_attr "$DAN" META:company)" = Acme ]
[ "$(fd_attr "$DAN" META:email2)" = dan.ray@acme.example ]
[ "$(fd_attr "$DAN" META:yahoo)" = danr ]
[ "$(fd_attr "$DAN" META:notes)" = "met at the fair" ]
[ "$(fd_attr "$DAN" META:group)" = "Family,Friends" ]
echo "edits on five tabs saved with Ctrl+S; the file is now: Dan Rayes"

# Nothing is left unsaved: quitting asks nothing and the program ends (after
# a session with the save panel, which goes along with the window).
[ -z "$(fd modal)" ]
fd_focus "$FD_XWIN"
xdotool key ctrl+q
fd_ended
echo "firstday_edit_e2e: ok"
