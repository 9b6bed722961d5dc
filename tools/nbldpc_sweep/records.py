"""Density-evolution threshold records: nbldpc-de's result object of a
threshold search, kept as DIR/de.json, checked and read back for the
figures; and the nbldpc-de options that the commands pass on."""

import argparse
import json
import math

from . import channels, logs, program
from .options import decoder_text
from .errors import UserError

DE_FILE = "de.json"
# The keys of nbldpc-de's threshold object, kept as they are in de.json.
RESULT_KEYS = ("low", "high", "estimate", "population", "iterations", "seed", "probes")


def add_de_options(parser, integer):
    """nbldpc-de's population, iterations and threads."""
    parser.add_argument("--population", type=integer, default=None, metavar="P",
                        help="messages in the population (nbldpc-de's default)")
    parser.add_argument("--iterations", type=integer, default=None, metavar="I",
                        help="iteration limit of every evolution (nbldpc-de's default 1000)")
    parser.add_argument("--threads", type=integer, default=None, metavar="T",
                        help="nbldpc-de threads (default: the CPUs this process may use)")
    parser.add_argument("--nbldpc-de", dest="nbldpc_de", default=None, metavar="PATH",
                        help="the nbldpc-de program")


def add_de_decoder(parser):
    """nbldpc-de's decoder; --layered only to refuse it with a reason."""
    parser.add_argument("--decoder", default="bp", metavar="D",
                        help="decoder evolved: bp, ems:NM:OFFSET[:CORRECTION] or minmax:NM "
                             "(default bp)")
    parser.add_argument("--layered", action="store_true",
                        help="refused: density evolution has no schedule")


def de_options(args):
    """nbldpc-de's options from the command line, each checked."""
    options = []
    for name, least in (("population", 1), ("iterations", 1), ("threads", 1), ("seed", 0)):
        value = getattr(args, name, None)
        if value is None:
            continue
        if value < least:
            raise UserError(f"--{name} must be at least {least}")
        options.append(f"--{name}={value}")
    if getattr(args, "layered", False):
        raise UserError("--layered has no meaning in density evolution: every schedule "
                        "evolves as flooding does")
    decoder = getattr(args, "decoder", "bp")
    if decoder != "bp":
        try:
            options.append("--decoder=" + decoder_text(decoder))
        except argparse.ArgumentTypeError as error:
            raise UserError(f"--decoder: {error}") from None
    tolerance = getattr(args, "tolerance", None)
    if tolerance is not None:
        if not (math.isfinite(tolerance) and tolerance > 0):
            raise UserError("--tolerance must be positive")
        options.append(f"--tolerance={tolerance!r}")
    return options


def run_threshold(nbldpc_de, code_path, operands, constellation=None):
    """nbldpc-de's JSON object of one threshold search or evolution (on the
    constellation file given, for the channel that sends one)."""
    return program.run_nbldpc_de(nbldpc_de, code_path, [*operands, "--json", "--quiet"],
                                 constellation)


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
    if channel is not None and (not isinstance(channel, str)
                                or channel not in channels.table().by_letter):
        raise UserError(f"{path}: unknown channel {channel!r}")
    return record


def on_axis(record, sweep_letter, axis, sweep_bit_rate, path):
    """The threshold's x value on a sweep's figure: refused when it belongs
    to another channel; an SNR moved to Eb/N0 with the ensemble's bit rate
    when the figure is drawn on Eb/N0."""
    table = channels.table()
    letter = record.get("channel") or sweep_letter
    if letter != sweep_letter:
        raise UserError(f"{path} holds a DE threshold of the {table.get(letter).name}, the "
                        f"sweep is over the {table.get(sweep_letter).name}")
    channel = table.get(letter)
    estimate = float(record["estimate"])
    if axis == channels.EBN0 and channel.converts_ebn0:
        rate = record.get("bit_rate", sweep_bit_rate)
        if isinstance(rate, bool) or not isinstance(rate, (int, float)) or not rate > 0:
            return None
        return estimate - channels.ebn0_shift(rate)
    return estimate
