#!/usr/bin/python3
"""Interrupted batches of build/dg2: SIGINT, SIGTERM and SIGHUP at -j 1, 4 and 16 leave no
temporary file, take the progress line off the terminal, and leave no output directory that
only failed files would have had.

Where the file system has unnamed temporary files nothing is visible while a file is written, so
the batches run where it has none: with the test switch DG2_NO_TMPFILE, and on a FUSE mount
(bindfs) when this machine can make one. DG2 (the program) comes from the environment.
"""
import os
import pty
import random
import resource
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from terminal import read_terminal

DG2 = os.environ.get("DG2", "build/dg2")


def header(magic, width, height):
    return magic + width.to_bytes(2, "big") + height.to_bytes(2, "big")


def half_file(width, height):
    """A direct-colour file that holds half of its pixel data: each output is all black and
    as big as a whole picture's, so that the writes take a while."""
    return header(b"DC", width, height) + bytes(width * height)


def hidden(root):
    """Names under root that begin with a dot: the temporary files."""
    return [os.path.join(base, name) for base, _, files in os.walk(root)
            for name in files if name.startswith(".")]


class FuseMount:
    """A bindfs view of a directory (no O_TMPFILE there), or None where FUSE is not at hand."""

    @staticmethod
    def make(source, point):
        if not shutil.which("bindfs") or not os.path.exists("/dev/fuse"):
            return None
        os.makedirs(point)
        made = subprocess.run(["bindfs", source, point], capture_output=True)
        if made.returncode != 0:
            return None
        mount = FuseMount()
        mount.point = point
        return mount

    def remove(self):
        for tool in ("fusermount3", "fusermount", "umount"):
            if shutil.which(tool):
                done = subprocess.run([tool, "-u", self.point] if "fuser" in tool
                                      else [tool, self.point], capture_output=True)
                if done.returncode == 0:
                    return


