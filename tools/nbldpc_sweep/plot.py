"""Plots of a sweep directory, drawn by gnuplot: final SER against the
parameter, the converged share, and SER against the iteration."""

import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

from . import collect, params, stats
from .errors import UserError

PLOTS = ("ser_vs_parameter", "converged_share", "ser_vs_iteration")
_TERMINALS = (("png", "pngcairo size 900,600 noenhanced font 'Sans,11'"),
              ("svg", "svg size 900,600 noenhanced font 'Sans,11' background rgb 'white'"))


def _safe_label(text):
    """Only plain characters reach gnuplot's strings."""
    return re.sub(r"[^A-Za-z0-9_.+ -]", "_", text)


def _mean_curve(runs):
    """Mean rate at each iteration over the runs; a run that stopped keeps
    its last rate."""
    length = max(run.iterations for run in runs)
    curve = []
    for i in range(length + 1):
        values = []
        for run in runs:
            if i == 0:
                values.append(run.initial)
            else:
                values.append(run.rates[min(i, run.iterations) - 1] if run.iterations else run.initial)
        curve.append(stats.mean(values))
    return curve


def _write(path, rows):
    with open(path, "w", encoding="ascii") as handle:
        for row in rows:
            handle.write(" ".join(f"{v:.12g}" if isinstance(v, float) else str(v) for v in row) + "\n")


def plot(directory, stream=sys.stderr):
    if shutil.which("gnuplot") is None:
        raise UserError("gnuplot is not installed (Debian package: gnuplot-nox; "
                        "scripts/install-deps installs it)")
    collection = collect.gather(directory)
    for name, reason in collection.skipped:
        stream.write(f"skipped {os.path.join(directory, name)}: {reason}\n")
    if collection.read == 0:
        stream.write(f"no nbldpc log could be read in {directory}\n")
        return 1
    points = collection.sorted_points()
    gaussian = collection.channel == "G"
    xlabel = "SNR (dB)" if gaussian else "crossover probability"
    code_name = ""
    try:
        with open(os.path.join(directory, "sweep.json"), encoding="utf-8") as handle:
            code_name = os.path.basename(json.load(handle).get("code_file", ""))
    except (OSError, ValueError):
        pass
    title = _safe_label(f"{code_name} " if code_name else "") + \
        ("Gaussian channel" if gaussian else "binary symmetric channel")

    rows, shares, curves = [], [], []
    positives = []
    for point in points:
        runs = [point.runs[k] for k in sorted(point.runs)]
        finals = [run.final for run in runs]
        m = stats.mean(finals)
        interval = stats.mean_interval95(finals) or (m, m)
        rows.append([float(point.parameter), m, max(0.0, interval[0]), min(1.0, interval[1])])
        converged = sum(run.converged for run in runs)
        low, high = stats.wilson95(converged, len(runs))
        shares.append([float(point.parameter), converged / len(runs), low, high])
        curve = _mean_curve(runs)
        curves.append((params.canonical(point.parameter), curve))
        positives += [v for v in [m, interval[0], interval[1]] + curve if v > 0]
    # A log scale shows no zero: rates of zero are drawn at the floor.
    floor = 10.0 ** math.floor(math.log10(min(positives))) / 10 if positives else 1e-6
    floor = min(floor, 1e-3)
    for row in rows:
        row[1:] = [max(v, floor) for v in row[1:]]
    shannon = None
    if points and points[0].shannon_text:
        try:
            shannon = float(points[0].shannon_text)
        except ValueError:
            shannon = None
    mapping = collection.mapping_limit

    with tempfile.TemporaryDirectory(prefix="nbldpc-plot-") as scratch:
        _write(os.path.join(scratch, "ser.dat"), rows)
        _write(os.path.join(scratch, "share.dat"), shares)
        for index, (_, curve) in enumerate(curves):
            _write(os.path.join(scratch, f"iter{index}.dat"),
                   [[i, max(v, floor)] for i, v in enumerate(curve)])
        xs = [row[0] for row in rows] + [v for v in (shannon, mapping) if v is not None]
        span = (max(xs) - min(xs)) or 1.0
        lines = []
        for suffix, terminal in _TERMINALS:
            lines += [f"set terminal {terminal}", "set grid", "set key top right box opaque",
                      "set format y '%g'"]
            # Final SER against the parameter.
            lines += [f"set output 'ser_vs_parameter.{suffix}'", "set logscale y",
                      "set format y '%.0e'",
                      f"set yrange [{floor / 2:.6g}:1.5]",
                      f"set xrange [{min(xs) - 0.05 * span:.12g}:{max(xs) + 0.05 * span:.12g}]",
                      f"set title '{title}: final symbol error rate'",
                      f"set xlabel '{xlabel}'",
                      f"set ylabel 'final SER, mean of the runs (0 drawn at {floor:.0e})'",
                      "unset arrow", "unset label"]
            plots = ["'ser.dat' using 1:2:3:4 with yerrorlines lw 2 pt 7 "
                     "title 'mean final SER, 95 % Student t interval'"]
            for value, name, colour in ((shannon, "Shannon limit", "red"),
                                        (mapping, "mapping limit", "dark-green")):
                if value is not None:
                    lines.append(f"set arrow from {value:.12g}, graph 0 to {value:.12g}, graph 1 "
                                 f"nohead dt 2 lw 2 lc rgb '{colour}'")
                    plots.append(f"NaN with lines dt 2 lw 2 lc rgb '{colour}' "
                                 f"title '{name} {value:.4g}'")
            lines.append("plot " + ", ".join(plots))
            limit_keys = plots[1:]
            # Converged share.
            lines += [f"set output 'converged_share.{suffix}'", "unset logscale y",
                      "set yrange [-0.02:1.05]", "set format y '%g'",
                      f"set title '{title}: share of runs converged'",
                      "set ylabel 'converged share'",
                      "set key bottom right",
                      "plot " + ", ".join(["'share.dat' using 1:2:3:4 with yerrorlines lw 2 pt 7 "
                                           "title 'converged share, 95 % Wilson interval'"]
                                          + limit_keys),
                      "set key top right"]
            # SER against the iteration.
            lines += [f"set output 'ser_vs_iteration.{suffix}'", "set logscale y",
                      "unset arrow", "set autoscale x", "set format y '%.0e'",
                      f"set yrange [{floor / 2:.6g}:1.5]",
                      f"set title '{title}: SER against the iteration'",
                      "set xlabel 'iteration'",
                      "set ylabel 'rightbound SER, mean of the runs'",
                      "set key outside right top"]
            unit = " dB" if gaussian else ""
            lines.append("plot " + ", ".join(
                f"'iter{index}.dat' using 1:2 with lines lw 2 title '{name}{unit}'"
                for index, (name, _) in enumerate(curves)))
            lines += ["unset output", "set key inside top right"]
        script = os.path.join(scratch, "plots.gp")
        with open(script, "w", encoding="ascii") as handle:
            handle.write("\n".join(lines) + "\n")
        result = subprocess.run(["gnuplot", "plots.gp"], cwd=scratch, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        if result.returncode != 0:
            raise UserError("gnuplot failed: " + result.stderr.decode("latin-1").strip())
        for name in PLOTS:
            for suffix, _ in _TERMINALS:
                shutil.move(os.path.join(scratch, f"{name}.{suffix}"),
                            os.path.join(directory, f"{name}.{suffix}"))
    stream.write(f"wrote {', '.join(f'{n}.png' for n in PLOTS)} and the .svg files "
                 f"in {directory}\n")
    return 0
