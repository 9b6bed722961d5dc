"""Summaries of a sweep directory: iterations.csv and points.csv."""

import json
import math
import os
import sys
from decimal import Context, Decimal

from . import channels, codefile, logs, params, stats
from .logcache import IterationSums, LogCache
from .errors import UserError
from .files import plural, write_atomic
from .sweepdir import (CODE_COPY, CONSTELLATION_COPY, LOG_NAME, SETTINGS_FILE, counted_prefix,
                       damage_message, damaged_field)
# sweep.json, code.txt and graph.txt are small; larger ones are not read.
_SMALL_FILE = 64 << 20

POINT_COLUMNS = ["parameter", "ebn0_db", "runs", "converged", "converged_share", "stalled",
                 "limit", "undecoded", "mean_iterations", "min_iterations", "max_iterations",
                 "decoder_mean_iterations", "decoder_max_iterations", "initial_ser_mean",
                 "final_ser_mean", "final_ser_ci95_low", "final_ser_ci95_high", "frames", "frame_errors", "fer", "fer_ci95_low",
                 "fer_ci95_high", "undetected", "ser", "ser_ci95_low", "ser_ci95_high", "ber",
                 "ber_ci95_low", "ber_ci95_high", "shannon_limit", "mapping_limit",
                 "binary_input_limit"]
ITERATION_COLUMNS = ["parameter", "iteration", "runs", "decoding", "rightbound_ser_sum",
                     "rightbound_ser_mean"]
RUN_ITERATION_COLUMNS = ["parameter", "run", "iteration", "rightbound_ser"]
RUN_COLUMNS = ["parameter", "run", "iterations", "converged", "symbol_errors", "bit_errors",
               "unsatisfied_checks", "undetected"]
ITERATIONS_FILE = "iterations.csv"
RUN_ITERATIONS_FILE = "run_iterations.csv"
RUNS_FILE = "runs.csv"
POINTS_FILE = "points.csv"
_TEN_DIGITS = Context(prec=10)
_EXACT = Context(prec=60)


def number(value):
    """A real with ten significant digits, an integer as it is."""
    if value is None:
        return ""
    if isinstance(value, int):
        return str(value)
    if isinstance(value, Decimal):
        rounded = _TEN_DIGITS.plus(value).normalize()
        if rounded == 0:
            return "0"
        if -30 < rounded.adjusted() < 16:
            return format(rounded, "f")
        return format(rounded, "e")
    return f"{float(value):.10g}"


def decimal_mean(texts):
    """The mean of printed numbers, computed exactly in decimal."""
    total = Decimal(0)
    for text in texts:
        total = _EXACT.add(total, Decimal(text))
    return _EXACT.divide(total, Decimal(len(texts)))


def decimal_ratio(numerator, denominator):
    return _EXACT.divide(Decimal(numerator), Decimal(denominator))


class Point:
    def __init__(self, parameter):
        self.parameter = parameter  # a Decimal
        self.runs = {}  # run number -> logcache.RunRecord
        self.logs = []  # (file name, logcache.Entry) of the runs
        self.shannon_text = None
        self.bit_rate_text = None
        self.parity_stop = False  # whether the logs stop as a real decoder
        # Per-iteration sums over the counted runs, None when a counted
        # run has no progress lines (nbldpc -q).
        self.sums = None

    def counted(self):
        return [self.runs[k] for k in sorted(self.runs)]

    def mean_curve(self):
        """The mean rightbound rate over the counted runs at iterations 0,
        1, ... (a run that stopped keeps its last rate), or None without
        per-iteration data."""
        if self.sums is None or not self.sums.runs:
            return None
        return [float(total) / self.sums.runs for _, _, total in self.sums.rows()]


class Collection:
    """The readable logs of a directory, grouped by point."""

    def __init__(self):
        self.points = {}
        self.channel = None
        self.skipped = []  # (file name, reason)
        self.read = 0
        self.mapping_limit = None
        self.record = {}
        self.decisions = False
        self.cache = None

    def sorted_points(self):
        return [self.points[key] for key in sorted(self.points)]


def read_small(path):
    """The text of a small regular file, or None: FIFOs, devices and links
    to them are not opened for reading."""
    try:
        return logs.read_regular(path, _SMALL_FILE).decode("latin-1")
    except logs.LogError:
        return None


def read_record(directory):
    """The directory's sweep.json, or {} when there is none to read; one
    whose fields have the wrong types is refused, naming the field."""
    path = os.path.join(directory, SETTINGS_FILE)
    text = read_small(path)
    if text is None:
        return {}
    try:
        record = json.loads(text)
    except ValueError:
        return {}
    if not isinstance(record, dict):
        return {}
    field = damaged_field(record)
    if field is not None:
        raise UserError(damage_message(path, f"{field} has the wrong type"))
    return record


