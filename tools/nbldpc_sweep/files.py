"""Writing files whole and counting in words."""

import os
import tempfile

from .errors import UserError


def plural(count, word):
    """"1 run", "2 runs"."""
    return f"{count} {word}" if count == 1 else f"{count} {word}s"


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
