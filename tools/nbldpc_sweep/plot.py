"""Figures of one sweep directory, or of several compared, drawn by gnuplot:
error rates and the converged share against the channel parameter, the
symbol error rate against the iteration and, from runs.csv, the frame error
rate against the iteration limit."""

import csv
import math
import os
import shutil
import subprocess
import sys
import tempfile

from decimal import Decimal, InvalidOperation

from . import channels, optimize_plot, options, params, records, stats, summary
from .errors import UserError
from .files import plural

PLOTS = ("ser_vs_parameter", "fer_vs_parameter", "ber_vs_parameter", "converged_share",
         "ser_vs_iteration")
# Drawn when the first sweep directory holds runs.csv.
RUNS_PLOT = "fer_vs_iteration"
RUNS_FILE = "runs.csv"
RUNS_COLUMNS = ("point", "run", "iterations", "converged", "symbol_errors", "bit_errors",
                "unsatisfied_checks", "undetected")
# The point's column may also be named as in points.csv.
POINT_COLUMN_NAMES = ("point", "parameter")
# --title none (or an empty text) draws no title.
NO_TITLE = "none"
DECISION_PLOTS = ("fer_vs_parameter", "ber_vs_parameter")
FORMATS = {
    "png": ("pngcairo size 900,620 noenhanced font 'Sans,11'", "png"),
    "svg": ("svg size 900,620 noenhanced font 'Sans,11' background rgb 'white'", "svg"),
    "pdf": ("pdfcairo size 6in,4.2in noenhanced font 'Sans,9'", "pdf"),
    "eps": ("epscairo size 6in,4.2in noenhanced font 'Sans,9'", "eps"),
    "tex": ("cairolatex pdf size 6in,4.2in", "tex"),
}
DEFAULT_FORMATS = "png,svg"
# Colours, dash types and point types cycle together: curve i takes colour
# i mod 8 and dash type (i div 8) mod 5, so no two of 40 curves look alike.
COLOURS = ("#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00", "#56b4e9", "#000000",
           "#8c564b")
DASHES = (1, 2, 4, 5, 3)
POINT_TYPES = (7, 5, 9, 13, 6, 4, 8, 12, 1, 2, 3)
BOUND_POINT = 11  # a filled triangle pointing down
KEY_BOUND_POINT = 10  # its outline, naming the shape of every curve's bounds
BOUND_TITLE = "no frame errors: 95 % upper bound"
# Symbol and bit error rates never exceed the frame error rate, and nothing
# sharper holds without frame errors: their zeros show the FER's bound.
FER_BOUND_TITLE = "no frame errors: FER's 95 % upper bound"
CONVERGED_BOUND_TITLE = "all runs converged: 95 % upper bound of the unconverged share"
MAX_DISTINCT = len(COLOURS) * len(DASHES)