def _parameter_of(name, log):
    """The point a log belongs to: the exact text of its file name when it
    agrees with the header, else the header's text. Checks that the runs
    in the log are those its name promises."""
    header = Decimal(log.parameter_text) if _is_number(log.parameter_text) else None
    m = LOG_NAME.match(name)
    table = channels.table()
    if m and table.of_prefix(m.group(1)) is None:
        m = None
    if m:
        prefix = table.get(log.channel).parameter
        value = Decimal(m.group(2))
        if m.group(1) != prefix:
            raise logs.LogError(f"its name says {m.group(1)}, its header channel {log.channel}")
        if header is not None and abs(float(value) - float(header)) > 1e-5 * max(1.0, abs(float(value))):
            raise logs.LogError(f"its name says {m.group(2)}, its header {log.parameter_text}")
        if m.group(3) is not None:
            first = last = int(m.group(3))
        else:
            first, last = int(m.group(4)), int(m.group(5))
        numbers = [run.number for run in log.runs]
        if len(numbers) != last - first + 1 or numbers != list(range(first, last + 1)):
            shown = f"{numbers[0]} .. {numbers[-1]}" if numbers else "none"
            raise logs.LogError(f"it holds runs {shown}, its name says {first} .. {last}")
        return value
    if header is None:
        raise logs.LogError(f"unreadable channel parameter {log.parameter_text}")
    return header


def _is_number(text):
    try:
        return Decimal(text).is_finite()
    except ArithmeticError:
        return False


def _edgeless(directory, record):
    """Whether the planned graph of the directory's code has no edges."""
    if record.get("graph_sha256"):
        return False
    text = read_small(os.path.join(directory, CODE_COPY))
    block = record.get("settings", {}).get("block")
    if text is None or not isinstance(block, int):
        return False
    try:
        return codefile.planned_edges(codefile.parse(text), block) == 0
    except UserError:
        return False


def gather(directory):
    if not os.path.isdir(directory):
        raise UserError(f"{directory} is not a directory")
    collection = Collection()
    record = read_record(directory)
    collection.record = record
    recorded = record.get("settings", {})
    decisions = record.get("decisions") if isinstance(record.get("decisions"), bool) else None
    edgeless = _edgeless(directory, record)
    reference = None
    cache = LogCache(directory, decisions or None, edgeless)
    collection.cache = cache
    for name in sorted(os.listdir(directory)):
        if not name.endswith(".log"):
            continue
        try:
            log = cache.get(name)
            if log.channel not in channels.table().by_letter:
                raise logs.LogError(f"unknown channel {log.channel!r}")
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
            stop = recorded.get("stop", "rightbound")
            if stop in ("syndrome", "rightbound") and (log.stop == logs.PARITY) != (
                    stop == "syndrome"):
                raise logs.LogError(f"its runs stop by another rule than the sweep's ({stop})")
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
            collection.decisions = collection.decisions or run.decisions is not None
        point.logs.append((name, log))
        point.shannon_text = log.shannon_limit_text
        point.bit_rate_text = log.bit_rate
        point.parity_stop = point.parity_stop or log.stop == logs.PARITY
        collection.channel = log.channel
        collection.read += 1
    cache.save()
    _keep_counted(collection, recorded)
    _add_sums(collection)
    code_path = os.path.join(directory, CODE_COPY)
    channel = channels.table().get(collection.channel) if collection.channel else None
    lim = None
    if channel is not None and channel.mapping_name is not None \
            and read_small(code_path) is not None and not record.get("graph_sha256"):
        constellation = os.path.join(directory, CONSTELLATION_COPY)
        constellation = constellation if channel.sends_constellation and \
            os.path.isfile(constellation) else None
        try:
            lim = channels.Limits(code_path, None, constellation)
            collection.mapping_limit = lim.mapping(channel)
        except UserError:
            collection.mapping_limit = None
    if channel is not None and channel.sends_constellation:
        _constellation_limits(collection, channel, lim)
    return collection


def _constellation_limits(collection, channel, lim):
    """The header of a constellation run gives the least Eb/N0 of its
    labelled points, the constellation's limit: Shannon's is nbldpc-de's."""
    shannon = lim.shannon(channel) if lim is not None else None
    for point in collection.points.values():
        if collection.mapping_limit is None and point.shannon_text:
            try:
                collection.mapping_limit = float(point.shannon_text)
            except ValueError:
                pass
        point.shannon_text = f"{shannon:.6g}" if shannon is not None else None


