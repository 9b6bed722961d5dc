"""Figures drawn by gnuplot from fixed logs: files in every format, zero
rates drawn as bounds, limit lines, comparisons, titles, LaTeX output and
styles; the frame error rate against the iteration limit from runs.csv; the
intervals of error rates whose errors come in bursts within frames."""

import math
import os
import shutil
import unittest
import xml.etree.ElementTree as ElementTree

import support
from nbldpc_sweep import plot, stats, summary
from nbldpc_sweep.errors import UserError

BASIC = ("ser_vs_parameter", "converged_share", "ser_vs_iteration")


class PlotTest(support.TempDirTest):
    def setUp(self):
        super().setUp()
        if shutil.which("gnuplot") is None:
            self.skipTest("gnuplot is missing and scripts/install-deps could not install "
                          "gnuplot-nox")
        self.dir = self.path("sweep")
        shutil.copytree(os.path.join(support.FIXTURES, "logs"), self.dir)

    def check_files(self, directory, names=BASIC):
        for name in names:
            with self.subTest(name):
                with open(os.path.join(directory, name + ".png"), "rb") as handle:
                    self.assertEqual(handle.read(8), b"\x89PNG\r\n\x1a\n")
                self.assertGreater(os.path.getsize(os.path.join(directory, name + ".png")), 5000)
                root = ElementTree.parse(os.path.join(directory, name + ".svg")).getroot()
                self.assertTrue(root.tag.endswith("svg"))

    def svg(self, directory, name):
        with open(os.path.join(directory, name + ".svg"), encoding="utf-8") as handle:
            return handle.read()

    def test_plots_from_fixed_logs(self):
        result = support.run_tool("plot", self.dir)
        self.assertExit(result, 0, "notes.log", "need logs with Decisions lines")
        self.check_files(self.dir)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "fer_vs_parameter.png")))
        svg = self.svg(self.dir, "ser_vs_parameter")
        for text in ("Shannon limit 4.771 dB", "mapping limit 5.118 dB", "SNR (dB)",
                     "all runs converged: 95 % upper bound"):
            self.assertIn(text, svg)
        svg = self.svg(self.dir, "ser_vs_iteration")
        for text in ("5 dB", "6.5 dB", "8 dB"):
            self.assertIn(text, svg)

    def test_error_rate_figures_and_formats(self):
        directory = self.path("decisions")
        shutil.copytree(os.path.join(support.FIXTURES, "decisions"), directory)
        result = support.run_tool("plot", directory, "--format", "png,svg,pdf,eps,tex",
                                  "--title", "my code's 50% test_1", "--xrange", "4:8")
        self.assertExit(result, 0, "(png, svg, pdf, eps, tex)")
        self.check_files(directory, plot.PLOTS)
        svg = self.svg(directory, "fer_vs_parameter")
        self.assertIn(plot.BOUND_TITLE, svg)
        self.assertIn("my code's 50% test_1: frame error rate", svg)
        for name in plot.PLOTS:
            with self.subTest(name):
                for suffix, magic in ((".pdf", b"%PDF"), (".eps", b"%!PS"),
                                      ("_tex.pdf", b"%PDF")):
                    with open(os.path.join(directory, name + suffix), "rb") as handle:
                        self.assertEqual(handle.read(4), magic)
                tex = support.read(os.path.join(directory, name + "_tex.tex"))
                self.assertIn(r"\begin{picture}", tex)
        self.assertIn(r"50\% test\_1", support.read(os.path.join(directory,
                                                                  "fer_vs_parameter_tex.tex")))
        refused = support.run_tool("plot", directory, "--format", "png,gif")
        self.assertExit(refused, 1, "--format takes png, svg, pdf, eps and tex")

    def test_comparison_of_sweeps(self):
        one, two = self.path("one"), self.path("two")
        support.synthetic_sweep(one, 0.0)
        support.synthetic_sweep(two, 0.7)
        out = self.path("figures")
        result = support.run_tool("plot", one, two, "--out", out, "--label", "code A",
                                  "--label", "code B")
        self.assertExit(result, 0)
        self.check_files(out, plot.PLOTS)
        svg = self.svg(out, "fer_vs_parameter")
        self.assertIn("code A", svg)
        self.assertIn("code B", svg)
        # Both sweeps have the same Shannon limit: one line, one name, as
        # in the figure of one sweep (gnuplot's SVG holds each legend text
        # twice, as text and as a group title).
        self.assertExit(support.run_tool("plot", one), 0)
        self.assertEqual(svg.count("Shannon limit 4.771 dB"),
                         self.svg(one, "fer_vs_parameter").count("Shannon limit 4.771 dB"))
        self.assertNotIn("Shannon limit (code A)", svg)
        too_many = support.run_tool("plot", one, "--label", "a", "--label", "b")
        self.assertExit(too_many, 1, "2 labels for 1 sweep")
        ebn0 = support.run_tool("plot", one, "--x", "ebn0", "--out", self.path("e"))
        self.assertExit(ebn0, 0)
        self.assertIn("Eb/N0 (dB)", self.svg(self.path("e"), "fer_vs_parameter"))
        self.assertIn("Shannon limit 1.761 dB", self.svg(self.path("e"), "fer_vs_parameter"))

    def test_rate_zero_limit_is_named_not_drawn(self):
        for name in os.listdir(self.dir):
            if name.endswith(".log"):
                path = os.path.join(self.dir, name)
                with open(path, encoding="latin-1") as handle:
                    text = handle.read()
                with open(path, "w", encoding="latin-1") as handle:
                    handle.write(text.replace("Minimum SNR for rate (dB) = 4.77121",
                                              "Minimum SNR for rate (dB) = -inf"))
        os.remove(os.path.join(self.dir, "code.txt"))
        result = support.run_tool("plot", self.dir)
        self.assertExit(result, 0)
        self.assertIn("Shannon limit -inf dB (rate 0), not drawn",
                      self.svg(self.dir, "ser_vs_parameter"))

    def test_single_point_and_no_logs(self):
        for name in os.listdir(self.dir):
            if not name.startswith("snr_8_"):
                os.remove(os.path.join(self.dir, name))
        self.assertExit(support.run_tool("plot", self.dir), 0)
        self.check_files(self.dir)
        empty = self.path("empty")
        os.mkdir(empty)
        self.assertExit(support.run_tool("plot", empty), 1, "no nbldpc log")

    def test_without_gnuplot(self):
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        env = dict(os.environ, PATH=bin_dir)
        result = support.run_tool("plot", self.dir, env=env)
        self.assertExit(result, 1, "gnuplot-nox")


    def test_titles_of_every_figure(self):
        directory = self.path("decisions")
        shutil.copytree(os.path.join(support.FIXTURES, "decisions"), directory)
        shutil.copy(os.path.join(support.FIXTURES, "runs", "runs.csv"), directory)
        names = plot.PLOTS + (plot.RUNS_PLOT,)
        self.assertExit(support.run_tool("plot", directory, "--format", "svg", "--title",
                                         "Code X"), 0)
        for name in names:
            with self.subTest(name):
                self.assertIn("Code X: ", self.svg(directory, name))
        for title in ("none", "", "  "):
            with self.subTest(title=title):
                self.assertExit(support.run_tool("plot", directory, "--format", "svg",
                                                 "--title", title), 0)
                for name in names:
                    self.assertNotIn("<text>: ", self.svg(directory, name))
                self.assertNotIn(": frame error rate", self.svg(directory, "fer_vs_parameter"))
                self.assertNotIn("SER against the iteration",
                                 self.svg(directory, "ser_vs_iteration"))

    def test_latex_labels_and_ticks(self):
        directory = self.path("decisions")
        shutil.copytree(os.path.join(support.FIXTURES, "decisions"), directory)
        self.assertExit(support.run_tool("plot", directory, "--format", "tex", "--x",
                                         "ebn0"), 0)
        fer = support.read(os.path.join(directory, "fer_vs_parameter_tex.tex"))
        for text in ("$E_b/N_0$ (dB)", "$10^{-1}$", "$10^{0}$", r"95 \% Wilson interval"):
            self.assertIn(text, fer)
        self.assertNotIn("1e-0", fer)
        self.assertNotIn("Eb/N0", fer)
        share = support.read(os.path.join(directory, "converged_share_tex.tex"))
        self.assertIn("$0.2$", share)

    def test_limit_outside_the_x_range_is_named_in_a_note(self):
        self.assertExit(support.run_tool("plot", self.dir, "--xrange", "5.5:8", "--format",
                                         "svg"), 0)
        svg = self.svg(self.dir, "ser_vs_parameter")
        self.assertIn("outside the x range, not drawn: Shannon limit 4.771 dB; "
                      "mapping limit 5.118 dB", svg)
        self.assertExit(support.run_tool("plot", self.dir, "--xrange", "5:8", "--format",
                                         "svg"), 0)
        svg = self.svg(self.dir, "ser_vs_parameter")
        self.assertIn("outside the x range, not drawn: Shannon limit 4.771 dB", svg)
        self.assertIn("mapping limit 5.118 dB", svg)
        self.assertNotIn("not drawn: Shannon limit 4.771 dB; mapping", svg)

    def test_fer_against_the_iteration_limit_only_with_runs_csv(self):
        directory = self.path("decisions")
        shutil.copytree(os.path.join(support.FIXTURES, "decisions"), directory)
        self.assertExit(support.run_tool("plot", directory, "--format", "png"), 0)
        self.assertFalse(os.path.exists(os.path.join(directory, plot.RUNS_PLOT + ".png")))
        shutil.copy(os.path.join(support.FIXTURES, "runs", "runs.csv"), directory)
        result = support.run_tool("plot", directory, "--format", "png,svg")
        self.assertExit(result, 0, "(png, svg)")
        self.check_files(directory, (plot.RUNS_PLOT,))
        svg = self.svg(directory, plot.RUNS_PLOT)
        for text in ("6 dB", "7 dB", "iteration limit k",
                     "no frame errors: 95 % upper bound",
                     "decoded with the rightbound stopping rule"):
            self.assertIn(text, svg)
        # The sweep counts no run at 8 dB (its logs are damaged) nor at 9 dB.
        self.assertNotIn("8 dB", svg)
        self.assertNotIn("9 dB", svg)
        with open(os.path.join(directory, "runs.csv"), "a", encoding="ascii") as handle:
            handle.write("6,1,60,0,2,3,4\n")
        self.assertExit(support.run_tool("plot", directory), 1,
                        "runs.csv, line 14: not one value per column")


