"""Writing files whole, the lock of a directory, and counting in words."""

import fcntl
import os
import tempfile

from .errors import UserError


def plural(count, word):
    """"1 run", "2 runs"."""
    return f"{count} {word}" if count == 1 else f"{count} {word}s"


def _umask():
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def write_atomic(path, text, encoding="utf-8"):
    """Writes the whole text to a temporary file beside `path` and renames
    it over `path`: a full disk leaves the old file (or none), never an
    empty or half one, and no temporary file stays behind."""
    directory = os.path.dirname(path) or "."
    try:
        binary = isinstance(text, bytes)
        handle = tempfile.NamedTemporaryFile("wb" if binary else "w", dir=directory,
                                             prefix="." + os.path.basename(path) + ".",
                                             suffix=".tmp", delete=False,
                                             encoding=None if binary else encoding,
                                             newline=None if binary else "")
    except OSError as error:
        raise UserError(f"cannot write {path}: {error.strerror or error}") from None
    try:
        with handle:
            # The mode a new file gets from the umask, not the temporary
            # file's 0600, so that others may read results as they read logs.
            os.fchmod(handle.fileno(), 0o666 & ~_umask())
            handle.write(text)
            handle.flush()
            os.fsync(handle.fileno())
        os.replace(handle.name, path)
    except OSError as error:
        try:
            os.unlink(handle.name)
        except OSError:
            pass
        raise UserError(f"cannot write {path}: {error.strerror or error}") from None


LOCK_FILE = ".lock"


def lock_directory(directory):
    """Makes the directory when needed and takes its lock, without waiting;
    returns (the lock's descriptor, whether the directory was made here).
    The lock ends when the descriptor is closed."""
    created = not os.path.exists(directory)
    os.makedirs(directory, exist_ok=True)
    path = os.path.join(directory, LOCK_FILE)
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        raise UserError(_busy_message(directory, path)) from None
    return fd, created


def _lock_holders(path):
    """(process id, command line, working directory) of the processes that
    hold the lock file open (Linux /proc), this one aside; [] when /proc
    cannot tell."""
    try:
        target = os.stat(path)
        names = os.listdir("/proc")
    except OSError:
        return []
    holders = []
    for name in names:
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            fds = os.listdir(f"/proc/{name}/fd")
        except OSError:
            continue
        for fd in fds:
            try:
                info = os.stat(f"/proc/{name}/fd/{fd}")
            except OSError:
                continue
            if (info.st_dev, info.st_ino) == (target.st_dev, target.st_ino):
                try:
                    with open(f"/proc/{name}/cmdline", "rb") as handle:
                        words = handle.read().split(b"\0")
                except OSError:
                    words = []
                try:
                    cwd = os.readlink(f"/proc/{name}/cwd")
                except OSError:
                    cwd = None
                holders.append((int(name), [w.decode("latin-1") for w in words if w], cwd))
                break
    return holders


def _busy_message(directory, path):
    """Why the lock is taken: another nbldpc-sweep, or the runs that an
    earlier sweep started and that outlived it (killed with SIGKILL, its
    runs hold the lock until the last one ends)."""
    holders = _lock_holders(path)
    real = os.path.realpath(directory)

    def a_run(words, cwd):
        # nbldpc runs in DIR; GNU parallel hands out the runs.
        return cwd in (directory, real) or any(os.path.basename(w) == "parallel"
                                               for w in words[:2])
    if holders and all(a_run(words, cwd) for _, words, cwd in holders):
        pids = sorted(pid for pid, _, _ in holders)
        shown = " ".join(str(pid) for pid in pids[:20]) + (" ..." if len(pids) > 20 else "")
        processes = "process" if len(pids) == 1 else "processes"
        return (f"runs of an earlier, interrupted sweep are still writing into {directory} "
                f"({processes} {shown}); wait for them to end, or end them with kill {shown}, "
                "and run again")
    return (f"{directory} is in use by another nbldpc-sweep run; wait for it to end (or "
            "stop it) and run again")


def remove_if_empty(directory):
    """Removes a directory that holds nothing but its lock file."""
    try:
        os.unlink(os.path.join(directory, LOCK_FILE))
        os.rmdir(directory)
    except OSError:
        pass
