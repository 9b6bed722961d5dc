"""The names in a sweep directory: its record, its copies, its logs and the
runs a point counts."""

import re

from . import params

SETTINGS_FILE = "sweep.json"
CODE_COPY = "code.txt"
GRAPH_COPY = "graph.txt"
TIMING_FILE = "timing.csv"

# PREFIX_PARAMETER_run_N.log or PREFIX_PARAMETER_runs_A-B.log, PREFIX the
# channel's parameter name.
LOG_NAME = re.compile(r"^([a-z][a-z0-9]*)_(-?[0-9]+(?:\.[0-9]+)?)_"
                      r"(?:run_([0-9]+)|runs_([0-9]+)-([0-9]+))\.log$")


def log_name(prefix, point, first, count=1, text=None):
    stem = f"{prefix}_{text or params.canonical(point)}"
    if count == 1:
        return f"{stem}_run_{first}.log"
    return f"{stem}_runs_{first}-{first + count - 1}.log"


def runs_of_name(match):
    """The run numbers a log name promises."""
    if match.group(3) is not None:
        return [int(match.group(3))]
    first, last = int(match.group(4)), int(match.group(5))
    if last < first or last - first > 10**7:
        return []
    return list(range(first, last + 1))


def counted_prefix(runs, planned, frame_errors):
    """The runs 1 .. n a point counts: n is the smallest number such that
    runs 1 .. n are all complete and hold `frame_errors` frame errors, else
    `planned` when runs 1 .. planned are complete; otherwise the complete
    runs from 1 on. Returns (n, finished)."""
    errors = 0
    for n in range(1, planned + 1):
        run = runs.get(n)
        if run is None:
            return n - 1, False
        errors += run.frame_error
        if frame_errors is not None and errors >= frame_errors:
            return n, True
    return planned, True
