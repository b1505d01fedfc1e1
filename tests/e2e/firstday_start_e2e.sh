#!/usr/bin/env bash
# A user's first day, morning: the first start on an empty home, person files
# made by another program appearing in the tree under their groups and going
# away when removed, a person opened by a double click, and the window found
# again where the user left it at the next start.
source "$(dirname "$0")/firstday_lib.sh"
e2e_start_xvfb

# First start: nothing in the home yet.
[ ! -e "$FD_SETTINGS" ] && [ ! -e "$FD_PEOPLE" ]
fd_start
[ "$(fd frame "$FD_WIN")" = "6 25 633 440" ] || { echo "first frame: $(fd frame "$FD_WIN")" >&2; exit 1; }
fd_title_is "New Person"
[ -f "$FD_SETTINGS" ] && [ "$(stat -c %s "$FD_SETTINGS")" = 0 ]
fd_rows_are "Groups
Orphans"
echo "first start: settings file made, window at 6, 25, 627 x 415, empty tree"

# Another program makes persons while the program runs. The group is written
# last: that is when a file starts to be a member of a group.
fd_person "Ann Lee" name "Ann Lee" firstname Ann lastname Lee nickname Annie group Friends
fd_rows_are "Groups (1)
  Friends (1)
Orphans"
fd_person "Bob Stone" name "Bob Stone" firstname Bob lastname Stone group "Friends, Work"
fd_person "Cy Nogroup" name "Cy Nogroup" group ""
# Bob's list names Friends and Work: he is listed under the last one only;
# new groups come first.
fd_rows_are "Groups (2)
  Work (1)
  Friends (1)
Orphans (1)"
fd_click $(fd latch_at "$FD_WIN" "Work")
fd_click $(fd latch_at "$FD_WIN" "Friends")
fd_click $(fd latch_at "$FD_WIN" "Orphans")
fd_rows_are "Groups (2)
  Work (1)
    Bob Stone
  Friends (1)
    Ann Lee
Orphans (1)
  Cy Nogroup"
echo "files made by another program appear under their groups"
fd_screenshot "$FD_WIN" firstday_tree.png

# A double click on a person's row opens it.
fd_double_click $(fd row_at "$FD_WIN" "Ann Lee")
fd_title_is "Ann Lee"
[ "$(fd text "$FD_WIN" "First name")" = Ann ]
[ "$(fd text "$FD_WIN" "Nickname")" = Annie ]
fd_double_click $(fd row_at "$FD_WIN" "Bob Stone")
fd_title_is "Bob Stone"
[ "$(fd text "$FD_WIN" "Last name")" = Stone ]
echo "double click opens: Ann Lee, then Bob Stone"

# Removed files leave the tree; an emptied group goes, "Orphans" stays.
# Bob is open but nothing was put into him: leaving him writes nothing, so
# his removed file stays removed and Ann opens at once.
rm "$FD_PEOPLE/Bob Stone"
fd_rows_are "Groups (1)
  Friends (1)
    Ann Lee
Orphans (1)
  Cy Nogroup"
fd_double_click $(fd row_at "$FD_WIN" "Ann Lee")
fd_title_is "Ann Lee"
[ ! -e "$FD_PEOPLE/Bob Stone" ]
rm "$FD_PEOPLE/Cy Nogroup"
fd_rows_are "Groups (1)
  Friends (1)
    Ann Lee *
Orphans"
echo "removed files leave the tree"

# The window moved by the user is found there at the next start.
xdotool windowmove "$FD_XWIN" 150 120
e2e_wait_for '[ "$(fd frame "$FD_WIN")" = "150 120 777 535" ]'
fd_focus "$FD_XWIN"
xdotool key ctrl+q
fd_ended
[ "$(od -An -tx1 "$FD_SETTINGS" | tr -d ' \n')" = "000016430000f042" ] || {
  echo "settings record: $(od -An -tx1 "$FD_SETTINGS")" >&2; exit 1; }
fd_start
[ "$(fd frame "$FD_WIN")" = "150 120 777 535" ] || { echo "second frame: $(fd frame "$FD_WIN")" >&2; exit 1; }
fd_title_is "New Person"
fd_rows_are "Groups (1)
  Friends (1)
Orphans"
echo "second start: window at 150, 120 as left"
fd_focus "$FD_XWIN"
xdotool key ctrl+q
fd_ended
echo "firstday_start_e2e: ok"
