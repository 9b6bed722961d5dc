"""What collect and plot keep of each log of a sweep directory, so that each
log is read once: its header fields, one compact record per run and the
per-iteration sums of the log's runs, kept in DIR/log-cache.json.

An entry is keyed by the log's size, modification time, inode and change
time, so a log that grew or changed is read again; entries of logs no
longer there are dropped. The cache only saves reading: the CSV files come
out the same with or without it."""

import json
import os
from decimal import Context, Decimal

from . import logs
from .errors import UserError
from .files import write_atomic

CACHE_FILE = "log-cache.json"
# Changes with the layout of an entry, so an older cache is not used.
_FORMAT = 2
_EXACT = Context(prec=60)
# Rates in progress lines carry 10 decimals; their sums are kept in units
# of 1e-10, as integers, so that they add exactly and fast.
_UNIT_DIGITS = 10


class RunRecord:
    """One complete run as the summaries need it."""

    __slots__ = ("number", "initial_text", "final_text", "iterations", "ending", "decisions")

    def __init__(self, number, initial_text, final_text, iterations, ending, decisions):
        self.number = number
        self.initial_text = initial_text
        self.final_text = final_text
        self.iterations = iterations
        self.ending = ending
        # (symbol errors, symbols, bit errors, bits, unsatisfied checks,
        # checks), or None without a Decisions line.
        self.decisions = decisions

    @property
    def initial(self):
        return float(self.initial_text)

    @property
    def final(self):
        return float(self.final_text)

    @property
    def converged(self):
        return self.ending in ("converged", "satisfied")

    @property
    def frame_error(self):
        return self.decisions is not None and self.decisions[0] > 0

    @property
    def undetected(self):
        return self.frame_error and self.decisions[4] == 0

    def row(self):
        return [self.number, self.initial_text, self.final_text, self.iterations, self.ending,
                list(self.decisions) if self.decisions is not None else None]


def _ints(values):
    """Whether a value read back is a list of integers (not of booleans)."""
    return type(values) is list and set(map(type, values)) <= {int}


def _record_of(row):
    number, initial, final, iterations, ending, decisions = row
    if not (type(number) is int and type(iterations) is int and type(initial) is str
            and type(final) is str and type(ending) is str):
        raise TypeError("run record")
    if decisions is not None:
        if not (_ints(decisions) and len(decisions) == 6):
            raise TypeError("decisions")
        decisions = tuple(decisions)
    float(initial), float(final)
    return RunRecord(number, initial, final, iterations, ending, decisions)


def _units(text):
    """A printed rate in units of 1e-10, or None when it has more decimals."""
    whole, _, fraction = text.partition(".")
    if len(fraction) > _UNIT_DIGITS or not (whole + fraction).isdigit():
        return None
    return int(whole + fraction.ljust(_UNIT_DIGITS, "0"))


