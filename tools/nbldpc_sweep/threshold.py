"""Threshold search: bisection for the channel parameter from which at least
a share F of R runs converge."""

import json
import math
import os
import sys
from decimal import Decimal

from . import channels, codefile, options, params, runner, stats, summary
from .errors import UserError
from .files import plural, write_atomic

PROBE_COLUMNS = ["parameter", "runs", "converged", "share", "wilson_low", "wilson_high"]
MAX_PROBES = 60
MIN_TOLERANCE = Decimal("1e-9")


class Probe:
    def __init__(self, parameter, runs, converged):
        self.parameter = parameter
        self.runs = runs
        self.converged = converged
        self.share = converged / runs
        self.wilson_low, self.wilson_high = stats.wilson95(converged, runs)

    def as_dict(self):
        return {"parameter": float(self.parameter), "runs": self.runs,
                "converged": self.converged, "share": self.share,
                "wilson_low": self.wilson_low, "wilson_high": self.wilson_high}


def passes(converged, runs, share):
    """A probe passes when converged runs >= share * runs, compared exactly."""
    return Decimal(converged) >= Decimal(str(share)) * Decimal(runs)


def search(run_probes, easy_high, low, high, runs, share, tolerance, report):
    """Bisects [low, high]. `run_probes(points)` returns the converged runs
    of each point. A channel that gets easier towards high parameters
    (`easy_high`, the SNR of the Gaussian channel) passes at the high end,
    another (the crossover of the BSC) at the low end.

    Returns (probes in the order run, bracket low, bracket high); raises
    UserError when the ends do not bracket the threshold.
    """
    probes = []

    def probe_all(points):
        counts = run_probes(points)
        result = []
        for point in points:
            probe = Probe(point, runs, counts[point])
            probes.append(probe)
            report(probe, passes(probe.converged, runs, share))
            result.append(passes(probe.converged, runs, share))
        return result

    low_passes, high_passes = probe_all([low, high])
    if low_passes == high_passes or low_passes == easy_high:
        state = "pass" if low_passes and high_passes else (
            "fail" if not (low_passes or high_passes) else "pass on the wrong side")
        raise UserError(f"{params.canonical(low)}:{params.canonical(high)} does not bracket the "
                        f"threshold: both ends {state}" if low_passes == high_passes else
                        f"{params.canonical(low)}:{params.canonical(high)} does not bracket the "
                        f"threshold: the {'low' if easy_high else 'high'} end passes and the "
                        f"other fails")
    # Bisection ends at the tolerance, after MAX_PROBES probes, or when the
    # midpoint no longer differs from an end in the working precision.
    while high - low >= tolerance and len(probes) < MAX_PROBES:
        mid = (low + high) / 2
        if mid in (low, high):
            break
        (mid_passes,) = probe_all([mid])
        if mid_passes == easy_high:
            high = mid
        else:
            low = mid
    return probes, low, high


def add_parser(subparsers):
    threshold = subparsers.add_parser("threshold", help="bisect for the decoding threshold")
    options.add_simulation(threshold)
    channels.table().add_arguments(threshold, "bracket")
    threshold.add_argument("--share", type=options.real, default=0.5, metavar="F",
                           help="share of runs that must converge (default 0.5)")
    threshold.add_argument("--tolerance", type=options.real, default=None, metavar="T",
                           help="bracket width to stop at (default 0.05 dB, or 0.002 for a "
                                "probability; at least 1e-9)")
    options.add_engines(threshold)


def run(args):
    channel, low, high = channels.table().parse_bracket(args, "threshold", "searches")
    if not 0 < args.share <= 1:
        raise UserError("--share must lie in (0, 1]")
    tolerance = args.tolerance if args.tolerance is not None else (
        0.05 if channel.unit else 0.002)
    if not tolerance > 0:
        raise UserError("--tolerance must be positive")
    tolerance = Decimal(str(tolerance))
    if tolerance < MIN_TOLERANCE:
        raise UserError("--tolerance must be at least 1e-9: a finer bracket is "
                        "beyond what the runs can tell apart")
    out = args.out
    if out is None:
        out = "threshold-" + os.path.splitext(os.path.basename(args.code))[0]
    settings = runner.settings_from_args(args, channel.letter, out)
    codefile.read(args.code)
    constellation = channels.table().check_constellation(channel, args.constellation)
    lim = channels.Limits(args.code, None, constellation)
    sweep = runner.Sweep(settings, "threshold")
    try:
        return _search_and_report(sweep, args, channel, low, high, tolerance, lim)
    finally:
        sweep.unlock()


def _search_and_report(sweep, args, channel, low, high, tolerance, lim):
    ran = []

    def run_probes(points):
        results, any_ran = sweep.run_points(points)
        ran.append(any_ran)
        return {point: sum(run.converged for run in results[point]) for point in points}

    unit = channel.unit_text

    def report(probe, passed):
        sys.stdout.write(
            f"{params.canonical(probe.parameter)}{unit}: {probe.converged} of "
            f"{plural(probe.runs, 'run')} converged (share {probe.share:.3g}, 95 % Wilson "
            f"{probe.wilson_low:.3f} to {probe.wilson_high:.3f}): "
            f"{'pass' if passed else 'fail'}\n")
        sys.stdout.flush()

    probes, low, high = search(run_probes, channel.easy_high, low, high, args.runs,
                               args.share, tolerance, report)
    estimate = (low + high) / 2
    write_results(sweep.dir, low, high, estimate, args.runs, args.share, lim.shannon(channel),
                  lim.mapping(channel), channel, probes)
    passing = channel.passes_side()
    stopped = ""
    if high - low >= tolerance:
        stopped = (f" (stopped after {plural(len(probes), 'probe')} before the tolerance)")
    sys.stdout.write(
        f"threshold between {params.canonical(low)} and {params.canonical(high)}{unit} "
        f"(the {passing} end passes){stopped}, estimate {params.canonical(estimate)}{unit}; "
        + channel.limits_sentence(lim, estimate) + "\n")
    if any(ran):
        summary.collect(sweep.dir)
    return 0


def write_results(directory, low, high, estimate, runs, share, shannon, mapping, channel, probes):
    def finite(value):
        return value if value is None or math.isfinite(value) else "-inf"
    record = {"low": float(low), "high": float(high), "estimate": float(estimate),
              "runs": runs, "share": share, "shannon_limit": finite(shannon),
              "mapping_limit": finite(mapping),
              "channel": channel.letter, "passing_end": channel.passes_side(),
              "probes": [probe.as_dict() for probe in probes]}
    write_atomic(os.path.join(directory, "threshold.json"), json.dumps(record, indent=2) + "\n")
    rows = "".join(",".join([params.canonical(p.parameter), str(p.runs), str(p.converged),
                             summary.number(p.share), summary.number(p.wilson_low),
                             summary.number(p.wilson_high)]) + "\n" for p in probes)
    write_atomic(os.path.join(directory, "threshold.csv"), ",".join(PROBE_COLUMNS) + "\n" + rows)
