"""Summaries of a sweep directory: iterations.csv and points.csv."""

import json
import os
import re
import sys
from decimal import Decimal

from . import codefile, limits, logs, params, stats
from .errors import UserError

_NAME = re.compile(r"^(snr|p)_(-?[0-9]+(?:\.[0-9]+)?)_run_([0-9]+)\.log$")

POINT_COLUMNS = ["parameter", "runs", "converged", "converged_share", "stalled", "limit",
                 "mean_iterations", "min_iterations", "max_iterations", "initial_ser_mean",
                 "final_ser_mean", "final_ser_ci95_low", "final_ser_ci95_high",
                 "shannon_limit", "mapping_limit"]
ITERATION_COLUMNS = ["parameter", "run", "iteration", "rightbound_ser"]


def number(value):
    """A real with twelve significant digits, an integer as it is."""
    if value is None:
        return ""
    if isinstance(value, int):
        return str(value)
    return f"{float(value):.12g}"


class Point:
    def __init__(self, parameter):
        self.parameter = parameter  # a Decimal
        self.runs = {}  # run number -> logs.Run
        self.shannon_text = None


class Collection:
    """The readable logs of a directory, grouped by point."""

    def __init__(self):
        self.points = {}
        self.channel = None
        self.skipped = []  # (file name, reason)
        self.read = 0
        self.mapping_limit = None

    def sorted_points(self):
        return [self.points[key] for key in sorted(self.points)]


def _recorded_settings(directory):
    try:
        with open(os.path.join(directory, "sweep.json"), encoding="utf-8") as handle:
            return json.load(handle).get("settings", {})
    except (OSError, ValueError):
        return {}


def _parameter_of(name, log):
    """The point a log belongs to: the exact text of its file name when it
    agrees with the header, else the header's text."""
    header = Decimal(log.parameter_text) if _is_number(log.parameter_text) else None
    m = _NAME.match(name)
    if m:
        prefix = "snr" if log.channel == "G" else "p"
        value = Decimal(m.group(2))
        if m.group(1) != prefix:
            raise logs.LogError(f"its name says {m.group(1)}, its header channel {log.channel}")
        if header is not None and abs(float(value) - float(header)) > 1e-5 * max(1.0, abs(float(value))):
            raise logs.LogError(f"its name says {m.group(2)}, its header {log.parameter_text}")
        return value
    if header is None:
        raise logs.LogError(f"unreadable channel parameter {log.parameter_text}")
    return header


def _is_number(text):
    try:
        return Decimal(text).is_finite()
    except ArithmeticError:
        return False


def gather(directory):
    if not os.path.isdir(directory):
        raise UserError(f"{directory} is not a directory")
    collection = Collection()
    recorded = _recorded_settings(directory)
    reference = None
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".log"):
            continue
        path = os.path.join(directory, name)
        try:
            log = logs.parse_file(path)
            if not log.runs:
                raise logs.LogError("holds no run")
            settings = (log.channel, log.seed, log.max_iterations, log.block_length)
            if reference is None:
                reference = (recorded.get("channel", log.channel), recorded.get("seed", log.seed),
                             recorded.get("iterations", log.max_iterations),
                             recorded.get("block", log.block_length))
            if settings != reference:
                raise logs.LogError("its channel, seed, iterations or block length differ "
                                    "from the other logs'")
            parameter = _parameter_of(name, log)
        except logs.LogError as error:
            collection.skipped.append((name, str(error)))
            continue
        point = collection.points.setdefault(parameter, Point(parameter))
        duplicates = [run.number for run in log.runs if run.number in point.runs]
        if duplicates:
            collection.skipped.append(
                (name, f"run {duplicates[0]} at {params.canonical(parameter)} is also in another log"))
            continue
        for run in log.runs:
            point.runs[run.number] = run
        point.shannon_text = log.shannon_limit_text
        collection.channel = log.channel
        collection.read += 1
    code_copy = os.path.join(directory, "code.txt")
    if collection.channel is not None and os.path.isfile(code_copy):
        try:
            code = codefile.read(code_copy)
            collection.mapping_limit = limits.Limits(code).mapping(collection.channel)
        except UserError:
            collection.mapping_limit = None
    return collection


def point_row(point, mapping_limit):
    runs = [point.runs[k] for k in sorted(point.runs)]
    n = len(runs)
    converged = sum(run.ending == "converged" for run in runs)
    stalled = sum(run.ending == "stalled" for run in runs)
    limit = sum(run.ending == "limit" for run in runs)
    iterations = [run.iterations for run in runs]
    finals = [run.final for run in runs]
    interval = stats.mean_interval95(finals)
    if interval is not None:
        interval = (max(0.0, interval[0]), min(1.0, interval[1]))
    return [params.canonical(point.parameter), str(n), str(converged), number(converged / n),
            str(stalled), str(limit), number(stats.mean(iterations)), str(min(iterations)),
            str(max(iterations)), number(stats.mean([run.initial for run in runs])),
            number(stats.mean(finals)),
            number(interval[0]) if interval else "", number(interval[1]) if interval else "",
            point.shannon_text or "",
            f"{mapping_limit:.6g}" if mapping_limit is not None else ""]


def _write(path, columns, rows):
    text = ",".join(columns) + "\n" + "".join(",".join(row) + "\n" for row in rows)
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="ascii", newline="") as handle:
        handle.write(text)
    os.replace(temporary, path)


def write_csv(directory, collection):
    iteration_rows = []
    point_rows = []
    for point in collection.sorted_points():
        name = params.canonical(point.parameter)
        for number_ in sorted(point.runs):
            run = point.runs[number_]
            iteration_rows.append([name, str(number_), "0", run.initial_text])
            for index, text in enumerate(run.rate_texts, start=1):
                iteration_rows.append([name, str(number_), str(index), text])
        point_rows.append(point_row(point, collection.mapping_limit))
    _write(os.path.join(directory, "iterations.csv"), ITERATION_COLUMNS, iteration_rows)
    _write(os.path.join(directory, "points.csv"), POINT_COLUMNS, point_rows)


def collect(directory, stream=sys.stderr):
    """Writes both CSV files; returns the exit status (0, or 1 when no log
    could be read)."""
    collection = gather(directory)
    for name, reason in collection.skipped:
        stream.write(f"skipped {os.path.join(directory, name)}: {reason}\n")
    if collection.read == 0:
        stream.write(f"no nbldpc log could be read in {directory}\n")
        return 1
    write_csv(directory, collection)
    stream.write(f"wrote {os.path.join(directory, 'points.csv')} "
                 f"({len(collection.points)} points) and iterations.csv\n")
    return 0


def read_points(directory):
    """Reads points.csv back as a list of dicts of texts."""
    path = os.path.join(directory, "points.csv")
    try:
        with open(path, encoding="ascii") as handle:
            lines = handle.read().splitlines()
    except OSError as error:
        raise UserError(f"cannot read {path}: {error.strerror}; run collect first") from None
    header = lines[0].split(",")
    return [dict(zip(header, line.split(","))) for line in lines[1:]]
