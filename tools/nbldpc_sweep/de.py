"""Density-evolution thresholds from nbldpc-de: the `de` command and the
record it writes (DIR/de.json), the threshold searches of `limits --de`,
and reading a record back for the figures."""

import json
import math
import os
import shutil
import subprocess
import sys
import tempfile

from . import codefile, limits, logs, params, program, runner
from .errors import UserError
from .files import write_atomic

DE_FILE = "de.json"
# The keys of nbldpc-de's threshold object, kept as they are in de.json.
RESULT_KEYS = ("low", "high", "estimate", "population", "iterations", "seed", "probes")
CHANNEL_NAMES = {"G": "Gaussian channel", "B": "binary symmetric channel",
                 "I": "binary image channel"}


def add_parser(sub, integer, real):
    """The `de` command's options."""
    de = sub.add_parser("de", help="density-evolution threshold of the code's ensemble, "
                                   "by nbldpc-de, into DIR/de.json")
    de.add_argument("code", metavar="CODE", help="code description file")
    bracket = de.add_mutually_exclusive_group(required=True)
    bracket.add_argument("--snr", metavar="A:B", help="Gaussian channel: SNR bracket in dB")
    bracket.add_argument("--p", metavar="A:B", help="binary symmetric channel: crossovers")
    bracket.add_argument("--ebn0", metavar="A:B",
                         help="binary image channel (--channel I): Eb/N0 bracket in dB")
    de.add_argument("--channel", default=None, choices=("G", "B", "I"),
                    help="G Gaussian (with --snr), B BSC (with --p), I binary image (with --ebn0)")
    de.add_argument("--out", required=True, metavar="DIR",
                    help="directory of de.json; may be a sweep's directory")
    _program_options(de, integer, real)
    de.add_argument("--seed", type=integer, default=None, metavar="S",
                    help="seed of nbldpc-de's random streams (its default 1)")
    de.add_argument("--tolerance", type=real, default=None, metavar="X",
                    help="bracket width to stop at (nbldpc-de's default 0.01 dB or 1e-4)")


def _program_options(parser, integer, real):
    parser.add_argument("--population", type=integer, default=None, metavar="P",
                        help="messages in the population (nbldpc-de's default)")
    parser.add_argument("--iterations", type=integer, default=None, metavar="I",
                        help="iteration limit of every evolution (nbldpc-de's default 1000)")
    parser.add_argument("--threads", type=integer, default=None, metavar="T",
                        help="nbldpc-de threads (default: the CPUs this process may use)")
    parser.add_argument("--nbldpc-de", dest="nbldpc_de", default=None, metavar="PATH",
                        help="the nbldpc-de program")


def add_limits_options(parser, integer, real):
    """The options `limits --de` adds."""
    parser.add_argument("--de", action="store_true",
                        help="also search the density-evolution threshold of every channel "
                             "(runs nbldpc-de)")
    _program_options(parser, integer, real)


def check_limits_options(args):
    if args.de:
        return
    for name in ("population", "iterations", "threads", "nbldpc_de"):
        if getattr(args, name, None) is not None:
            raise UserError(f"--{name.replace('_', '-')} needs --de")


def _options(args):
    """nbldpc-de's options from the command line, each checked."""
    options = []
    for name, least in (("population", 1), ("iterations", 1), ("threads", 1), ("seed", 0)):
        value = getattr(args, name, None)
        if value is None:
            continue
        if value < least:
            raise UserError(f"--{name} must be at least {least}")
        options.append(f"--{name}={value}")
    tolerance = getattr(args, "tolerance", None)
    if tolerance is not None:
        if not (math.isfinite(tolerance) and tolerance > 0):
            raise UserError("--tolerance must be positive")
        options.append(f"--tolerance={tolerance!r}")
    return options


