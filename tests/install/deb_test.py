"""The Debian package that `make deb` built: its file list, its control fields (dependencies
on the shared libraries it links, the ldconfig trigger and no maintainer scripts), its contents unpacked into a scratch
root (no path of the source or build tree, entries naming the installed programs, programs
that run from there), and lintian's verdict (no errors)."""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
ROOT = None
HAVE_DG2 = None  # the tree has the dg2 command


def run(command, **kwargs):
    kwargs.setdefault("check", True)
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("text", True)
    return subprocess.run(command, **kwargs)


def setUpModule():
    global ROOT, HAVE_DG2
    HAVE_DG2 = os.path.exists(os.path.join(ARGS.source, "apps", "dg2", "CMakeLists.txt"))
    ROOT = tempfile.mkdtemp(prefix="dgpeek-deb-test.")
    run(["dpkg", "-x", ARGS.deb, ROOT])


def tearDownModule():
    shutil.rmtree(ROOT, ignore_errors=True)


def multiarch():
    return run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).stdout.strip()


class Package(unittest.TestCase):
    def test_lists_the_files(self):
        listing = run(["dpkg-deb", "--contents", ARGS.deb]).stdout
        paths = {line.split()[5].lstrip(".") for line in listing.splitlines()}
        lib = "/usr/lib/" + multiarch()
        expected = [
            "/usr/bin/dgpeek", "/usr/bin/dgpeek-vm",
            lib + "/libdg2.so", lib + "/libdg2.so.1", lib + "/libdg2.a",
            lib + "/pkgconfig/dg2.pc", "/usr/include/dg2/dg2.h",
            lib + "/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-dg2.so",
            lib + "/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-dg2-split.so",
            "/usr/share/mime/packages/dgpeek.xml",
            "/usr/share/applications/dgpeek.desktop", "/usr/libexec/dgpeek/dgpeek-open",
            "/usr/share/man/man1/dgpeek.1.gz", "/usr/share/man/man1/dgpeek-vm.1.gz",
            "/usr/share/doc/dgpeek/copyright", "/usr/share/doc/dgpeek/changelog.gz"]
        if HAVE_DG2:
            expected += ["/usr/bin/dg2", "/usr/share/thumbnailers/dg2.thumbnailer",
                         "/usr/share/thumbnailers/dg2-split.thumbnailer",
                         "/usr/share/man/man1/dg2.1.gz"]
        for path in expected:
            with self.subTest(path=path):
                self.assertIn(path, paths)
        self.assertEqual([p for p in paths if not p.startswith("/usr/") and p != "/"], [])

    def test_depends_on_what_it_links_and_loads(self):
        depends = run(["dpkg-deb", "-f", ARGS.deb, "Depends"]).stdout
        for package in ("libc6", "libgdk-pixbuf-2.0-0", "libglib2.0-0", "libpng16-16",
                        "libsdl2-2.0-0"):
            with self.subTest(package=package):
                self.assertIn(package, depends)
        # The Qt plugins are a package of their own: a GTK desktop takes no Qt in for dgpeek.
        self.assertNotIn("libqt", depends)
        control = tempfile.mkdtemp(dir=ROOT)
        run(["dpkg-deb", "-e", ARGS.deb, control])
        with open(os.path.join(control, "triggers")) as f:
            self.assertIn("activate-noawait ldconfig", f.read())
        with open(os.path.join(control, "shlibs")) as f:
            self.assertIn("libdg2 1 dgpeek", f.read())
        # No maintainer scripts: the triggers do their work, and a removed package leaves no
        # "config-files" state behind.
        self.assertEqual(sorted(os.listdir(control)), ["control", "md5sums", "shlibs", "triggers"])

    def test_unpacked_tree_names_no_build_path(self):
        trees = [os.path.realpath(ARGS.build).encode(), os.path.realpath(ARGS.source).encode()]
        for directory, _, names in os.walk(ROOT):
            for name in names:
                path = os.path.join(directory, name)
                if os.path.islink(path) or "/DEBIAN" in path:
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                if name.endswith(".gz"):
                    data = subprocess.run(["gzip", "-dc", path], check=True,
                                          capture_output=True).stdout
                for tree in trees:
                    self.assertFalse(tree in data, "%s names %s" % (path, tree.decode()))

    def test_entries_name_the_installed_programs(self):
        with open(os.path.join(ROOT, "usr/share/applications/dgpeek.desktop")) as f:
            self.assertIn("Exec=/usr/libexec/dgpeek/dgpeek-open %f\n", f.read())
        if not HAVE_DG2:
            return
        for entry, layout in [("dg2", "plain"), ("dg2-split", "split")]:
            with open(os.path.join(ROOT, "usr/share/thumbnailers/%s.thumbnailer" % entry)) as f:
                self.assertIn("Exec=/usr/bin/dg2 thumbnail --layout %s -s %%s %%i %%o\n" % layout,
                              f.read())

    def test_unpacked_programs_run(self):
        env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(ROOT, "usr/lib", multiarch()),
                   DISPLAY="", WAYLAND_DISPLAY="")
        out = tempfile.mkdtemp(dir=ROOT)
        run([os.path.join(ROOT, "usr/bin/dgpeek"), "-c",
             os.path.join(ARGS.source, "samples", "*.dg2"), out], env=env, text=False)
        self.assertEqual(len(glob.glob(os.path.join(out, "*.bmp"))),
                         len(glob.glob(os.path.join(ARGS.source, "samples", "*.dg2"))))
        ldd = run(["ldd", os.path.join(ROOT, "usr/lib", multiarch(), "gdk-pixbuf-2.0/2.10.0/loaders",
                         "libpixbufloader-dg2.so")], env=env).stdout
        self.assertNotIn("not found", ldd)
        self.assertIn(os.path.join(ROOT, "usr/lib"), ldd)
        if not HAVE_DG2:
            return
        ldd = run(["ldd", os.path.join(ROOT, "usr/bin/dg2")], env=env).stdout
        self.assertNotIn("not found", ldd)
        run([os.path.join(ROOT, "usr/bin/dg2"), "info",
             os.path.join(ARGS.source, "samples", "bars.dg2")], env=env)

    @unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
    def test_lintian_finds_no_errors(self):
        result = run(["lintian", "--fail-on", "error", "--no-tag-display-limit", ARGS.deb],
                     check=False)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("deb")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
