"""Reading what a program under test writes to a pseudo-terminal."""
import os


def read_terminal(master):
    """Everything written to a pseudo-terminal until its other side is closed; closes master."""
    data = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO once the other side is gone
            break
        if not chunk:
            break
        data += chunk
    os.close(master)
    return data