class ZeroMarkerTest(support.TempDirTest):
    """The scripts gnuplot is given: zero-error markers per metric, in
    their curve's colour."""

    def setUp(self):
        super().setUp()
        from nbldpc_sweep import channels
        channels.use_program(support.NBLDPC_DE)

    def script(self, count):
        sweeps = []
        for i in range(count):
            directory = self.path(f"s{i}")
            support.synthetic_sweep(directory, 0.0)
            sweeps.append(plot.SweepData(directory, f"code {i}", None))
        plotter = plot.Plotter(sweeps, "snr", None, None, None, ["png"])
        figures = plotter.figures()
        scratch = self.path("scratch")
        os.makedirs(scratch, exist_ok=True)
        lines = plotter.script(figures, scratch, "png", "png", False)
        text = "\n".join(lines)
        return figures, text, scratch

    def test_markers_and_legend(self):
        figures, text, _ = self.script(1)
        by_name = {f.name: f for f in figures}
        rows = {row["parameter"]: row for row in plot.SweepData(self.path("s0"), None,
                                                                None).rows}
        # From 6.5 dB on no frame fails: every metric marks the FER's bound.
        for name in ("fer_vs_parameter", "ser_vs_parameter", "ber_vs_parameter"):
            with self.subTest(name):
                bounds = by_name[name].curves[0][2]
                self.assertEqual(bounds, [(x, float(rows[p]["fer_ci95_high"]))
                                          for x, p in ((6.5, "6.5"), (7.0, "7"),
                                                       (7.5, "7.5"))])
        self.assertEqual(by_name["fer_vs_parameter"].bound_title, plot.BOUND_TITLE)
        self.assertEqual(by_name["ber_vs_parameter"].bound_title, plot.FER_BOUND_TITLE)
        colour = plot.style(0)[0]
        self.assertIn(f"NaN with points lc rgb '{colour}' pt {plot.BOUND_POINT}", text)
        self.assertNotIn("#555555", text)
        _, text, _ = self.script(3)
        self.assertIn(f"NaN with points lc rgb '#000000' pt {plot.KEY_BOUND_POINT}", text)
        for i in range(3):
            self.assertIn(f"_bound.dat' using 1:2 with points lc rgb '{plot.style(i)[0]}'",
                          text)

    def test_coinciding_markers_set_apart(self):
        _, _, scratch = self.script(3)
        xs = []
        for i in range(3):
            with open(os.path.join(scratch, f"fer_vs_parameter_{i}_bound.dat"),
                      encoding="ascii") as handle:
                xs.append([float(line.split()[0]) for line in handle])
        for index, point in enumerate((6.5, 7.0, 7.5)):
            at_point = sorted(x[index] for x in xs)
            self.assertEqual(len(set(at_point)), 3)
            self.assertAlmostEqual(sum(at_point) / 3, point)
            self.assertLess(at_point[-1] - at_point[0], 0.5 * 0.4 + 1e-9)


