#!/usr/bin/env python3
"""The command line tool as a whole process, against its peers on the same
persons: `abook --mutt-query` on the persons converted to abook's file, and
bare `sqlite3` selects that print the same rows (the floor). Each figure is
the median of several runs, printed beside its floor with the ratio. With
--owner, the same runs again while that program holds the volume's engine
(as a running window does), so that roster reads the index it keeps.

usage: roster_bench.py [--owner INDEX_OWNER] ROSTER N [N...]"""
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

FIRST = ["Ann", "Bob", "Clara", "Dmitri", "Élodie", "Fritz", "Grete", "Hanne", "Ivo", "Jana", "Kai", "Lena"]
LAST = ["Lee", "Stone", "Müller", "Berg", "Nowak", "Ørsted", "Petrov", "Quist", "Rossi", "Sato", "Tanaka"]


def make_people(home, n):
    folder = os.path.join(home, "people")
    os.makedirs(folder)
    rows = []
    for i in range(n):
        first, last = FIRST[i % len(FIRST)], LAST[(i // len(FIRST)) % len(LAST)] + str(i)
        name = f"{first} {last}"
        email = f"{first.lower()}.{i}@example.org"
        group = ["Friends", "Work", "Family", ""][i % 4]
        phone = f"+49 30 {i:07d}"
        path = os.path.join(folder, f"p{i:06d}")
        open(path, "w").close()
        for attr, value in (("META:name", name), ("META:firstname", first), ("META:lastname", last),
                            ("META:group", group), ("META:email", email), ("META:hphone", phone)):
            os.setxattr(path, "user." + attr, value.encode() + b"\0")
        rows.append((name, first, last, group, email, phone))
    return rows


def write_abook(path, rows):
    # abook's addressbook: an INI-like file, one [N] section per person.
    with open(path, "w") as f:
        f.write("# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n")
        for i, (name, _first, _last, group, email, phone) in enumerate(rows):
            f.write(f"[{i}]\nname={name}\nemail={email}\nphone={phone}\ngroups={group}\n\n")


def write_sqlite(path, rows):
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE person(name, first, last, groups, email, phone)")
    db.executemany("INSERT INTO person VALUES(?,?,?,?,?,?)", rows)
    db.commit()
    db.close()


def median_run(argv, env, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def report(label, seconds, floor_label, floor, target):
    print(f"{label:<44} {seconds * 1000:9.1f} ms   {floor_label:<30} {floor * 1000:8.1f} ms   ratio {seconds / floor:5.2f}"
          f"   (target {target})")


def measure(roster, env, n, runs, abook, db, case):
    q = median_run([roster, "query", "ann"], env, runs)
    a = median_run(["abook", "--datafile", abook, "--mutt-query", "ann"], env, runs)
    s = median_run(["sqlite3", db, "SELECT email, name, groups FROM person WHERE name LIKE '%ann%'"
                                " OR email LIKE '%ann%'"], env, runs)
    report(f"roster query ann{case}", q, "abook --mutt-query ann", a, "below 1 at 10,000")
    report(f"roster query ann{case}", q, "sqlite3 select (floor)", s, "<= 3")
    if n >= 100000:
        l = median_run([roster, "list"], env, runs)
        ls = median_run(["sqlite3", "-separator", "\t", db,
                         "SELECT name, groups, email, phone FROM person ORDER BY last, first"], env, runs)
        report(f"roster list{case}", l, "sqlite3 select (floor)", ls, "<= 2")


def main():
    args = sys.argv[1:]
    owner = None
    if args[:1] == ["--owner"]:
        owner = os.path.abspath(args[1])
        args = args[2:]
    roster = os.path.abspath(args[0])
    for n in [int(a) for a in args[1:]]:
        root = tempfile.mkdtemp(prefix="rw-cli-bench-")
        try:
            home = os.path.join(root, "home")
            os.makedirs(home)
            env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
                       XDG_CONFIG_HOME=os.path.join(home, ".config"), LC_ALL="C.UTF-8")
            rows = make_people(home, n)
            abook = os.path.join(root, "addressbook")
            write_abook(abook, rows)
            db = os.path.join(root, "floor.sqlite")
            write_sqlite(db, rows)
            # The first run builds the index; later runs reconcile it.
            subprocess.run([roster, "list"], env=env, stdout=subprocess.DEVNULL, check=True)
            runs = 7 if n <= 10000 else 3
            print(f"-- {n} persons (median of {runs} runs)")
            measure(roster, env, n, runs, abook, db, "")
            if owner:
                held = subprocess.Popen([owner], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                try:
                    if held.stdout.readline().strip() == b"ready":
                        measure(roster, env, n, runs, abook, db, " (engine held)")
                    else:
                        print("index owner did not start; engine-held case skipped")
                finally:
                    held.stdin.close()
                    held.wait(timeout=60)
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
