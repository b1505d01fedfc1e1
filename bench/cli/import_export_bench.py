#!/usr/bin/env python3
"""roster import and roster export as whole processes, each beside its floor
measured in the same run on the same machine:
  import N cards    vs  creating N files and writing their 42 attributes
  export N persons  vs  reading the same attributes and writing one file
The floors are plain system calls from this script (os.open, os.setxattr,
os.getxattr), so they carry Python's per-call cost; the ratio is the figure.

usage: import_export_bench.py ROSTER N"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FIELDS = ["name", "firstname", "lastname", "nickname", "company", "address", "address2", "city", "state",
          "zip", "country", "hphone", "hcphone", "wphone", "wcphone", "fax", "wfax", "pager", "email",
          "email2", "email3", "email4", "email5", "url", "wurl", "url3", "icq", "aim", "yahoo", "msn",
          "jabber", "birthday", "notes", "group", "title", "waddress", "waddress2", "wcity", "wstate",
          "wzip", "wcountry"]


def cards(n):
    out = []
    for i in range(n):
        out.append("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:00000000-0000-4000-8000-%012d\r\n"
                   "FN:Person %d\r\nN:%d;Person;;;\r\nEMAIL;TYPE=home:p%d@example.org\r\n"
                   "TEL;TYPE=home:+49 30 %07d\r\nCATEGORIES:Friends\r\nEND:VCARD\r\n" % (i, i, i, i, i))
    return "".join(out)


def env_for(home):
    env = dict(os.environ)
    for k, sub in (("HOME", ""), ("XDG_CACHE_HOME", ".cache"), ("XDG_CONFIG_HOME", ".config"),
                   ("XDG_STATE_HOME", ".state"), ("XDG_DATA_HOME", ".data")):
        env[k] = os.path.join(home, sub) if sub else home
    return env


def floor_import(folder, n):
    os.makedirs(folder)
    for i in range(n):
        path = os.path.join(folder, "Person %d" % i)
        os.close(os.open(path, os.O_CREAT | os.O_EXCL | os.O_WRONLY, 0o644))
        os.setxattr(path, "user.mime_type", b"application/x-person")
        for f in FIELDS:
            os.setxattr(path, "user.META:" + f, b"value\0")


def floor_export(folder, target):
    with open(target, "w") as out:
        for leaf in os.listdir(folder):
            path = os.path.join(folder, leaf)
            values = [os.getxattr(path, "user.META:" + f) for f in FIELDS]
            out.write("BEGIN:VCARD\r\n%s\r\nEND:VCARD\r\n" % values[0].decode())


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def main():
    roster, n = sys.argv[1], int(sys.argv[2])
    runs = 3
    root = tempfile.mkdtemp(prefix="rw-import-bench-")
    try:
        vcf = os.path.join(root, "cards.vcf")
        with open(vcf, "w") as f:
            f.write(cards(n))
        imp, exp, fimp, fexp = [], [], [], []
        for r in range(runs):
            home = os.path.join(root, "home%d" % r)
            os.makedirs(home)
            env = env_for(home)
            imp.append(timed(lambda: subprocess.run([roster, "import", vcf], env=env, check=True,
                                                    stdout=subprocess.DEVNULL)))
            # The first export stores each person's UID; persons imported
            # from cards with one have it already, so this is a pure read.
            out = os.path.join(root, "out%d.vcf" % r)
            exp.append(timed(lambda: subprocess.run([roster, "export", "-o", out], env=env, check=True)))
            fl = os.path.join(root, "floor%d" % r)
            fimp.append(timed(lambda: floor_import(fl, n)))
            fexp.append(timed(lambda: floor_export(fl, os.path.join(root, "floor%d.vcf" % r))))
            shutil.rmtree(home)
            shutil.rmtree(fl)
        for label, fig, fl in (("import %d cards" % n, imp, fimp), ("export %d persons" % n, exp, fexp)):
            a, b = statistics.median(fig), statistics.median(fl)
            print("%-22s %8.3f s   floor %8.3f s   ratio %.2fx" % (label, a, b, a / b))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