def run_program(nbldpc_de, code_path, operands):
    """Runs nbldpc-de on a copy of the code file (it reads only the first
    word of a file name) with --json --quiet; returns its JSON object."""
    with tempfile.TemporaryDirectory(prefix="nbldpc-de-") as scratch:
        shutil.copyfile(code_path, os.path.join(scratch, "code.txt"))
        argv = [nbldpc_de, "code.txt", *operands, "--json", "--quiet"]
        try:
            child = subprocess.Popen(argv, cwd=scratch, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except OSError as error:
            raise UserError(f"cannot run {nbldpc_de}: {error.strerror or error}") from None
        try:
            out, err = child.communicate()
        except BaseException:
            child.kill()
            child.wait()
            raise
    if child.returncode != 0:
        # nbldpc-de reports a bracket that brackets nothing on standard output.
        lines = [line.strip() for line in err.decode("latin-1").splitlines() if line.strip()]
        lines = lines or [line.strip() for line in out.decode("latin-1").splitlines()
                          if line.strip()]
        message = lines[-1] if lines else f"exit status {child.returncode}"
        if not message.startswith("nbldpc-de"):
            message = "nbldpc-de: " + message
        raise UserError(message)
    try:
        result = json.loads(out.decode("utf-8"))
        if not isinstance(result, dict):
            raise ValueError("not an object")
    except (UnicodeDecodeError, ValueError):
        raise UserError(f"{nbldpc_de} printed no JSON result; is it nbldpc-de?") from None
    return result


def _number(record, key, where):
    value = record.get(key)
    if isinstance(value, bool) or not isinstance(value, (int, float)) or \
            not math.isfinite(value):
        raise UserError(f"{where}: '{key}' is not a finite number")
    return float(value)


def check_result(result, where):
    """A threshold object must hold every key, a bracket low <= high and an
    estimate inside it."""
    missing = [key for key in RESULT_KEYS if key not in result]
    if missing:
        raise UserError(f"{where}: no {', '.join(missing)} in the result")
    low, high = _number(result, "low", where), _number(result, "high", where)
    estimate = _number(result, "estimate", where)
    if not low <= estimate <= high:
        raise UserError(f"{where}: the estimate {estimate:g} lies outside {low:g} to {high:g}")
    if not isinstance(result["probes"], list):
        raise UserError(f"{where}: 'probes' is not a list")
    return result


def _check_sweep_directory(directory, code_sha, channel):
    """A sweep's directory takes only the threshold of its own code file and
    channel, so that its figures hold one ensemble on one axis."""
    path = os.path.join(directory, runner.SETTINGS_FILE)
    if not os.path.exists(path):
        return
    try:
        record = json.loads(logs.read_regular(path, 16 << 20).decode("utf-8"))
        if not isinstance(record, dict):
            raise ValueError("not a JSON object")
    except (logs.LogError, ValueError) as error:
        raise UserError(f"cannot read {path} ({error or 'empty'}): it is empty or damaged; "
                        "give --out another directory") from None
    if record.get("code_sha256") not in (None, code_sha):
        raise UserError(f"{directory} holds a sweep of another code file (code_sha256 "
                        f"{record.get('code_sha256')} there, {code_sha} here); its figures "
                        "would show another ensemble's threshold: choose another --out")
    swept = (record.get("settings") or {}).get("channel")
    if swept not in (None, channel):
        raise UserError(f"{directory} holds a sweep over channel {swept}, not {channel}: "
                        "choose another --out or the sweep's channel")


def cmd_de(args, argv):
    from . import cli
    channel, low, high = cli.channel_bracket(args, "de", "evolves on")
    options = _options(args)
    code = codefile.read(args.code)
    lim = limits.Limits(code)
    nbldpc_de = program.find_nbldpc_de(args.nbldpc_de)
    directory = os.path.abspath(args.out)
    if os.path.exists(directory) and not os.path.isdir(directory):
        raise UserError(f"{directory} exists and is not a directory")
    code_sha = program.sha256_of(args.code)
    fd, created = runner.lock_directory(directory)
    written = False
    try:
        _check_sweep_directory(directory, code_sha, channel)
        bracket = f"{params.canonical(low)}:{params.canonical(high)}"
        result = check_result(
            run_program(nbldpc_de, args.code,
                        ["--threshold", bracket, f"--channel={channel}", *options]),
            os.path.basename(nbldpc_de))
        record = {key: result[key] for key in RESULT_KEYS}
        record.update({"channel": channel, "bracket": bracket, "tolerance": args.tolerance,
                       "bit_rate": lim.bit_rate, "code_file": os.path.abspath(args.code),
                       "code_sha256": code_sha, "nbldpc_de": nbldpc_de,
                       "nbldpc_de_sha256": program.sha256_of(nbldpc_de),
                       "command": ["nbldpc-sweep"] + list(argv)})
        path = os.path.join(directory, DE_FILE)
        write_atomic(path, json.dumps(record, indent=2) + "\n")
        written = True
    finally:
        os.close(fd)
        if created and not written:
            _remove_empty(directory)
    _report(record, channel, lim)
    sys.stderr.write(f"wrote {path}\n")
    return 0


def _remove_empty(directory):
    try:
        os.unlink(os.path.join(directory, runner.LOCK_FILE))
        os.rmdir(directory)
    except OSError:
        pass


def _report(record, channel, lim):
    from .threshold import _distance, _limit_text
    unit = "" if channel == "B" else " dB"
    out = sys.stdout
    for probe in record["probes"]:
        if not isinstance(probe, dict):
            continue
        state = "converged" if probe.get("converged") else "not converged"
        value = probe.get("parameter")
        text = f"{value:.6g}" if isinstance(value, (int, float)) else str(value)
        out.write(f"{text}{unit}: {state} after {probe.get('iterations')} iterations\n")
    estimate = record["estimate"]
    shannon, mapping = lim.shannon(channel), lim.mapping(channel)
    limit_text = (f"binary image limit {_limit_text(shannon, unit)}"
                  f"{_distance(channel, estimate, shannon)}" if channel == "I" else
                  f"Shannon limit {_limit_text(shannon, unit)}"
                  f"{_distance(channel, estimate, shannon)}; mapping limit "
                  f"{_limit_text(mapping, unit)}{_distance(channel, estimate, mapping)}")
    out.write(f"DE threshold between {record['low']:.6g} and {record['high']:.6g}{unit} "
              f"(estimate {estimate:.6g}{unit}, population {record['population']}); "
              f"{limit_text}\n")


# -- limits --de ------------------------------------------------------------

def _evolve(nbldpc_de, code_path, channel, value, options):
    result = run_program(nbldpc_de, code_path, [f"{value:.6f}", f"--channel={channel}",
                                                *options])
    return bool(result.get("converged"))


def search_from_limit(nbldpc_de, code_path, channel, limit, options):
    """The DE threshold of one channel, bracketed from its capacity limit:
    belief propagation fails at the limit, so the bracket grows away from it
    (doubling) until an evolution converges. Returns the result object, or
    None when nothing converged within 64 dB (or down to 1/1024 of the
    crossover)."""
    if channel == "B":
        failing = math.ceil(limit * 1e6) / 1e6
        for k in range(1, 11):
            candidate = limit / 2 ** k
            if _evolve(nbldpc_de, code_path, channel, candidate, options):
                bracket = f"{candidate:.6f}:{failing:.6f}"
                break
            failing = candidate
        else:
            return None
    else:
        failing = math.floor(limit * 1e6) / 1e6
        for width in (0.5, 1, 2, 4, 8, 16, 32, 64):
            candidate = limit + width
            if _evolve(nbldpc_de, code_path, channel, candidate, options):
                bracket = f"{failing:.6f}:{candidate:.6f}"
                break
            failing = candidate
        else:
            return None
    return check_result(run_program(nbldpc_de, code_path,
                                    ["--threshold", bracket, f"--channel={channel}",
                                     *options]), os.path.basename(nbldpc_de))


def write_limits(out, args, code, lim):
    """The DE threshold of every channel the code has a finite limit on."""
    options = _options(args)
    nbldpc_de = program.find_nbldpc_de(args.nbldpc_de)
    rb = lim.bit_rate
    starts = [("G", lim.mapping_snr_db), ("B", lim.mapping_crossover if rb > 0 else None),
              ("I", lim.binary_image_ebn0_db)]
    out.write("density evolution (nbldpc-de, the ensemble at infinite block length):\n")
    for channel, limit in starts:
        name = CHANNEL_NAMES[channel]
        if channel == "B" and not lim.bsc_applicable:
            out.write(f"  {name}: not applicable (the levels are not all 0 or 1)\n")
            continue
        if channel == "I" and not limits.power_of_two(code.q):
            out.write(f"  {name}: not applicable (q = {code.q} is not a power of two)\n")
            continue
        if limit is None or not math.isfinite(limit):
            out.write(f"  {name}: not searched (no finite limit to start from)\n")
            continue
        out.flush()
        result = search_from_limit(nbldpc_de, args.code, channel, limit, options)
        if result is None:
            out.write(f"  {name}: no convergence found near the limit\n")
            continue
        low, high, estimate = result["low"], result["high"], result["estimate"]
        if channel == "B":
            out.write(f"  {name}: DE threshold crossover {estimate:.6f} (bracket {low:.6f} "
                      f"to {high:.6f}), population {result['population']}\n")
        elif channel == "G":
            out.write(f"  {name}: DE threshold SNR {estimate:.4f} dB, Eb/N0 "
                      f"{limits.eb_n0_db(estimate, rb):.4f} dB (bracket {low:.4f} to "
                      f"{high:.4f} dB), population {result['population']}\n")
        else:
            out.write(f"  {name}: DE threshold Eb/N0 {estimate:.4f} dB (bracket {low:.4f} "
                      f"to {high:.4f} dB), population {result['population']}\n")


# -- figures ---------------------------------------------------------------

def load(path):
    """A DE threshold record: de.json, or nbldpc-de's own --json object of
    a threshold search."""
    try:
        record = json.loads(logs.read_regular(path, 16 << 20).decode("utf-8"))
        if not isinstance(record, dict):
            raise ValueError("not a JSON object")
    except logs.LogError as error:
        raise UserError(f"cannot read {path}: {error}") from None
    except (UnicodeDecodeError, ValueError) as error:
        raise UserError(f"{path} is not a DE threshold record ({error})") from None
    check_result(record, path)
    channel = record.get("channel")
    if channel is not None and channel not in CHANNEL_NAMES:
        raise UserError(f"{path}: unknown channel {channel!r}")
    return record


def on_axis(record, sweep_channel, axis, sweep_bit_rate, path):
    """The threshold's x value on a sweep's figure: refused when it belongs
    to another channel; an SNR moved to Eb/N0 with the ensemble's bit rate
    when the figure is drawn on Eb/N0."""
    channel = record.get("channel") or sweep_channel
    if channel != sweep_channel:
        raise UserError(f"{path} holds a DE threshold of the {CHANNEL_NAMES[channel]}, the "
                        f"sweep is over the {CHANNEL_NAMES[sweep_channel]}")
    estimate = float(record["estimate"])
    if axis == "ebn0" and channel == "G":
        rate = record.get("bit_rate", sweep_bit_rate)
        if not isinstance(rate, (int, float)) or not rate > 0:
            return None
        return limits.eb_n0_db(estimate, rate)
    return estimate
