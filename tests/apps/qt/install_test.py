"""The plugins as installed: by `cmake --install` of their component into a temporary prefix
(--install BUILD), or unpacked from the Debian package (--deb FILE). For each Qt: the one file lies
in the image-format directory it should (PLUGINS: relative to the prefix, or the absolute
directory that Qt itself names, as the package must use it), needs no libdg2 and
exports only the plugin's entry points, and Qt reads and writes DG2 pictures through it (the
plugin tests' reading cases, run with QT_PLUGIN_PATH at the installed tree). The package also
depends on both Qts' libraries and installs on this system (apt-get's simulation).

  install_test.py (--install BUILD | --deb FILE) --qt MAJOR:PLUGINS:TESTS ...
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None
NAME = "libdgpeek-dg2.so"
CASES = ("QtPlugin.IsFoundByFormatAndMimeType:QtPlugin.PixelsEqualLibdg2ForEveryWidth:"
         "QtPlugin.SplitRowsFollowTheFileName:QtPlugin.WrittenFilesEqualDg2Encode")


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options)


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="dgpeek-qt-install.")
        if ARGS.install:
            cls.prefix = os.path.join(cls.root, "prefix")
            run(["cmake", "--install", ARGS.install, "--component", "dgpeek_qt", "--prefix",
                 cls.prefix])
        else:
            run(["dpkg-deb", "-x", ARGS.deb, cls.root])
            cls.prefix = os.path.join(cls.root, "usr")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_each_qt_finds_its_plugin(self):
        for major, plugins, tests in ARGS.qt:
            with self.subTest(qt=major):
                # An absolute directory is the system's, inside the unpacked package.
                directory = (os.path.join(self.root, plugins.lstrip("/")) if os.path.isabs(plugins)
                             else os.path.join(self.prefix, plugins))
                plugin = os.path.join(directory, "imageformats", NAME)
                self.assertTrue(os.path.isfile(plugin), "%s is not installed" % plugin)
                needed = run(["readelf", "-d", plugin]).stdout
                self.assertIn("libQt%sGui.so" % major, needed)
                self.assertNotIn("libdg2", needed)
                symbols = run(["nm", "-D", "--defined-only", plugin]).stdout.split("\n")
                exported = {line.split()[2] for line in symbols
                            if len(line.split()) == 3 and line.split()[1] in "TDBRW"}
                exported -= {"_edata", "_end", "__bss_start"}
                self.assertIn("qt_plugin_instance", exported)
                self.assertEqual([name for name in exported if not name.startswith("qt_plugin_")],
                                 [])
                result = subprocess.run([tests, "--gtest_filter=" + CASES],
                                        env=dict(os.environ, QT_PLUGIN_PATH=directory,
                                                 QT_QPA_PLATFORM="offscreen"),
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout[-3000:])
                self.assertIn("[  PASSED  ] 4 tests", result.stdout)

    def test_package_depends_on_both_qts_and_installs(self):
        if not ARGS.deb:
            self.skipTest("for the Debian package")
        depends = run(["dpkg-deb", "-f", ARGS.deb, "Depends"]).stdout
        for package in ("libqt5gui5", "libqt6gui6"):
            self.assertIn(package, depends)
        simulated = subprocess.run(["apt-get", "install", "--simulate", "--no-install-recommends",
                                    os.path.abspath(ARGS.deb)], capture_output=True, text=True)
        self.assertEqual(simulated.returncode, 0, simulated.stdout + simulated.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--install")
    source.add_argument("--deb")
    parser.add_argument("--qt", action="append", required=True,
                        type=lambda value: value.split(":", 2))
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
