"""The figure of an ensemble search: the best threshold of every generation
against the mapping (or binary-input) and Shannon limits, drawn by gnuplot."""

import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile

from . import channels
from .errors import UserError

FIGURE = "best_threshold"
# The record of a search's directory.
MANIFEST = "manifest.json"
_TERMINALS = (("png", "pngcairo size 900,600 noenhanced font 'Sans,11'"),
              ("svg", "svg size 900,600 noenhanced font 'Sans,11' background rgb 'white'"))


def _history(directory):
    path = os.path.join(directory, "history.csv")
    try:
        with open(path, encoding="utf-8", newline="") as handle:
            rows = list(csv.DictReader(handle))
    except OSError as error:
        raise UserError(f"cannot read {path}: {error.strerror}") from None
    try:
        return [(int(row["generation"]), float(row["best_threshold"])) for row in rows]
    except (KeyError, ValueError):
        raise UserError(f"{path} is not the history of a search") from None


def _final(directory):
    """The best ensemble's threshold at the final population, and that
    population, once measured."""
    try:
        with open(os.path.join(directory, "final", "best.json"), encoding="utf-8") as handle:
            record = json.load(handle)
        if record.get("outcome") != "threshold":
            return None
        return float(record["threshold"]), int(record["de"]["population"])
    except (OSError, ValueError, KeyError, TypeError):
        return None


def plot(directory, stream=sys.stderr):
    if shutil.which("gnuplot") is None:
        raise UserError("gnuplot is not installed (Debian package: gnuplot-nox; "
                        "scripts/install-deps installs it)")
    with open(os.path.join(directory, "manifest.json"), encoding="utf-8") as handle:
        manifest = json.load(handle)
    settings, found = manifest["settings"], manifest["limits"]
    if "'" in os.path.abspath(directory):
        raise UserError(f"{directory}: gnuplot cannot be given a path with a quote (')")
    points = _history(directory)
    if not points:
        stream.write(f"no generation is complete in {directory}\n")
        return 1
    channel = channels.table().get(settings["channel"])
    ylabel = f"DE threshold, {channel.axis_label}"
    title = (f"q = {settings['q']}, rate {settings['rate']:g}: best of each generation "
             f"({settings['candidates']} candidates, population {settings['messages']})")
    lines = []
    for name, value in (("mapping limit", found.get("mapping")),
                        ("binary-input limit", found.get("binary_input")),
                        ("Shannon limit", found.get("shannon"))):
        if value is not None:
            lines.append(f"{float(value)!r} with lines dashtype 2 lw 2 title '{name} "
                         f"{float(value):.4g}'")
    final = _final(directory)
    with tempfile.TemporaryDirectory(prefix="nbldpc-optimize-plot-") as scratch:
        data = os.path.join(scratch, "best.dat")
        with open(data, "w", encoding="ascii") as handle:
            for generation, threshold in points:
                handle.write(f"{generation} {threshold!r}\n")
        if final is not None:
            final_data = os.path.join(scratch, "final.dat")
            with open(final_data, "w", encoding="ascii") as handle:
                handle.write(f"{points[-1][0]} {final[0]!r}\n")
            lines.append(f"'{final_data}' using 1:2 with points pt 9 ps 2 title 'best.txt at "
                         f"population {final[1]}: {final[0]:.4g}'")
        for extension, terminal in _TERMINALS:
            target = os.path.join(os.path.abspath(directory), f"{FIGURE}.{extension}")
            script = "\n".join([
                f"set terminal {terminal}",
                f"set output '{target}'",
                f"set title '{title}'",
                "set xlabel 'generation'",
                f"set ylabel '{ylabel}'",
                "set grid",
                "set key top right" if channel.easy_high else "set key bottom right",
                f"plot '{data}' using 1:2 with linespoints lw 2 pt 7 ps 0.6 title 'best "
                "threshold'" + "".join(", " + line for line in lines),
                ""])
            result = subprocess.run(["gnuplot"], input=script, text=True, capture_output=True,
                                    timeout=120)
            if result.returncode != 0:
                raise UserError(f"gnuplot failed: {result.stderr.strip()}")
            stream.write(f"wrote {target}\n")
    return 0


def is_optimize_dir(directory):
    """Whether the directory holds an ensemble search."""
    try:
        with open(os.path.join(directory, MANIFEST), encoding="utf-8") as handle:
            record = json.load(handle)
    except (OSError, ValueError):
        return False
    return isinstance(record, dict) and record.get("settings", {}).get("kind") == "optimize"