def style(index):
    return (COLOURS[index % len(COLOURS)], DASHES[(index // len(COLOURS)) % len(DASHES)],
            POINT_TYPES[index % len(POINT_TYPES)])


def _tex_escape(text):
    out = []
    for c in text:
        if c == "\\":
            out.append(r"\textbackslash{}")
        elif c in "%_&#${}":
            out.append("\\" + c)
        elif c in "^~":
            out.append(r"\string" + c)
        else:
            out.append(c)
    return "".join(out)


def quoted(text, tex=False):
    """A gnuplot string holding the text as it is (single quotes take no
    escapes but a doubled quote); for LaTeX escaped, with Eb/N0 set as
    mathematics."""
    text = " ".join(str(text).split())
    if tex:
        text = _tex_escape(text).replace("Eb/N0", "$E_b/N_0$")
    return "'" + text.replace("'", "''") + "'"


def y_format(logscale, tex):
    if not logscale:
        return "set format y '$%g$'" if tex else "set format y '%g'"
    return "set format y '$10^{%T}$'" if tex else "set format y '%.0e'"


def x_format(tex):
    return "set format x '$%g$'" if tex else "set format x '%g'"


def parse_range(text, option):
    if text is None:
        return None
    try:
        low, high = params.parse_bracket(text)
    except UserError as error:
        raise UserError(f"{option}: {error}") from None
    return float(low), float(high)


def parse_formats(text):
    names = [name.strip() for name in (text or DEFAULT_FORMATS).split(",") if name.strip()]
    unknown = [name for name in names if name not in FORMATS]
    if unknown or not names:
        raise UserError(f"--format takes png, svg, pdf, eps and tex, not {','.join(unknown)}")
    return list(dict.fromkeys(names))


class SweepData:
    """The figures' view of one sweep directory."""

    def __init__(self, directory, label, stream):
        self.directory = directory
        self.stream = stream
        collection = summary.gather(directory)
        for name, reason in collection.skipped:
            stream.write(f"skipped {os.path.join(directory, name)}: {reason}\n")
        if collection.read == 0 or not collection.points:
            raise UserError(f"no nbldpc log could be read in {directory}")
        self.collection = collection
        self.channel = collection.channel
        self.kind = channels.table().get(self.channel)
        self.points = collection.sorted_points()
        self.rows = [dict(zip(summary.POINT_COLUMNS,
                              summary.point_row(p, collection.mapping_limit, self.channel)))
                     for p in self.points]
        self.decisions = all(row["frames"] != "" for row in self.rows)
        code_file = os.path.basename(collection.record.get("code_file", "") or "")
        graph_file = os.path.basename(collection.record.get("graph_file", "") or "")
        self.label = label or graph_file or code_file or os.path.basename(
            os.path.normpath(directory))
        self.label_given = bool(label)
        settings = collection.record.get("settings") or {}
        self.decoder = str(settings.get("decoder", "bp")) + (
            " layered" if settings.get("layered") else "")
        self.bit_rate = None
        try:
            self.bit_rate = float(self.points[0].bit_rate_text)
        except (TypeError, ValueError):
            pass
        self.de_record = None
        self.de_path = None
        settings = collection.record.get("settings")
        stop = settings.get("stop") if isinstance(settings, dict) else None
        # A directory that records no stopping rule was decoded with the
        # rightbound rule.
        self.real_stop = stop == "syndrome"
        self._runs = False  # not read yet

    @property
    def runs(self):
        """The counted runs of runs.csv by point, or None without one; read
        when a figure first asks."""
        if self._runs is False:
            self._runs = None
            path = os.path.join(self.directory, RUNS_FILE)
            if os.path.exists(path):
                self._runs = read_runs(path, self.points) or None
                if self._runs is None:
                    self.stream.write(f"skipped {path}: it holds no counted run of the "
                                      "directory's points\n")
        return self._runs

    def read_de(self, path=None):
        """The DE threshold of the given record, else of DIR/de.json when
        the directory holds one."""
        if path is None:
            own = os.path.join(self.directory, records.DE_FILE)
            if not os.path.exists(own):
                return
            record = records.load(own)
            swept = self.collection.record.get("code_sha256")
            if swept and record.get("code_sha256") not in (None, swept):
                self.stream.write(f"skipped {own}: the threshold of another code file than "
                                  "the sweep's\n")
                return
            self.de_record, self.de_path = record, own
            return
        self.de_record = records.load(path)
        self.de_path = path

    def x_of(self, row, axis):
        if axis == channels.EBN0:
            return float(row["ebn0_db"]) if row["ebn0_db"] else None
        return float(row["parameter"])

    def limits(self, axis):
        """(name, value) of the sweep's limits on the figure's x axis."""
        shannon_text = self.points[0].shannon_text
        found = []
        try:
            shannon = float(shannon_text) if shannon_text else None
        except ValueError:
            shannon = None
        found.append((self.kind.shannon_label, shannon))
        if self.kind.mapping_name is not None:
            found.append((self.kind.mapping_label, self.collection.mapping_limit))
        if axis == channels.EBN0 and self.kind.converts_ebn0:
            if self.bit_rate is None or not self.bit_rate > 0:
                return [(name, -math.inf if value == -math.inf else None)
                        for name, value in found]
            shift = channels.ebn0_shift(self.bit_rate)
            found = [(name, value if value is None or not math.isfinite(value)
                      else value - shift) for name, value in found]
        if self.de_record is not None:
            found.append(("DE threshold", records.on_axis(self.de_record, self.channel, axis,
                                                     self.bit_rate, self.de_path)))
        return found


def _runs_field(path, line, name, text, largest=None):
    try:
        value = int(text)
    except ValueError:
        value = -1
    if value < 0 or (largest is not None and value > largest):
        raise UserError(f"{path}, line {line}: {name} {text!r} is not "
                        + ("0 or 1" if largest == 1 else "a count"))
    return value


def read_runs(path, points=None):
    """runs.csv: {point (a Decimal): [(run, iterations, symbol errors)]} in
    the order of the runs. With the directory's points, only their counted
    runs are kept, as in points.csv."""
    try:
        handle = open(path, encoding="ascii", newline="")
    except OSError as error:
        raise UserError(f"cannot read {path}: {error.strerror}") from None
    found = {}
    with handle:
        try:
            reader = csv.DictReader(handle)
            fields = reader.fieldnames or []
            point_column = next((c for c in POINT_COLUMN_NAMES if c in fields), "point")
            missing = [c for c in (point_column,) + RUNS_COLUMNS[1:] if c not in fields]
            if missing:
                raise UserError(f"{path} lacks the column{'s' if len(missing) > 1 else ''} "
                                f"{', '.join(missing)}")
            for row in reader:
                line = reader.line_num
                if None in row or None in row.values():
                    raise UserError(f"{path}, line {line}: not one value per column")
                text = row[point_column]
                try:
                    point = Decimal(text)
                except InvalidOperation:
                    point = None
                if point is None or not point.is_finite():
                    raise UserError(f"{path}, line {line}: {point_column} {text!r} is not "
                                    "a number")
                run = _runs_field(path, line, "run", row["run"])
                iterations = _runs_field(path, line, "iterations", row["iterations"])
                converged = _runs_field(path, line, "converged", row["converged"], largest=1)
                # Without Decisions lines the errors are unknown: a run that
                # did not converge counts as a frame error.
                errors = (1 - converged if row["symbol_errors"] == "" else
                          _runs_field(path, line, "symbol_errors", row["symbol_errors"]))
                runs = found.setdefault(point, {})
                if run in runs:
                    raise UserError(f"{path}, line {line}: run {run} at {point_column} "
                                    f"{text} is listed twice")
                runs[run] = (run, iterations, errors)
        except (UnicodeDecodeError, csv.Error) as error:
            raise UserError(f"cannot read {path}: {error}") from None
    if points is not None:
        counted = {p.parameter: p.runs for p in points}
        found = {key: {k: v for k, v in runs.items() if k in counted[key]}
                 for key, runs in found.items() if key in counted}
    return {key: [runs[k] for k in sorted(runs)] for key, runs in found.items() if runs}


def fer_by_limit(runs, limit):
    """(iteration limit k, frame errors, frames) for k = 0 .. limit: a run
    fails at limit k when it decoded more than k iterations (its checks
    were still unsatisfied at k) or ended with symbol errors."""
    frames = len(runs)
    out = []
    for k in range(limit + 1):
        errors = sum(1 for _, iterations, symbol_errors in runs
                     if iterations > k or symbol_errors > 0)
        out.append((k, errors, frames))
    return out


def _curve(sweep, row_values, axis):
    """Measured points (x, y, low, high) and upper bounds (x, bound) of one
    sweep; None entries mark where a bound breaks the measured line."""
    measured, bounds = [], []
    for row in sweep.rows:
        x = sweep.x_of(row, axis)
        if x is None:
            continue
        value = row_values(row)
        if value is None:
            continue
        y, low, high, bound = value
        if bound is not None:
            bounds.append((x, bound))
            measured.append(None)
        else:
            measured.append((x, y, low, high))
    return measured, bounds


def _interval(row, name):
    low, high = row[f"{name}_ci95_low"], row[f"{name}_ci95_high"]
    value = float(row[name])
    return (value, float(low) if low else value, float(high) if high else value)


def _ser_values(row, decisions):
    runs = int(row["runs"])
    if decisions:
        y, low, high = _interval(row, "ser")
        if int(row["frame_errors"]) == 0:
            return (None, None, None, float(row["fer_ci95_high"]))
        return (y, low, high, None)
    y = float(row["final_ser_mean"])
    low = float(row["final_ser_ci95_low"]) if row["final_ser_ci95_low"] else y
    high = float(row["final_ser_ci95_high"]) if row["final_ser_ci95_high"] else y
    if y == 0:
        return (None, None, None, stats.wilson95(0, runs)[1])
    return (y, low, high, None)


def _rate_values(name):
    def values(row):
        if row["frames"] == "" or row[name] == "":
            return None
        if int(row["frame_errors"]) == 0:
            return (None, None, None, float(row["fer_ci95_high"]))
        return (*_interval(row, name), None)
    return values


def _share_values(row):
    runs, converged = int(row["runs"]), int(row["converged"])
    low, high = stats.wilson95(converged, runs)
    return (converged / runs, low, high, None)


def merge_limits(limits, span):
    """Limits closer than 1/500 of the x range drawn once, with every name;
    returns (drawn [(value, names)], not drawn [(names, value)])."""
    finite = sorted((value, name) for name, value in limits
                    if value is not None and math.isfinite(value))
    drawn = []
    for value, name in finite:
        if drawn and abs(value - drawn[-1][0]) < span / 500.0:
            if name not in drawn[-1][1]:
                drawn[-1][1].append(name)
        else:
            drawn.append((value, [name]))
    infinite = []
    for name, value in limits:
        if value == -math.inf and name not in infinite:
            infinite.append(name)
    return drawn, infinite


def limit_names(entries, labels):
    """Names of limits drawn as one line: (name, sweep label) pairs, each
    name once, with the sweeps it belongs to unless that is every sweep."""
    by_name = {}
    for name, label in entries:
        by_name.setdefault(name, [])
        if label not in by_name[name]:
            by_name[name].append(label)
    out = []
    for name, owners in by_name.items():
        if len(labels) == 1 or len(owners) == len(labels):
            out.append(name)
        elif len(owners) <= 3:
            out.append(f"{name} ({', '.join(owners)})")
        else:
            out.append(f"{name} ({len(owners)} sweeps)")
    return out


def _join(names):
    return names[0] if len(names) == 1 else ", ".join(names[:-1]) + " and " + names[-1]


def key_layout(entries, longest=0, notes=(), tex=False, width=110):
    """The legend outside the plot area: below it (in a margin made for it)
    while that stays a few rows, else to the right. `width` characters span
    the figure, which sets how many columns fit. Notes (limits not drawn)
    are lines of text at the foot of the figure, under the legend and the
    x axis's label."""
    reset = ["unset key", "set key default", "set key noenhanced"]
    # LaTeX sets text narrower than gnuplot's estimate: long titles leave
    # room to spare.
    shrink = f" width -{min(4, longest // 8)}" if tex and longest >= 8 else ""
    # A sample takes 8 characters of a column.
    columns = max(1, min(4, width // (longest + 8)))
    rows = (entries + columns - 1) // columns
    note_height = 0.04
    height = 1.25 if width > 90 else 1.5
    labels = [f"set label {quoted(note, tex)} at screen 0.5, screen "
              f"{0.012 + note_height * (len(notes) - 1 - i):.3f} center front"
              for i, note in enumerate(notes)]
    if rows <= 5:
        base = 0.012 + note_height * len(notes)
        return reset + ["set rmargin",
                        f"set bmargin {3.6 + height * (rows + len(notes)):.2f}",
                        f"set key at screen 0.5, screen {base:.3f} center bottom horizontal "
                        f"maxcols {columns} box spacing 1.1 samplen 4{shrink}"] + labels
    small = " font ',9' spacing 0.85" if entries > 24 else " spacing 1.0"
    bottom = f"set bmargin {3.6 + height * len(notes):.2f}" if notes else "set bmargin"
    return reset + [bottom, "set rmargin",
                    "set key outside right top vertical maxcols 1 maxrows 60 box samplen 4"
                    + small + shrink] + labels


def spread_bounds(curves, span):
    """Zero-error markers of different curves that would print on top of
    each other (closer than 1/500 of the x range and 0.05 decades) set
    apart by a small horizontal offset, in curve order; takes and returns
    one list of (x, bound) per curve."""
    groups = []  # [x, y, [(curve, index)]]
    for number, bounds in enumerate(curves):
        for index, (x, y) in enumerate(bounds):
            for group in groups:
                if abs(group[0] - x) < span / 500.0 and abs(math.log10(group[1] / y)) < 0.05:
                    group[2].append((number, index))
                    break
            else:
                groups.append([x, y, [(number, index)]])
    out = [list(bounds) for bounds in curves]
    xs = sorted({group[0] for group in groups})
    gap = min((b - a for a, b in zip(xs, xs[1:]) if b - a >= span / 500.0), default=span)
    for _, _, members in groups:
        # A marker's width apart, a group within 40 % of the gap to the next.
        step = min(span / 90.0, 0.4 * gap / len(members))
        for j, (number, index) in enumerate(members):
            x, y = out[number][index]
            out[number][index] = (x + (j - (len(members) - 1) / 2.0) * step, y)
    return out


def _write_data(path, rows):
    with open(path, "w", encoding="ascii") as handle:
        for row in rows:
            if row is None:
                handle.write("\n")
            else:
                handle.write(" ".join(f"{v:.12g}" for v in row) + "\n")


class Figure:
    def __init__(self, name, ylabel, logscale, bound_title=BOUND_TITLE):
        self.bound_title = bound_title
        self.name = name
        self.ylabel = ylabel
        self.logscale = logscale
        self.curves = []  # (title, measured, bounds)


class Plotter:
    def __init__(self, sweeps, axis, title, xrange_, yrange, formats):
        self.sweeps = sweeps
        self.axis = axis
        self.xrange = xrange_
        self.yrange = yrange
        self.formats = formats
        self.key_width = 110
        first = sweeps[0]
        kinds = {s.channel: s.kind for s in sweeps}
        if len(kinds) > 1 and not (axis == channels.EBN0
                                   and all(k.has_ebn0 for k in kinds.values())):
            raise UserError("the sweeps are over different channels; compare them on --x ebn0 "
                            "(channels with an Eb/N0) or not at all")
        if axis == channels.EBN0:
            self.xlabel = "Eb/N0 (dB)"
            self.unit = " dB"
        else:
            self.xlabel = first.kind.axis_label
            self.unit = first.kind.unit_text
        channel_name = " / ".join(kinds[c].name for c in sorted(kinds))
        # The title's text before each figure's quantity; None for none.
        self.title = title
        self.iteration_title = title
        if title is None:
            prefix = first.label + " " if len(sweeps) == 1 else ""
            self.title = prefix + channel_name
            self.iteration_title = first.label
        elif not title.strip() or title.strip().lower() == NO_TITLE:
            self.title = self.iteration_title = None

    def heading(self, what, tex, iteration=False):
        text = self.iteration_title if iteration else self.title
        if text is None:
            return "unset title"
        return f"set title {quoted(text + ': ' + what, tex)}"

    def figures(self):
        single = len(self.sweeps) == 1
        decisions = any(s.decisions for s in self.sweeps)
        ser_label = "symbol error rate of the decisions" if decisions else \
            "final rightbound SER, mean of the runs"
        specs = [("ser_vs_parameter", ser_label, True,
                  lambda s: (lambda row: _ser_values(row, s.decisions)),
                  "SER, 95 % interval over frames" if decisions else
                  "mean final SER, 95 % Student t interval",
                  FER_BOUND_TITLE if decisions else CONVERGED_BOUND_TITLE),
                 ("converged_share", "share of runs converged", False,
                  lambda s: _share_values, "converged share, 95 % Wilson interval", None)]
        if decisions:
            specs.insert(1, ("fer_vs_parameter", "frame error rate", True,
                             lambda s: _rate_values("fer"), "FER, 95 % Wilson interval",
                             BOUND_TITLE))
            specs.insert(2, ("ber_vs_parameter", "bit error rate of the decisions", True,
                             lambda s: _rate_values("ber"), "BER, 95 % interval over frames",
                             FER_BOUND_TITLE))
        figures = []
        for name, ylabel, logscale, values_of, single_title, bound_title in specs:
            figure = Figure(name, ylabel, logscale, bound_title)
            for sweep in self.sweeps:
                if name in DECISION_PLOTS and not sweep.decisions:
                    continue
                measured, bounds = _curve(sweep, values_of(sweep), self.axis)
                figure.curves.append((single_title if single else sweep.label, measured, bounds))
            figures.append(figure)
        return figures

    def x_span(self, figures, limit_values):
        """--xrange, else the points of every figure and the finite limits
        with a margin of 5 %."""
        if self.xrange:
            return self.xrange
        xs = [row[0] for figure in figures for _, measured, bounds in figure.curves
              for row in [m for m in measured if m] + bounds] + list(limit_values)
        if not xs:
            return (0.0, 1.0)
        low, high = min(xs), max(xs)
        margin = 0.05 * ((high - low) or 1.0)
        return (low - margin, high + margin)

    def limit_lines(self, xlow, xhigh):
        """The limits drawn as lines [(value, names)], and the notes naming
        those that are not: of rate 0, or outside the x range."""
        span = xhigh - xlow
        limits = [((name, sweep.label), value)
                  for sweep in self.sweeps for name, value in sweep.limits(self.axis)]
        drawn, infinite = merge_limits(limits, span)
        labels = [sweep.label for sweep in self.sweeps]
        drawn = [(value, limit_names(names, labels)) for value, names in drawn]
        notes = [f"{name} -inf{self.unit} (rate 0), not drawn"
                 for name in limit_names(infinite, labels)]
        outside = [f"{_join(names)} {value:#.4g}{self.unit}" for value, names in drawn
                   if not xlow <= value <= xhigh]
        if outside:
            notes.append("outside the x range, not drawn: " + "; ".join(outside))
        return [(v, n) for v, n in drawn if xlow <= v <= xhigh], notes

    def script(self, figures, scratch, terminal, extension, tex):
        lines = [f"set terminal {terminal}", "set grid", "set datafile missing 'NaN'"]
        limit_values = [value for sweep in self.sweeps for _, value in sweep.limits(self.axis)
                        if value is not None and math.isfinite(value)]
        xlow, xhigh = self.x_span(figures, limit_values)
        drawn, notes = self.limit_lines(xlow, xhigh)
        for figure in figures:
            output = f"{figure.name}.{extension}" if not tex else f"{figure.name}_tex.tex"
            lines += [f"set output {quoted(output)}", "unset arrow", "unset label",
                      f"set xrange [{xlow:.12g}:{xhigh:.12g}]",
                      f"set xlabel {quoted(self.xlabel, tex)}",
                      f"set ylabel {quoted(figure.ylabel, tex)}",
                      self.heading(figure.ylabel, tex), x_format(tex)]
            lines += self._y_axis(figure, tex)
            plots = self._curve_plots(figure, scratch, tex, xhigh - xlow)
            plots += self._limit_plots(drawn, lines, tex)
            if not plots:
                plots.append("NaN notitle")
            titles = [p.split(" title ", 1)[1] for p in plots if " title " in p]
            lines += key_layout(len(titles), max((len(t) - 2 for t in titles), default=0),
                                notes, tex, self.key_width)
            lines.append("plot " + ", ".join(plots))
        if self.has_iterations():
            lines += self._iteration_figure(scratch, extension, tex)
        lines += self._limit_figure(scratch, extension, tex)
        lines.append("unset output")
        return lines

    def _curve_plots(self, figure, scratch, tex, span):
        """Each curve's measured points with their intervals, and its
        zero-error bounds as triangles in its colour; one legend entry
        names the triangles (in the curve's colour for one curve)."""
        plots = []
        spread = spread_bounds([bounds for _, _, bounds in figure.curves], span)
        for number, (title, measured, _) in enumerate(figure.curves):
            bounds = spread[number]
            colour, dash, point = style(number)
            data = os.path.join(scratch, f"{figure.name}_{number}.dat")
            _write_data(data, self._clipped(measured, figure))
            if any(m for m in measured):
                plots.append(f"{quoted(os.path.basename(data))} using 1:2:3:4 with "
                             f"yerrorlines lw 2 lc rgb '{colour}' dt {dash} pt {point} "
                             f"ps 1.2 title {quoted(title, tex)}")
            if bounds:
                bound_file = os.path.join(scratch, f"{figure.name}_{number}_bound.dat")
                _write_data(bound_file, bounds)
                plots.append(f"{quoted(os.path.basename(bound_file))} using 1:2 with "
                             f"points lc rgb '{colour}' pt {BOUND_POINT} ps 1.6 notitle")
        with_bounds = [n for n, (_, _, bounds) in enumerate(figure.curves) if bounds]
        if len(figure.curves) == 1 and with_bounds:
            plots.append(f"NaN with points lc rgb '{style(0)[0]}' pt {BOUND_POINT} ps 1.6 "
                         f"title {quoted(figure.bound_title, tex)}")
        elif with_bounds:
            plots.append(f"NaN with points lc rgb '#000000' pt {KEY_BOUND_POINT} ps 1.6 "
                         f"title {quoted(figure.bound_title, tex)}")
        return plots

    def _clipped(self, measured, figure):
        """Interval ends of 0 cannot be drawn on a log axis: they go to the
        axis bottom."""
        if not figure.logscale:
            return measured
        floor = self._ybottom / 10.0
        return [None if m is None else (m[0], m[1], max(m[2], floor), m[3]) for m in measured]

    def _y_axis(self, figure, tex):
        if not figure.logscale:
            # The share always spans 0 to 1; --yrange is for the error rates.
            low, high = (-0.02, 1.05)
            self._ybottom = low
            return ["unset logscale y", f"set yrange [{low:.12g}:{high:.12g}]",
                    y_format(False, tex)]
        values = []
        for _, measured, bounds in figure.curves:
            for m in measured:
                if m:
                    values += [v for v in m[1:] if v > 0]
            values += [b for _, b in bounds if b > 0]
        low, high = self._log_range(values)
        self._ybottom = low
        return ["set logscale y", f"set yrange [{low:.6g}:{high:.6g}]", y_format(True, tex)]

    def _log_range(self, values):
        if self.yrange:
            return self.yrange
        if not values:
            return 1e-6, 1.0
        low = 10.0 ** math.floor(math.log10(min(values)) - 0.15)
        high = min(2.0, 10.0 ** (math.log10(max(values)) + 0.15))
        return low, (high if high > low else low * 10)

    def _limit_plots(self, drawn, lines, tex):
        plots = []
        for number, (value, names) in enumerate(drawn):
            colour = ("#b00000", "#006400", "#4b0082", "#8b4513")[number % 4]
            lines.append(f"set arrow from {value:.12g}, graph 0 to {value:.12g}, graph 1 "
                         f"nohead dt 3 lw 2 lc rgb '{colour}'")
            label = f"{_join(names)} {value:#.4g}{self.unit}"
            plots.append(f"NaN with lines dt 3 lw 2 lc rgb '{colour}' title {quoted(label, tex)}")
        return plots

    def has_iterations(self):
        """Whether the first sweep has per-iteration data (not with quiet
        runs)."""
        return any(point.mean_curve() is not None for point in self.sweeps[0].points)

    def _point_name(self, sweep, parameter):
        return f"{params.canonical(parameter)}{sweep.kind.unit_text}"

    def _iteration_key(self, plots, notes=(), tex=False):
        titles = [p.split(" title ", 1)[1] for p in plots if " title " in p]
        return key_layout(len(titles), max((len(t) - 2 for t in titles), default=0), notes, tex,
                          self.key_width)

    def _iteration_figure(self, scratch, extension, tex):
        """SER against the iteration, one curve per point of the first
        sweep; a curve ends where its mean reaches 0."""
        sweep = self.sweeps[0]
        lines = []
        output = f"ser_vs_iteration.{extension}" if not tex else "ser_vs_iteration_tex.tex"
        plots = []
        values = []
        for number, point in enumerate(sweep.points):
            curve = point.mean_curve() or []
            rows = []
            for i, v in enumerate(curve):
                if v <= 0:
                    break
                rows.append((i, v))
                values.append(v)
            data = os.path.join(scratch, f"iteration_{number}.dat")
            _write_data(data, rows)
            colour, dash, _ = style(number)
            if rows:
                plots.append(f"{quoted(os.path.basename(data))} using 1:2 with lines lw 2 "
                             f"lc rgb '{colour}' dt {dash} "
                             f"title {quoted(self._point_name(sweep, point.parameter), tex)}")
        low = 10.0 ** math.floor(math.log10(min(values)) - 0.15) if values else 1e-6
        lines += [f"set output {quoted(output)}", "unset arrow", "unset label", "set autoscale x",
                  "set logscale y", f"set yrange [{low:.6g}:1.5]", y_format(True, tex),
                  x_format(tex), self.heading("SER against the iteration", tex, True),
                  f"set xlabel {quoted('iteration', tex)}",
                  f"set ylabel {quoted('rightbound SER, mean of the runs', tex)}"]
        lines += self._iteration_key(plots, (), tex)
        lines.append("plot " + (", ".join(plots) if plots else "NaN notitle"))
        return lines

    def _limit_figure(self, scratch, extension, tex):
        """The frame error rate against the iteration limit k, one curve
        per point of the first sweep, from its runs.csv; where no run fails
        any more the curve ends in its Wilson upper bound."""
        sweep = self.sweeps[0]
        if sweep.runs is None:
            return []
        output = f"{RUNS_PLOT}.{extension}" if not tex else f"{RUNS_PLOT}_tex.tex"
        limit = max([it for runs in sweep.runs.values() for _, it, _ in runs], default=0)
        plots, values, bounds = [], [], []
        for number, point in enumerate(sorted(sweep.runs)):
            rows = []
            for k, errors, frames in fer_by_limit(sweep.runs[point], limit):
                if errors == 0:
                    bounds.append((number, (k, stats.wilson95(0, frames)[1])))
                    break
                low, high = stats.wilson95(errors, frames)
                rows.append((k, errors / frames, low, high))
                values += [errors / frames, high]
            colour, dash, point_type = style(number)
            data = os.path.join(scratch, f"limit_{number}.dat")
            _write_data(data, rows)
            if rows:
                plots.append(f"{quoted(os.path.basename(data))} using 1:2 with linespoints "
                             f"lw 2 lc rgb '{colour}' dt {dash} pt {point_type} ps 0.6 "
                             f"pointinterval -1 "
                             f"title {quoted(self._point_name(sweep, point), tex)}")
        for number, bound in bounds:
            data = os.path.join(scratch, f"limit_{number}_bound.dat")
            _write_data(data, [bound])
            values.append(bound[1])
            plots.append(f"{quoted(os.path.basename(data))} using 1:2 with points "
                         f"lc rgb '{style(number)[0]}' pt {BOUND_POINT} ps 1.6 notitle")
        if bounds:
            plots.append(f"NaN with points lc rgb '#000000' pt {KEY_BOUND_POINT} ps 1.6 title "
                         f"{quoted('no frame errors: 95 % upper bound', tex)}")
        low, high = self._log_range(values)
        lines = [f"set output {quoted(output)}", "unset arrow", "unset label",
                 f"set xrange [0:{max(limit, 1)}]", "set logscale y",
                 f"set yrange [{low:.6g}:{high:.6g}]", y_format(True, tex), x_format(tex),
                 self.heading("frame error rate against the iteration limit", tex, True),
                 f"set xlabel {quoted('iteration limit k', tex)}",
                 f"set ylabel {quoted('frame error rate after k iterations', tex)}"]
        notes = [] if sweep.real_stop else ["decoded with the rightbound stopping rule, "
                                            "not a real decoder's"]
        lines += self._iteration_key(plots, notes, tex)
        lines.append("plot " + (", ".join(plots) if plots else "NaN notitle"))
        return lines


def label_by_decoder(sweeps):
    """When the sweeps compared decode with more than one decoder (or
    schedule), every legend name not given adds its decoder."""
    if len({sweep.decoder for sweep in sweeps}) < 2:
        return
    for sweep in sweeps:
        if not sweep.label_given:
            sweep.label = f"{sweep.label} {sweep.decoder}"


def plot(directories, out=None, labels=None, formats=None, title=None, xrange_=None,
         yrange=None, axis=None, stream=sys.stderr, de_files=None):
    if isinstance(directories, str):
        directories = [directories]
    if shutil.which("gnuplot") is None:
        raise UserError("gnuplot is not installed (Debian package: gnuplot-nox; "
                        "scripts/install-deps installs it)")
    labels = list(labels or [])
    if len(labels) > len(directories):
        raise UserError(f"{plural(len(labels), 'label')} for "
                        f"{plural(len(directories), 'sweep')}")
    if len(directories) > MAX_DISTINCT:
        raise UserError(f"at most {MAX_DISTINCT} sweeps on one figure")
    formats = parse_formats(formats)
    xr = parse_range(xrange_, "--xrange")
    yr = parse_range(yrange, "--yrange")
    if yr is not None and yr[0] <= 0:
        raise UserError("--yrange: the error rates are drawn on a log scale, so A must be "
                        "positive")
    de_files = list(de_files or [])
    if len(de_files) > len(directories):
        raise UserError(f"{plural(len(de_files), 'DE threshold record')} (--de) for "
                        f"{plural(len(directories), 'sweep')}")
    sweeps = [SweepData(d, labels[i] if i < len(labels) else None, stream)
              for i, d in enumerate(directories)]
    for i, sweep in enumerate(sweeps):
        sweep.read_de(de_files[i] if i < len(de_files) else None)
    label_by_decoder(sweeps)
    if axis is None:
        axis = sweeps[0].kind.parameter
    for sweep in sweeps:
        if axis != sweep.kind.parameter and not (axis == channels.EBN0
                                                 and sweep.kind.converts_ebn0):
            other = (" or ebn0" if sweep.kind.converts_ebn0 else "")
            raise UserError(f"a sweep over the {sweep.kind.name} has no {axis} axis; use "
                            f"--x {sweep.kind.parameter}{other}")
    if axis == channels.EBN0 and any(s.kind.converts_ebn0 and not (s.bit_rate or 0) > 0
                                     for s in sweeps):
        raise UserError("Eb/N0 has no meaning for a rate of 0; use --x snr")
    out = out or directories[0]
    os.makedirs(out, exist_ok=True)
    plotter = Plotter(sweeps, axis, title, xr, yr, formats)
    figures = plotter.figures()
    written = []
    with tempfile.TemporaryDirectory(prefix="nbldpc-plot-") as scratch:
        for fmt in formats:
            terminal, extension = FORMATS[fmt]
            # Characters across a figure: the pixel terminals' 900 points at
            # 11 points, the printed ones' 6 inches at 9 points; LaTeX sets
            # text narrower than gnuplot's estimate of its width.
            plotter.key_width = {"png": 110, "svg": 110, "tex": 60}.get(fmt, 76)
            tex = fmt == "tex"
            lines = plotter.script(figures, scratch, terminal, extension, tex)
            script = os.path.join(scratch, f"plots_{fmt}.gp")
            with open(script, "w", encoding="utf-8") as handle:
                handle.write("\n".join(lines) + "\n")
            result = subprocess.run(["gnuplot", os.path.basename(script)], cwd=scratch,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, timeout=300)
            if result.returncode != 0:
                raise UserError("gnuplot failed: " + result.stderr.decode("latin-1").strip())
            names = [f.name for f in figures] + (["ser_vs_iteration"]
                                                  if plotter.has_iterations() else [])
            if sweeps[0].runs is not None:
                names.append(RUNS_PLOT)
            for name in names:
                produced = ([f"{name}_tex.tex", f"{name}_tex.pdf"] if tex
                            else [f"{name}.{extension}"])
                for file_name in produced:
                    shutil.move(os.path.join(scratch, file_name), os.path.join(out, file_name))
                    written.append(file_name)
    missing = [] if any(s.decisions for s in sweeps) else list(DECISION_PLOTS)
    note = (f"; {' and '.join(missing)} need logs with Decisions lines (nbldpc -e)"
            if missing else "")
    stream.write(f"wrote {plural(len(written), 'figure file')} ({', '.join(formats)}) "
                 f"in {out}{note}\n")
    return 0


def add_parser(subparsers):
    plot_ = subparsers.add_parser("plot", help="draw the sweep's figures with gnuplot; several "
                                               "directories are compared on one figure per "
                                               "quantity")
    plot_.add_argument("dirs", metavar="DIR", nargs="+")
    plot_.add_argument("--out", default=None, metavar="DIR",
                       help="directory of the figures (default: the first DIR)")
    plot_.add_argument("--label", action="append", default=[], metavar="NAME",
                       help="legend name of each DIR in turn (default: the code file's name)")
    plot_.add_argument("--format", default=None, metavar="LIST",
                       help="png, svg, pdf, eps, tex (default png,svg)")
    plot_.add_argument("--title", default=None, metavar="TEXT")
    plot_.add_argument("--xrange", default=None, metavar="A:B")
    plot_.add_argument("--yrange", default=None, metavar="A:B")
    plot_.add_argument("--x", default=None, dest="axis", metavar="AXIS",
                       help="x axis: a channel parameter (" + ", ".join(
                           channels.table().parameters()) + "; default: the sweep's own)")
    plot_.add_argument("--de", action="append", default=[], metavar="FILE",
                       help="DE threshold record of each DIR in turn (default: DIR/de.json "
                            "when there)")
    options.add_nbldpc_de(plot_)


def run(args):
    if len(args.dirs) == 1 and optimize_plot.is_optimize_dir(args.dirs[0]):
        return optimize_plot.plot(args.dirs[0])
    if args.axis is not None and args.axis not in channels.table().parameters():
        raise UserError(f"--x {args.axis}: the axes are "
                        + ", ".join(channels.table().parameters()))
    return plot(args.dirs, out=args.out, labels=args.label, formats=args.format,
                title=args.title, xrange_=args.xrange, yrange=args.yrange, axis=args.axis,
                de_files=args.de)
