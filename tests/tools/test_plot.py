"""Plots drawn by gnuplot from the fixed logs."""

import os
import shutil
import unittest
import xml.etree.ElementTree as ElementTree

import support
from nbldpc_sweep import plot


class PlotTest(support.TempDirTest):
    def setUp(self):
        super().setUp()
        if shutil.which("gnuplot") is None:
            self.skipTest("gnuplot is missing and scripts/install-deps could not install "
                          "gnuplot-nox")
        self.dir = self.path("sweep")
        shutil.copytree(os.path.join(support.FIXTURES, "logs"), self.dir)

    def check_files(self, directory):
        for name in plot.PLOTS:
            with self.subTest(name):
                with open(os.path.join(directory, name + ".png"), "rb") as handle:
                    self.assertEqual(handle.read(8), b"\x89PNG\r\n\x1a\n")
                self.assertGreater(os.path.getsize(os.path.join(directory, name + ".png")), 5000)
                root = ElementTree.parse(os.path.join(directory, name + ".svg")).getroot()
                self.assertTrue(root.tag.endswith("svg"))

    def test_plots_from_fixed_logs(self):
        result = support.run_tool("plot", self.dir)
        self.assertExit(result, 0, "notes.log")
        self.check_files(self.dir)
        with open(os.path.join(self.dir, "ser_vs_parameter.svg"), encoding="utf-8") as handle:
            svg = handle.read()
        for text in ("Shannon limit 4.771", "mapping limit 5.118", "SNR (dB)"):
            self.assertIn(text, svg)
        with open(os.path.join(self.dir, "ser_vs_iteration.svg"), encoding="utf-8") as handle:
            svg = handle.read()
        for text in ("5 dB", "6.5 dB", "8 dB"):
            self.assertIn(text, svg)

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


if __name__ == "__main__":
    unittest.main()
