#!/usr/bin/python3
"""The installer, Explorer's thumbnail handler and Explorer's "Open", under wine.

In a fresh wine prefix of its own: the installer runs silently for the user alone, then for all
users (wine runs it as an administrator; its CoCreateInstance sees only machine-wide classes, so
the handler is tried on that install). Each install is checked in the registry and by running
the programs by name; the thumbnails that thumb_client.exe gets as Explorer would are compared
with the Linux build's `dg2 thumbnail`; the "Open" verb is run through the association; each
uninstaller must leave no file and no key behind.

    installer_test.py LINUX_BUILD WINDOWS_BUILD SAMPLES [unittest arguments]
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

LINUX = WINDOWS = SAMPLES = None
PREFIX = HOME = SETUP = CLSID = VERSION = None
THUMBNAIL_KEY = "{e357fccd-a995-4576-b01f-234630154e96}"
MACHINE_ENVIRONMENT = r"HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\dgpeek"
INSTALLED = ["dgpeek.exe", "dgpeek-vm.exe", "dg2.exe", "dgpeek-open.exe", "dg2thumb.dll",
             "dgpeek.ico", "README-windows.txt", "uninstall.exe", r"samples\bars.dg2",
             r"man\dg2.1.txt"]


def environment():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update(WINEPREFIX=PREFIX, HOME=HOME, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               LANG="C.UTF-8", LC_ALL="C.UTF-8")
    return env


def wine(*args, errors=None, cwd=None):
    """(status, standard output as text) of a Windows program under the test's prefix; errors,
    a list, gets standard error appended.

    In this fresh prefix wine itself now and then (about one run in twenty here) ends a start
    with status 1 before the program has run: nothing printed, nothing done. Such a start is made
    once more: of the programs these tests run only `reg query` of a key that is not there ends
    so on purpose, and asking it twice gives the same answer."""
    for attempt in range(2):
        done = subprocess.run(["wine"] + list(args), env=environment(), cwd=cwd,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL if errors is None else subprocess.PIPE,
                              timeout=120)
        if errors is not None:
            errors.append(done.stderr.decode("utf-8", "replace"))
        if done.returncode != 1 or done.stdout:
            break
    return done.returncode, done.stdout.decode("utf-8", "replace")


def unix_path(windows_path):
    """C:\\... inside the prefix, Z:\\... the root."""
    drive, rest = windows_path[0].lower(), windows_path[3:].replace("\\", "/")
    return os.path.join(PREFIX, "drive_c", rest) if drive == "c" else "/" + rest


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def expand(text):
    """A cmd expansion (%LOCALAPPDATA%) as wine's cmd gives it."""
    status, out = wine("cmd", "/c", "echo " + text)
    assert status == 0, out
    return out.strip()


def reg_value(key, name=None):
    """A value's data, or None where the key or the value does not exist; name None: the
    key's default value."""
    status, out = wine("reg", "query", key, *(["/ve"] if name is None else ["/v", name]))
    if status != 0:
        return None
    wanted = "(Default)" if name is None else name
    for line in out.splitlines():
        parts = re.split(r"\s{4}", line.strip(), maxsplit=2)
        if len(parts) >= 2 and parts[0].lower() == wanted.lower() and parts[1].startswith("REG_"):
            return parts[2] if len(parts) == 3 else ""
    return None


def key_exists(key):
    return wine("reg", "query", key)[0] == 0


def registry_mentions():
    """Every line of the whole registry that names dgpeek, .dg2 or the handler's class."""
    found = []
    with tempfile.TemporaryDirectory(prefix="dgpeek-reg-") as d:
        for root in ("HKLM", "HKCU"):
            path = os.path.join(d, root + ".reg")
            status, _ = wine("reg", "export", root, windows_path(path), "/y")
            assert status == 0, root
            with open(path, "rb") as f:
                text = f.read().decode("utf-16")
            found += [line for line in text.splitlines()
                      if re.search(r"dgpeek|\.dg2|" + re.escape(CLSID[1:-1]), line, re.I)]
    return found


