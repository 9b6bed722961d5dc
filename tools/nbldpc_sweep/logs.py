"""Reading nbldpc's log files: the header, the runs and how each run ended."""

import os
import re
import stat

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
_EBN0 = re.compile(r"^Eb/N0\(dB\) = (\S+) Eb/N0 = \S+ Noise Sigma = \S+$")
_EBN0_LIMIT = re.compile(r"^Minimum Eb/N0 for rate \(dB\) = (\S+) \(absolute value\) = \S+$")
_GRAPH = re.compile(r"^Graph file = (.*), (\d+) variable nodes, (\d+) check nodes, (\d+) edges$")
_DECODER = re.compile(r"^Decoder = (ems|minmax), NM = (\d+)(?:, offset = (\S+?))?"
                      r"(?:, correction = (\S+))?$")
_LAYERED = "Schedule = layered"
_DECISIONS = re.compile(r"^Decisions: symbol errors = (\d+) of (\d+), bit errors = (\d+) of "
                        r"(\d+), unsatisfied checks = (\d+) of (\d+)$")
# Lines that may follow a run's "Done" and carry nothing to count.
_NOTES = ("Done", "Warning: cycles",
          "Warning: this run's graph reseeded from the same clock second as the previous "
          "run's; use -d for independent runs")
_CROSSOVER = re.compile(r"^channel_p = (\S+)$")
_CROSSOVER_LIMIT = re.compile(
    r"^Capacity \(bits per channel use\) = \S+ Max channel_p for Bit rate: (\S+)$")
_ERASURE = re.compile(r"^Erasure probability = (\S+)$")
_ERASURE_LIMIT = re.compile(
    r"^Capacity \(bits per bit\) = \S+ Max erasure probability for Bit rate: (\S+)$")
_HARD_IMAGE_LIMIT = re.compile(
    r"^Capacity \(bits per bit\) = \S+ Max channel_p for Bit rate: (\S+)$")
_CONSTELLATION = re.compile(
    r"^Constellation = (.*), (\d+) points, (\d+) per symbol, average energy \S+ "
    r"\(normalised to 1\)$")
_START = "Starting bipartite graph..."
# The header line of nbldpc -p, and the last line of each run of nbldpc -q.
PARITY_STOP = "Stop = parity checks"
_QUIET_END = re.compile(r"^Iterations = (\d+), Rightbound SER = ([0-9]+\.[0-9]+), "
                        r"(converged|stalled|limit|satisfied)$")
# The stopping rules a log's header names.
RIGHTBOUND = "rightbound"
PARITY = "parity"


class LogError(Exception):
    """The text is not a complete nbldpc log; the message says why."""


class Run:
    """One run of a log: its number, initial rate and per-iteration rates."""

    def __init__(self, number):
        self.number = number
        self.initial_text = None
        self.rate_texts = []
        # "converged", "stalled", "limit", "satisfied" (a real decoder's
        # stop) or "undecoded"
        self.ending = None
        # A quiet run's (nbldpc -q) iteration count and last rate, from its
        # closing line; None for a run with progress lines.
        self.quiet_iterations = None
        self.quiet_final_text = None
        # (symbol errors, symbols, bit errors, bits, unsatisfied checks,
        # checks) of the decisions, when the log prints them.
        self.decisions = None

    @property
    def initial(self):
        return float(self.initial_text)

    @property
    def rates(self):
        return [float(text) for text in self.rate_texts]

    @property
    def iterations(self):
        if self.quiet_iterations is not None:
            return self.quiet_iterations
        return len(self.rate_texts)

    @property
    def final_text(self):
        """The last rightbound rate as printed (the initial rate when no
        iteration ran)."""
        if self.quiet_final_text is not None and self.quiet_iterations:
            return self.quiet_final_text
        return self.rate_texts[-1] if self.rate_texts else self.initial_text

    @property
    def final(self):
        return float(self.final_text)

    @property
    def converged(self):
        """Whether decoding ended by its rule before the limit with success:
        the rightbound rate below 1e-7, or every parity check satisfied."""
        return self.ending in ("converged", "satisfied")

    @property
    def frame_error(self):
        return self.decisions is not None and self.decisions[0] > 0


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
        self.graph_edges = None  # edges of the graph file decoded, if any
        self.graph_variables = None
        # The decoder as nbldpc's -m names it ("bp", "ems:16:0.5",
        # "minmax:16"), and whether the schedule is layered (-l).
        self.decoder = "bp"
        self.layered = False
        self.stop = RIGHTBOUND  # PARITY with nbldpc -p
        self.quiet = False  # whether the runs end with nbldpc -q's line
        # (file name, points, points per symbol) of a constellation run
        self.constellation = None
        self.runs = []

    @property
    def decoder_name(self):
        return self.decoder.split(":")[0]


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
        elif m := _EBN0.match(line):
            log.parameter_text = m.group(1)
        elif m := _EBN0_LIMIT.match(line):
            log.shannon_limit_text = m.group(1)
        elif m := _ERASURE.match(line):
            log.parameter_text = m.group(1)
        elif m := (_ERASURE_LIMIT.match(line) or _HARD_IMAGE_LIMIT.match(line)):
            log.shannon_limit_text = m.group(1)
        elif m := _CONSTELLATION.match(line):
            log.constellation = (m.group(1), int(m.group(2)), int(m.group(3)))
        elif m := _GRAPH.match(line):
            log.graph_variables = int(m.group(2))
            log.graph_edges = int(m.group(4))
        elif m := _DECODER.match(line):
            log.decoder = ":".join(g for g in m.groups() if g is not None)
        elif line == _LAYERED:
            log.layered = True
        elif line == PARITY_STOP:
            log.stop = PARITY
    missing = [name for name, value in (
        ("rates", log.symbol_rate), ("channel", log.channel), ("seed", log.seed),
        ("channel parameter", log.parameter_text),
        ("capacity limit", log.shannon_limit_text)) if value is None]
    if missing:
        raise LogError("header lacks " + ", ".join(missing))
    return end + 1


