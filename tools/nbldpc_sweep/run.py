"""The `run` command: nbldpc over a list of channel parameters, one log per
run (or batch of runs) in the sweep's directory, then its summary."""

import sys
from decimal import Decimal

from . import channels, options, params, runner, summary
from .errors import UserError
from .files import plural


def add_parser(subparsers):
    run_ = subparsers.add_parser("run", help="run nbldpc over a list of channel parameters")
    options.add_simulation(run_)
    channels.table().add_arguments(run_, "list")
    run_.add_argument("--frame-errors", type=options.positive_int, default=None, metavar="K",
                      help="finish a point once its first runs hold K frame errors "
                           "(--runs is then the most)")
    run_.add_argument("--batch", type=options.positive_int, default=1, metavar="B",
                      help="consecutive runs per nbldpc process (default 1)")
    run_.add_argument("--stop", choices=runner.STOP_RULES, default=None,
                      help="when a run stops: syndrome (nbldpc -p, when every parity check "
                           "is satisfied, as a real decoder) or rightbound (the rightbound "
                           "rule of nbldpc); default syndrome with --graph, else rightbound; "
                           "a resume keeps the directory's")
    run_.add_argument("--quiet", action="store_const", const=True, default=None,
                      help="quiet runs (nbldpc -q): logs without per-iteration lines, so no "
                           "per-iteration data and no SER-against-iteration figure; a resume "
                           "keeps the directory's")
    options.add_engines(run_)


def snr_points(sweep, ebn0_values):
    """SNRs of the channel for Eb/N0 values: SNR (dB) = Eb/N0 (dB)
    + 10 log10(2 Rb), Rb the bit rate nbldpc prints for the code, each
    written with 6 decimals."""
    header = sweep.header_at("10")
    rate = float(header.bit_rate)
    if not rate > 0:
        raise UserError(f"the code's bit rate is {header.bit_rate}: Eb/N0 has no meaning "
                        "without information bits")
    points = []
    for value in ebn0_values:
        text = f"{float(value) + channels.ebn0_shift(rate):.6f}"
        points.append(Decimal(text))
    if len({params.canonical(p) for p in points}) != len(points):
        raise UserError("two Eb/N0 values give the same SNR to 6 decimals")
    return sorted(points)


def run(args):
    channel, points, converted = channels.table().parse_list(args)
    settings = runner.settings_from_args(args, channel.letter)
    if converted:
        settings.six_decimals = True
        sweep = runner.Sweep(settings, "sweep", None, check=False)
        points = snr_points(sweep, points)
        sweep.set_points(points)
    else:
        sweep = runner.Sweep(settings, "sweep", points)
    try:
        results, ran = sweep.run_points(points)
        if not ran:
            sys.stderr.write(f"all counted runs of the {plural(len(points), 'point')} in "
                             f"{sweep.dir} are complete; nothing to run\n")
            return 0
        return summary.collect(sweep.dir)
    finally:
        sweep.unlock()
