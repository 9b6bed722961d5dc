"""The one exception type for faults the user can fix."""


class UserError(Exception):
    """A fault in the command line, the input files or the environment.

    The command-line entry point prints its text and exits with status 1;
    no traceback is shown for these.
    """