def _replay_rightbound(run, max_iterations):
    """How a run with progress lines stopped under the default rules, or
    None while it would go on. Replays the stopping rules over the printed
    rates; a rate line after a stopping one means the text is not one run's
    output."""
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


def _check_quiet(run, log, no_decoding):
    """The ending a quiet run's closing line names, checked against the
    rules of the log's header; a graph without edges decodes no iteration."""
    k, ending, limit = run.quiet_iterations, run.ending, max(log.max_iterations, 0)
    if no_decoding:
        limit = 0
    if log.stop == PARITY:
        valid = (ending == "satisfied" and k <= limit) or (ending == "limit" and k == limit)
    else:
        valid = ((ending == "converged" and 1 <= k <= limit
                  and float(run.quiet_final_text) < CONVERGED_BELOW)
                 or (ending == "stalled" and STALL_LIMIT < k <= limit)
                 or (ending == "limit" and k == limit))
    if not valid:
        raise LogError(f"run {run.number} ends {ending} after {k} iterations, which its "
                       f"stopping rule does not allow")
    if ending == "limit" and k == 0:
        return "undecoded"
    return ending


def _ending_parity(run, max_iterations, followed):
    """How a run with progress lines stopped under nbldpc -p's rule: when
    every check is satisfied (its Decisions line shows no unsatisfied
    check, or another run follows it), else at the iteration limit; None
    while it would go on."""
    n = run.iterations
    limit = max(max_iterations, 0)
    if n > limit:
        raise LogError(f"run {run.number} goes on after it stopped")
    if run.decisions is not None:
        if run.decisions[4] == 0:
            return "satisfied"
        if n == limit:
            return "undecoded" if n == 0 else "limit"
        raise LogError(f"run {run.number} stops after {n} iterations with unsatisfied "
                       "checks, before the iteration limit")
    if n == limit:
        return "undecoded" if n == 0 else "limit"
    return "satisfied" if followed else None


def _rate_text(text, what):
    """A printed error rate: a number in [0, 1]."""
    try:
        value = float(text)
    except ValueError:
        raise LogError(f"{what}: unreadable rate {text!r}") from None
    if not 0.0 <= value <= 1.0:
        raise LogError(f"{what}: rate {text} lies outside [0, 1]")
    return text


def _decisions(match, run):
    s, n, b, nb, u, m = (int(g) for g in match.groups())
    if n <= 0 or s > n or b > nb or u > m:
        raise LogError(f"run {run.number}: impossible decision counts")
    return (s, n, b, nb, u, m)


