#!/usr/bin/env bash
# Two-way sync end to end, all on this machine's loopback: a Radicale CardDAV
# server on 127.0.0.1 and a free port (temporary storage, no authentication)
# and two homes, "laptop" and "desktop", each with its own person files, vdir
# and vdirsyncer configuration. Persons made on one reach the other, an edit
# comes back, a deletion reaches the other side's trash, the same person
# changed on both is kept twice, and a server stopped in the middle of a sync
# loses nothing once it is back. At the end every person has the same 41
# attributes on both sides. Needs no display.
set -euo pipefail
: "${RW_BUILD_DIR:?RW_BUILD_DIR must name the build folder}"
ROSTER="$RW_BUILD_DIR/roster"
ROOT="$(mktemp -d /tmp/rw-sync-e2e-XXXXXX)"
SERVER_PID=""
stop_server() {
  if [ -n "$SERVER_PID" ]; then
    kill "$SERVER_PID" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$SERVER_PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
    SERVER_PID=""
  fi
}
cleanup() { stop_server; rm -rf "$ROOT"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $* ($SECONDS s)"; }

for tool in radicale vdirsyncer python3 setfattr getfattr; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh test installs it)"
done

PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$ROOT/radicale.conf" <<CONF
[server]
hosts = 127.0.0.1:$PORT
ssl = False
[auth]
type = none
[rights]
type = owner_only
[storage]
filesystem_folder = $ROOT/radicale
[logging]
level = warning
CONF

start_server() {
  radicale -C "$ROOT/radicale.conf" >>"$ROOT/radicale.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 100); do
    python3 - "$PORT" <<'PY' 2>/dev/null && return 0
import socket, sys
socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=0.2).close()
PY
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$ROOT/radicale.log" >&2
  fail "radicale did not start on 127.0.0.1:$PORT"
}

step "server"
start_server
# The shared address book, made as a CardDAV client makes one.
timeout 10 python3 - "$PORT" <<'PY' || fail "cannot make the address book on the server"
import base64, http.client, sys
body = ('<?xml version="1.0"?><mkcol xmlns="DAV:" xmlns:CR="urn:ietf:params:xml:ns:carddav"><set><prop>'
        '<resourcetype><collection/><CR:addressbook/></resourcetype><displayname>Contacts</displayname>'
        '</prop></set></mkcol>')
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=5)
auth = base64.b64encode(b"ann:x").decode()
c.request("MKCOL", "/ann/contacts/", body, {"Authorization": "Basic " + auth, "Content-Type": "application/xml"})
r = c.getresponse()
sys.exit(0 if r.status in (200, 201) else 1)
PY

