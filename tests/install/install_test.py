#!/usr/bin/env python3
"""Installs a build into temporary prefixes and checks what a user gets.

    install_test.py CMAKE BUILD_DIR

Everything happens below one temporary folder: the prefix, HOME and the XDG
folders of the installed program. The real home is never touched.
"""
import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
import zlib

CMAKE = BUILD = None
MIME_NS = "{http://www.freedesktop.org/standards/shared-mime-info}"

ICONS = [
    ("share/icons/hicolor/16x16/mimetypes/application-x-person.png", 16),
    ("share/icons/hicolor/32x32/mimetypes/application-x-person.png", 32),
    ("share/icons/hicolor/16x16/apps/rosterweaver.png", 16),
    ("share/icons/hicolor/32x32/apps/rosterweaver.png", 32),
]
# Drawn from the SVGs: smooth edges, so any alpha.
LARGE_ICONS = [
    (f"share/icons/hicolor/{size}x{size}/{kind}/{name}.png", size)
    for size in (48, 64, 128, 256)
    for kind, name in (("mimetypes", "application-x-person"), ("apps", "rosterweaver"))
]
SCALABLE_ICONS = [
    "share/icons/hicolor/scalable/mimetypes/application-x-person.svg",
    "share/icons/hicolor/scalable/apps/rosterweaver.svg",
]
FILES = [
    "bin/rosterweaver",
    "share/applications/rosterweaver.desktop",
    "share/mime/packages/rosterweaver.xml",
] + [path for path, _ in ICONS + LARGE_ICONS] + SCALABLE_ICONS


def private_env(root, path=None):
    """An environment whose home and XDG folders lie below root."""
    env = dict(os.environ)
    home = os.path.join(root, "home")
    run = os.path.join(root, "run")
    os.makedirs(home, exist_ok=True)
    os.makedirs(run, mode=0o700, exist_ok=True)
    env.update(HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_RUNTIME_DIR=run)
    env.pop("DESTDIR", None)
    if path is not None:
        env["PATH"] = path
    return env


def install(prefix, env):
    return subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix],
                          env=env, capture_output=True, text=True, timeout=60)