class Interrupt(unittest.TestCase):
    FILES = 100

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dg2-interrupt-")
        self.mount = None
        os.makedirs(os.path.join(self.dir, "disk"))

    def tearDown(self):
        if self.mount:
            self.mount.remove()
        shutil.rmtree(self.dir, ignore_errors=True)

    def inputs(self, root):
        """FILES pictures, and a pipe that no one writes to, named after them on the command line
        (a directory's walk leaves pipes out): the batch cannot end before the signal comes,
        however fast the machine or however slow this test."""
        os.makedirs(os.path.join(root, "in"), exist_ok=True)
        for i in range(self.FILES):
            with open(os.path.join(root, "in", "p%02d.dg2" % i), "wb") as f:
                f.write(half_file(1500, 1500))
        os.mkfifo(os.path.join(root, "zz.dg2"))

    def places(self):
        """(name, directory to work in, environment) for each place without unnamed files."""
        places = [("switch", os.path.join(self.dir, "disk"), {"DG2_NO_TMPFILE": "1"})]
        self.mount = FuseMount.make(os.path.join(self.dir, "disk"), os.path.join(self.dir, "fuse"))
        if self.mount:
            places.append(("fuse", self.mount.point, {}))
        return places

    def interrupted_batch(self, root, env, jobs, sig, delay):
        """A BMP batch stopped by sig after its first output plus delay seconds."""
        out = os.path.join(root, "out")
        shutil.rmtree(out, ignore_errors=True)
        process = subprocess.Popen(
            [DG2, "convert", "--format", "bmp", "-j", str(jobs), "-o", out,
             os.path.join(root, "in"), os.path.join(root, "zz.dg2")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
            env={**os.environ, **env})
        first = process.stdout.readline()
        time.sleep(delay)
        process.send_signal(sig)
        rest, err = process.communicate(timeout=60)
        return process.returncode, first + rest, err, out

    def test_no_temporary_file_survives_a_signal(self):
        rng = random.Random(24)
        for place, root, env in self.places():
            self.inputs(root)
            for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                for jobs in (1, 4, 16):
                    for attempt in range(3):
                        with self.subTest(place=place, signal=sig.name, jobs=jobs,
                                          attempt=attempt):
                            status, out, err, outdir = self.interrupted_batch(
                                root, env, jobs, sig, rng.uniform(0, 0.005))
                            self.assertEqual(status, -sig, err)
                            self.assertEqual(hidden(outdir), [])
                            made = os.listdir(outdir)
                            # The signal came in mid-batch (the pipe's picture never comes), and
                            # what was made is whole.
                            self.assertNotIn("zz.bmp", made)
                            self.assertLessEqual(len(made), self.FILES)
                            for name in made:
                                self.assertEqual(os.path.getsize(os.path.join(outdir, name)),
                                                 54 + 4500 * 1500, name)
            shutil.rmtree(os.path.join(root, "in"))
            os.remove(os.path.join(root, "zz.dg2"))

    def test_directory_of_an_interrupted_file_is_removed(self):
        # One big file, its output directory made by the run: a signal while its temporary file is
        # written leaves neither the file nor the directories.
        for place, root, env in self.places():
            with self.subTest(place=place):
                source = os.path.join(root, "big.dg2")
                with open(source, "wb") as f:
                    f.write(half_file(4000, 4000))
                out = os.path.join(root, "new", "deeper")
                # On a busy machine the write may end before this test has seen it, or before
                # the signal comes (the whole file then rightly stays): such a run proves
                # nothing and is made again, up to five times.
                interrupted = False
                for _ in range(5):
                    shutil.rmtree(os.path.join(root, "new"), ignore_errors=True)
                    process = subprocess.Popen(
                        [DG2, "convert", "--format", "bmp", "-o", out, source],
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env={**os.environ, **env})
                    deadline = time.monotonic() + 20
                    while not (os.path.isdir(out) and hidden(out)) and process.poll() is None:
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.0005)
                    if process.poll() is None:
                        process.send_signal(signal.SIGTERM)
                    _, err = process.communicate(timeout=30)
                    if not os.path.exists(os.path.join(out, "big.bmp")):
                        interrupted = process.returncode != 0
                        break
                self.assertTrue(interrupted, "the write always ended before the signal")
                self.assertEqual(process.returncode, -signal.SIGTERM, err)
                made = os.path.join(root, "new")
                left = [os.path.join(d, n) for d, dirs, files in os.walk(made) for n in dirs + files]
                self.assertFalse(os.path.exists(made), (left, err))
                os.remove(source)

    def test_progress_line_is_cleared(self):
        # A batch held up by a pipe that never delivers shows its progress line after a second.
        quick = os.path.join(self.dir, "quick.dg2")
        with open(quick, "wb") as f:
            f.write(half_file(16, 16))
        fifo = os.path.join(self.dir, "slow.dg2")
        os.mkfifo(fifo)
        for sig in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                master, slave = pty.openpty()
                process = subprocess.Popen(
                    [DG2, "convert", "-j", "2", "-o", os.path.join(self.dir, "out"), quick, fifo],
                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave,
                    env={k: v for k, v in os.environ.items() if k != "NO_COLOR"})
                os.close(slave)
                shown = []
                reader = threading.Thread(target=lambda: shown.append(read_terminal(master)))
                reader.start()
                time.sleep(1.5)
                process.send_signal(sig)
                process.wait(timeout=30)
                reader.join(timeout=30)
                self.assertEqual(process.returncode, -sig)
                err = shown[0].decode()
                self.assertIn("1/2 files", err)
                self.assertTrue(err.endswith("\r\x1b[K"), repr(err[-80:]))


class FailedWrites(unittest.TestCase):
    def test_directories_made_for_files_that_all_failed_are_removed(self):
        # Files may not pass 100,000 bytes: every big BMP fails in mid-write. The directories made
        # for them go again, and no temporary file stays; one that got a file, and one that was
        # there before, stay.
        with tempfile.TemporaryDirectory(prefix="dg2-failed-") as d:
            for name, side in (("tree/big/a.dg2", 400), ("tree/big/deep/b.dg2", 400),
                               ("tree/small/c.dg2", 8)):
                os.makedirs(os.path.dirname(os.path.join(d, name)), exist_ok=True)
                with open(os.path.join(d, name), "wb") as f:
                    f.write(half_file(side, side))
            os.makedirs(os.path.join(d, "out", "old"))

            def limit():
                resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

            for jobs, env in (("1", {}), ("4", {}), ("4", {"DG2_NO_TMPFILE": "1"})):
                result = subprocess.run(
                    [DG2, "convert", "-r", "--format", "bmp", "-j", jobs, "-o",
                     os.path.join(d, "out", "new"), os.path.join(d, "tree")],
                    capture_output=True, text=True, preexec_fn=limit, env={**os.environ, **env})
                self.assertEqual(result.returncode, 1, result.stderr)
                errors = [line for line in result.stderr.splitlines() if ": error: " in line]
                self.assertEqual(len(errors), 2, result.stderr)
                found = sorted(os.path.relpath(os.path.join(base, name), d)
                               for base, dirs, files in os.walk(os.path.join(d, "out"))
                               for name in dirs + files)
                self.assertEqual(found, ["out/new", "out/new/small", "out/new/small/c.bmp",
                                         "out/old"], env)
                shutil.rmtree(os.path.join(d, "out", "new"))


if __name__ == "__main__":
    unittest.main()