# A home: its person files, its vdir and its vdirsyncer configuration.
make_home() {
  local h="$ROOT/$1"
  mkdir -p "$h/home/people" "$h/home/.local/share/contacts/ann" "$h/run"
  chmod 700 "$h/run"
  mkdir -p "$h/home/.config/vdirsyncer"
  cat >"$h/home/.config/vdirsyncer/config" <<CONF
[general]
status_path = "$h/home/.local/share/vdirsyncer/status/"

[pair contacts]
a = "contacts_local"
b = "contacts_server"
collections = null

[storage contacts_local]
type = "filesystem"
path = "$h/home/.local/share/contacts/ann"
fileext = ".vcf"

[storage contacts_server]
type = "carddav"
url = "http://127.0.0.1:$PORT/ann/contacts/"
username = "ann"
password = "x"
CONF
}
# Runs a command in one home.
in_home() {
  local h="$ROOT/$1"; shift
  env HOME="$h/home" XDG_CONFIG_HOME="$h/home/.config" XDG_DATA_HOME="$h/home/.local/share" \
    XDG_STATE_HOME="$h/home/.local/state" XDG_CACHE_HOME="$h/home/.cache" XDG_RUNTIME_DIR="$h/run" \
    RW_HEADLESS=1 "$@"
}
vdir_of() { echo "$ROOT/$1/home/.local/share/contacts/ann"; }
people_of() { echo "$ROOT/$1/home/people"; }
roster_sync() {
  in_home "$1" timeout 30 "$ROSTER" sync --vdir "$(vdir_of "$1")" >"$ROOT/$1.out" 2>&1 \
    || { cat "$ROOT/$1.out" >&2; fail "roster sync on $1"; }
  cat "$ROOT/$1.out" >>"$ROOT/$1.log"
}
vds() { in_home "$1" timeout 30 vdirsyncer "${@:2}" >>"$ROOT/$1.vds.log" 2>&1; }
# One round on a machine: what the server has, the two-way pass, back to the server.
round() {
  vds "$1" sync || { cat "$ROOT/$1.vds.log" >&2; fail "vdirsyncer sync on $1"; }
  roster_sync "$1"
  vds "$1" sync || { cat "$ROOT/$1.vds.log" >&2; fail "vdirsyncer sync on $1"; }
}
person() {  # machine leaf attr=value...
  local f; f="$(people_of "$1")/$2"; shift 2
  : >"$f"
  setfattr -n user.META:group -v "" "$f"
  local kv
  for kv in "$@"; do setfattr -n "user.META:${kv%%=*}" -v "${kv#*=}" "$f"; done
}
# The file of the person named $2 ("" when none).
find_person() {
  local f
  for f in "$(people_of "$1")"/*; do
    [ -e "$f" ] || continue
    [ "$(getfattr --absolute-names --only-values -n user.META:name "$f" 2>/dev/null | tr -d '\0')" = "$2" ] && { echo "$f"; return; }
  done
  echo ""
}
value() { getfattr --absolute-names --only-values -n "user.META:$3" "$(find_person "$1" "$2")" 2>/dev/null | tr -d '\0'; }
# Every person of a machine: its 41 attributes, one line each, by full name;
# an attribute a file lacks reads as empty, as the editor reads it.
dump() {
  python3 - "$(people_of "$1")" $ATTRIBUTES <<'PY'
import os, sys
folder, names = sys.argv[1], sys.argv[2:]
lines = []
for leaf in os.listdir(folder):
    path = os.path.join(folder, leaf)
    def get(n):
        try:
            return os.getxattr(path, n, follow_symlinks=False).split(b"\0")[0].decode()
        except OSError:
            return ""
    who = get("user.META:name")
    lines += ["%s\t%s=%s" % (who, n, get(n)) for n in names]
print("\n".join(sorted(lines)))
PY
}

make_home laptop
make_home desktop
for m in laptop desktop; do vds "$m" discover || { cat "$ROOT/$m.vds.log" >&2; fail "vdirsyncer discover on $m"; }; done

step "persons made on the laptop reach the desktop"
person laptop "Ann Lee" name="Ann Lee" firstname=Ann lastname=Lee group="Friends,Climbing" email=ann@example.org \
  nickname=Annie title=Dr. address="1 Main St" address2="Flat 2" city=Springfield state=IL zip=62701 country=USA \
  hphone="+1 555 0100" wphone="+1 555 0101" cphone="+1 555 0102" fax="+1 555 0103" wcphone="+1 555 0104" \
  wfax="+1 555 0105" pager="+1 555 0106" waddress="9 Work Rd" waddress2="Floor 3" wcity=Chicago wstate=IL \
  wzip=60601 wcountry=USA email2=ann@work.example email3=a3@example.org email4=a4@example.org \
  email5=a5@example.org url=https://ann.example url2=https://work.example/ann url3=https://blog.example \
  company="Acme, Inc." wposition=Engineer icq=12345 aim=annaim yahoo=annyahoo msn=ann@msn.example \
  jabber=ann@jabber.example notes="Met at the crag; likes tea"
person laptop "Bo Ek" name="Bo Ek" firstname=Bo lastname=Ek group=Work email=bo@example.org
person laptop "Cher" name="Cher" firstname=Cher group=Friends cphone="555 0300"
person laptop "Dž Ŵeird" name="Džemal Ŵeird" firstname="Džemal" lastname="Ŵeird" notes="Ελληνικά, русский, 日本語"
round laptop
round desktop
for n in "Ann Lee" "Bo Ek" "Cher" "Džemal Ŵeird"; do
  [ -n "$(find_person desktop "$n")" ] || fail "$n did not reach the desktop"
done
[ "$(value desktop "Ann Lee" company)" = "Acme, Inc." ] || fail "Ann's company on the desktop"

step "an edit on the desktop reaches the laptop"
setfattr -n user.META:email -v bo@new.example "$(find_person desktop "Bo Ek")"
round desktop
round laptop
[ "$(value laptop "Bo Ek" email)" = bo@new.example ] || fail "the desktop's edit did not reach the laptop"

step "a deletion reaches the other side's trash"
rm "$(find_person laptop Cher)"
round laptop
round desktop
[ -z "$(find_person desktop Cher)" ] || fail "Cher is still on the desktop"
ls "$ROOT/desktop/home/.local/share/Trash/files/" | grep -qx Cher || fail "Cher is not in the desktop's trash"
grep -q '^Path=.*/people/Cher$' "$ROOT/desktop/home/.local/share/Trash/info/Cher.trashinfo" \
  || fail "Cher's trash info"

step "the same person changed on both sides is kept twice"
setfattr -n user.META:wphone -v "+1 555 7777 laptop" "$(find_person laptop "Ann Lee")"
setfattr -n user.META:wphone -v "+1 555 8888 desktop" "$(find_person desktop "Ann Lee")"
round laptop
round desktop
grep -q "conflict: Ann Lee" "$ROOT/desktop.out" || { cat "$ROOT/desktop.out"; fail "the desktop did not report the conflict"; }
round laptop
round desktop
for m in laptop desktop; do
  [ "$(value "$m" "Ann Lee" wphone)" = "+1 555 8888 desktop" ] || fail "Ann on the $m"
  [ "$(value "$m" "Ann Lee (conflict copy)" wphone)" = "+1 555 7777 laptop" ] || fail "Ann's conflict copy on the $m"
done

step "the server stopped in the middle of a sync"
for i in $(seq 1 40); do person laptop "Many $i" name="Many $i" firstname=Many lastname="$i" email="m$i@example.org"; done
setfattr -n user.META:notes -v "edited before the outage" "$(find_person laptop "Bo Ek")"
roster_sync laptop
in_home laptop timeout 30 vdirsyncer sync >>"$ROOT/laptop.vds.log" 2>&1 &
sync_pid=$!
sleep 0.5
kill -KILL "$SERVER_PID" 2>/dev/null || true
wait "$SERVER_PID" 2>/dev/null || true
SERVER_PID=""
wait "$sync_pid" && echo "(the sync finished before the server went)" || echo "(the sync failed as the server went)"
start_server
round laptop
round desktop
round laptop
round desktop

step "both sides agree on all 41 attributes of every person"
# The names, from a person the sync made (it writes all of them).
ATTRIBUTES="$(getfattr --absolute-names -d -m '^user\.META:' "$(find_person desktop "Many 1")" | grep '^user' | cut -d= -f1)"
[ "$(echo "$ATTRIBUTES" | wc -l)" = 41 ] || fail "a person made by the sync lacks some of the 41 attributes"
dump laptop >"$ROOT/laptop.dump"
dump desktop >"$ROOT/desktop.dump"
diff "$ROOT/laptop.dump" "$ROOT/desktop.dump" >&2 || fail "the two sides differ"
persons=$(ls "$(people_of laptop)" | wc -l)
[ "$persons" = 44 ] || fail "44 persons expected on the laptop, found $persons"
[ "$(value desktop "Bo Ek" notes)" = "edited before the outage" ] || fail "the edit made before the outage"
# A last round writes nothing on either side.
for m in laptop desktop; do
  roster_sync "$m"
  grep -q "^0 cards written, 0 deleted, 0 persons created, 0 updated, 0 moved" "$ROOT/$m.out" || fail "$m still syncing"
done
step "done"
