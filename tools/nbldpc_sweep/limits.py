"""The `limits` command: a code's capacity limits on every channel, as
nbldpc-de computes them, and with --de the density-evolution threshold of
each channel, searched from its limit."""

import math
import os
import sys

from . import channels, codefile, records
from .errors import UserError
from .options import add_constellation, positive_int

LIMIT_LABELS = {"shannon": "Shannon limit",
                "mapping": "mapping limit (uniform symbols on the levels)",
                "binary_input": "binary-input limit (uniform bits)",
                "constellation": "constellation limit (uniform labels on the points)"}


def add_parser(subparsers):
    lim = subparsers.add_parser("limits", help="print a code's capacity limits on every "
                                               "channel (from nbldpc-de)")
    lim.add_argument("code", metavar="CODE")
    lim.add_argument("--nbldpc", default=None, metavar="PATH",
                     help="nbldpc, beside which nbldpc-de is looked for first")
    lim.add_argument("--de", action="store_true",
                     help="also search the density-evolution threshold of every channel "
                          "(runs nbldpc-de)")
    records.add_de_options(lim, positive_int)
    add_constellation(lim)


def _check_options(args):
    if args.de:
        return
    for name in ("population", "iterations", "threads"):
        if getattr(args, name, None) is not None:
            raise UserError(f"--{name.replace('_', '-')} needs --de")


def value_text(channel, value, bit_rate, constellation=None):
    """A limit on the channel's parameter, with its Eb/N0 when the
    parameter is an SNR."""
    if value is None and channel.sends_constellation and constellation is None:
        return "none without a constellation (give --constellation FILE)"
    if value is None:
        return "none (out of reach, or the channel cannot carry the code's levels)"
    if math.isinf(value):
        return f"{channel.label} {value}{channel.unit_text} (a rate of 0)"
    if not channel.unit:
        return f"{channel.label} {value:.6f}"
    text = f"{channel.label} {value:.4f}{channel.unit_text}"
    if channel.converts_ebn0 and bit_rate > 0:
        text += f", Eb/N0 {value - channels.ebn0_shift(bit_rate):.4f} dB"
    return text


def run(args):
    _check_options(args)
    code = codefile.read(args.code)
    table = channels.table()
    constellation = _constellation(table, args.constellation)
    lim = channels.Limits(args.code, None, constellation)
    if abs(lim.symbol_rate - code.rate) > 1e-5 * max(1.0, abs(lim.symbol_rate)):
        raise UserError(f"{args.code}: nbldpc-de reads the rate {lim.symbol_rate:.6g}, this "
                        f"tool {code.rate:.6g}; the limits would not belong to its code")
    rb = code.bit_rate
    out = sys.stdout
    out.write(f"code {args.code}: q = {code.q}, rate {code.rate:.6g} symbols = "
              f"{rb:.6g} bits per channel use\n")
    for channel in table.channels:
        out.write(f"{channel.name} (-c{channel.letter}, {channel.option}"
                  f"{' in ' + channel.unit if channel.unit else ''}):\n")
        for name in channel.limit_names:
            label = LIMIT_LABELS.get(name, name.replace("_", " ") + " limit")
            text = value_text(channel, lim.value(channel, name), rb, constellation)
            out.write(f"  {label}: {text}\n")
    if args.de:
        write_de_thresholds(out, args, table, lim, rb, constellation)
    return 0


def _constellation(table, path):
    """The constellation file given, checked as the channel that sends one
    takes it."""
    if path is None:
        return None
    senders = [c for c in table.channels if c.sends_constellation]
    if not senders:
        raise UserError("--constellation: nbldpc-de lists no channel that sends a "
                        "constellation")
    return table.check_constellation(senders[0], path)


def _evolve(nbldpc_de, code_path, channel, value, options, constellation):
    result = records.run_threshold(nbldpc_de, code_path,
                                   [f"{value:.6f}", f"--channel={channel.letter}", *options],
                                   constellation)
    return bool(result.get("converged"))


def search_from_limit(nbldpc_de, code_path, channel, limit, options, constellation=None):
    """The DE threshold of one channel, bracketed from its capacity limit:
    belief propagation fails at the limit, so the bracket grows away from it
    (doubling) until an evolution converges. Returns the result object, or
    None when nothing converged within 64 dB (or down to 1/1024 of a
    probability)."""
    if not channel.easy_high:
        failing = math.ceil(limit * 1e6) / 1e6
        for k in range(1, 11):
            candidate = limit / 2 ** k
            if _evolve(nbldpc_de, code_path, channel, candidate, options, constellation):
                bracket = f"{candidate:.6f}:{failing:.6f}"
                break
            failing = candidate
        else:
            return None
    else:
        failing = math.floor(limit * 1e6) / 1e6
        for width in (0.5, 1, 2, 4, 8, 16, 32, 64):
            candidate = limit + width
            if _evolve(nbldpc_de, code_path, channel, candidate, options, constellation):
                bracket = f"{failing:.6f}:{candidate:.6f}"
                break
            failing = candidate
        else:
            return None
    return records.check_result(
        records.run_threshold(nbldpc_de, code_path,
                              ["--threshold", bracket, f"--channel={channel.letter}",
                               *options], constellation), os.path.basename(nbldpc_de))


def write_de_thresholds(out, args, table, lim, rb, constellation=None):
    """The DE threshold of every channel the code has a finite limit on."""
    options = records.de_options(args)
    nbldpc_de = channels.nbldpc_de()
    out.write("density evolution (nbldpc-de, the ensemble at infinite block length):\n")
    for channel in table.channels:
        name = channel.name
        limit = lim.value(channel, channel.start_limit_name)
        if limit is not None and not channel.easy_high and rb <= 0:
            limit = None
        if limit is None and channel.sends_constellation and constellation is None:
            out.write(f"  {name}: not searched (give --constellation FILE)\n")
            continue
        if limit is None or not math.isfinite(limit):
            out.write(f"  {name}: not searched (no finite limit to start from)\n")
            continue
        out.flush()
        sent = constellation if channel.sends_constellation else None
        result = search_from_limit(nbldpc_de, args.code, channel, limit, options, sent)
        if result is None:
            out.write(f"  {name}: no convergence found near the limit\n")
            continue
        low, high, estimate = result["low"], result["high"], result["estimate"]
        if not channel.unit:
            out.write(f"  {name}: DE threshold {channel.label} {estimate:.6f} (bracket "
                      f"{low:.6f} to {high:.6f}), population {result['population']}\n")
            continue
        ebn0 = ""
        if channel.converts_ebn0 and rb > 0:
            ebn0 = f", Eb/N0 {estimate - channels.ebn0_shift(rb):.4f} dB"
        out.write(f"  {name}: DE threshold {channel.label} {estimate:.4f}{channel.unit_text}"
                  f"{ebn0} (bracket {low:.4f} to {high:.4f}{channel.unit_text}), "
                  f"population {result['population']}\n")
