#!/usr/bin/python3
"""build/dg2 as users of other image tools type it: command lines with the outputs and exit
codes they must give, each run in a fresh copy of a small tree of files.

DG2 (the program) and SAMPLES (the sample pictures) come from the environment.
"""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

DG2 = os.environ.get("DG2", "build/dg2")
SAMPLES = os.environ.get("SAMPLES", "samples")

PNG_FILE = b"\x89PNG\r\n\x1a\n" + bytes(40)
NOT_DG2 = {
    "png.dg2": (PNG_FILE, "a PNG file, not DG2: dg2 encode makes one"),
    "bmp.dg2": (b"BM" + bytes(60), "a BMP file, not DG2: dg2 encode makes one"),
    "jpeg.dg2": (b"\xff\xd8\xff\xe0" + bytes(20), "a JPEG file, not DG2"),
    "gif.dg2": (b"GIF89a" + bytes(20), "a GIF file, not DG2"),
    "text.dg2": (b"notes of a meeting\n", "not a DG2 file: it begins neither with"),
}


def make_tree(root):
    """bars.dg2, pics/ with bars.dg2 and two subdirectories (one DG2 file, one link to nothing),
    a directory named like a PNG file, and files of other kinds named .dg2."""
    shutil.copy(os.path.join(SAMPLES, "bars.dg2"), os.path.join(root, "bars.dg2"))
    os.makedirs(os.path.join(root, "pics", "sub"))
    os.makedirs(os.path.join(root, "pics", "links"))
    os.makedirs(os.path.join(root, "dir.png"))
    shutil.copy(os.path.join(SAMPLES, "bars.dg2"), os.path.join(root, "pics", "bars.dg2"))
    shutil.copy(os.path.join(SAMPLES, "card.dg2"), os.path.join(root, "pics", "sub", "card.dg2"))
    os.symlink("gone.dg2", os.path.join(root, "pics", "links", "dead.dg2"))
    os.symlink("gone.txt", os.path.join(root, "pics", "links", "dead.txt"))
    for name, (data, _) in NOT_DG2.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)


def kind(path):
    """What a made file is: "png", "bmp", "dir" or "other"."""
    if os.path.isdir(path):
        return "dir"
    with open(path, "rb") as f:
        head = f.read(8)
    return "png" if head == PNG_FILE[:8] else "bmp" if head[:2] == b"BM" else "other"


SKIPPED = "dg2: note: 2 subdirectories skipped; -r"
LINK = "pics/links/dead.dg2: error: the link leads nowhere: no such file or directory"
# (command line, exit status, the beginnings of standard output's lines, words that lines of
# standard error hold (none at all on success when empty), paths with the kind they must be,
# None where nothing may be).
CASES = [
    # One input and an output named like a picture file: that file, in its format.
    (["convert", "bars.dg2", "title.png"], 0, ["bars.dg2 -> title.png"], [],
     {"title.png": "png", "bars.png": None}),
    (["convert", "bars.dg2", "-o", "out.png"], 0, ["bars.dg2 -> out.png"], [],
     {"out.png": "png"}),
    (["convert", "bars.dg2", "-o", "OUT.BMP"], 0, ["bars.dg2 -> OUT.BMP"], [],
     {"OUT.BMP": "bmp"}),
    (["convert", "bars.dg2", "made/t.Bmp"], 0, ["bars.dg2 -> made/t.Bmp"], [],
     {"made/t.Bmp": "bmp"}),
    (["convert", "--format", "BMP", "bars.dg2", "t.bmp"], 0, ["bars.dg2 -> t.bmp"], [],
     {"t.bmp": "bmp"}),
    (["convert", "--format", "png", "bars.dg2", "t.bmp"], 2, [],
     ["dg2: error: --format png does not go with the output name t.bmp"], {"t.bmp": None}),
    (["convert", "-o", "o.png", "pics"], 2, [],
     ["dg2: error: -o o.png names a file, for one input file"], {"o.png": None}),
    (["convert", "-o", "o.png", "bars.dg2", "pics/bars.dg2"], 2, [],
     ["dg2: error: -o o.png names a file"], {"o.png": None}),
    # A directory named like a picture stays a directory.
    (["convert", "bars.dg2", "-o", "dir.png"], 0, ["bars.dg2 -> dir.png/bars.png"], [],
     {"dir.png/bars.png": "png"}),
    # Two inputs and a name: the name is one more input.
    (["convert", "bars.dg2", "pics/bars.dg2", "t.png"], 1,
     ["bars.dg2 -> bars.png", "pics/bars.dg2 -> pics/bars.png"],
     ["t.png: error: no such file or directory"], {"t.png": None}),
    # --format and --view in any letter case.
    (["convert", "--format", "Bmp", "--view", "PC9821", "bars.dg2"], 0,
     ["bars.dg2 -> bars.bmp"], [], {"bars.bmp": "bmp"}),
    (["convert", "--format", "gif", "bars.dg2"], 2, [], ["--format: gif not in {png,bmp}"], {}),
    # Directories: what was left out without -r, links to nothing with it.
    (["convert", "pics"], 0, ["pics/bars.dg2 -> pics/bars.png"], [SKIPPED + " converts them too"],
     {"pics/sub/card.png": None}),
    (["convert", "-q", "pics"], 0, [], [], {"pics/bars.png": "png"}),
    (["convert", "-r", "-o", "out", "pics"], 1,
     ["pics/bars.dg2 -> out/bars.png", "pics/sub/card.dg2 -> out/sub/card.png"], [LINK],
     {"out/sub/card.png": "png", "out/links": None}),
    (["info", "pics"], 0, ["pics/bars.dg2: direct, 320 x 224, 143366 bytes, 0 missing, BMP: yes"],
     [SKIPPED + " looks into them too"], {}),
    (["info", "-r", "pics"], 1,
     ["pics/bars.dg2: direct, 320 x 224, 143366 bytes, 0 missing, BMP: yes",
      "pics/sub/card.dg2: direct, 704 x 120, 168966 bytes, 0 missing, BMP: yes"], [LINK], {}),
    (["info", "dir.png"], 1, [],
     ["dir.png: error: no .dg2 files in this directory (-r looks into subdirectories)"], {}),
]
# Files of other kinds named .dg2 are named as such, by info and by convert.
for name, (data, words) in NOT_DG2.items():
    CASES.append((["convert", name], 1, [], [f"{name}: error: {words}"],
                  {name[:-4] + ".png": None}))
    CASES.append((["info", name], 1, [f"{name}: unknown ({words}"], [], {}))


