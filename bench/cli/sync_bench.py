#!/usr/bin/env python3
"""roster sync as a whole process, each figure beside its floor measured in
the same run on the same machine:
  first sync of N persons into an empty vdir  vs  writing N files of the
                                                  same sizes as the cards
  a pass over N unchanged persons             vs  stat-ing N files
and, for scale, `roster groups` over the same persons: what listing them
(the index or the volume's crawl, and their names) costs any verb.
The floors are plain system calls from this script, so they carry Python's
per-call cost; the ratio is the figure.

usage: sync_bench.py ROSTER N"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FIELDS = ["name", "firstname", "lastname", "nickname", "company", "address", "address2", "city", "state",
          "zip", "country", "hphone", "cphone", "wphone", "wcphone", "fax", "wfax", "pager", "email",
          "email2", "email3", "email4", "email5", "url", "url2", "url3", "icq", "aim", "yahoo", "msn",
          "jabber", "notes", "group", "title", "waddress", "waddress2", "wcity", "wstate", "wzip",
          "wcountry", "wposition"]
PER_FOLDER = 100


def env_for(home):
    env = dict(os.environ)
    for k, sub in (("HOME", ""), ("XDG_CACHE_HOME", ".cache"), ("XDG_CONFIG_HOME", ".config"),
                   ("XDG_STATE_HOME", ".state"), ("XDG_DATA_HOME", ".data"), ("XDG_RUNTIME_DIR", ".run")):
        env[k] = os.path.join(home, sub) if sub else home
    return env


def make_persons(home, n):
    paths = []
    for i in range(n):
        folder = os.path.join(home, "people", "f%03d" % (i // PER_FOLDER))
        if i % PER_FOLDER == 0:
            os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "Person %d" % i)
        os.close(os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644))
        os.setxattr(path, "user.mime_type", b"application/x-person\0")
        for f in FIELDS:
            value = {"name": "Person %d" % i, "firstname": "Person", "lastname": str(i),
                     "email": "p%d@example.org" % i, "hphone": "+49 30 %07d" % i,
                     "group": "Friends", "city": "Berlin"}.get(f, "")
            os.setxattr(path, "user.META:" + f, value.encode() + b"\0")
        paths.append(path)
    return paths


def floor_write(folder, sizes):
    os.makedirs(folder)
    for i, size in enumerate(sizes):
        fd = os.open(os.path.join(folder, "%d.vcf" % i), os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644)
        os.write(fd, b"x" * size)
        os.close(fd)


def floor_stat(paths):
    for p in paths:
        os.stat(p)


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def main():
    roster, n = sys.argv[1], int(sys.argv[2])
    runs = 3
    root = tempfile.mkdtemp(prefix="rw-sync-bench-")
    try:
        first, ffirst, unchanged, funchanged, listing = [], [], [], [], []
        for r in range(runs):
            home = os.path.join(root, "home%d" % r)
            os.makedirs(os.path.join(home, ".run"), mode=0o700)
            paths = make_persons(home, n)
            env = env_for(home)
            vdir = os.path.join(home, "vdir")
            os.makedirs(vdir)
            sync = [roster, "sync", "--vdir", vdir]
            # Each timed write starts with nothing of the step before it
            # still on its way to the disk, the floor's as well as ours.
            os.sync()
            first.append(timed(lambda: subprocess.run(sync, env=env, check=True, stdout=subprocess.DEVNULL)))
            cards = [os.path.join(vdir, leaf) for leaf in os.listdir(vdir)]
            assert len(cards) == n, "%d cards for %d persons" % (len(cards), n)
            sizes = [os.stat(c).st_size for c in cards]
            os.sync()
            ffirst.append(timed(lambda: floor_write(os.path.join(root, "floor%d" % r), sizes)))
            # What the first sync wrote last is a few milliseconds old: a
            # pass reads it again once, as it would on any machine. The
            # passes over unchanged data come, as from a timer, once the
            # first sync's writes have reached the disk.
            os.sync()
            time.sleep(0.2)
            for _ in range(3):
                unchanged.append(timed(lambda: subprocess.run(sync, env=env, check=True,
                                                              stdout=subprocess.DEVNULL)))
                funchanged.append(timed(lambda: floor_stat(paths)))
                listing.append(timed(lambda: subprocess.run([roster, "groups"], env=env, check=True,
                                                            stdout=subprocess.DEVNULL)))
            out = subprocess.run(sync, env=env, check=True, capture_output=True, text=True).stdout
            assert out.startswith("0 cards written, 0 deleted, 0 persons created, 0 updated"), out
            shutil.rmtree(home)
            shutil.rmtree(os.path.join(root, "floor%d" % r))
        for label, fig, fl, target in (("first sync %d persons" % n, first, ffirst, " (target 2x)"),
                                       ("unchanged pass %d" % n, unchanged, funchanged, " (target 2x)"),
                                       ("(roster groups %d)" % n, listing, funchanged, "")):
            a, b = statistics.median(fig), statistics.median(fl)
            print("%-26s %8.3f s   floor %8.3f s   ratio %.2fx%s" % (label, a, b, a / b, target))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
