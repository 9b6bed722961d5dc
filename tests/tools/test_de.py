"""Density-evolution thresholds with the real nbldpc-de: de.json beside a
sweep under its lock, the figures' DE line, `limits --de`, and refusals."""

import fcntl
import json
import math
import os
import shutil
import subprocess
import unittest

import support

CODE = support.example("regular_3_6_gf4.txt")
# A small population keeps every evolution well under a second.
SMALL = ["--population", "20000", "--threads", "2", "--nbldpc-de", support.NBLDPC_DE]
KEYS = {"low", "high", "estimate", "population", "iterations", "seed", "probes"}


class DeTest(support.TempDirTest):
    def setUp(self):
        super().setUp()
        support.require_binary(self, support.NBLDPC_DE)

    def de(self, out, *extra, bracket=("--snr", "5:8"), code=CODE):
        return support.run_tool("de", code, *bracket, "--out", out, "--tolerance", "0.05",
                                *SMALL, *extra)

    def record(self, directory):
        with open(os.path.join(directory, "de.json"), encoding="utf-8") as handle:
            return json.load(handle)

    def test_record_is_nbldpc_de_result(self):
        out = self.path("fresh")
        result = self.de(out)
        self.assertExit(result, 0, "wrote")
        record = self.record(out)
        self.assertLessEqual(KEYS, set(record))
        direct = subprocess.run([support.NBLDPC_DE, CODE, "--threshold", "5:8", "--json",
                                 "--tolerance", "0.05", "--population", "20000", "--threads",
                                 "3"], capture_output=True, text=True, timeout=60)
        self.assertEqual(direct.returncode, 0, direct.stderr)
        expected = json.loads(direct.stdout)
        self.assertEqual({key: record[key] for key in KEYS}, expected)
        self.assertEqual(record["channel"], "G")
        self.assertTrue(5 < record["low"] < record["high"] < 8)
        self.assertLess(record["high"] - record["low"], 0.05)
        last = result.stdout.splitlines()[-1]
        self.assertRegex(last, r"^DE threshold between 6\.\d+ and 6\.\d+ dB \(estimate 6\.\d+ "
                               r"dB, population 20000\); Shannon limit 4\.77121 dB, \d\.\d{3} dB "
                               r"above it; mapping limit 5\.1183\d* dB, \d\.\d{3} dB above it$")
        self.assertEqual(len(result.stdout.splitlines()), len(record["probes"]) + 1)

    def test_into_a_sweep_then_its_figures(self):
        if shutil.which("gnuplot") is None:
            self.skipTest("gnuplot is missing")
        sweep = self.path("sweep")
        self.assertExit(support.run_tool("run", CODE, "--snr", "6,7", *support.TINY, "--out",
                                         sweep, "--nbldpc", support.NBLDPC), 0)
        before = support.snapshot(sweep)
        self.assertExit(self.de(sweep), 0)
        after = support.snapshot(sweep)
        self.assertEqual(set(after) - set(before), {"de.json"})
        self.assertEqual({k: v for k, v in after.items() if k != "de.json"}, before)
        estimate = self.record(sweep)["estimate"]
        self.assertExit(support.run_tool("plot", sweep, "--format", "svg"), 0)
        with open(os.path.join(sweep, "converged_share.svg"), encoding="utf-8") as handle:
            self.assertIn(f"DE threshold {estimate:#.4g} dB", handle.read())
        # On Eb/N0 the SNR threshold moves by 10 log10(2 Rb), Rb = 1 here.
        figures = self.path("ebn0")
        self.assertExit(support.run_tool("plot", sweep, "--x", "ebn0", "--format", "svg",
                                         "--out", figures), 0)
        with open(os.path.join(figures, "converged_share.svg"), encoding="utf-8") as handle:
            self.assertIn(f"DE threshold {estimate - 10 * math.log10(2):#.4g} dB", handle.read())
        # A de.json of another code file, put there by hand, is not drawn.
        record = self.record(sweep)
        record["code_sha256"] = "0" * 64
        with open(os.path.join(sweep, "de.json"), "w", encoding="utf-8") as handle:
            json.dump(record, handle)
        self.assertExit(support.run_tool("plot", sweep, "--format", "svg"), 0,
                        "de.json: the threshold of another code file than the sweep's")
        with open(os.path.join(sweep, "converged_share.svg"), encoding="utf-8") as handle:
            self.assertNotIn("DE threshold", handle.read())

    def test_plot_takes_a_record_from_elsewhere(self):
        if shutil.which("gnuplot") is None:
            self.skipTest("gnuplot is missing")
        sweep = self.path("sweep")
        shutil.copytree(os.path.join(support.FIXTURES, "logs"), sweep)
        record = self.path("mine.json")
        with open(record, "w", encoding="utf-8") as handle:
            json.dump({"low": 6.3, "high": 6.4, "estimate": 6.35, "population": 1, "iterations": 1,
                       "seed": 1, "probes": []}, handle)
        self.assertExit(support.run_tool("plot", sweep, "--de", record, "--format", "svg"), 0)
        with open(os.path.join(sweep, "converged_share.svg"), encoding="utf-8") as handle:
            self.assertIn("DE threshold 6.350 dB", handle.read())
        bsc = self.path("bsc.json")
        with open(bsc, "w", encoding="utf-8") as handle:
            json.dump({"low": 0.05, "high": 0.06, "estimate": 0.055, "population": 1,
                       "iterations": 1, "seed": 1, "probes": [], "channel": "B"}, handle)
        broken = self.path("broken.json")
        with open(broken, "w", encoding="utf-8") as handle:
            json.dump({"low": 6.3, "high": 6.4}, handle)
        cases = [([bsc], "holds a DE threshold of the binary symmetric channel"),
                 ([broken], "no estimate, population, iterations, seed, probes"),
                 ([record, record], "2 DE threshold records (--de) for 1 sweep"),
                 ([self.path("none.json")], "cannot read")]
        for files, message in cases:
            with self.subTest(message):
                args = [arg for name in files for arg in ("--de", name)]
                self.assertExit(support.run_tool("plot", sweep, *args, "--out", self.path("f")),
                                1, message)

    def test_refusals_leave_nothing(self):
        other = self.path("other")
        os.makedirs(other)
        with open(os.path.join(other, "sweep.json"), "w", encoding="utf-8") as handle:
            json.dump({"code_sha256": "0" * 64, "settings": {"channel": "G"}}, handle)
        own = self.path("own")
        os.makedirs(own)
        with open(os.path.join(own, "sweep.json"), "w", encoding="utf-8") as handle:
            json.dump({"settings": {"channel": "B"}}, handle)
        cases = [
            (["--snr", "7:8"], self.path("a"), "do not bracket the threshold"),
            (["--ebn0", "0:3"], self.path("b"), "--channel I"),
            (["--p", "0.01:0.1", "--channel", "G"], self.path("c"), "--p gives points of the binary symmetric channel; the Gaussian channel takes --snr"),
            (["--snr", "8:5"], self.path("d"), "LO must be below HI"),
            (["--snr", "5:8", "--population", "0"], self.path("e"), "at least 1"),
            (["--snr", "5:8", "--nbldpc-de", self.path("nothing")], self.path("f"),
             "--nbldpc-de"),
            (["--snr", "5:8"], other, "holds a sweep of another code file"),
            (["--snr", "5:8"], own, "holds a sweep over channel B, not G"),
        ]
        for bracket, out, message in cases:
            with self.subTest(message):
                existed = os.path.isdir(out)
                result = support.run_tool("de", CODE, *SMALL, *bracket, "--out", out)
                self.assertExit(result, 1, message)
                self.assertFalse(os.path.exists(os.path.join(out, "de.json")))
                if not existed:
                    self.assertFalse(os.path.exists(out))

    def test_a_locked_directory_is_refused(self):
        out = self.path("busy")
        os.makedirs(out)
        with open(os.path.join(out, ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self.assertExit(self.de(out), 1, "in use by another nbldpc-sweep run")
        self.assertFalse(os.path.exists(os.path.join(out, "de.json")))

    def test_binary_image_bracket(self):
        out = self.path("image")
        self.assertExit(self.de(out, bracket=("--channel", "I", "--ebn0", "0:3"),
                                code=support.example("regular_2_4_gf64.txt")), 0)
        record = self.record(out)
        self.assertEqual(record["channel"], "I")
        # Above the binary-input limit of rate 1/2, 0.187 dB.
        self.assertTrue(0.187 < record["low"] < record["high"] < 3)

    def test_limits_adds_every_channel(self):
        result = support.run_tool("limits", CODE, "--de", "--population", "20000",
                                  "--threads", "2", "--nbldpc-de", support.NBLDPC_DE)
        self.assertExit(result, 0)
        lines = result.stdout.split("density evolution")[1].splitlines()
        self.assertRegex(lines[1], r"^  Gaussian channel: DE threshold SNR 6\.\d{4} dB, "
                                   r"Eb/N0 3\.\d{4} dB \(bracket 6\.\d{4} to 6\.\d{4} dB\), "
                                   r"population 20000$")
        self.assertEqual(lines[2], "  binary symmetric channel: not searched (no finite limit "
                                   "to start from)")
        self.assertRegex(lines[3], r"^  binary image channel: DE threshold Eb/N0 1\.\d{4} dB")
        self.assertExit(support.run_tool("limits", CODE, "--population", "5"), 1,
                        "--population needs --de")


if __name__ == "__main__":
    unittest.main()