class CommandLines(unittest.TestCase):
    def run_in_tree(self, args):
        with tempfile.TemporaryDirectory(prefix="dg2-habits-") as root:
            make_tree(root)
            result = subprocess.run([DG2] + args, cwd=root, capture_output=True, text=True,
                                    stdin=subprocess.DEVNULL, timeout=60,
                                    env={**os.environ, "NO_COLOR": "1"})
            made = {path: kind(os.path.join(root, path))
                    if os.path.lexists(os.path.join(root, path)) else None
                    for path in self.expected_paths}
            return result, made

    def test_table(self):
        for args, status, out, err, paths in CASES:
            with self.subTest(" ".join(args)):
                self.expected_paths = paths
                result, made = self.run_in_tree(args)
                self.assertEqual(result.returncode, status, result.stderr)
                lines = result.stdout.splitlines()
                self.assertEqual(len(lines), len(out), result.stdout)
                for line, start in zip(lines, out):
                    self.assertTrue(line.startswith(start), (line, start))
                errors = result.stderr.splitlines()
                for words in err:
                    self.assertTrue(any(words in line for line in errors), result.stderr)
                if not err and status == 0:
                    self.assertEqual(result.stderr, "")
                if status == 2:
                    self.assertEqual(len(errors), 2, result.stderr)  # the error and the help
                self.assertEqual(made, paths)


class JsonNames(unittest.TestCase):
    def test_names_that_are_not_utf8_keep_their_bytes(self):
        with tempfile.TemporaryDirectory(prefix="dg2-json-") as root:
            names = [b"caf\xe9.dg2", b"plain.dg2", "日本.dg2".encode()]
            for name in names:
                shutil.copy(os.path.join(SAMPLES, "bars.dg2"), os.path.join(os.fsencode(root),
                                                                             name))
            result = subprocess.run([os.fsencode(DG2), b"info", b"--json"] + names +
                                    [b"gone\xff.dg2"], cwd=root, capture_output=True)
            self.assertEqual(result.returncode, 1, result.stderr)
            entries = json.loads(result.stdout.decode("utf-8"))
            self.assertEqual(len(entries), 4)
            self.assertEqual(entries[0]["file"], "caf\ufffd.dg2")
            self.assertEqual(bytes(entries[0]["file_bytes"]), names[0])
            self.assertEqual(entries[0]["width"], 320)
            for entry, name in zip(entries[1:3], names[1:3]):
                self.assertEqual(entry["file"], name.decode())
                self.assertNotIn("file_bytes", entry)
            self.assertEqual(bytes(entries[3]["file_bytes"]), b"gone\xff.dg2")
            self.assertIn("error", entries[3])
            # The text lines give the name's bytes as they are.
            text = subprocess.run([os.fsencode(DG2), b"info", names[0]], cwd=root,
                                  capture_output=True)
            self.assertTrue(text.stdout.startswith(names[0] + b": direct, 320 x 224"))


if __name__ == "__main__":
    unittest.main()
