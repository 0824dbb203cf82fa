"""Names that stand for no regular file, for the tests of every reader of a
file a user names: each must be refused at once with what it is."""
import os
import socket


def make_non_regular(kind, path):
    """Puts at `path` what `kind` names; returns what must be closed after (a socket)."""
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "dev_zero":
        os.symlink("/dev/zero", path)
    elif kind == "directory":
        os.mkdir(path)
    elif kind == "socket":
        held = socket.socket(socket.AF_UNIX)
        held.bind(str(path))
        return held
    elif kind == "dangling_link":
        os.symlink(path.parent / "nothing", path)
    elif kind == "link_loop":
        os.symlink(path.parent / "loop", path)
        os.symlink(path, path.parent / "loop")
    return None


def remove_non_regular(path):
    for name in (path, path.parent / "loop"):
        if os.path.isdir(name) and not os.path.islink(name):
            os.rmdir(name)
        elif os.path.lexists(name):
            os.unlink(name)


# Each kind, and what a refusal calls it.
NON_REGULAR = [("fifo", "a FIFO"), ("dev_zero", "a character device"), ("directory", "a directory"),
               ("socket", "a socket"), ("dangling_link", None), ("link_loop", None)]
# The system's reason where the name leads to no file at all.
NO_FILE = {"dangling_link": "No such file or directory", "link_loop": "Too many levels of symbolic links"}