def wait_until(condition, seconds=60):
    """The uninstaller copies itself away and returns at once: its work ends later."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.25)
    return condition()


def server(option):
    """wineserver -p (a persistent server, its streams away from the test runner's pipes) or -k."""
    subprocess.run(["wineserver", option], env=environment(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def setUpModule():
    global PREFIX, HOME, SETUP, CLSID, VERSION
    found = glob.glob(os.path.join(WINDOWS, "dgpeek-*-setup.exe"))
    assert len(found) == 1, "no single installer in %s: make windows-installer" % WINDOWS
    SETUP = found[0]
    VERSION = re.search(r"dgpeek-(.*)-setup\.exe$", SETUP).group(1)
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(source, "..", "apps", "windows", "clsid.h")) as f:
        CLSID = re.search(r'DG2THUMB_CLSID_TEXT L"(\{[0-9a-f-]+\})"', f.read()).group(1)
    PREFIX = os.path.join(WINDOWS, "wineprefix-installer")
    shutil.rmtree(PREFIX, ignore_errors=True)
    HOME = tempfile.mkdtemp(prefix="dgpeek-wine-home-")
    for attempt in range(3):
        done = subprocess.run(["wineboot", "-i"], env=environment(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        if done.returncode == 0:
            break
        server("-k")
        time.sleep(2)
    else:
        raise AssertionError("wine could not make its prefix in " + PREFIX)
    server("-p")


def tearDownModule():
    if PREFIX is not None:
        server("-k")
        shutil.rmtree(PREFIX, ignore_errors=True)
    if HOME is not None:
        shutil.rmtree(HOME, ignore_errors=True)


class Install:
    """What an install must hold, for the user (root HKCU) or the machine (HKLM)."""

    def check_installed(self, root, instdir):
        for name in INSTALLED:
            self.assertTrue(os.path.isfile(unix_path(instdir + "\\" + name)), name)
        classes = root + r"\Software\Classes"
        self.assertEqual(reg_value(classes + r"\.dg2"), "dgpeek.dg2")
        self.assertEqual(reg_value(classes + r"\.dg2", "Content Type"), "image/x-dg2")
        self.assertEqual(reg_value(classes + r"\.dg2\ShellEx" + "\\" + THUMBNAIL_KEY), CLSID)
        self.assertEqual(reg_value(classes + r"\dgpeek.dg2\DefaultIcon"), instdir + r"\dgpeek.ico")
        self.assertEqual(reg_value(classes + r"\dgpeek.dg2\shell\open\command"),
                         '"%s\\dgpeek-open.exe" "%%1"' % instdir)
        server = classes + r"\CLSID" + "\\" + CLSID + r"\InprocServer32"
        self.assertEqual(reg_value(server), instdir + r"\dg2thumb.dll")
        self.assertEqual(reg_value(server, "ThreadingModel"), "Apartment")
        uninstall = root + "\\" + UNINSTALL_KEY
        self.assertEqual(reg_value(uninstall, "DisplayName"), "dgpeek " + VERSION)
        self.assertEqual(reg_value(uninstall, "InstallLocation"), instdir)
        self.assertTrue(reg_value(uninstall, "UninstallString").startswith(
            '"%s\\uninstall.exe"' % instdir))
        # By name from a folder without programs, through the PATH the installer extended.
        for program, line in (("dg2", "dg2 " + VERSION), ("dgpeek", "dgpeek " + VERSION)):
            errors = []
            with tempfile.TemporaryDirectory(prefix="dgpeek-elsewhere-") as elsewhere:
                status, out = wine("cmd", "/c", program + " --version", errors=errors,
                                   cwd=elsewhere)
            self.assertEqual(status, 0, (program, out, errors))
            self.assertTrue(out.startswith(line), (program, out))

    def uninstall_and_check(self, root, instdir, path_key, path_before):
        command = reg_value(root + "\\" + UNINSTALL_KEY, "QuietUninstallString")
        program, arguments = re.fullmatch(r'"([^"]+)" (.*)', command).groups()
        status, _ = wine(program, *arguments.split())
        self.assertEqual(status, 0)
        self.assertTrue(wait_until(lambda: not os.path.exists(unix_path(instdir))),
                        "the install folder is still there: %s" % os.listdir(unix_path(instdir))
                        if os.path.exists(unix_path(instdir)) else "")
        self.assertFalse(key_exists(root + "\\" + UNINSTALL_KEY))
        self.assertEqual(reg_value(path_key, "Path"), path_before)
        self.assertEqual(registry_mentions(), [])


class PerUser(Install, unittest.TestCase):
    def test_installs_for_the_user_alone_and_uninstalls_without_a_trace(self):
        path_before = reg_value(r"HKCU\Environment", "Path")
        machine_path = reg_value(MACHINE_ENVIRONMENT, "Path")
        status, _ = wine(SETUP, "/S", "/CURRENTUSER")
        self.assertEqual(status, 0)
        instdir = expand("%LOCALAPPDATA%") + r"\Programs\dgpeek"
        self.check_installed("HKCU", instdir)
        self.assertFalse(key_exists(r"HKLM\Software\Classes\.dg2"))
        self.assertEqual(reg_value(MACHINE_ENVIRONMENT, "Path"), machine_path)
        self.assertIn(instdir, (reg_value(r"HKCU\Environment", "Path") or "").split(";"))
        self.uninstall_and_check("HKCU", instdir, r"HKCU\Environment", path_before)


class AllUsers(Install, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path_before = reg_value(MACHINE_ENVIRONMENT, "Path")
        status, _ = wine(SETUP, "/S")
        assert status == 0, "the installer failed"
        cls.instdir = expand("%ProgramFiles%") + r"\dgpeek"
        cls.work = tempfile.mkdtemp(prefix="dgpeek-installer-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_1_registers_for_all_users(self):
        self.check_installed("HKLM", self.instdir)
        self.assertFalse(key_exists(r"HKCU\Software\Classes\.dg2"))
        path = reg_value(MACHINE_ENVIRONMENT, "Path")
        self.assertEqual(path, self.path_before + ";" + self.instdir)

    def test_2_help_gives_cmd_advice_that_works(self):
        status, out = wine("cmd", "/c", "dgpeek --help", cwd=self.work)
        self.assertEqual(status, 0)
        self.assertIn("No quoting is needed in cmd or PowerShell", out)
        self.assertIn("dgpeek -c samples\\*.dg2 out", out)
        self.assertNotIn("'samples/*.dg2'", out)
        out_dir = os.path.join(self.work, "advised")
        os.mkdir(out_dir)
        errors = []
        status, out = wine("cmd", "/c", "dgpeek -c samples\\*.dg2 " + windows_path(out_dir),
                           errors=errors, cwd=unix_path(self.instdir))
        self.assertEqual(status, 0)
        self.assertEqual(sorted(os.listdir(out_dir)),
                         ["b00.bmp", "bars.bmp", "card.bmp", "gradient.bmp"], (out, errors))

    def test_3_dll_imports_system_dlls_only(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p",
                               unix_path(self.instdir + r"\dg2thumb.dll")],
                              stdout=subprocess.PIPE, check=True).stdout.decode()
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertIn("kernel32.dll", imported)
        self.assertLessEqual(imported, {"kernel32.dll", "msvcrt.dll", "ole32.dll", "gdi32.dll",
                                        "user32.dll", "shlwapi.dll", "advapi32.dll"})
        self.assertEqual(sorted(re.findall(r"\]\s+(Dll\w+)", dump)),
                         ["DllCanUnloadNow", "DllGetClassObject"])

    def thumbnail(self, path, size):
        """(status, printed line, RGB image or None) of thumb_client.exe."""
        out = os.path.join(self.work, "thumb.ppm")
        if os.path.exists(out):
            os.remove(out)
        status, printed = wine(os.path.join(WINDOWS, "thumb_client.exe"), windows_path(path),
                               str(size), windows_path(out))
        image = Image.open(out).convert("RGB") if status == 0 else None
        return status, printed.strip(), image

    def reference(self, path, size):
        out = os.path.join(self.work, "reference.png")
        subprocess.run([os.path.join(LINUX, "dg2"), "thumbnail", "-s", str(size), path, out],
                       check=True)
        return Image.open(out).convert("RGB")

    def test_4_thumbnails_are_dg2_thumbnails(self):
        # The stream has no name: b00 is read in the plain layout, as a file named plain.dg2.
        plain = os.path.join(self.work, "plain.dg2")
        shutil.copyfile(os.path.join(SAMPLES, "b00.dg2"), plain)
        short = os.path.join(self.work, "short.dg2")
        with open(os.path.join(SAMPLES, "bars.dg2"), "rb") as f:
            data = f.read()
        with open(short, "wb") as f:
            f.write(data[:-5000])
        pictures = [(os.path.join(SAMPLES, n), os.path.join(SAMPLES, n))
                    for n in ("bars.dg2", "card.dg2", "gradient.dg2")]
        pictures += [(os.path.join(SAMPLES, "b00.dg2"), plain), (short, short)]
        for path, as_named in pictures:
            own = max(self.reference(as_named, 65535).size)
            for size in (own, 256, 48):
                with self.subTest(picture=os.path.basename(path), size=size):
                    status, printed, image = self.thumbnail(path, size)
                    self.assertEqual(status, 0, printed)
                    expected = self.reference(as_named, size)
                    # WIDTH HEIGHT BITS ALPHATYPE(WTSAT_RGB) OPAQUE
                    self.assertEqual(printed, "%d %d 32 1 1" % expected.size)
                    self.assertEqual(image.size, expected.size)
                    self.assertTrue(image.tobytes() == expected.tobytes(), "pixels differ")
        status, _, image = self.thumbnail(os.path.join(SAMPLES, "b00.dg2"), 512)
        self.assertEqual(status, 0)
        split = self.reference(os.path.join(SAMPLES, "b00.dg2"), 512)
        self.assertFalse(image.tobytes() == split.tobytes(), "the name reached the handler")

    def test_5_broken_files_fail_cleanly(self):
        def write(name, data):
            path = os.path.join(self.work, name)
            with open(path, "wb") as f:
                f.write(data)
            return path

        bad_format, cut_short, invalid_arg = 0x8007000B, 0x8007000D, 0x80070057
        cases = [
            ("empty", write("empty.dg2", b""), 256, bad_format),
            ("three bytes", write("three.dg2", b"DC\x00"), 256, bad_format),
            ("no magic", write("magic.dg2", b"XY\x00\x10\x00\x10" + bytes(512)), 256, bad_format),
            ("no pixels", write("none.dg2", b"DC\x00\x00\x00\x00"), 256, bad_format),
            ("a header promising 8 GB", write("junk.dg2", b"DC\xff\xff\xff\xff"), 256, cut_short),
            ("a box of 0", os.path.join(SAMPLES, "bars.dg2"), 0, invalid_arg),
        ]
        for name, path, size, expected in cases:
            with self.subTest(name):
                status, printed, _ = self.thumbnail(path, size)
                self.assertEqual((status, printed), (3, "failed 0x%08x" % expected))

    def test_6_pictures_beyond_the_memory_are_refused(self):
        # 65,535 x 65,535 pixels take 17,179,344,900 bytes decoded: refused where that is more
        # than half of the memory, before any pixel is read (the file is sparse).
        need = 65535 * 65535 * 4
        memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
        if memory >= 2 * need:
            self.skipTest("this machine has %d bytes of memory: the largest picture fits" % memory)
        path = os.path.join(self.work, "huge.dg2")
        with open(path, "wb") as f:
            f.write(b"DC\xff\xff\xff\xff")
            f.truncate(6 + 2 * 65535 * 65535)
        status, printed, _ = self.thumbnail(path, 256)
        os.remove(path)
        self.assertEqual((status, printed), (3, "failed 0x8007000e"))

    def test_7_open_shows_the_file_and_saves_beside_it_or_into_pictures(self):
        # Without a display dgpeek converts: the BMP file shows where S would have saved.
        reference = os.path.join(self.work, "reference")
        os.mkdir(reference)
        subprocess.run([os.path.join(LINUX, "dgpeek"), "-c", os.path.join(SAMPLES, "bars.dg2"),
                        reference], stdout=subprocess.DEVNULL, check=True)
        with open(os.path.join(reference, "bars.bmp"), "rb") as f:
            bmp = f.read()
        folder = os.path.join(self.work, "my pictures")
        os.mkdir(folder)
        for name in ("bars.dg2", "写真 1.dg2"):
            with self.subTest(name):
                shutil.copyfile(os.path.join(SAMPLES, "bars.dg2"), os.path.join(folder, name))
                status, _ = wine("start", "/wait", windows_path(os.path.join(folder, name)))
                self.assertEqual(status, 0)
                made = os.path.join(folder, name[:-4] + ".bmp")
                self.assertTrue(os.path.isfile(made), os.listdir(folder))
                with open(made, "rb") as f:
                    self.assertTrue(f.read() == bmp)
                os.remove(made)

        with self.subTest("a folder that cannot be written"):
            unshare = ["unshare", "-m", "--propagation", "private"]
            if subprocess.run(unshare + ["true"], stderr=subprocess.DEVNULL).returncode != 0:
                self.skipTest("no mount namespace here for a read-only folder")
            pictures = os.path.realpath(unix_path(expand("%USERPROFILE%") + r"\Pictures"))
            saved = os.path.join(pictures, "bars.bmp")
            self.assertFalse(os.path.exists(saved))
            # wine's server opens the files: it runs in the namespace too, for this run alone.
            inner = 'mount --bind -o ro "$0" "$0" && wine start /wait "$1"; s=$?; wineserver -k; exit $s'
            server("-k")
            done = subprocess.run(
                unshare + ["sh", "-c", inner, folder, windows_path(os.path.join(folder, "bars.dg2"))],
                env=environment(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, timeout=120)
            server("-p")
            self.assertEqual(done.returncode, 0)
            self.assertFalse(os.path.exists(os.path.join(folder, "bars.bmp")))
            self.assertTrue(os.path.isfile(saved), os.listdir(pictures))
            with open(saved, "rb") as f:
                self.assertTrue(f.read() == bmp)
            os.remove(saved)

    def test_8_uninstalls_without_a_trace(self):
        self.uninstall_and_check("HKLM", self.instdir, MACHINE_ENVIRONMENT, self.path_before)


if __name__ == "__main__":
    LINUX, WINDOWS, SAMPLES = (os.path.abspath(p) for p in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
