#!/usr/bin/python3
"""Whole runs of the Windows programs under wine against the same runs of the Linux build.

Each case builds one fixture directory twice, runs build/dgpeek (or dgpeek-vm) in one copy and
dgpeek.exe (or dgpeek-vm.exe) under wine in the other, and wants the same bytes on standard
output, the same exit status and the same files left behind, byte for byte. Every case also
names files the run must make, so that two runs failing alike cannot pass.

    e2e_test.py LINUX_BUILD WINDOWS_BUILD SAMPLES [unittest arguments]

wine runs with the prefix in WINEPREFIX (the caller starts its wineserver) and no display.
"""
import os
import pty
import re
import select
import signal
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

LINUX = WINDOWS = SAMPLES = None


def sample(name):
    with open(os.path.join(SAMPLES, name), "rb") as f:
        return f.read()


def header(magic, width, height):
    return magic + bytes([width >> 8, width & 255, height >> 8, height & 255])


def tree(root):
    """Every file and directory under root: relative path -> bytes (None for a directory)."""
    found = {}
    for top, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(top, d), root)] = None
        for f in files:
            path = os.path.join(top, f)
            with open(path, "rb") as fh:
                found[os.path.relpath(path, root)] = fh.read()
    return found


def run(command, cwd, stdin=b"", errors=None):
    """(status, standard output); errors, a list, gets standard error appended."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update(WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    # Keys from a file, all there from the start: through a pipe they would race the first poll.
    with tempfile.TemporaryFile() as keys:
        keys.write(stdin)
        keys.seek(0)
        done = subprocess.run(command, cwd=cwd, stdin=keys, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL if errors is None else subprocess.PIPE,
                              env=env, timeout=120)
    if errors is not None:
        errors.append(done.stderr)
    return done.returncode, done.stdout


def windows(program):
    return ["wine", os.path.join(WINDOWS, program + ".exe")]


def linux(program):
    return [os.path.join(LINUX, program)]


class Differential(unittest.TestCase):
    def compare(self, build, args, made, program="dgpeek", stdin=b"", ignore=()):
        """build(dir) makes the fixture; args are the program's; made lists paths the run
        must leave (relative to the fixture)."""
        with tempfile.TemporaryDirectory(prefix="dgpeek-win-") as scratch:
            results = []
            for side, command in (("linux", linux(program)), ("windows", windows(program))):
                # wine itself now and then ends a start with status 1 before the program has
                # run (nothing printed, nothing done; seen about once in twenty runs of the
                # installer's tests): where Linux ended otherwise, the Windows side is run once
                # more on a fresh copy of the fixture.
                for attempt in range(2):
                    d = os.path.join(scratch, "%s-%d" % (side, attempt))
                    os.mkdir(d)
                    build(d)
                    before = set(tree(d))
                    status, out = run(command + args, d, stdin)
                    if side == "linux" or status != 1 or out or results[0][0] == 1:
                        break
                after = {k: v for k, v in tree(d).items()
                         if k not in before and not any(k.startswith(i) for i in ignore)}
                results.append((status, out, after))
            (lstatus, lout, lfiles), (wstatus, wout, wfiles) = results
            for path in made:
                self.assertTrue(path in lfiles,
                                "the Linux run did not make %s: %s" % (path, sorted(lfiles)))
            self.assertEqual(lout, wout, "standard output")
            self.assertEqual(lstatus, wstatus, "exit status")
            self.assertEqual(sorted(lfiles), sorted(wfiles), "files made")
            for path, data in lfiles.items():
                self.assertTrue(data == wfiles[path], "bytes of " + path)


def writer(files, dirs=()):
    def build(d):
        for name in dirs:
            os.makedirs(os.path.join(d, name), exist_ok=True)
        for name, data in files.items():
            path = os.path.join(d, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    return build


class Conversion(Differential):
    def test_samples_into_a_directory_with_a_blank(self):
        files = {n: sample(n) for n in ("bars.dg2", "b00.dg2", "card.dg2", "gradient.dg2")}
        self.compare(writer(files, ["out dir"]), ["-c", "*.dg2", "out dir"],
                     ["out dir/" + n[:-4] + ".bmp" for n in files])

    def test_pattern_with_a_directory_and_upper_case(self):
        files = {"pics/bars.dg2": sample("bars.dg2"), "pics/b00.dg2": sample("b00.dg2")}
        self.compare(writer(files, ["out"]), ["-c", "pics\\*.DG2", "out/"],
                     ["out/bars.bmp", "out/b00.bmp"])

    def test_paths_longer_than_windows_max_path(self):
        deep = "/".join(["d" * 120, "e" * 120, "f" * 120])
        files = {deep + "/bars.dg2": sample("bars.dg2")}
        self.compare(writer(files, [deep + "/out"]),
                     ["-c", deep + "/*.dg2", deep + "/out"], [deep + "/out/bars.bmp"])

    def test_escape_typed_ahead_ends_the_run_after_the_first_file(self):
        files = {"bars.dg2": sample("bars.dg2"), "card.dg2": sample("card.dg2")}
        self.compare(writer(files), ["-c", "*.dg2"], ["bars.bmp"], stdin=b"\x1b")

    def test_viewer_without_a_display_converts(self):
        # No display (and under wine no window driver): the machine is no PC-98.
        files = {"gradient.dg2": sample("gradient.dg2")}
        self.compare(writer(files), ["gradient.dg2"], ["gradient.bmp"], stdin=b"x")


class Hostile(Differential):
    def test_broken_files(self):
        bars = sample("bars.dg2")
        gradient = sample("gradient.dg2")
        b00 = sample("b00.dg2")
        cases = {
            "empty": b"",
            "three_bytes": bars[:3],
            "header_only": bars[:6],
            "cut_in_a_row": bars[:5000],
            "bad_magic": b"XY" + bars[2:],
            "too_wide": header(b"DC", 0xFFFF, 2) + bytes(64),
            "zero_size": header(b"PP", 0, 0),
            "palette_cut": gradient[:517],
            "split_row_cut": b00[:3077],
        }
        for name, data in cases.items():
            with self.subTest(name):
                # b00 picks the split-row layout by its name.
                file = "b00.dg2" if name == "split_row_cut" else "p.dg2"
                self.compare(writer({file: data, "ok.dg2": bars}), ["-c", "*.dg2"],
                             ["ok.bmp"])

    def test_places_that_are_no_output(self):
        bars = sample("bars.dg2")
        cases = {
            "output_is_a_file": (writer({"p.dg2": bars, "out": b"x"}), ["-c", "p.dg2", "out"]),
            "output_missing": (writer({"p.dg2": bars}), ["-c", "p.dg2", "nothere"]),
            "output_empty_argument": (writer({"p.dg2": bars}), ["-c", "p.dg2", ""]),
            "output_too_long": (writer({"p.dg2": bars}), ["-c", "p.dg2", "d" * 5000]),
            "bmp_is_a_directory": (writer({"p.dg2": bars}, ["out/p.bmp"]),
                                   ["-c", "p.dg2", "out"]),
        }
        for name, (build, args) in cases.items():
            with self.subTest(name):
                self.compare(build, args, [])

    def test_entries_that_are_no_pictures(self):
        bars = sample("bars.dg2")
        for pattern in ("*.dg2", "x.dg2"):
            with self.subTest(pattern):
                self.compare(writer({"y.dg2": bars}, ["x.dg2"]), ["-c", pattern], [])

    def test_command_lines(self):
        bars = sample("bars.dg2")
        for args in ([], ["-x"], ["-c"], ["-c", "none*.dg2"], ["-c", "none.dg2"]):
            with self.subTest(" ".join(args)):
                self.compare(writer({"bars.dg2": bars}), args, [])

    def test_hidden_files_are_left_out(self):
        # wine shows names that begin with a dot as hidden, as the Linux host does.
        bars = sample("bars.dg2")
        self.compare(writer({".hidden.dg2": bars, "seen.dg2": bars}), ["-c", "*.dg2"],
                     ["seen.bmp"])


class Names(Differential):
    def test_names_round_trip(self):
        bars = sample("bars.dg2")
        names = {
            "japanese": "日本語",
            "second_byte_5c": "表ソ能",
            "half_width_katakana": "ﾃｽﾄ",
            "accented": "café",
            "not_in_shift_jis": "Straß",
            "hangul": "한국",
            "blanks": " two  blanks ",
            "shell_characters": "$(touch x);`id`&'!#~",
        }
        for test, name in names.items():
            with self.subTest(test):
                self.compare(writer({name + ".dg2": bars}, ["out dir"]),
                             ["-c", "*.dg2", "out dir"], ["out dir/" + name + ".bmp"])

    def test_names_typed_on_the_command_line(self):
        bars = sample("bars.dg2")
        cases = {
            "japanese_file": ({"日本語.dg2": bars}, ["out"], ["-c", "日本語.dg2", "out"],
                              "out/日本語.bmp"),
            "japanese_directories": ({"絵/表.dg2": bars}, ["出力"], ["-c", "絵/*.dg2", "出力"],
                                     "出力/表.bmp"),
            "output_ending_in_5c_and_separator": ({"p.dg2": bars}, ["ソ"],
                                                  ["-c", "p.dg2", "ソ\\"], "ソ/p.bmp"),
        }
        for test, (files, dirs, args, made) in cases.items():
            with self.subTest(test):
                self.compare(writer(files, dirs), args, [made])

    def test_letter_case_of_typed_names(self):
        bars = sample("bars.dg2")
        cases = {
            "file": (["-c", "BARS.DG2", "out"], ["out/bars.bmp"]),
            "pattern_directory": (["-c", "PICS/*.dg2", "out"], ["out/seen.bmp"]),
            "output_directory": (["-c", "bars.dg2", "OUT"], ["out/bars.bmp"]),
        }
        for test, (args, made) in cases.items():
            with self.subTest(test):
                self.compare(writer({"bars.dg2": bars, "pics/seen.dg2": bars}, ["out"]), args,
                             made)


class Notes(unittest.TestCase):
    def test_the_host_notes_on_standard_error(self):
        bars = sample("bars.dg2")
        cases = {
            "name_too_long": ({"한" * 70 + ".dg2": bars, "ok.dg2": bars}, ["-c", "*.dg2"],
                              b"left out"),
            "nothing_matches": ({"ok.dg2": bars}, ["-c", "none*.dg2"], b"no file matches"),
            "arguments_ignored": ({"ok.dg2": bars}, ["-c", "ok.dg2", ".", "x", "y"],
                                  b"2 arguments after the output directory"),
            # One note per cut file, after its report line, in libdg2's words.
            "cut_files": ({"a.dg2": bars[:5000], "b.dg2": bars, "c.dg2": bars[:6]},
                          ["-c", "*.dg2"],
                          b"a.dg2 lacks 138,366 of 143,366 bytes; they come out black\n"
                          b"dgpeek: c.dg2 lacks 143,360 of 143,366 bytes; they come out black\n"),
        }
        for test, (files, args, note) in cases.items():
            with self.subTest(test):
                with tempfile.TemporaryDirectory(prefix="dgpeek-win-notes-") as d:
                    writer(files)(d)
                    lines = []
                    for command in (linux("dgpeek"), windows("dgpeek")):
                        run(command + args, d, errors=lines)
                    self.assertIn(b"dgpeek: " + note, lines[0])
                    # Text on Windows' standard error ends its lines with CR LF.
                    self.assertEqual(lines[0].replace(b"\n", b"\r\n"), lines[1])


    def test_a_file_that_cannot_be_made_is_named_with_the_reason(self):
        # The same words on both hosts; the path and the reason are each system's own.
        bars = sample("bars.dg2")
        with tempfile.TemporaryDirectory(prefix="dgpeek-win-notes-") as d:
            writer({"p.dg2": bars, "out": b"x"})(d)
            lines = []
            for command in (linux("dgpeek"), windows("dgpeek")):
                run(command + ["-c", "p.dg2", "out"], d, errors=lines)
            for text, end in zip(lines, (b"\n", b"\r\n")):
                self.assertRegex(text, rb"^dgpeek: cannot create out[/\\]p\.bmp: [^\r\n]+" +
                                 end + rb"$")


class VirtualMachine(Differential):
    def test_scripted_keys_snapshots_and_trace(self):
        files = {n: sample(n) for n in ("bars.dg2", "b00.dg2", "card.dg2", "gradient.dg2")}
        # The runner's own files under Japanese names too.
        for machine, snap, trace in (("pc9821", "snap", "trace.txt"),
                                     ("pc98-board", "写真", "記録.txt")):
            with self.subTest(machine):
                self.compare(writer(files, ["out"]),
                             ["--machine", machine, "--snapshot", snap, "--trace", trace,
                              "--keys", "S,x,S", "--", "*.dg2", "out"],
                             ["out/b00.bmp", snap + "/wait-001.png", snap + "/final.png", trace],
                             program="dgpeek-vm")


class Dg2Command(Differential):
    def test_convert_to_png_and_bmp(self):
        files = {n: sample(n) for n in ("bars.dg2", "b00.dg2", "card.dg2", "gradient.dg2")}
        files["日本/表.dg2"] = sample("gradient.dg2")
        for form in ("png", "bmp"):
            with self.subTest(form):
                self.compare(writer(files), ["convert", "-r", "-q", "--format", form, "-o", "out",
                                             "."],
                             ["out/bars." + form, "out/日本/表." + form], program="dg2")

    def test_encode_round_trip(self):
        # The PNG files of both builds' convert runs encode back to the very DG2 files (b00, a
        # split-row picture, comes back in the direct layout: compared between the builds).
        with tempfile.TemporaryDirectory(prefix="dg2-win-") as d:
            names = ("bars", "card", "gradient", "b00")
            made = {}
            for side, command in (("linux", linux("dg2")), ("windows", windows("dg2"))):
                top = os.path.join(d, side)
                os.mkdir(top)
                for n in names:
                    with open(os.path.join(top, n + ".dg2"), "wb") as f:
                        f.write(sample(n + ".dg2"))
                status, _ = run(command + ["convert", "-q", "-o", "png", "."], top)
                self.assertEqual(status, 0, side)
                for n in names:
                    status, _ = run(command + ["encode", "png/%s.png" % n, "-o", "e_%s.dg2" % n],
                                    top)
                    self.assertEqual(status, 0, side + " " + n)
                    with open(os.path.join(top, "e_%s.dg2" % n), "rb") as f:
                        made[side, n] = f.read()
            for n in names:
                self.assertTrue(made["linux", n] == made["windows", n], n)
                if n != "b00":
                    self.assertTrue(made["windows", n] == sample(n + ".dg2"), n)


def run_on_terminal(command, cwd):
    """Runs command on a pseudo-terminal without input; returns what the terminal showed."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.update(WINEDEBUG="-all", LANG="C.UTF-8", LC_ALL="C.UTF-8")
    master, slave = pty.openpty()
    process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=slave,
                               stderr=subprocess.DEVNULL, env=env)
    os.close(slave)
    shown = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            break
        try:
            piece = os.read(master, 4096)
        except OSError:
            break
        if not piece:
            break
        shown += piece
    os.close(master)
    process.wait(timeout=60)
    # wine's console shows and hides the cursor around each write.
    return re.sub(rb"\x1b\[\?25[lh]", b"", shown)