class IterationSums:
    """Sums over a set of runs of the rightbound rate at each iteration, a
    run that stopped counting with its last rate: at iteration i ≥ 1 the sum
    is units[min(i, len) - 1] · 1e-10 + flat, where `flat` sums the initial
    rates of runs that decoded no iteration; iteration 0 sums the initial
    rates. `stopped[k]` counts the runs that stopped after k iterations."""

    def __init__(self, initial=Decimal(0), units=None, flat=Decimal(0), stopped=None, runs=0):
        self.initial = initial
        self.units = units or []
        self.flat = flat
        self.stopped = stopped or {}
        self.runs = runs

    @classmethod
    def of_runs(cls, runs):
        """The sums of parsed runs (logs.Run with progress lines), or None
        when a rate has more decimals than the progress lines print."""
        sums = cls()
        length = max((run.iterations for run in runs), default=0)
        units = [0] * length
        for run in runs:
            sums.initial = _EXACT.add(sums.initial, Decimal(run.initial_text))
            sums.stopped[run.iterations] = sums.stopped.get(run.iterations, 0) + 1
            sums.runs += 1
            if not run.rate_texts:
                sums.flat = _EXACT.add(sums.flat, Decimal(run.initial_text))
                continue
            value = 0
            for i, text in enumerate(run.rate_texts):
                value = _units(text)
                if value is None:
                    return None
                units[i] += value
            for i in range(len(run.rate_texts), length):
                units[i] += value
        sums.units = units
        return sums

    def add(self, other):
        """Adds the sums of other runs (in place)."""
        self.initial = _EXACT.add(self.initial, other.initial)
        self.flat = _EXACT.add(self.flat, other.flat)
        self.runs += other.runs
        for k, n in other.stopped.items():
            self.stopped[k] = self.stopped.get(k, 0) + n
        mine, theirs = self.units, other.units
        if len(theirs) > len(mine):
            last = mine[-1] if mine else 0
            mine.extend([last] * (len(theirs) - len(mine)))
        last = theirs[-1] if theirs else 0
        for i in range(len(mine)):
            mine[i] += theirs[i] if i < len(theirs) else last

    def rows(self):
        """(iteration, runs still decoding, sum) for iterations 0 .. the
        longest run's, the sums exact decimals."""
        result = [(0, self.runs, self.initial)]
        decoding = self.runs
        for i, units in enumerate(self.units, start=1):
            decoding -= self.stopped.get(i - 1, 0)
            total = _EXACT.add(Decimal(units).scaleb(-_UNIT_DIGITS), self.flat)
            result.append((i, decoding, total))
        return result

    def to_json(self):
        return {"initial": str(self.initial), "units": self.units, "flat": str(self.flat),
                "stopped": [[k, n] for k, n in sorted(self.stopped.items())],
                "runs": self.runs}

    @classmethod
    def from_json(cls, value):
        units = value["units"]
        if not _ints(units):
            raise TypeError("units")
        stopped = {}
        for k, n in value["stopped"]:
            if not (type(k) is int and type(n) is int):
                raise TypeError("stopped")
            stopped[k] = n
        runs = value["runs"]
        if type(runs) is not int:
            raise TypeError("runs")
        return cls(Decimal(value["initial"]), list(units), Decimal(value["flat"]), stopped, runs)


# The header fields of a log that the summaries read.
HEADER_FIELDS = ("channel", "seed", "max_iterations", "block_length", "parameter_text",
                 "shannon_limit_text", "bit_rate", "stop", "quiet", "decoder", "layered")


class Entry:
    """What is kept of one log: its header fields, its runs and, for a log
    with progress lines, the sums of all its runs."""

    def __init__(self, header, runs, sums):
        self.header = header
        self.runs = runs
        self.sums = sums
        # The header fields read like a parsed log's.
        for name in HEADER_FIELDS:
            setattr(self, name, header[name])

    @property
    def decoder_name(self):
        """The decoder's name without its parameters, as a log's."""
        return self.decoder.split(":")[0]

    @classmethod
    def of_log(cls, log):
        header = {name: getattr(log, name) for name in HEADER_FIELDS}
        runs = [RunRecord(run.number, run.initial_text, run.final_text, run.iterations,
                          run.ending, run.decisions) for run in log.runs]
        sums = None if log.quiet else IterationSums.of_runs(log.runs)
        return cls(header, runs, sums)

    def to_json(self, header_index):
        """The entry with its header as an index into the cache's list of
        headers (the logs of a point share one)."""
        return {"header": header_index, "runs": [run.row() for run in self.runs],
                "sums": self.sums.to_json() if self.sums is not None else None}

    @classmethod
    def from_json(cls, value, headers):
        index = value["header"]
        if type(index) is not int or not 0 <= index < len(headers) or headers[index] is None:
            raise TypeError("header")
        header = headers[index]
        runs = [_record_of(row) for row in value["runs"]]
        sums = value["sums"]
        return cls(header, runs, None if sums is None else IterationSums.from_json(sums))


class _HeaderOnly:
    """An entry kept unread: only its header is needed to keep it."""

    def __init__(self, header):
        self.header = header


def _valid_header(header):
    """A header read back, or None when a field is missing or of the wrong
    type."""
    if not isinstance(header, dict) or set(header) != set(HEADER_FIELDS):
        return None
    if not all(type(header[name]) is str for name in
               ("channel", "parameter_text", "shannon_limit_text", "bit_rate", "stop",
                "decoder")):
        return None
    if not all(type(header[name]) is int for name in ("seed", "max_iterations", "block_length")):
        return None
    if type(header["quiet"]) is not bool or type(header["layered"]) is not bool:
        return None
    return header


