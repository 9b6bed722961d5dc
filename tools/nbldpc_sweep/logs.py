"""Reading nbldpc's log files: the header, the runs and how each run ended."""

import re

RULE = "-" * 76
CONVERGED_BELOW = 1e-7
# Decoding stops once this many consecutive iterations bring no strictly
# better rate.
STALL_LIMIT = 50

_ITERATION = re.compile(r"^(\d+): Rightbound SER = ([0-9]+\.[0-9]+), .+$")
_INITIAL = re.compile(r"^Initial symbol error rate = (\S+)$")
_RATES = re.compile(
    r"^Symbol Rate = (\S+) Bit Rate = (\S+) Iterations = (-?\d+)$")
_SETTINGS = re.compile(
    r"^Sum Lambda = (\S+) Sum Rhos = (\S+) Block length = (-?\d+) Channel = (.)$")
_SEED = re.compile(r"^Seed = (\d+)$")
_FIRST_RUN = re.compile(r"^Repeatable runs, first run = (-?\d+)$")
_SNR = re.compile(r"^SNR\(dB\) = (\S+) SNR = \S+ Noise Sigma = \S+$")
_SNR_LIMIT = re.compile(r"^Minimum SNR for rate \(dB\) = (\S+) \(absolute value\) = \S+$")
_CROSSOVER = re.compile(r"^channel_p = (\S+)$")
_CROSSOVER_LIMIT = re.compile(
    r"^Capacity \(bits per channel use\) = \S+ Max channel_p for Bit rate: (\S+)$")
_START = "Starting bipartite graph..."


class LogError(Exception):
    """The text is not a complete nbldpc log; the message says why."""


class Run:
    """One run of a log: its number, initial rate and per-iteration rates."""

    def __init__(self, number):
        self.number = number
        self.initial_text = None
        self.rate_texts = []
        self.ending = None  # "converged", "stalled" or "limit"

    @property
    def initial(self):
        return float(self.initial_text)

    @property
    def rates(self):
        return [float(text) for text in self.rate_texts]

    @property
    def iterations(self):
        return len(self.rate_texts)

    @property
    def final(self):
        return float(self.rate_texts[-1]) if self.rate_texts else self.initial

    @property
    def converged(self):
        return self.ending == "converged"


class Log:
    """A parsed log: header fields as printed and the complete runs."""

    def __init__(self):
        self.symbol_rate = None
        self.bit_rate = None
        self.max_iterations = None
        self.sum_rhos = None
        self.block_length = None
        self.channel = None
        self.seed = None
        self.first_run = None  # None when the runs are not repeatable
        self.parameter_text = None
        self.shannon_limit_text = None
        self.runs = []


def _parse_header(lines, log):
    if not lines or lines[0] != RULE:
        raise LogError("does not begin with nbldpc's header")
    try:
        end = lines.index(RULE, 1)
    except ValueError:
        raise LogError("header is cut off") from None
    for line in lines[1:end]:
        if m := _RATES.match(line):
            log.symbol_rate, log.bit_rate = m.group(1), m.group(2)
            log.max_iterations = int(m.group(3))
        elif m := _SETTINGS.match(line):
            log.sum_rhos = float(m.group(2))
            log.block_length = int(m.group(3))
            log.channel = m.group(4)
        elif m := _SEED.match(line):
            log.seed = int(m.group(1))
        elif m := _FIRST_RUN.match(line):
            log.first_run = int(m.group(1))
        elif m := _SNR.match(line):
            log.parameter_text = m.group(1)
        elif m := _SNR_LIMIT.match(line):
            log.shannon_limit_text = m.group(1)
        elif m := _CROSSOVER.match(line):
            log.parameter_text = m.group(1)
        elif m := _CROSSOVER_LIMIT.match(line):
            log.shannon_limit_text = m.group(1)
    missing = [name for name, value in (
        ("rates", log.symbol_rate), ("channel", log.channel), ("seed", log.seed),
        ("channel parameter", log.parameter_text),
        ("capacity limit", log.shannon_limit_text)) if value is None]
    if missing:
        raise LogError("header lacks " + ", ".join(missing))
    if log.channel not in ("G", "B"):
        raise LogError(f"unknown channel {log.channel!r}")
    return end + 1


def _ending(run, max_iterations):
    """How the run's decoding stopped, or None while it would go on.

    Replays the stopping rules over the printed rates; a rate line after a
    stopping one means the text is not one run's output.
    """
    best = 1e10
    stalls = 0
    for index, rate in enumerate(run.rates, start=1):
        ending = None
        if rate < best:
            best = rate
            stalls = 0
        else:
            stalls += 1
            if stalls > STALL_LIMIT:
                ending = "stalled"
        if ending is None and rate < CONVERGED_BELOW:
            ending = "converged"
        if ending is None and index >= max_iterations:
            ending = "limit"
        if ending is not None:
            if index != run.iterations:
                raise LogError(f"run {run.number} goes on after it stopped")
            return ending
    return None


def parse(text):
    """Parses a log's whole text; raises LogError when it is not one nbldpc
    log with only complete runs."""
    if not text.endswith("\n"):
        raise LogError("is cut off (no line end at the close)")
    lines = text[:-1].split("\n")
    log = Log()
    position = _parse_header(lines, log)
    number = log.first_run if log.first_run is not None else 1
    run = None
    uncoded = log.sum_rhos == 0

    def close(run):
        if run is None:
            return
        if run.initial_text is None:
            raise LogError(f"run {run.number} is cut off before its initial rate")
        if log.max_iterations <= 0 or uncoded:
            if run.rate_texts:
                raise LogError(f"run {run.number} has unexpected iterations")
            run.ending = "converged" if run.initial < CONVERGED_BELOW else "limit"
        else:
            run.ending = _ending(run, log.max_iterations)
            if run.ending is None:
                raise LogError(f"run {run.number} is cut off after "
                               f"{run.iterations} iterations")
        log.runs.append(run)

    for line in lines[position:]:
        if line.startswith(_START):
            close(run)
            run = Run(number)
            number += 1
            continue
        if run is None:
            raise LogError(f"unexpected line {line[:60]!r}")
        if m := _ITERATION.match(line):
            if run.initial_text is None or int(m.group(1)) != run.iterations + 1:
                raise LogError(f"run {run.number}: iteration line out of order")
            run.rate_texts.append(m.group(2))
        elif m := _INITIAL.match(line):
            if run.initial_text is not None:
                raise LogError(f"run {run.number}: second initial rate")
            run.initial_text = m.group(1)
            try:
                run.initial
            except ValueError:
                raise LogError(f"run {run.number}: unreadable initial rate") from None
        elif line in ("Done", "Warning: cycles") or line.startswith("MaxEdges exceeded!"):
            continue
        else:
            raise LogError(f"run {run.number}: unexpected line {line[:60]!r}")
    close(run)
    return log


def parse_file(path):
    """Parses a log file; raises LogError for unreadable or foreign files."""
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise LogError(f"cannot be read: {error.strerror}") from None
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        raise LogError("is not a text log") from None
    return parse(text)


def is_complete(path, expected_runs):
    """True when the file is a complete log holding exactly these runs."""
    try:
        log = parse_file(path)
    except LogError:
        return False
    return [run.number for run in log.runs] == list(expected_runs)