class ConsoleWindow(unittest.TestCase):
    def test_a_console_shows_the_messages_as_text(self):
        # On a terminal wine gives the program a console: the messages go out through
        # WriteConsoleW and must read as the Linux build shows them on a terminal.
        with tempfile.TemporaryDirectory(prefix="dgpeek-win-tty-") as d:
            with open(os.path.join(d, "表.dg2"), "wb") as f:
                f.write(sample("bars.dg2"))
            shown = {}
            for side, command in (("linux", linux("dgpeek")), ("windows", windows("dgpeek"))):
                os.mkdir(os.path.join(d, side))
                shown[side] = run_on_terminal(command + ["-c", "*.dg2", side], d)
            self.assertIn("表.dg2".encode(), shown["linux"])
            self.assertIn("ナナイロカプセル".encode(), shown["linux"])
            self.assertEqual(shown["linux"], shown["windows"])


class ControlC(unittest.TestCase):
    def test_ctrl_c_runs_the_shutdown_hooks_and_ends_the_run(self):
        # wine turns SIGINT into the console's CTRL_C_EVENT. dgpeek-vm's shutdown hook takes
        # the final snapshot and ends the trace with the expanded-memory handles left.
        with tempfile.TemporaryDirectory(prefix="dgpeek-win-ctrlc-") as d:
            card = sample("card.dg2")
            for i in range(600):
                with open(os.path.join(d, "c%03d.dg2" % i), "wb") as f:
                    f.write(card)
            os.mkdir(os.path.join(d, "out"))
            env = dict(os.environ)
            env.pop("DISPLAY", None)
            env.update(WINEDEBUG="-all")
            process = subprocess.Popen(
                windows("dgpeek-vm") + ["--snapshot", "snap", "--trace", "trace.txt", "--", "-c",
                                        "*.dg2", "out"],
                cwd=d, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            deadline = time.time() + 60
            while len(os.listdir(os.path.join(d, "out"))) < 5 and time.time() < deadline:
                time.sleep(0.05)
            process.send_signal(signal.SIGINT)
            status = process.wait(timeout=30)
            self.assertEqual(status, 0xC000013A & 0xFF, "STATUS_CONTROL_C_EXIT")
            self.assertLess(len(os.listdir(os.path.join(d, "out"))), 600)
            self.assertTrue(os.path.exists(os.path.join(d, "snap", "final.png")))
            with open(os.path.join(d, "trace.txt"), "rb") as f:
                lines = f.read().splitlines()
                self.assertTrue(lines[-1].startswith(b"ems handles"), lines[-1])


class Distribution(unittest.TestCase):
    def test_the_zip_holds_programs_that_run_alone(self):
        with tempfile.TemporaryDirectory(prefix="dgpeek-win-zip-") as d:
            with zipfile.ZipFile(os.path.join(WINDOWS, "dgpeek-windows.zip")) as z:
                z.extractall(d)
            top = os.path.join(d, "dgpeek-windows")
            names = set(os.listdir(top))
            for name in ("dgpeek.exe", "dgpeek-vm.exe", "README-windows.txt", "samples", "man"):
                self.assertIn(name, names)
            if os.path.exists(os.path.join(WINDOWS, "dg2.exe")):
                self.assertIn("dg2.exe", names)
            self.assertTrue(any(n.endswith(".html") for n in os.listdir(os.path.join(top, "man"))))
            with open(os.path.join(top, "README-windows.txt"), "rb") as f:
                self.assertIn(b"\r\n", f.read())
            # The unpacked program, alone in its directory, converts as the Linux build does.
            os.mkdir(os.path.join(top, "out"))
            status, _ = run(["wine", os.path.join(top, "dgpeek.exe"), "-c", "samples\\*.dg2",
                             "out"], top)
            self.assertEqual(status, 0)
            with tempfile.TemporaryDirectory(prefix="dgpeek-win-ref-") as ref:
                run(linux("dgpeek") + ["-c", os.path.join(SAMPLES, "*.dg2"), ref], ref)
                made = sorted(os.listdir(os.path.join(top, "out")))
                self.assertEqual(made, sorted(os.listdir(ref)))
                self.assertEqual(len(made), 4)
                for name in made:
                    with open(os.path.join(top, "out", name), "rb") as a, \
                            open(os.path.join(ref, name), "rb") as b:
                        self.assertTrue(a.read() == b.read(), name)


if __name__ == "__main__":
    LINUX, WINDOWS, SAMPLES = (os.path.abspath(p) for p in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