def parse(text, decisions=None, edgeless=False):
    """Parses a log's whole text; raises LogError when it is not one nbldpc
    log with only complete runs.

    `decisions` says whether every run ends with a Decisions line (runs of
    nbldpc -e); None takes it from the text: required when any run has one.
    `edgeless` says that the planned graph has no edges, so that a run
    without iteration lines and without a Decisions line is complete.
    """
    if not text.endswith("\n"):
        raise LogError("is cut off (no line end at the close)")
    lines = text[:-1].split("\n")
    log = Log()
    position = _parse_header(lines, log)
    number = log.first_run if log.first_run is not None else 1
    body = lines[position:]
    if decisions is None:
        decisions = any(line.startswith("Decisions: ") for line in body)
    no_decoding = (log.max_iterations <= 0 or log.sum_rhos == 0 or edgeless
                   or log.graph_edges == 0)
    run = None

    def close(run, followed):
        if run is None:
            return
        if run.initial_text is None:
            raise LogError(f"run {run.number} is cut off before its initial rate")
        if decisions and run.decisions is None:
            raise LogError(f"run {run.number} is cut off before its Decisions line")
        if log.quiet and run.quiet_iterations is None:
            raise LogError(f"run {run.number} is cut off before its Iterations line")
        if run.quiet_iterations is not None:
            run.ending = _check_quiet(run, log, no_decoding)
        elif log.stop == PARITY and not no_decoding:
            run.ending = _ending_parity(run, log.max_iterations, followed)
            if run.ending is None:
                raise LogError(f"run {run.number} is cut off after "
                               f"{run.iterations} iterations")
        elif not run.rate_texts:
            if not (no_decoding or run.decisions is not None):
                raise LogError(f"run {run.number} is cut off after its initial rate")
            # With -p the checks of a graph without edges are all satisfied
            # before the first iteration, as the Decisions line shows.
            parity_met = (log.stop == PARITY and run.decisions is not None
                          and run.decisions[4] == 0)
            run.ending = "satisfied" if parity_met else "undecoded"
        else:
            run.ending = _replay_rightbound(run, log.max_iterations)
            if run.ending is None:
                raise LogError(f"run {run.number} is cut off after "
                               f"{run.iterations} iterations")
        log.runs.append(run)

    for line in body:
        if line.startswith(_START):
            close(run, True)
            run = Run(number)
            number += 1
            continue
        if run is None:
            raise LogError(f"unexpected line {line[:60]!r}")
        if m := _ITERATION.match(line):
            if (run.initial_text is None or run.decisions is not None
                    or run.quiet_iterations is not None
                    or int(m.group(1)) != run.iterations + 1):
                raise LogError(f"run {run.number}: iteration line out of order")
            run.rate_texts.append(_rate_text(m.group(2), f"run {run.number}"))
        elif m := _QUIET_END.match(line):
            if (run.initial_text is None or run.decisions is not None or run.rate_texts
                    or run.quiet_iterations is not None):
                raise LogError(f"run {run.number}: Iterations line out of order")
            if not log.quiet and log.runs:
                raise LogError(f"run {run.number}: quiet and full runs in one log")
            log.quiet = True
            run.quiet_iterations = int(m.group(1))
            run.quiet_final_text = _rate_text(m.group(2), f"run {run.number}")
            run.ending = m.group(3)
        elif m := _INITIAL.match(line):
            if run.initial_text is not None:
                raise LogError(f"run {run.number}: second initial rate")
            run.initial_text = _rate_text(m.group(1), f"run {run.number}")
        elif m := _DECISIONS.match(line):
            if run.initial_text is None or run.decisions is not None:
                raise LogError(f"run {run.number}: Decisions line out of order")
            run.decisions = _decisions(m, run)
        elif line in _NOTES or line.startswith("MaxEdges exceeded!"):
            continue
        else:
            raise LogError(f"run {run.number}: unexpected line {line[:60]!r}")
    close(run, False)
    return log


# No log of a sweep comes near this; a larger file is not read.
MAX_LOG_BYTES = 1 << 30


def read_regular(path, limit=MAX_LOG_BYTES):
    """The bytes of a regular file of at most `limit` bytes. FIFOs, devices
    and links to them are refused without blocking: the file is opened
    non-blocking and checked before anything is read."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_NOCTTY", 0))
    except OSError as error:
        raise LogError(f"cannot be read: {error.strerror}") from None
    try:
        info = os.fstat(fd)
        if not stat.S_ISREG(info.st_mode):
            raise LogError("is not a regular file")
        if info.st_size > limit:
            raise LogError(f"is larger than {limit} bytes")
        chunks = []
        size = 0
        while True:
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                break
            size += len(chunk)
            if size > limit:
                raise LogError(f"is larger than {limit} bytes")
            chunks.append(chunk)
    except OSError as error:
        raise LogError(f"cannot be read: {error.strerror}") from None
    finally:
        os.close(fd)
    return b"".join(chunks)


def parse_file(path, decisions=None, edgeless=False):
    """Parses a log file; raises LogError for unreadable or foreign files."""
    data = read_regular(path)
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        raise LogError("is not a text log") from None
    return parse(text, decisions, edgeless)