def read_png(path):
    """(width, height, colour type, rows of RGBA tuples) of an 8-bit PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, ihdr, idat = 8, None, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = ihdr
    if depth != 8 or colour != 6 or interlace != 0:
        return width, height, colour, None
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        prior = line
    return width, height, colour, rows


class UserPrefixInstall(unittest.TestCase):
    """One install into a user prefix (with a blank in its name, as home
    folders sometimes have), shared by the checks below."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="rw-install-")
        cls.prefix = os.path.join(cls.root, "my prefix")
        cls.env = private_env(cls.root)
        cls.result = install(cls.prefix, cls.env)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_install_succeeds_and_places_every_file(self):
        self.assertEqual(self.result.returncode, 0, self.result.stdout + self.result.stderr)
        for relative in FILES:
            with self.subTest(file=relative):
                self.assertTrue(os.path.isfile(self.path(relative)))
        mode = os.stat(self.path("bin/rosterweaver")).st_mode
        self.assertTrue(mode & stat.S_IXUSR)

    def test_desktop_entry_opens_person_files(self):
        entry = self.path("share/applications/rosterweaver.desktop")
        validator = shutil.which("desktop-file-validate")
        if validator:
            checked = subprocess.run([validator, entry], capture_output=True, text=True)
            self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        with open(entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(lines[0], "[Desktop Entry]")
        keys = dict(line.split("=", 1) for line in lines[1:] if "=" in line)
        for key, value in [("Type", "Application"), ("Name", "Roster Weaver"),
                           ("Exec", "rosterweaver %F"), ("Icon", "rosterweaver"),
                           ("Terminal", "false"), ("MimeType", "application/x-person;text/vcard;text/x-vcard;"),
                           ("Categories", "Office;ContactManagement;")]:
            with self.subTest(key=key):
                self.assertEqual(keys.get(key), value)

    def test_mime_package_declares_the_person_type(self):
        tree = ET.parse(self.path("share/mime/packages/rosterweaver.xml"))
        root = tree.getroot()
        self.assertEqual(root.tag, MIME_NS + "mime-info")
        types = root.findall(MIME_NS + "mime-type")
        self.assertEqual([t.get("type") for t in types], ["application/x-person"])
        self.assertEqual(types[0].findtext(MIME_NS + "comment"), "Person")
        # Person files are empty; a name pattern would claim unrelated files.
        self.assertIsNone(types[0].find(MIME_NS + "glob"))

    def test_desktop_caches_are_refreshed_in_the_prefix(self):
        if shutil.which("update-mime-database"):
            self.assertTrue(os.path.isfile(self.path("share/mime/mime.cache")))
            self.assertTrue(os.path.isfile(self.path("share/mime/application/x-person.xml")))
        if shutil.which("update-desktop-database"):
            with open(self.path("share/applications/mimeinfo.cache"), encoding="utf-8") as f:
                self.assertIn("application/x-person=rosterweaver.desktop;", f.read())

    def test_icons_have_their_size_and_a_transparent_background(self):
        for relative, size in ICONS:
            with self.subTest(icon=relative):
                width, height, colour, rows = read_png(self.path(relative))
                self.assertEqual((width, height), (size, size))
                self.assertEqual(colour, 6, "RGBA expected")
                for x, y in [(0, 0), (size - 1, 0), (0, size - 1), (size - 1, size - 1)]:
                    self.assertEqual(rows[y][x][3], 0, f"corner {x},{y}")
                alphas = {pixel[3] for row in rows for pixel in row}
                self.assertEqual(alphas, {0, 255}, "colour-mapped pixels are opaque or clear")

    def test_large_icons_are_drawn_smoothly_at_their_size(self):
        for relative, size in LARGE_ICONS:
            with self.subTest(icon=relative):
                width, height, colour, rows = read_png(self.path(relative))
                self.assertEqual((width, height), (size, size))
                self.assertEqual(colour, 6, "RGBA expected")
                for x, y in [(0, 0), (size - 1, 0), (0, size - 1), (size - 1, size - 1)]:
                    self.assertEqual(rows[y][x][3], 0, f"corner {x},{y}")
                pixels = [pixel for row in rows for pixel in row]
                opaque = sum(1 for p in pixels if p[3] == 255)
                # A figure that fills most of the square, with soft edges:
                # not a small picture scaled up pixel by pixel.
                self.assertGreater(opaque, len(pixels) // 3)
                partial = sum(1 for p in pixels if 0 < p[3] < 255)
                self.assertGreater(partial, size // 2, "edges are not smoothed")
        # The application and the file type are told apart at every size.
        for size in (48, 64, 128, 256):
            with self.subTest(size=size):
                app = read_png(self.path(f"share/icons/hicolor/{size}x{size}/apps/rosterweaver.png"))[3]
                person = read_png(self.path(
                    f"share/icons/hicolor/{size}x{size}/mimetypes/application-x-person.png"))[3]
                self.assertNotEqual(app, person)

    def test_scalable_icons_are_square_svg(self):
        for relative in SCALABLE_ICONS:
            with self.subTest(icon=relative):
                root = ET.parse(self.path(relative)).getroot()
                self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
                _, _, w, h = (float(v) for v in root.get("viewBox").split())
                self.assertEqual(w, h)

    def test_installed_program_starts_from_path_and_quits_on_sigterm(self):
        env = private_env(os.path.join(self.root, "run-once"),
                          os.path.join(self.prefix, "bin") + os.pathsep + os.environ.get("PATH", ""))
        env["RW_HEADLESS"] = "1"
        settings = os.path.join(env["XDG_CONFIG_HOME"], "Rosterweaver_data")
        program = subprocess.Popen(["rosterweaver"], env=env, cwd=env["HOME"],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        try:
            deadline = time.monotonic() + 10
            while not os.path.exists(settings) and program.poll() is None \
                    and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertIsNone(program.poll(), "the program ended by itself")
            self.assertTrue(os.path.exists(settings), "no settings file after start")
            program.send_signal(signal.SIGTERM)
            output, _ = program.communicate(timeout=10)
            self.assertEqual(program.returncode, 0, output.decode(errors="replace"))
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()


class OtherInstalls(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="rw-install-")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_destdir_stages_the_files_and_leaves_caches_alone(self):
        env = private_env(self.root)
        stage = os.path.join(self.root, "stage")
        env["DESTDIR"] = stage
        result = install("/usr/local", env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for relative in FILES:
            with self.subTest(file=relative):
                self.assertTrue(os.path.isfile(os.path.join(stage, "usr/local", relative)))
        self.assertFalse(os.path.exists(os.path.join(stage, "usr/local/share/mime/mime.cache")))
        self.assertFalse(os.path.exists(
            os.path.join(stage, "usr/local/share/applications/mimeinfo.cache")))

    def test_missing_or_failing_desktop_tools_never_fail_the_install(self):
        failing = os.path.join(self.root, "failing-tools")
        os.makedirs(failing)
        for tool in ("update-mime-database", "update-desktop-database"):
            with open(os.path.join(failing, tool), "w") as f:
                f.write("#!/bin/sh\necho broken >&2\nexit 3\n")
            os.chmod(os.path.join(failing, tool), 0o755)
        empty = os.path.join(self.root, "no-tools")
        os.makedirs(empty)
        for name, path in [("failing", failing), ("missing", empty)]:
            with self.subTest(tools=name):
                prefix = os.path.join(self.root, name)
                result = install(prefix, private_env(self.root, path))
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertTrue(os.path.isfile(
                    os.path.join(prefix, "share/mime/packages/rosterweaver.xml")))
                self.assertFalse(os.path.exists(os.path.join(prefix, "share/mime/mime.cache")))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: install_test.py CMAKE BUILD_DIR [unittest options]")
    CMAKE, BUILD = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
