#!/usr/bin/env bash
# Trust, end to end: files that other programs made (setfattr only) opened in
# turn, reverted and quit come out byte for byte as they were; a program
# ended from outside while it asks a question (SIGTERM, SIGHUP) ends within
# two seconds and keeps what was typed as a private draft, which the next
# start offers back.
source "$(dirname "$0")/firstday_lib.sh"
e2e_start_xvfb

dump() { (cd "$FD_PEOPLE" && for f in *; do echo "== $f"; getfattr -d -m - -e hex "$f" 2>/dev/null; done); }

mkdir -p "$FD_PEOPLE"
: >"$FD_PEOPLE/ann"; setfattr -n user.META:name -v "Ann Lee" "$FD_PEOPLE/ann"
setfattr -n user.META:group -v Friends "$FD_PEOPLE/ann"
: >"$FD_PEOPLE/bob"; setfattr -n user.META:firstname -v Bob "$FD_PEOPLE/bob"
setfattr -n user.META:lastname -v Stone "$FD_PEOPLE/bob"
setfattr -n user.META:name -v "Robert Stone" "$FD_PEOPLE/bob"
setfattr -n user.META:group -v Work "$FD_PEOPLE/bob"
: >"$FD_PEOPLE/cher"; setfattr -n user.META:name -v Cher "$FD_PEOPLE/cher"
before="$(dump)"

fd_start
xdotool key ctrl+d
fd_rows_are "Groups (2)
  Friends (1)
    Ann Lee
  Work (1)
    Robert Stone
Orphans"
fd_double_click $(fd row_at "$FD_WIN" "Ann Lee")
fd_title_is "ann"
[ "$(fd text "$FD_WIN" "First name")" = Ann ]
[ "$(fd text "$FD_WIN" "Last name")" = Lee ]
xdotool key ctrl+r
fd_double_click $(fd row_at "$FD_WIN" "Robert Stone")
fd_title_is "bob"
"$FD_PROGRAM" "$FD_PEOPLE/cher"
fd_title_is "cher"
fd_focus "$FD_XWIN"
[ "$(fd text "$FD_WIN" "First name")" = Cher ]
xdotool key ctrl+n
fd_title_is "New Person"
# A file that is not a person is refused with a word; one that names
# nothing is reported by the launch.
echo hello >"$E2E_ROOT/notes.txt"
"$FD_PROGRAM" "$E2E_ROOT/notes.txt"
fd_alert_up
case "$(fd alert_text "$FD_ALERT")" in
  *notes.txt*"not a person file"*) ;;
  *) echo "alert: $(fd alert_text "$FD_ALERT")" >&2; exit 1 ;;
esac
fd_answer OK
[ -z "$(getfattr -d "$E2E_ROOT/notes.txt" 2>/dev/null)" ]
fd_focus "$FD_XWIN"
xdotool key ctrl+q
fd_ended
[ "$(dump)" = "$before" ] || { echo "files changed:"; diff <(echo "$before") <(dump); exit 1; }
echo "foreign files opened in turn, reverted and quit: unchanged"

# Ended from outside while a question is up: within two seconds, with the
# edit kept as a draft and the file as it was.
DRAFT="$XDG_STATE_HOME/rosterweaver/draft"
for sig in TERM HUP; do
  fd_start "$FD_PEOPLE/bob"
  fd_title_is "bob"
  fd_type_into "Nickname" "Bobby$sig"
  fd_quit_asks
  start=$(date +%s%N)
  kill -"$sig" "$FD_PID"
  e2e_wait_for '! kill -0 "$FD_PID" 2>/dev/null' 5
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  wait "$FD_PID" || true
  echo "SIG$sig with a question up: ended after $took ms"
  [ "$took" -lt 2000 ]
  [ -f "$DRAFT" ] && [ "$(stat -c %a "$DRAFT")" = 600 ]
  [ -z "$(fd_attr "$FD_PEOPLE/bob" META:nickname)" ]

  # The next start offers the edit back.
  fd_start
  fd_alert_up
  [ "$(fd alert_text "$FD_ALERT")" = "Restore the unsaved changes to Bob Stone?" ]
  if [ "$sig" = TERM ]; then
    fd_answer Restore
    fd_title_is "bob"
    [ "$(fd text "$FD_WIN" "Nickname")" = "Bobby$sig" ]
    fd_quit_asks
    fd_answer "Just quit"
  else
    fd_answer Discard
    fd_title_is "New Person"
    fd_focus "$FD_XWIN"
    xdotool key ctrl+q
  fi
  fd_ended
  [ ! -f "$DRAFT" ]
done
echo "SIGTERM and SIGHUP keep the draft; restored, then declined"

# A path that names nothing.