class StyleTest(unittest.TestCase):
    def test_forty_curves_look_different(self):
        styles = [plot.style(i) for i in range(plot.MAX_DISTINCT)]
        self.assertEqual(plot.MAX_DISTINCT, 40)
        self.assertEqual(len({(colour, dash) for colour, dash, _ in styles}), 40)

    def test_limits_merged_and_infinite(self):
        drawn, infinite = plot.merge_limits(
            [("Shannon limit", 0.110028), ("mapping limit", 0.110028 + 1e-6),
             ("other", 0.3), ("zero", -math.inf), ("none", None)], span=0.1)
        self.assertEqual([(round(v, 6), names) for v, names in drawn],
                         [(0.110028, ["Shannon limit", "mapping limit"]), (0.3, ["other"])])
        self.assertEqual(infinite, ["zero"])
        # More than 1/500 of the range apart is drawn twice.
        drawn, _ = plot.merge_limits([("a", 1.0), ("b", 1.0 + 0.1 / 400)], span=0.1)
        self.assertEqual(len(drawn), 2)
        self.assertEqual(plot.limit_names([("Shannon limit", "A"), ("Shannon limit", "B")],
                                          ["A", "B"]), ["Shannon limit"])
        self.assertEqual(plot.limit_names([("Shannon limit", "A")], ["A", "B"]),
                         ["Shannon limit (A)"])


