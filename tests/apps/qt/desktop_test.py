"""KDE programs with the build tree's Qt 5 plugin (QT_PLUGIN_PATH), in a home, a runtime
directory and a MIME database of their own (data/dgpeek.xml, made with update-mime-database), as
a KDE desktop reaches DG2 pictures: by their MIME type, image/x-dg2.

  Gwenview   opens a direct-colour and a palettized picture under an Xvfb server of its own
             (-displayfd picks a free display); a screenshot shows the picture's pixels at 1:1.
  KioPreview a KIO preview job (the path of Dolphin's thumbnails: kio-extras' thumbnail worker
             and its image thumbnailer) gives a thumbnail that is the picture, scaled.

The reference pixels are `dg2 convert`'s PNG files. Environment: DG2 (build/dg2), QT_PLUGIN_PATH,
MIME_XML, SAMPLES, KIO_PREVIEW (the test program, for KioPreview).
"""
import os
import shutil
import subprocess
import tempfile
import unittest

from PIL import Image, ImageChops, ImageStat

import desktop

TIMEOUT = 30


def private_environment(scratch):
    """The environment to run a KDE program in, with everything it writes under scratch."""
    env = desktop.private_environment(scratch, os.environ["MIME_XML"])
    # KIO workers are started by the job itself, not by a klauncher of a session.
    env["KDE_FORK_SLAVES"] = "1"
    return env


def reference(scratch, name):
    """The sample's pixels as dg2 converts them, as an RGB image."""
    out = os.path.join(scratch, "reference")
    subprocess.run([os.environ["DG2"], "convert", "-q", "-o", out,
                    os.path.join(os.environ["SAMPLES"], name)], check=True)
    with Image.open(os.path.join(out, os.path.splitext(name)[0] + ".png")) as image:
        return image.convert("RGB")


def sample_copy(scratch, name):
    """The sample alone in a directory of its own (a viewer shows its neighbours too)."""
    directory = tempfile.mkdtemp(dir=scratch)
    path = os.path.join(directory, name)
    shutil.copy(os.path.join(os.environ["SAMPLES"], name), path)
    return path


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="dgpeek-qt-desktop.")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.env = private_environment(self.scratch)

    def keep(self, path, name):
        """A copy of a file that shows a failure, in the test's working directory."""
        kept = os.path.join(os.getcwd(), name)
        shutil.copy(path, kept)
        return kept


class Gwenview(Scratch):
    def test_shows_the_pixels(self):
        xvfb = desktop.Xvfb()
        self.addCleanup(xvfb.close)
        self.env.update({"DISPLAY": xvfb.display, "QT_QPA_PLATFORM": "xcb"})
        for name in ("bars.dg2", "gradient.dg2"):
            with self.subTest(name=name):
                self.assertShown(xvfb.display, sample_copy(self.scratch, name),
                                 reference(self.scratch, name))

    def assertShown(self, display, path, picture):
        name = os.path.basename(path)
        log = open(os.path.join(self.scratch, "gwenview.log"), "w+")
        viewer = subprocess.Popen(["gwenview", path], env=self.env, stdout=log, stderr=log)
        try:
            shot = os.path.join(self.scratch, "screen.png")
            found = desktop.wait_for_picture(display, self.env, shot, picture, viewer, margin=4,
                                             timeout=TIMEOUT)
            if found is None:
                log.seek(0)
                self.fail("%s: the picture's pixels are not on the screen (kept as %s); "
                          "gwenview %s: %s" % (name, self.keep(shot, "gwenview-" + name + ".png"),
                                               "ended" if viewer.poll() is not None
                                               else "runs", log.read()[-2000:]))
        finally:
            viewer.terminate()
            viewer.wait()
            log.close()


class KioPreview(Scratch):
    def test_thumbnails(self):
        # A picture smaller than the thumbnail comes whole; larger ones are scaled down, the
        # split-row one in its layout (the thumbnailer reads the file by its name).
        for name, size in (("gradient.dg2", 256), ("bars.dg2", 128), ("b00.dg2", 128)):
            with self.subTest(name=name):
                path = sample_copy(self.scratch, name)
                out = os.path.join(self.scratch, name + ".png")
                job = subprocess.run([os.environ["KIO_PREVIEW"], path, out, str(size)],
                                     env=dict(self.env, QT_QPA_PLATFORM="offscreen"),
                                     capture_output=True, text=True, timeout=2 * TIMEOUT)
                self.assertEqual(job.returncode, 0, job.stderr)
                self.assertIn("MIME type: image/x-dg2", job.stderr)
                picture = reference(self.scratch, name)
                with Image.open(out) as image:
                    thumbnail = image.convert("RGB")
                width, height = picture.size
                scale = min(1.0, size / max(width, height))
                for got, side in zip(thumbnail.size, picture.size):
                    self.assertLessEqual(abs(got - side * scale), 1, thumbnail.size)
                if scale == 1.0:
                    self.assertEqual(thumbnail.tobytes(), picture.tobytes())
                    continue
                expected = picture.resize(thumbnail.size, Image.BILINEAR)
                difference = ImageStat.Stat(ImageChops.difference(thumbnail, expected)).mean
                self.assertLess(max(difference), 12,
                                "%s: thumbnail unlike the picture (kept as %s)"
                                % (name, self.keep(out, "kio-" + name + ".png")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
