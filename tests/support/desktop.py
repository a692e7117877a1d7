"""A private desktop for tests of programs that show DG2 pictures: an X server on a display of
its own, a home, runtime directory and MIME database that nothing of the user's takes part in,
and the picture found on a screenshot."""
import os
import shutil
import subprocess
import time

from PIL import Image

# The variables that tie a process to the session it was started from.
SESSION_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
                     "KDE_FULL_SESSION", "QT_QPA_PLATFORM")


class Xvfb:
    """An X server on a display of its own (-displayfd picks a free one)."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb ended without a display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()


def private_environment(scratch, mime_xml, drop=()):
    """The environment to run a desktop program in, everything it writes under scratch: a MIME
    database made by update-mime-database from mime_xml, a home and a runtime directory. The
    session's variables (and those in drop) are left out."""
    share = os.path.join(scratch, "share")
    os.makedirs(os.path.join(share, "mime", "packages"))
    shutil.copy(mime_xml, os.path.join(share, "mime", "packages", "dgpeek.xml"))
    subprocess.run(["update-mime-database", os.path.join(share, "mime")], check=True,
                   env=dict(os.environ, XDG_DATA_DIRS=share + ":/usr/share"))
    home = os.path.join(scratch, "home")
    runtime = os.path.join(scratch, "runtime")
    for directory in (home, runtime):
        os.makedirs(directory, mode=0o700)
    env = {name: value for name, value in os.environ.items()
           if name not in SESSION_VARIABLES + tuple(drop)}
    env.update({
        "XDG_DATA_DIRS": share + ":/usr/local/share:/usr/share",
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "HOME": home,
        "LC_ALL": "C.UTF-8",
    })
    return env


def find_picture(screen, picture, margin):
    """Where the picture lies on the screen at 1:1, cut by at most margin pixels at each side
    (where a viewer may draw a frame), as (left, top), or None. Both are RGB images."""
    width, height = picture.size
    screen_bytes = screen.tobytes()
    picture_bytes = picture.tobytes()
    stride = screen.size[0] * 3

    def picture_row(y):
        return picture_bytes[(y * width + margin) * 3:((y + 1) * width - margin) * 3]

    probe_y = height // 2
    probe = picture_row(probe_y)
    for sy in range(screen.size[1]):
        line = screen_bytes[sy * stride:(sy + 1) * stride]
        at = line.find(probe)
        while at >= 0:
            top = sy - probe_y
            if at % 3 == 0 and top >= 0 and all(
                    screen_bytes[(top + y) * stride + at:(top + y) * stride + at + len(probe)]
                    == picture_row(y) for y in range(margin, height - margin)):
                return at // 3 - margin, top
            at = line.find(probe, at + 1)
    return None


def wait_for_picture(display, env, shot, picture, viewer, margin, timeout=30):
    """Screenshots of the display into shot, every half second while the viewer (a Popen) runs,
    until the picture is on one (find_picture's answer) or timeout seconds have passed (None)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and viewer.poll() is None:
        time.sleep(0.5)
        subprocess.run(["import", "-display", display, "-window", "root", shot], env=env,
                       check=True, stderr=subprocess.DEVNULL)
        with Image.open(shot) as screen:
            found = find_picture(screen.convert("RGB"), picture, margin)
        if found is not None:
            return found
    return None