if __name__ == "__main__":
    unittest.main()

    def test_spread_bounds(self):
        curves = [[(1.0, 0.1), (2.0, 0.1)], [(1.0, 0.1), (2.0, 0.01)], [(1.0, 0.1)]]
        spread = plot.spread_bounds(curves, span=10.0)
        self.assertEqual([round(x, 6) for x, _ in (spread[0][0], spread[1][0], spread[2][0])],
                         [round(1.0 - 10 / 90, 6), 1.0, round(1.0 + 10 / 90, 6)])
        # Apart by more than 0.05 decades: left where they are.
        self.assertEqual((spread[0][1], spread[1][1]), ((2.0, 0.1), (2.0, 0.01)))
        self.assertEqual([y for bounds in spread for _, y in bounds],
                         [y for bounds in curves for _, y in bounds])
        # Many markers stay within 40 % of the gap to the next point.
        many = plot.spread_bounds([[(1.0, 0.1), (1.5, 0.1)]] * 30, span=10.0)
        xs = [bounds[0][0] for bounds in many]
        self.assertLessEqual(max(xs) - min(xs), 0.4 * 0.5)

    def test_key_layout_fits_its_rows(self):
        for entries, longest, width, place in ((3, 20, 110, "below"), (10, 33, 110, "below"),
                                               (10, 41, 60, "right"), (32, 8, 110, "right")):
            with self.subTest(entries=entries, longest=longest, width=width):
                lines = " ".join(plot.key_layout(entries, longest, width=width))
                self.assertIn("center bottom" if place == "below" else "outside right", lines)


