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
from .sweepdir import damage_message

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
        if not isinstance(record, dict) or record.get("outcome") != "threshold":
            return None
        threshold, de = record.get("threshold"), record.get("de")
        population = de.get("population") if isinstance(de, dict) else None
        if not (_is_number(threshold) and _is_count(population)):
            return None
        return float(threshold), population
    except (OSError, ValueError, KeyError, TypeError):
        return None


def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def _is_count(value):
    return isinstance(value, int) and not isinstance(value, bool)


# The fields of manifest.json the figure reads, with the types they must have.
_MANIFEST_FIELDS = (
    ("settings", lambda m: isinstance(m.get("settings"), dict)),
    ("settings.channel", lambda m: isinstance(m["settings"].get("channel"), str)
     and m["settings"]["channel"] in channels.table().by_letter),
    ("settings.q", lambda m: _is_count(m["settings"].get("q"))),
    ("settings.rate", lambda m: _is_number(m["settings"].get("rate"))),
    ("settings.candidates", lambda m: _is_count(m["settings"].get("candidates"))),
    ("settings.messages", lambda m: _is_count(m["settings"].get("messages"))),
    ("limits", lambda m: isinstance(m.get("limits"), dict)),
    ("limits.mapping", lambda m: m["limits"].get("mapping") is None
     or _is_number(m["limits"]["mapping"])),
    ("limits.shannon", lambda m: m["limits"].get("shannon") is None
     or _is_number(m["limits"]["shannon"])),
)


def read_manifest(directory):
    """The search's manifest.json, every field the figure reads checked for
    its type; a damaged one is refused naming the field."""
    path = os.path.join(directory, MANIFEST)
    try:
        with open(path, encoding="utf-8") as handle:
            manifest = json.load(handle)
    except OSError as error:
        raise UserError(f"cannot read {path}: {error.strerror}") from None
    except ValueError:
        raise UserError(damage_message(path, "not JSON")) from None
    if not isinstance(manifest, dict):
        raise UserError(damage_message(path, "not a JSON object"))
    for field, valid in _MANIFEST_FIELDS:
        if not valid(manifest):
            raise UserError(damage_message(path, f"{field} is missing or has the wrong type"))
    return manifest


def plot(directory, stream=sys.stderr):
    if shutil.which("gnuplot") is None:
        raise UserError("gnuplot is not installed (Debian package: gnuplot-nox; "
                        "scripts/install-deps installs it)")
    manifest = read_manifest(directory)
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
    settings = record.get("settings") if isinstance(record, dict) else None
    return isinstance(settings, dict) and settings.get("kind") == "optimize"
