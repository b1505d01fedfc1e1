#!/usr/bin/env bash
# The program on an empty home: it creates an empty settings file, and a
# SIGTERM (a desktop logout) quits it cleanly with status 0.
source "$(dirname "$0")/lib.sh"
export RW_HEADLESS=1
"$RW_BUILD_DIR/rosterweaver" &
pid=$!
e2e_wait_for '[ -f "$XDG_CONFIG_HOME/Rosterweaver_data" ]'
[ "$(stat -c %s "$XDG_CONFIG_HOME/Rosterweaver_data")" = 0 ]
# A second launch hands its values to the running instance and exits at once.
"$RW_BUILD_DIR/rosterweaver" "META:firstname Ann" &
second=$!
e2e_wait_for '! kill -0 $second 2>/dev/null' 10
wait "$second"
kill -0 "$pid"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [ "$status" != 0 ]; then
  echo "exit status $status after SIGTERM" >&2
  exit 1
fi
echo "startup: ok"
