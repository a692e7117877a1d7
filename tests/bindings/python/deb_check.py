"""The dg2 package inside the Debian package (DG2_DEB): its files under Debian's dist-packages,
the extension's links (libdg2 compiled in: nothing outside the system's libraries), and the
unpacked package imported by /usr/bin/python3 and reading the samples as the dg2 command does."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

DEB = os.environ["DG2_DEB"]
SOURCE = os.environ.get("DGPEEK_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
PACKAGE = "/usr/lib/python3/dist-packages/dg2"


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="dg2-deb-check.")
        run(["dpkg", "-x", DEB, cls.root])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_holds_the_package(self):
        listing = run(["dpkg-deb", "--contents", DEB])
        paths = {line.split()[5].lstrip(".") for line in listing.splitlines()}
        for name in ("__init__.py", "__main__.py", "pillow.py", "_dg2.abi3.so"):
            self.assertIn(f"{PACKAGE}/{name}", paths)
        suggests = run(["dpkg-deb", "-f", DEB, "Suggests"])
        for package in ("python3-numpy", "python3-pil"):
            self.assertIn(package, suggests)
        ldd = run(["ldd", self.root + PACKAGE + "/_dg2.abi3.so"])
        self.assertNotIn("libdg2", ldd)
        self.assertNotIn("not found", ldd)

    def test_unpacked_package_reads_the_samples(self):
        env = dict(os.environ, PYTHONPATH=self.root + "/usr/lib/python3/dist-packages")
        samples = os.path.join(SOURCE, "samples")
        code = (
            "import sys, dg2, dg2.pillow\n"
            "from PIL import Image\n"
            "print(dg2.__file__)\n"
            "for path in sys.argv[1:]:\n"
            "    with Image.open(path) as im:\n"
            "        assert im.convert('RGB').tobytes() == dg2.decode(path, rgb=True).tobytes()\n"
            "    print(path, dg2.inspect(path).layout)\n"
        )
        files = sorted(os.path.join(samples, f) for f in os.listdir(samples) if f.endswith(".dg2"))
        out = run([sys.executable, "-c", code, *files], env=env).splitlines()
        self.assertEqual(out[0], self.root + PACKAGE + "/__init__.py")
        self.assertEqual(len(out), 1 + len(files))
        self.assertIn(
            "split-row",
            run([sys.executable, "-m", "dg2", os.path.join(samples, "b00.dg2")], env=env),
        )


if __name__ == "__main__":
    unittest.main(verbosity=2)
