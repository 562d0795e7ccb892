"""Exceptions of beamfit: each carries the program's own message, the file and the line.

Every failure of the readers, the library and the fit is raised as a subclass of
:class:`BeamfitError`; the subclasses also derive from the built-in exception a Python
programmer expects (a missing file is a ``FileNotFoundError``, a malformed one a
``ValueError``), so either can be caught.
"""


class BeamfitError(Exception):
    """A failure of beamfit.

    Attributes:
        kind: "content", "missing", "output", "entry", "mismatch" or "cancelled".
        message: the English text, naming the file (and line) where one is concerned.
        message_ja: the Japanese reason the workbench shows.
        file: the file concerned ("" when none).
        line: 1-based line in ``file`` (0 when not tied to a line).
        column: 1-based column or value number on that line (0 when none).
    """

    kind = "content"

    def __init__(self, message, message_ja="", file="", line=0, column=0):
        super().__init__(message)
        self.message = message
        self.message_ja = message_ja
        self.file = file
        self.line = line
        self.column = column

    def __str__(self):
        return self.message


class ContentError(BeamfitError, ValueError):
    """A file's content is malformed or implausible."""

    kind = "content"


class MissingFileError(BeamfitError, FileNotFoundError):
    """A file or folder does not exist or cannot be opened."""

    kind = "missing"

    def __str__(self):
        return self.message


class OutputError(BeamfitError, OSError):
    """A file cannot be written."""

    kind = "output"

    def __str__(self):
        return self.message


class EntryError(BeamfitError, ValueError):
    """A value given is refused (out of range, an unknown material...)."""

    kind = "entry"


class MismatchError(BeamfitError):
    """A file built from other inputs or of another layout (a stale kernel library)."""

    kind = "mismatch"


class CancelledError(BeamfitError):
    """The work was stopped."""

    kind = "cancelled"


_BY_KIND = {c.kind: c for c in (ContentError, MissingFileError, OutputError, EntryError,
                                MismatchError, CancelledError)}


def from_failure(kind, message, message_ja, file, line, column):
    """The exception for a failure of the compiled module (used by it)."""
    error = _BY_KIND.get(kind, BeamfitError)(message, message_ja, file, line, column)
    if isinstance(error, OSError):
        # OSError keeps its own filename slot; fill it so tracebacks name the file too.
        error.filename = file or None
    return error
