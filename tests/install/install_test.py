"""The install: `cmake --install` of the build into a temporary prefix (and through DESTDIR into
a staging root) holds every file it should, names no path of the source or build tree, and
runs from there: the installed programs, libdg2 through its header and pkg-config file, the
manual pages, the desktop entry with its program, and the thumbnailer entries."""
import argparse
import configparser
import filecmp
import glob
import os
import pwd
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
PREFIX = None
SCRATCH = None


def run(command, **kwargs):
    kwargs.setdefault("check", True)
    kwargs.setdefault("capture_output", True)
    return subprocess.run(command, **kwargs)


def clean_env(**extra):
    """The environment without a desktop (dgpeek then converts) and with the scratch home."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "LD_LIBRARY_PATH")}
    env.update(HOME=os.path.join(SCRATCH, "home"), LC_ALL="C.UTF-8",
               XDG_CONFIG_HOME=os.path.join(SCRATCH, "home", ".config"))
    env.update(extra)
    return env


def setUpModule():
    global PREFIX, SCRATCH
    SCRATCH = tempfile.mkdtemp(prefix="dgpeek-install-test.")
    os.chmod(SCRATCH, 0o755)
    os.makedirs(os.path.join(SCRATCH, "home"))
    PREFIX = os.path.join(SCRATCH, "prefix with space")
    run(["cmake", "--install", ARGS.build, "--prefix", PREFIX])


def tearDownModule():
    shutil.rmtree(SCRATCH, ignore_errors=True)


def installed(relative):
    return os.path.join(PREFIX, relative)


def desktop_entry(path, group):
    parser = configparser.RawConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return parser[group]


class Install(unittest.TestCase):
    def test_every_file_is_installed(self):
        files = [os.path.relpath(os.path.join(d, f), PREFIX)
                 for d, _, names in os.walk(PREFIX) for f in names]
        for relative in ARGS.expect:
            with self.subTest(file=relative):
                self.assertTrue(os.path.lexists(installed(relative)),
                                "%s missing; installed: %s" % (relative, sorted(files)))

    def test_no_source_or_build_path_in_any_file(self):
        # What the installed files hold apart from debugging information (which names the
        # sources it was built from, and which a package strips) must not name the trees: a
        # RUNPATH left pointing into the build, a path compiled in or written into a file.
        trees = [os.path.realpath(ARGS.build).encode(), os.path.realpath(ARGS.source).encode()]
        checked = 0
        for directory, _, names in os.walk(PREFIX):
            for name in names:
                path = os.path.join(directory, name)
                if os.path.islink(path):
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                if data.startswith((b"\x7fELF", b"!<arch>")):
                    bare = os.path.join(SCRATCH, "bare")
                    run(["objcopy", "--strip-debug", path, bare])
                    with open(bare, "rb") as f:
                        data = f.read()
                elif name.endswith(".gz"):
                    data = run(["gzip", "-dc", path]).stdout
                checked += 1
                for tree in trees:
                    self.assertFalse(tree in data, "%s names %s" % (path, tree.decode()))
        self.assertGreaterEqual(checked, len(ARGS.expect) - 1)

    def test_programs_run_from_the_prefix(self):
        bin_dir = installed(ARGS.bindir)
        out = os.path.join(SCRATCH, "out-installed")
        reference = os.path.join(SCRATCH, "out-build")
        os.makedirs(out)
        os.makedirs(reference)
        pattern = os.path.join(ARGS.source, "samples", "*.dg2")
        run([os.path.join(bin_dir, "dgpeek"), "-c", pattern, out], env=clean_env())
        run([ARGS.dgpeek, "-c", pattern, reference], env=clean_env())
        names = sorted(os.listdir(reference))
        self.assertEqual(sorted(os.listdir(out)), names)
        self.assertGreaterEqual(len(names), 4)
        self.assertEqual(filecmp.cmpfiles(out, reference, names, shallow=False)[0], names)

        snap = os.path.join(SCRATCH, "snap")
        run([os.path.join(bin_dir, "dgpeek-vm"), "--snapshot", snap, "--keys", "x", "--",
             os.path.join(ARGS.source, "samples", "bars.dg2"), out], env=clean_env())
        self.assertTrue(os.path.getsize(os.path.join(snap, "wait-001.png")) > 0)

        if ARGS.dg2:
            dg2 = os.path.join(bin_dir, "dg2")
            ldd = run(["ldd", dg2], text=True).stdout
            libdg2 = [line for line in ldd.splitlines() if "libdg2.so" in line]
            if libdg2:
                self.assertIn(os.path.realpath(installed(ARGS.libdir)),
                              os.path.realpath(libdg2[0].split("=>")[1].split()[0]))
            info = run([dg2, "info", os.path.join(ARGS.source, "samples", "bars.dg2")],
                       env=clean_env(), text=True).stdout
            self.assertIn("320", info)
            # Its BMP files are dgpeek's, and it writes a PNG of every sample.
            for form in ("bmp", "png"):
                converted = os.path.join(SCRATCH, "dg2-" + form)
                run([dg2, "convert", "-q", "--format", form, "-o", converted,
                     os.path.join(ARGS.source, "samples")], env=clean_env())
                made = sorted(os.listdir(converted))
                self.assertEqual(made, [n[:-4] + "." + form for n in names])
            self.assertEqual(filecmp.cmpfiles(os.path.join(SCRATCH, "dg2-bmp"), reference, names,
                                              shallow=False)[0], names)

    def test_libdg2_builds_a_program_through_pkg_config(self):
        # --define-prefix: the pkg-config file names the configured prefix; pkg-config takes
        # the prefix from where the file lies, as for any tree installed somewhere else.
        source = os.path.join(SCRATCH, "version.c")
        with open(source, "w") as f:
            f.write('#include <dg2/dg2.h>\n#include <stdio.h>\n#include <string.h>\n'
                    'int main(void) { puts(dg2_version());\n'
                    '  return strcmp(dg2_version(), DG2_VERSION_STRING) != 0; }\n')
        libdir = installed(ARGS.libdir)
        env = clean_env(PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
        flags = shlex.split(run(["pkg-config", "--define-prefix", "--cflags", "--libs", "dg2"],
                                env=env, text=True).stdout)
        self.assertIn("-I" + installed(ARGS.includedir), flags)
        for how, link, env_run in (
                ("shared", flags, clean_env(LD_LIBRARY_PATH=libdir)),
                ("static", [f for f in flags if f.startswith("-I")] +
                 [os.path.join(libdir, "libdg2.a")], clean_env())):
            with self.subTest(link=how):
                program = os.path.join(SCRATCH, "version-" + how)
                run(["cc", source, "-o", program] + link, env=env)
                self.assertEqual(run([program], env=env_run, text=True).stdout.strip(),
                                 ARGS.version)

    def test_manual_pages_render(self):
        pages = sorted(glob.glob(installed(os.path.join(ARGS.mandir, "man1", "*.1.gz"))))
        self.assertGreaterEqual(len(pages), 2)
        for page in pages:
            with self.subTest(page=os.path.basename(page)):
                result = run(["man", "--warnings=w", "-l", page], env=clean_env(MANWIDTH="80"),
                             text=True)
                self.assertEqual(result.stderr, "")
                self.assertIn("NAME", result.stdout)
        # man finds them by name through the prefix's manual path.
        text = run(["man", "-M", installed(ARGS.mandir), "dgpeek"], env=clean_env(),
                   text=True).stdout
        self.assertIn("dgpeek - ", text)

    def test_desktop_entry_opens_the_file_it_is_given(self):
        entry_path = installed(os.path.join(ARGS.datadir, "applications", "dgpeek.desktop"))
        if shutil.which("desktop-file-validate"):
            result = run(["desktop-file-validate", entry_path], check=False, text=True)
            self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        entry = desktop_entry(entry_path, "Desktop Entry")
        self.assertEqual(entry["MimeType"], "image/x-dg2;image/x-dg2-split;")
        program = shlex.split(entry["Exec"])[0]
        self.assertEqual(program, installed(os.path.join(ARGS.libexecdir, "dgpeek", "dgpeek-open")))
        self.assertEqual(entry["TryExec"], program)
        self.assertTrue(os.access(program, os.X_OK))

        # Names a file manager may hand over: wildcards, no extension, another extension,
        # a leading dash, a space. Without a display dgpeek converts, and S's BMP file (here
        # the conversion's) lands beside the picture.
        pictures = os.path.join(SCRATCH, "pictures")
        os.makedirs(pictures)
        samples = os.path.join(ARGS.source, "samples")
        for name, sample in [("a*.dg2", "bars.dg2"), ("ab.dg2", "gradient.dg2"),
                             ("a?.dg2", "card.dg2"), ("picture", "bars.dg2"),
                             ("b00.raw", "b00.dg2"), ("-c.dg2", "gradient.dg2"),
                             ("two words.DG2", "card.dg2")]:
            shutil.copy(os.path.join(samples, sample), os.path.join(pictures, name))
        reference = os.path.join(SCRATCH, "reference")
        os.makedirs(reference)
        run([ARGS.dgpeek, "-c", os.path.join(samples, "*.dg2"), reference], env=clean_env())

        cases = [("a*.dg2", "a*.bmp", "bars.bmp"), ("a?.dg2", "a?.bmp", "card.bmp"),
                 ("picture", "picture.bmp", "bars.bmp"), ("b00.raw", "b00.bmp", "b00.bmp"),
                 ("-c.dg2", "-c.bmp", "gradient.bmp"),
                 ("two words.DG2", "two words.bmp", "card.bmp")]
        # dgpeek-open's private directories go to a TMPDIR of the test's own: the run is over
        # once its BMP file is there and its directory is gone (gio launch does not wait).
        tmpdir = os.path.join(SCRATCH, "tmp")
        os.makedirs(tmpdir)
        for name, bmp, expected in cases:
            with self.subTest(name=name):
                before = set(os.listdir(pictures))
                # As a launcher runs it: gio reads the entry and fills in %f.
                run(["gio", "launch", entry_path, os.path.join(pictures, name)],
                    env=clean_env(TMPDIR=tmpdir), timeout=60)
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and (
                        os.listdir(tmpdir) or not os.path.exists(os.path.join(pictures, bmp))):
                    time.sleep(0.05)
                made = set(os.listdir(pictures)) - before
                self.assertEqual(sorted(made), [bmp])
                self.assertTrue(filecmp.cmp(os.path.join(pictures, bmp),
                                            os.path.join(reference, expected), shallow=False))
                os.remove(os.path.join(pictures, bmp))
        self.assertEqual(os.listdir(tmpdir), [])

    def test_desktop_entry_shows_the_picture_in_dgpeeks_window(self):
        if not ARGS.viewer:
            self.skipTest("dgpeek is built without its window (no SDL2)")
        entry_path = installed(os.path.join(ARGS.datadir, "applications", "dgpeek.desktop"))
        pictures = os.path.join(SCRATCH, "viewed")
        tmpdir = os.path.join(SCRATCH, "viewed-tmp")
        os.makedirs(pictures)
        os.makedirs(tmpdir)
        for name, sample in (("a*.dg2", "bars.dg2"), ("ab.dg2", "gradient.dg2")):
            shutil.copy(os.path.join(ARGS.source, "samples", sample),
                        os.path.join(pictures, name))
        # What S saves, from the virtual machine with the same name.
        vm_dir = os.path.join(SCRATCH, "viewed-vm")
        os.makedirs(os.path.join(vm_dir, "out"))
        shutil.copy(os.path.join(ARGS.source, "samples", "bars.dg2"), os.path.join(vm_dir, "a.dg2"))
        run([ARGS.dgpeek_vm, "--keys", "S", "--", os.path.join(vm_dir, "a.dg2"),
             os.path.join(vm_dir, "out")], env=clean_env())

        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "1280x1024x24", "-nolisten", "tcp"], pass_fds=[write_end],
                                stderr=subprocess.DEVNULL)
        os.close(write_end)
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.terminate)
        with os.fdopen(read_end) as ready:
            display = ":" + ready.readline().strip()
        env = clean_env(DISPLAY=display, TMPDIR=tmpdir)

        def window():
            title = r"^a\*\.dg2 \(1 of 1\) - S: save, Esc: end, any key: next$"
            found = subprocess.run(["xdotool", "search", "--name", title],
                                   env=env, capture_output=True, text=True).stdout.split()
            return found[0] if found else None

        def wait_for(condition, what):
            deadline = time.monotonic() + 60
            while not condition():
                if time.monotonic() > deadline:
                    self.fail("no %s within a minute" % what)
                time.sleep(0.1)

        # The program outlives gio launch: it must not hold the test's pipes.
        subprocess.run(["gio", "launch", entry_path, os.path.join(pictures, "a*.dg2")],
                       env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        wait_for(window, "window titled with the file's name")
        # The key wait comes once the picture is up; S saves it beside the picture, and the
        # run, having no further file, ends.
        bmp = os.path.join(pictures, "a*.bmp")
        deadline = time.monotonic() + 60
        while not os.path.exists(bmp) and time.monotonic() < deadline:
            shown = window()
            if shown:
                run(["xdotool", "windowfocus", "--sync", shown, "key", "S"], env=env,
                    check=False)
            time.sleep(0.5)
        wait_for(lambda: not os.listdir(tmpdir) and window() is None, "end of the run")
        self.assertTrue(filecmp.cmp(bmp, os.path.join(vm_dir, "out", "a.bmp"), shallow=False))
        self.assertEqual(sorted(os.listdir(pictures)), ["a*.bmp", "a*.dg2", "ab.dg2"])

    def test_open_saves_into_pictures_when_the_directory_is_not_writable(self):
        # Only a user who cannot write there sees it: as root, the test runs as nobody.
        opener = installed(os.path.join(ARGS.libexecdir, "dgpeek", "dgpeek-open"))
        prefix_command = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            prefix_command = ["setpriv", "--reuid=%d" % nobody.pw_uid,
                              "--regid=%d" % nobody.pw_gid, "--clear-groups"]
        home = os.path.join(SCRATCH, "home-nobody")
        locked = os.path.join(SCRATCH, "locked")
        for directory in (os.path.join(home, "Bilder"), os.path.join(home, ".config"), locked):
            os.makedirs(directory)
        with open(os.path.join(home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_PICTURES_DIR="$HOME/Bilder"\n')
        shutil.copy(os.path.join(ARGS.source, "samples", "bars.dg2"), locked)
        os.chmod(locked, 0o555)
        if os.geteuid() == 0:
            os.chown(home, nobody.pw_uid, nobody.pw_gid)
            for directory, subdirs, files in os.walk(home):
                for entry in subdirs + files:
                    os.chown(os.path.join(directory, entry), nobody.pw_uid, nobody.pw_gid)
        env = clean_env(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        run(prefix_command + [opener, os.path.join(locked, "bars.dg2")], env=env, cwd="/")
        self.assertEqual(os.listdir(locked), ["bars.dg2"])
        self.assertEqual(os.listdir(os.path.join(home, "Bilder")), ["bars.bmp"])

    def test_open_refuses_what_is_not_one_file(self):
        opener = installed(os.path.join(ARGS.libexecdir, "dgpeek", "dgpeek-open"))
        for arguments, status in [([], 2), (["a", "b"], 2), ([SCRATCH], 1),
                                  ([os.path.join(SCRATCH, "none*.dg2")], 1)]:
            with self.subTest(arguments=arguments):
                result = run([opener] + arguments, check=False, env=clean_env(), text=True)
                self.assertEqual(result.returncode, status)
                self.assertTrue(result.stderr)

    def test_thumbnailer_entries_run_the_installed_dg2(self):
        if not ARGS.dg2:
            self.skipTest("the tree has no dg2 command")
        dg2 = installed(os.path.join(ARGS.bindir, "dg2"))
        b00 = os.path.join(ARGS.source, "samples", "b00.dg2")
        # Each entry on a copy under another name, as Nautilus runs them: the layout comes from
        # the entry (the MIME type), not from the name.
        for name, mime_type, layout in [("dg2.thumbnailer", "image/x-dg2;", "plain"),
                                        ("dg2-split.thumbnailer", "image/x-dg2-split;", "split")]:
            with self.subTest(entry=name):
                entry = desktop_entry(installed(os.path.join(ARGS.datadir, "thumbnailers", name)),
                                      "Thumbnailer Entry")
                self.assertEqual(entry["TryExec"], dg2)
                self.assertEqual(entry["MimeType"], mime_type)
                # %s the size, %i the input path, %o the output path.
                source = os.path.join(SCRATCH, "gnome-desktop-file-to-thumbnail.dg2")
                shutil.copy(b00, source)
                out = os.path.join(SCRATCH, "thumbnail.png")
                fill = {"%s": "128", "%i": source, "%o": out}
                command = [fill.get(word, word) for word in shlex.split(entry["Exec"])]
                self.assertEqual(command[0], dg2)
                run(command, env=clean_env())
                direct = os.path.join(SCRATCH, "direct.png")
                run([ARGS.dg2_build, "thumbnail", "--layout", layout, "-s", "128", b00, direct],
                    env=clean_env())
                self.assertTrue(filecmp.cmp(out, direct, shallow=False))

    def test_destdir_stages_for_the_prefix(self):
        stage = os.path.join(SCRATCH, "stage")
        run(["cmake", "--install", ARGS.build, "--prefix", "/opt/dgpeek"],
            env=dict(os.environ, DESTDIR=stage))
        entry = desktop_entry(os.path.join(stage, "opt/dgpeek", ARGS.datadir, "applications",
                                           "dgpeek.desktop"), "Desktop Entry")
        self.assertEqual(entry["TryExec"],
                         os.path.join("/opt/dgpeek", ARGS.libexecdir, "dgpeek", "dgpeek-open"))
        self.assertEqual(sorted(os.listdir(stage)), ["opt"])
        self.assertTrue(os.path.exists(os.path.join(stage, "opt/dgpeek", ARGS.bindir, "dgpeek")))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for option in ("build", "source", "dgpeek", "version", "bindir", "libdir", "includedir",
                   "libexecdir", "datadir", "mandir"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--dg2", action="store_true")
    parser.add_argument("--dg2-build")
    parser.add_argument("--dgpeek-vm", required=True)
    parser.add_argument("--viewer", action="store_true", help="dgpeek has its window (SDL2)")
    parser.add_argument("--expect", nargs="+", default=[])
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
