"""Threshold search: bisection for the channel parameter from which at least
a share F of R runs converge."""

import json
import os
import sys
from decimal import Decimal

from . import codefile, collect, limits, params, runner, stats
from .errors import UserError

PROBE_COLUMNS = ["parameter", "runs", "converged", "share", "wilson_low", "wilson_high"]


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


def search(run_probes, channel, low, high, runs, share, tolerance, report):
    """Bisects [low, high]. `run_probes(points)` returns the converged runs
    of each point. The Gaussian channel passes at the high end (decoding
    gets easier with the SNR), the binary symmetric one at the low end.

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
    easy_high = channel == "G"
    if low_passes == high_passes or low_passes == easy_high:
        state = "pass" if low_passes and high_passes else (
            "fail" if not (low_passes or high_passes) else "pass on the wrong side")
        raise UserError(f"{params.canonical(low)}:{params.canonical(high)} does not bracket the "
                        f"threshold: both ends {state}" if low_passes == high_passes else
                        f"{params.canonical(low)}:{params.canonical(high)} does not bracket the "
                        f"threshold: the {'low' if easy_high else 'high'} end passes and the "
                        f"other fails")
    while high - low >= tolerance:
        mid = (low + high) / 2
        (mid_passes,) = probe_all([mid])
        if mid_passes == easy_high:
            high = mid
        else:
            low = mid
    return probes, low, high


def _limit_text(value, unit):
    return "none" if value is None else f"{value:.6g}{unit}"


def cmd_threshold(args, argv):
    channel = "G" if args.snr is not None else "B"
    low, high = params.parse_bracket(args.snr if args.snr is not None else args.p)
    params.check_channel_values(channel, [low, high])
    if not 0 < args.share <= 1:
        raise UserError("--share must lie in (0, 1]")
    tolerance = args.tolerance if args.tolerance is not None else (0.05 if channel == "G" else 0.002)
    if not tolerance > 0:
        raise UserError("--tolerance must be positive")
    tolerance = Decimal(str(tolerance))
    out = args.out
    if out is None:
        out = "threshold-" + os.path.splitext(os.path.basename(args.code))[0]
    settings = runner.Settings(code=args.code, channel=channel, runs=args.runs,
                               iterations=args.iterations, block=args.block, seed=args.seed,
                               threads=args.threads, jobs=args.jobs, out=out, nbldpc=args.nbldpc,
                               command=["nbldpc-sweep"] + argv)
    code = codefile.read(args.code)
    lim = limits.Limits(code)
    sweep = runner.Sweep(settings, "threshold")
    ran = []

    def run_probes(points):
        results, any_ran = sweep.run_points(points)
        ran.append(any_ran)
        return {point: sum(run.converged for run in results[point]) for point in points}

    unit = " dB" if channel == "G" else ""

    def report(probe, passed):
        sys.stdout.write(
            f"{params.canonical(probe.parameter)}{unit}: {probe.converged} of {probe.runs} "
            f"converged (share {probe.share:.3g}, 95 % Wilson {probe.wilson_low:.3f} to "
            f"{probe.wilson_high:.3f}): {'pass' if passed else 'fail'}\n")
        sys.stdout.flush()

    probes, low, high = search(run_probes, channel, low, high, args.runs, args.share,
                               tolerance, report)
    estimate = (low + high) / 2
    shannon, mapping = lim.shannon(channel), lim.mapping(channel)
    write_results(sweep.dir, low, high, estimate, args.runs, args.share, shannon, mapping,
                  channel, probes)
    if channel == "G":
        def distance(limit):
            return "" if limit is None else f", {float(estimate) - limit:+.3f} dB from it"
    else:
        def distance(limit):
            return "" if limit is None else f", {limit - float(estimate):+.4f} below it"
    passing = "high" if channel == "G" else "low"
    sys.stdout.write(
        f"threshold between {params.canonical(low)} and {params.canonical(high)}{unit} "
        f"(the {passing} end passes), estimate {params.canonical(estimate)}{unit}; "
        f"Shannon limit {_limit_text(shannon, unit)}{distance(shannon)}; "
        f"mapping limit {_limit_text(mapping, unit)}{distance(mapping)}\n")
    if any(ran):
        collect.collect(sweep.dir)
    return 0


def write_results(directory, low, high, estimate, runs, share, shannon, mapping, channel, probes):
    record = {"low": float(low), "high": float(high), "estimate": float(estimate),
              "runs": runs, "share": share, "shannon_limit": shannon, "mapping_limit": mapping,
              "channel": channel, "passing_end": "high" if channel == "G" else "low",
              "probes": [probe.as_dict() for probe in probes]}
    with open(os.path.join(directory, "threshold.json"), "w", encoding="utf-8") as handle:
        json.dump(record, handle, indent=2)
        handle.write("\n")
    rows = "".join(",".join([params.canonical(p.parameter), str(p.runs), str(p.converged),
                             collect.number(p.share), collect.number(p.wilson_low),
                             collect.number(p.wilson_high)]) + "\n" for p in probes)
    with open(os.path.join(directory, "threshold.csv"), "w", encoding="ascii") as handle:
        handle.write(",".join(PROBE_COLUMNS) + "\n" + rows)