def _keep_counted(collection, recorded):
    """Keeps, at each point, the runs the sweep counts: runs 1 .. n of the
    recorded settings (see sweepdir.counted_prefix)."""
    runs = recorded.get("runs")
    if not isinstance(runs, int):
        return
    frame_errors = recorded.get("frame_errors")
    for key in list(collection.points):
        point = collection.points[key]
        limit = frame_errors if isinstance(frame_errors, int) else None
        n, _ = counted_prefix(point.runs, runs, limit)
        point.runs = {k: point.runs[k] for k in range(1, n + 1)}
        if not point.runs:
            del collection.points[key]


def _add_sums(collection):
    """The per-iteration sums of each point over its counted runs: the
    kept sums of the logs counted whole, and those of the counted runs of a
    log counted in part, read again."""
    for point in collection.points.values():
        total = IterationSums()
        for name, entry in point.logs:
            numbers = [run.number for run in entry.runs if run.number in point.runs]
            if not numbers:
                continue
            sums = entry.sums
            if sums is not None and len(numbers) < len(entry.runs):
                try:
                    log = collection.cache.parse(name)
                    sums = IterationSums.of_runs([run for run in log.runs
                                                  if run.number in point.runs])
                except logs.LogError:
                    sums = None
            if sums is None:
                total = None
                break
            total.add(sums)
        point.sums = total


def ebn0_of(point, letter):
    """Eb/N0 in dB of a point: the parameter of a channel taken in Eb/N0,
    an SNR less 10 log10(2 Rb)."""
    channel = channels.table().get(letter) if letter else None
    if channel is None or not channel.has_ebn0:
        return None
    if channel.parameter == channels.EBN0:
        return float(point.parameter)
    try:
        rate = float(point.bit_rate_text)
    except (TypeError, ValueError):
        return None
    if not rate > 0 or not math.isfinite(rate):
        return None
    return float(point.parameter) - channels.ebn0_shift(rate)


def _clip(interval):
    return None if interval is None else (max(0.0, interval[0]), min(1.0, interval[1]))


class ErrorStatistics:
    """Frame, symbol and bit error figures of a point's counted runs, or
    None everywhere when the logs hold no Decisions lines."""

    def __init__(self, runs):
        decided = [run for run in runs if run.decisions is not None]
        self.available = bool(runs) and len(decided) == len(runs)
        if not self.available:
            return
        self.frames = len(runs)
        self.frame_errors = sum(run.frame_error for run in runs)
        self.fer = decimal_ratio(self.frame_errors, self.frames)
        self.fer_interval = stats.wilson95(self.frame_errors, self.frames)
        self.undetected = sum(1 for run in runs if run.undetected)
        symbols = sum(run.decisions[1] for run in runs)
        bits = sum(run.decisions[3] for run in runs)
        self.ser = decimal_ratio(sum(run.decisions[0] for run in runs), symbols)
        self.ber = decimal_ratio(sum(run.decisions[2] for run in runs), bits) if bits else None
        if self.frame_errors == 0:
            # Nothing is measured below the frame error bound: symbol and
            # bit error rates never exceed the frame error rate.
            bound = (0.0, self.fer_interval[1])
            self.ser_interval = bound
            self.ber_interval = bound if bits else None
        else:
            # Errors come in bursts within frames: the intervals are those
            # of a rate over frames, not over independent symbols or bits.
            self.ser_interval = stats.frame_ratio_interval95(
                [run.decisions[0] for run in runs], [run.decisions[1] for run in runs])
            self.ber_interval = stats.frame_ratio_interval95(
                [run.decisions[2] for run in runs],
                [run.decisions[3] for run in runs]) if bits else None

    def columns(self):
        if not self.available:
            return [""] * 12

        def pair(interval):
            return [number(interval[0]), number(interval[1])] if interval else ["", ""]
        return ([str(self.frames), str(self.frame_errors), number(self.fer)]
                + pair(self.fer_interval) + [str(self.undetected), number(self.ser)]
                + pair(self.ser_interval) + [number(self.ber) if self.ber is not None else ""]
                + pair(self.ber_interval))


