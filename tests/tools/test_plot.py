"""Figures drawn by gnuplot from fixed logs: files in every format, zero
rates drawn as bounds, limit lines, comparisons and styles."""

import math
import os
import shutil
import unittest
import xml.etree.ElementTree as ElementTree

import support
from nbldpc_sweep import plot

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
