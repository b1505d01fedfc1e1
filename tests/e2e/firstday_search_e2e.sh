#!/usr/bin/env bash
# A user's first day, finding people: the search with Enter, "Next" (Ctrl+G)
# to the end and its status texts, and the mail client started from the
# "E-mail" label of the person found (a stand-in xdg-email on PATH records
# what it was given).
source "$(dirname "$0")/firstday_lib.sh"
e2e_start_xvfb

mkdir -p "$E2E_ROOT/bin"
cat >"$E2E_ROOT/bin/xdg-email" <<SH
#!/bin/sh
printf '%s\n' "\$@" >"$E2E_ROOT/mail.args"
SH
chmod +x "$E2E_ROOT/bin/xdg-email"
export PATH="$E2E_ROOT/bin:$PATH"

fd_person "Ann Lee" name "Ann Lee" firstname Ann lastname Lee group Friends
fd_person "Joe Fry" name "Joe Fry" firstname Joe lastname Fry nickname Joanne group Friends
fd_person "Anna Bell" name "Anna Bell" firstname Anna lastname Bell email anna@example.org group Work
fd_person "Bob Stone" name "Bob Stone" firstname Bob lastname Stone company "Channel Ltd" group Work
fd_start

# Enter searches from the top of the tree; letter case does not matter, and
# the nickname and company count as well as the name.
# ("Select all" is the editor's; the search field is cleared by hand.)
search_for() {
  local old
  fd_click $(fd at "$FD_WIN" name searchField)
  old=$(fd search "$FD_WIN")
  xdotool key End
  xdotool key --repeat "${#old}" --delay 5 BackSpace
  e2e_wait_for '[ -z "$(fd search "$FD_WIN")" ]'
  xdotool type --delay 15 -- "$1"
  FD_WANT="$1"
  e2e_wait_for '[ "$(fd search "$FD_WIN")" = "$FD_WANT" ]'
  xdotool key Return
}
search_for "ANN"
fd_title_is "Ann Lee"
fd_rows_are "Groups (2)
  Friends (2)
    Ann Lee *
    Joe Fry
  Work (2)
Orphans"
xdotool key ctrl+g
fd_title_is "Joe Fry"
xdotool key ctrl+g
fd_title_is "Anna Bell"
xdotool key ctrl+g
fd_title_is "Bob Stone"
fd_rows_are "Groups (2)
  Friends (2)
  Work (2)
    Anna Bell
    Bob Stone *
Orphans"
echo "Enter and Next: Ann Lee, Joe Fry, Anna Bell, Bob Stone"
# Past the last one the field says so and keeps the focus; again: unchanged.
xdotool key ctrl+g
e2e_wait_for '[ "$(fd search "$FD_WIN")" = "no more in this direction for \"ANN\"" ]'
[ "$(fd focus_text "$FD_WIN")" = "no more in this direction for \"ANN\"" ]
fd_title_is "Bob Stone"
xdotool key ctrl+g
e2e_wait_for '[ "$(fd search "$FD_WIN")" = "no more in this direction for \"ANN\"" ]'
fd_title_is "Bob Stone"
search_for "zebra"
e2e_wait_for '[ "$(fd search "$FD_WIN")" = "nothing appropriate for \"zebra\"" ]'
fd_title_is "Bob Stone"
echo "status texts: no more in this direction / nothing appropriate"

# Anna's e-mail label starts the mail client with a mailto: argument.
search_for "bell"
fd_title_is "Anna Bell"
fd_tab Personal
[ "$(fd text "$FD_WIN" "1/E-mail")" = anna@example.org ]
[ ! -e "$E2E_ROOT/mail.args" ]
fd_click $(fd label_at "$FD_WIN" "1/E-mail")
e2e_wait_for '[ -s "$E2E_ROOT/mail.args" ]'
[ "$(cat "$E2E_ROOT/mail.args")" = "mailto:anna@example.org" ]
echo "mail client started with: $(cat "$E2E_ROOT/mail.args")"
fd_screenshot "$FD_WIN" firstday_search.png
echo "firstday_search_e2e: ok"
