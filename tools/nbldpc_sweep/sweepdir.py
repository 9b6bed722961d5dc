"""The names in a sweep directory: its record, its copies, its logs and the
runs a point counts."""

import re
from decimal import Decimal, InvalidOperation

from . import params

SETTINGS_FILE = "sweep.json"
CODE_COPY = "code.txt"
GRAPH_COPY = "graph.txt"
CONSTELLATION_COPY = "constellation.txt"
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


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _is_rate(value):
    return (isinstance(value, (int, float)) and not isinstance(value, bool)
            and 0 <= value <= 1)


# The rank over GF(q) of the graph file's parity-check matrix and the true
# rate 1 - rank / N, in the records of sweeps with a graph file.
GRAPH_RANK_FIELDS = ("graph_rank", "true_rate")

# The fields of sweep.json this tool reads, with the types they must have.
_RECORD_FIELDS = {
    "graph_rank": lambda v: _is_int(v) and v >= 0,
    "true_rate": _is_rate,
    "command": lambda v: isinstance(v, list) and all(isinstance(w, str) for w in v),
    "code_file": lambda v: isinstance(v, str),
    "graph_file": lambda v: isinstance(v, str),
    "code_sha256": lambda v: isinstance(v, str),
    "graph_sha256": lambda v: isinstance(v, str),
    "constellation_file": lambda v: isinstance(v, str),
    "constellation_sha256": lambda v: isinstance(v, str),
    "nbldpc": lambda v: isinstance(v, str),
    "nbldpc_sha256": lambda v: isinstance(v, str),
    "version": lambda v: isinstance(v, str),
    "decisions": lambda v: isinstance(v, bool),
    "settings": lambda v: isinstance(v, dict),
}
_SETTINGS_FIELDS = {
    "kind": lambda v: isinstance(v, str),
    "channel": lambda v: isinstance(v, str),
    "runs": _is_int,
    "iterations": _is_int,
    "block": _is_int,
    "seed": _is_int,
    "generator": lambda v: isinstance(v, str),
    "frame_errors": lambda v: v is None or _is_int(v),
    "decoder": lambda v: isinstance(v, str),
    "layered": lambda v: isinstance(v, bool),
    "stop": lambda v: v in ("syndrome", "rightbound"),
    "quiet": lambda v: isinstance(v, bool),
    "parameters": lambda v: isinstance(v, list) and all(_is_number_text(p) for p in v),
}


def _is_number_text(value):
    try:
        return isinstance(value, str) and Decimal(value).is_finite()
    except InvalidOperation:
        return False


def damage_message(path, reason):
    return (f"cannot read {path} ({reason}): it is empty or damaged, perhaps by a full disk; "
            "move it away and run the same command again with --out set to a new directory, "
            "or restore it from a copy")


def damaged_field(record):
    """The first field of a sweep.json record whose value has the wrong
    type ("settings.runs"), or None when every field this tool reads is of
    its type (or absent)."""
    if not isinstance(record, dict):
        return "the record"
    for name, valid in _RECORD_FIELDS.items():
        if name in record and not valid(record[name]):
            return name
    for name, valid in _SETTINGS_FIELDS.items():
        settings = record.get("settings", {})
        if name in settings and not valid(settings[name]):
            return f"settings.{name}"
    return None