class RunsFileTest(support.TempDirTest):
    def write(self, text):
        path = self.path("runs.csv")
        with open(path, "w", encoding="ascii") as handle:
            handle.write(text)
        return path

    def test_fixture_and_frame_error_rates(self):
        runs = plot.read_runs(os.path.join(support.FIXTURES, "runs", "runs.csv"))
        self.assertEqual(sorted(runs), [6, 7, 8, 9])
        self.assertEqual(runs[6][3], (4, 9, 40))
        # A run fails at limit k while it still iterates, and for good when
        # it stopped on wrong decisions (run 4 at 6 dB: undetected).
        errors = [e for _, e, _ in plot.fer_by_limit(runs[6], 10)]
        self.assertEqual(errors, [4, 4, 4, 3, 3, 2, 2, 2, 2, 2, 2])
        errors = [e for _, e, _ in plot.fer_by_limit(runs[7], 30)]
        self.assertEqual(errors[:8], [5, 5, 4, 4, 2, 2, 2, 1])
        self.assertEqual(errors[30], 0)

    def test_points_as_in_points_csv_and_runs_without_decisions(self):
        # Without Decisions lines a run that did not converge is a frame
        # error at every limit.
        path = self.write("parameter,run,iterations,converged,symbol_errors,bit_errors,"
                          "unsatisfied_checks,undetected\n5.5,1,60,0,,,,\n5.5,2,4,1,,,,\n")
        runs = plot.read_runs(path)
        self.assertEqual(runs, {5.5: [(1, 60, 1), (2, 4, 0)]})
        self.assertEqual([e for _, e, _ in plot.fer_by_limit(runs[5.5], 5)], [2] * 4 + [1, 1])

    def test_refusals(self):
        head = ",".join(plot.RUNS_COLUMNS) + "\n"
        cases = [
            ("point,run,iterations\n6,1,3\n",
             "lacks the columns converged, symbol_errors, bit_errors"),
            (head + "6,1,3,1,0,0,0\n", "line 2: not one value per column"),
            (head + "x,1,3,1,0,0,0,0\n", "line 2: point 'x' is not a number"),
            (head + "6,1,-3,1,0,0,0,0\n", "line 2: iterations '-3' is not a count"),
            (head + "6,1,3,2,0,0,0,0\n", "line 2: converged '2' is not 0 or 1"),
            (head + "6,1,3,1,0,0,0,0\n6,1,4,1,0,0,0,0\n",
             "line 3: run 1 at point 6 is listed twice"),
            ("\xff\n", "cannot read"),
            (head.replace("point", "parameter") + "6,1,3,1,0,0,0,0\n6,1,3,1,0,0,0,0\n",
             "line 3: run 1 at parameter 6 is listed twice"),
        ]
        for text, message in cases:
            with self.subTest(message):
                path = self.path("runs.csv")
                with open(path, "wb") as handle:
                    handle.write(text.encode("latin-1"))
                with self.assertRaises(UserError) as caught:
                    plot.read_runs(path)
                self.assertIn(message, str(caught.exception))


class BurstIntervalTest(unittest.TestCase):
    """Rates of errors that come in bursts within frames."""

    def test_intervals(self):
        n = 96
        cases = [  # name, symbol errors per frame
            ("two equal bursts", [0] * 98 + [1, 1]),
            ("three equal bursts", [0] * 97 + [1, 1, 1]),
            ("two very different bursts", [0] * 98 + [1, 30]),
            ("one burst", [0] * 99 + [7]),
            ("many bursts", [0] * 60 + list(range(1, 41))),
            ("every frame", [5] * 20),
        ]
        for name, errors in cases:
            with self.subTest(name):
                sizes = [n] * len(errors)
                rate = sum(errors) / sum(sizes)
                low, high = stats.frame_ratio_interval95(errors, sizes)
                failed = sum(1 for e in errors if e)
                fer_low, fer_high = stats.wilson95(failed, len(errors))
                self.assertLessEqual(low, rate)
                self.assertGreaterEqual(high, rate)
                # Never below one wrong symbol per failed frame, never above
                # the frame error rate's bound.
                self.assertGreaterEqual(low, fer_low / n * (1 - 1e-12))
                self.assertLessEqual(high, fer_high)
                # Two or three frame errors keep a lower end within a decade.
                if failed <= 3 and len(set(e for e in errors if e)) == 1:
                    self.assertGreater(low, rate / 10)
                self.assertEqual((low, high), stats.frame_ratio_interval95(errors, sizes))
        self.assertEqual(stats.frame_ratio_interval95([0] * 50, [n] * 50),
                         (0.0, stats.wilson95(0, 50)[1]))

    def test_wider_than_independent_symbols(self):
        # Two frames of 30 wrong symbols: 60 errors in 9600 symbols would
        # give a narrow interval if symbols failed independently.
        errors, sizes = [0] * 98 + [30, 30], [96] * 100
        low, high = stats.frame_ratio_interval95(errors, sizes)
        independent = stats.wilson95(60, 9600)
        self.assertLess(low, independent[0] / 3)
        self.assertGreater(high, independent[1] * 2)

    def test_points_csv_columns(self):
        directory = os.path.join(support.FIXTURES, "decisions")
        collection = summary.gather(directory)
        rows = {row[0]: dict(zip(summary.POINT_COLUMNS, row))
                for row in (summary.point_row(p, None, collection.channel)
                            for p in collection.sorted_points())}
        six = rows["6"]
        self.assertEqual(six["frame_errors"], "2")
        for name in ("ser", "ber"):
            low, value, high = (float(six[f"{name}_ci95_low"]), float(six[name]),
                                float(six[f"{name}_ci95_high"]))
            self.assertGreater(low, 0)
            self.assertLess(low, value)
            self.assertLess(value, high)
            self.assertLessEqual(high, float(six["fer_ci95_high"]))