def point_row(point, mapping_limit, channel):
    runs = point.counted()
    n = len(runs)
    # With the syndrome stop a run converges when every check is satisfied.
    converged = sum(run.converged for run in runs)
    stalled = sum(run.ending == "stalled" for run in runs)
    limit = sum(run.ending == "limit" for run in runs)
    undecoded = sum(run.ending == "undecoded" for run in runs)
    iterations = [run.iterations for run in runs]
    finals = [run.final for run in runs]
    final_texts = [run.final_text for run in runs]
    interval = _clip(stats.mean_interval95(finals))
    ebn0 = ebn0_of(point, channel)
    # The header's limit: on a channel of binary inputs that of binary
    # signalling, not Shannon's for Gaussian inputs.
    kind = channels.table().get(channel) if channel else None
    binary_input = kind is not None and kind.shannon_name == "binary_input"
    return ([params.canonical(point.parameter), f"{ebn0:.6f}" if ebn0 is not None else "",
             str(n), str(converged), number(decimal_ratio(converged, n)), str(stalled),
             str(limit), str(undecoded), number(decimal_mean([str(i) for i in iterations])),
             str(min(iterations)), str(max(iterations))]
            + ([number(decimal_mean([str(i) for i in iterations])), str(max(iterations))]
               if point.parity_stop else ["", ""])
            + [number(decimal_mean([run.initial_text for run in runs])),
               number(decimal_mean(final_texts)),
               number(interval[0]) if interval else "", number(interval[1]) if interval else ""]
            + ErrorStatistics(runs).columns()
            + [point.shannon_text or "" if not binary_input else "",
               f"{mapping_limit:.6g}" if mapping_limit is not None else "",
               point.shannon_text or "" if binary_input else ""])


def _write(path, columns, rows):
    text = ",".join(columns) + "\n" + "".join(",".join(row) + "\n" for row in rows)
    write_atomic(path, text, encoding="ascii")


def run_rows(collection):
    """runs.csv: one row per counted run, by point and run."""
    rows = []
    for point in collection.sorted_points():
        name = params.canonical(point.parameter)
        for run in point.counted():
            d = run.decisions
            rows.append([name, str(run.number), str(run.iterations), str(int(run.converged))]
                        + ([str(d[0]), str(d[2]), str(d[4]), str(int(run.undetected))]
                           if d is not None else ["", "", "", ""]))
    return rows


def iteration_rows(collection):
    """iterations.csv: per point and iteration the sum and mean over the
    counted runs; points without per-iteration data are left out."""
    rows = []
    for point in collection.sorted_points():
        if point.sums is None:
            continue
        name = params.canonical(point.parameter)
        runs = point.sums.runs
        for iteration, decoding, total in point.sums.rows():
            rows.append([name, str(iteration), str(runs), str(decoding), number_exact(total),
                         number(decimal_ratio(total, runs))])
    return rows


def number_exact(value):
    """A decimal sum as it is, without exponent."""
    text = format(value.normalize(), "f")
    return "0" if Decimal(text) == 0 else text


def run_iteration_rows(directory, collection):
    """The per-run rates of every counted run (--per-run-iterations): every
    log read again in full."""
    rows = []
    for point in collection.sorted_points():
        name = params.canonical(point.parameter)
        found = {}
        for log_name, _ in point.logs:
            try:
                for run in collection.cache.parse(log_name).runs:
                    if run.number in point.runs:
                        found[run.number] = run
            except logs.LogError:
                continue
        for number_ in sorted(found):
            run = found[number_]
            rows.append([name, str(number_), "0", run.initial_text])
            for index, text in enumerate(run.rate_texts, start=1):
                rows.append([name, str(number_), str(index), text])
    return rows


def write_csv(directory, collection, per_run_iterations=False):
    """Writes points.csv, runs.csv and, when the logs have progress lines,
    iterations.csv (and run_iterations.csv when asked); returns the names
    written."""
    written = [POINTS_FILE, RUNS_FILE]
    point_rows = [point_row(point, collection.mapping_limit, collection.channel)
                  for point in collection.sorted_points()]
    rows = iteration_rows(collection)
    if rows:
        _write(os.path.join(directory, ITERATIONS_FILE), ITERATION_COLUMNS, rows)
        written.append(ITERATIONS_FILE)
    if per_run_iterations:
        _write(os.path.join(directory, RUN_ITERATIONS_FILE), RUN_ITERATION_COLUMNS,
               run_iteration_rows(directory, collection))
        written.append(RUN_ITERATIONS_FILE)
    _write(os.path.join(directory, RUNS_FILE), RUN_COLUMNS, run_rows(collection))
    _write(os.path.join(directory, POINTS_FILE), POINT_COLUMNS, point_rows)
    return written


def collect(directory, stream=sys.stderr, per_run_iterations=False):
    """Writes the CSV files; returns the exit status (0, or 1 when no log
    could be read)."""
    collection = gather(directory)
    for name, reason in collection.skipped:
        stream.write(f"skipped {os.path.join(directory, name)}: {reason}\n")
    if collection.read == 0 or not collection.points:
        stream.write(f"no nbldpc log could be read in {directory}\n")
        return 1
    written = write_csv(directory, collection, per_run_iterations)
    others = written[1:]
    listed = (", ".join(others[:-1]) + " and " if len(others) > 1 else " and ") + others[-1]
    stream.write(f"wrote {os.path.join(directory, POINTS_FILE)} "
                 f"({plural(len(collection.points), 'point')})"
                 + (", " if len(others) > 1 else "") + listed + "\n")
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
