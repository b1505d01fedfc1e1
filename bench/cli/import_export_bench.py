#!/usr/bin/env python3
"""roster import and roster export as whole processes, each beside its floor
measured in the same run on the same machine, by a C++ program that makes
only the system calls the work cannot avoid (bench_import_floor):
  import N cards    vs  creating N files and writing the same 43 attributes
                        (type, 41 person attributes, UID) with the same values
  export N persons  vs  reading the same attributes and writing one file
and the streaming case: peak resident memory (ru_maxrss of the child) of
importing a generated .vcf of 10 MB and of 100 MB (many cards, then few
cards with photos), beside a process that
reads the same file in 64 KiB chunks. What stays in memory is a few hundred
bytes per person the import has seen (to match later cards to them); the
file itself is streamed, so 100 MB of photos take what 10 MB of cards take.

usage: import_export_bench.py ROSTER FLOOR N"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def cards(n):
    out = []
    for i in range(n):
        out.append("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:00000000-0000-4000-8000-%012d\r\n"
                   "FN:Person %d\r\nN:%d;Person;;;\r\nEMAIL;TYPE=home:p%d@example.org\r\n"
                   "TEL;TYPE=home:+49 30 %07d\r\nCATEGORIES:Friends\r\nEND:VCARD\r\n" % (i, i, i, i, i))
    return "".join(out)


def write_large(path, megabytes, photo_every):
    """Cards of about 2 KB (a long note, folded) and, every photo_every-th,
    a photo of 60 KB that no person file holds: long lines and many cards."""
    note = ("A long note that fills the card. " * 60)[:1500]
    photo = "A" * 60000
    target = megabytes * 1024 * 1024
    written, i = 0, 0
    with open(path, "w", newline="") as f:
        while written < target:
            lines = ["BEGIN:VCARD", "VERSION:4.0", "UID:urn:uuid:10000000-0000-4000-8000-%012d" % i,
                     "FN:Large Person %d" % i, "N:%d;Large;;;" % i, "EMAIL:l%d@example.org" % i]
            text = "NOTE:" + note
            lines += [text[k:k + 74] if k == 0 else " " + text[k:k + 73] for k in
                      [0] + list(range(74, len(text), 73))]
            if i % photo_every == 0:
                lines.append("PHOTO:data:image/jpeg;base64," + photo)
            lines.append("END:VCARD")
            card = "\r\n".join(lines) + "\r\n"
            f.write(card)
            written += len(card)
            i += 1
    return i


def env_for(home):
    env = dict(os.environ)
    for k, sub in (("HOME", ""), ("XDG_CACHE_HOME", ".cache"), ("XDG_CONFIG_HOME", ".config"),
                   ("XDG_STATE_HOME", ".state"), ("XDG_DATA_HOME", ".data"), ("XDG_RUNTIME_DIR", ".run")):
        env[k] = os.path.join(home, sub) if sub else home
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


def run(argv, env=None):
    """Wall time of one child process."""
    start = time.perf_counter()
    code = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL).returncode
    if code not in (0, 1):
        raise SystemExit("%s failed with %d" % (argv, code))
    return time.perf_counter() - start


def peak(floor, argv, env=None):
    """Wall time and peak resident KiB of one child process. The floor
    program starts it: a child forked from this interpreter would inherit
    the interpreter's own peak, which survives exec."""
    start = time.perf_counter()
    out = subprocess.run([floor, "peak"] + argv, env=env, capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit("%s failed: %s" % (argv, out.stderr))
    return time.perf_counter() - start, int(out.stdout.split()[-1])


def main():
    roster, floor, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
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
            imp.append(run([roster, "import", vcf], env))
            # The first export stores each person's UID; persons imported
            # from cards with one have it already, so this is a pure read.
            exp.append(run([roster, "export", "-o", os.path.join(root, "out%d.vcf" % r)], env))
            fl = os.path.join(root, "floor%d" % r)
            fimp.append(run([floor, "import", fl, str(n)]))
            fexp.append(run([floor, "export", fl, os.path.join(root, "floor%d.vcf" % r)]))
            shutil.rmtree(home)
            shutil.rmtree(fl)
        for label, fig, fl in (("import %d cards" % n, imp, fimp), ("export %d persons" % n, exp, fexp)):
            a, b = statistics.median(fig), statistics.median(fl)
            print("%-22s %8.3f s   floor %8.3f s   ratio %.2fx (target 2x)" % (label, a, b, a / b))

        # Memory follows the persons an import must tell apart (their UIDs
        # and names), not the bytes of the file: the third case is as large
        # as the second in few cards.
        for megabytes, photo_every in ((10, 50), (100, 50), (100, 1)):
            big = os.path.join(root, "large.vcf")
            count = write_large(big, megabytes, photo_every)
            home = os.path.join(root, "large-home")
            os.makedirs(home)
            seconds, rss = peak(floor, [roster, "import", big], env_for(home))
            _, floor_rss = peak(floor, [floor, "stream", big])
            persons = len(os.listdir(os.path.join(home, "people")))
            print("import %3d MB (%d cards, %d persons) %6.1f s   peak %6.1f MB   floor (64 KiB reads) %5.1f MB"
                  "   ratio %.2fx" % (megabytes, count, persons, seconds, rss / 1024, floor_rss / 1024,
                                     rss / floor_rss))
            shutil.rmtree(home)
            os.remove(big)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
