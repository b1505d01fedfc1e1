#!/usr/bin/env bash
# A user's first day, evening: a second launch handing over "META:" values
# and a person file, then quitting with unsaved changes and each answer of
# the question ("Let me see", "Save & quit", "Just quit", and "Save & quit"
# for a person that has no file yet).
source "$(dirname "$0")/firstday_lib.sh"
e2e_start_xvfb

fd_person "Ann Lee" name "Ann Lee" firstname Ann lastname Lee group Friends
ANN="$FD_PEOPLE/Ann Lee"
fd_start

# A second launch hands its values to the running window and ends at once.
"$FD_PROGRAM" "META:firstname Eve" "META:lastname Moss" "META:notes two  blanks" "META:msn ignored"
e2e_wait_for '[ "$(fd text "$FD_WIN" "Last name")" = Moss ]'
[ "$(fd text "$FD_WIN" "First name")" = Eve ]
[ "$(fd text "$FD_WIN" "3/")" = "two  blanks" ]
[ "$(fd text "$FD_WIN" "MSN passport")" = "" ]
# ... and a person file named on it opens there; values put in from outside
# are no change, so Ann opens without a question.
"$FD_PROGRAM" "$ANN"
fd_title_is "Ann Lee"
[ "$(fd text "$FD_WIN" "First name")" = Ann ]
[ "$(fd count)" = 1 ] && kill -0 "$FD_PID"
echo "second launch: values Eve Moss, then the file Ann Lee"

# "Let me see" keeps the window and the edit, and writes nothing.
fd_type_into "Nickname" "Annie"
fd_quit_asks
[ "$(fd alert_text "$FD_ALERT")" = "Person is modified, what to do ?" ]
# The question is the window's dialog, centred over it; the window shows
# the program's icon.
[ "$(( $(xprop -id "$FD_XALERT" WM_TRANSIENT_FOR | awk '{print $NF}') ))" = "$(( FD_XWIN ))" ]
geometry() { xwininfo -id "$1" | awk -F: '/Absolute upper-left X/{x=$2} /Absolute upper-left Y/{y=$2} /Width/{w=$2} /Height/{h=$2} END{print 2*x+w, 2*y+h}'; }
read -r MAIN_CX MAIN_CY < <(geometry "$FD_XWIN")
read -r ALERT_CX ALERT_CY < <(geometry "$FD_XALERT")
[ $(( (MAIN_CX - ALERT_CX) ** 2 <= 4 && (MAIN_CY - ALERT_CY) ** 2 <= 4 )) = 1 ] ||
  { echo "alert centre $ALERT_CX,$ALERT_CY (doubled) is not over the window's $MAIN_CX,$MAIN_CY" >&2; exit 1; }
ICON=$(xprop -id "$FD_XWIN" _NET_WM_ICON)
[[ "$ICON" == *"Icon (64 x 64)"* ]]
echo "the question: centred over the window, transient for it; the window's icon: 64x64"
fd_screenshot "$FD_ALERT" firstday_quit_question.png
fd_answer "Let me see"
kill -0 "$FD_PID"
[ "$(fd text "$FD_WIN" "Nickname")" = Annie ]
[ -z "$(fd_attr "$ANN" META:nickname)" ]
# "Save & quit" writes the person and ends the program.
fd_quit_asks
fd_answer "Save & quit"
fd_ended
[ "$(fd_attr "$ANN" META:nickname)" = Annie ]
echo "Let me see, then Save & quit: Annie saved"

# "Just quit" loses the edit.
fd_start "$ANN"
fd_title_is "Ann Lee"
fd_type_into "Nickname" "Nan"
fd_quit_asks
fd_answer "Just quit"
fd_ended
[ "$(fd_attr "$ANN" META:nickname)" = Annie ]
echo "Just quit: the file kept Annie"

# "Save & quit" for a new person opens the save panel and goes on running.
fd_start
fd_type_into "First name" "Zed"
fd_quit_asks
fd_answer "Save & quit"
e2e_wait_for '[ -n "$(fd window Save)" ]'
kill -0 "$FD_PID"
[ "$(fd text "$FD_WIN" "First name")" = Zed ]
[ ! -e "$FD_PEOPLE/Zed " ]
echo "Save & quit of a new person: the save panel, still running"
echo "firstday_quit_e2e: ok"