def _stat_key(info):
    return [info.st_size, info.st_mtime_ns, info.st_ino, info.st_ctime_ns]


class LogCache:
    """The cache of one directory, for logs parsed with the given
    `decisions` and `edgeless` (see logs.parse)."""

    def __init__(self, directory, decisions, edgeless):
        self.path = os.path.join(directory, CACHE_FILE)
        self.directory = directory
        self.parse_key = [decisions, edgeless]
        self.old = {}
        self.new = {}
        self.headers = []  # the headers of the kept entries, by index
        self.new_headers = {}  # header as JSON -> index, for the next save
        self._remapped = {}  # index of a kept header -> its index in the next save
        self.changed = False
        self._load()

    def _load(self):
        try:
            data = json.loads(logs.read_regular(self.path, 1 << 30).decode("utf-8"))
        except (logs.LogError, ValueError):
            return
        if (not isinstance(data, dict) or data.get("format") != _FORMAT
                or data.get("parse") != self.parse_key or not isinstance(data.get("logs"), dict)
                or not isinstance(data.get("headers"), list)):
            return
        self.old = data["logs"]
        self.headers = [_valid_header(header) for header in data["headers"]]

    def _keep(self, name, key, entry, stored=None):
        """Keeps an entry (as read back, when `stored`) for the next save,
        its header in the new list."""
        old_index = stored["header"] if stored is not None else None
        index = self._remapped.get(old_index)
        if index is None:
            text = json.dumps(entry.header, sort_keys=True)
            index = self.new_headers.setdefault(text, len(self.new_headers))
            if old_index is not None:
                self._remapped[old_index] = index
        value = dict(stored, header=index) if stored is not None else entry.to_json(index)
        self.new[name] = {"key": key, "entry": value}

    def get(self, name):
        """The entry of a log, or raises logs.LogError with the reason it
        cannot be read; parses the log only when the cache has no entry for
        it as it is now."""
        path = os.path.join(self.directory, name)
        try:
            key = _stat_key(os.stat(path))
        except OSError as error:
            raise logs.LogError(f"cannot be read: {error.strerror}") from None
        kept = self.old.get(name)
        if isinstance(kept, dict) and kept.get("key") == key:
            try:
                if "error" in kept:
                    if isinstance(kept["error"], str):
                        self.new[name] = kept
                        raise logs.LogError(kept["error"])
                else:
                    entry = Entry.from_json(kept["entry"], self.headers)
                    self._keep(name, key, entry, kept["entry"])
                    return entry
            except (KeyError, TypeError, ValueError, ArithmeticError):
                pass
        self.changed = True
        try:
            log = logs.parse_file(path, *self.parse_key)
        except logs.LogError as error:
            self.new[name] = {"key": key, "error": str(error)}
            raise
        entry = Entry.of_log(log)
        self._keep(name, key, entry)
        return entry

    def parse(self, name):
        """The log parsed again in full (for the sums of some of its runs)."""
        return logs.parse_file(os.path.join(self.directory, name), *self.parse_key)

    def save(self, prune=True):
        """Writes the cache when anything changed; a directory that cannot
        be written to keeps its old cache (the summaries do not need it).
        With `prune` the entries of logs not looked up are dropped (collect
        looks up every log there is); without, they are kept as they are."""
        if not prune:
            for name, stored in self.old.items():
                if name in self.new or not isinstance(stored, dict):
                    continue
                entry = stored.get("entry")
                if "error" in stored:
                    self.new[name] = stored
                elif (isinstance(entry, dict) and type(entry.get("header")) is int
                      and 0 <= entry["header"] < len(self.headers)
                      and self.headers[entry["header"]] is not None):
                    header = self.headers[entry["header"]]
                    self._keep(name, stored.get("key"), _HeaderOnly(header), entry)
        if not self.changed and set(self.new) == set(self.old):
            return
        headers = [json.loads(text) for text in self.new_headers]
        text = json.dumps({"format": _FORMAT, "parse": self.parse_key, "headers": headers,
                           "logs": self.new}, separators=(",", ":"))
        try:
            write_atomic(self.path, text + "\n")
        except UserError:
            pass
