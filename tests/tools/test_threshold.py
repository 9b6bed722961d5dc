"""Threshold search: bisection on a stubbed runner with a known share
curve, brackets that do not bracket, and a real small search checked
against direct nbldpc runs."""

import json
import os
import subprocess
import unittest
from decimal import Decimal

import support
from nbldpc_sweep import logs, threshold
from nbldpc_sweep.errors import UserError


def stub(curve, runs, calls):
    """A runner whose converged runs follow `curve(parameter) -> share`."""
    def run_probes(points):
        calls.append(list(points))
        return {p: round(curve(float(p)) * runs) for p in points}
    return run_probes


class BisectionTest(unittest.TestCase):
    def search(self, curve, channel, low, high, runs=10, share=0.5, tolerance="0.05"):
        calls, lines = [], []
        # The Gaussian channel gets easier upwards, the BSC downwards.
        easy_high = {"G": True, "B": False}[channel]
        probes, lo, hi = threshold.search(stub(curve, runs, calls), easy_high, Decimal(low),
                                          Decimal(high), runs, share, Decimal(tolerance),
                                          lambda probe, passed: lines.append(passed))
        return probes, lo, hi, calls, lines

    def test_gaussian_step(self):
        # Half the runs converge from 6.3 dB on.
        probes, lo, hi, calls, lines = self.search(lambda s: 1.0 if s >= 6.3 else 0.2, "G", "4", "10")
        self.assertLess(hi - lo, Decimal("0.05"))
        self.assertLess(lo, Decimal("6.3"))
        self.assertGreaterEqual(hi, Decimal("6.3"))
        self.assertEqual(calls[0], [Decimal("4"), Decimal("10")])   # both ends first
        self.assertTrue(all(len(c) == 1 for c in calls[1:]))
        self.assertEqual(len(probes), 2 + 7)                      # 6 dB halved 7 times < 0.05
        self.assertEqual(len(lines), len(probes))

    def test_crossover_passes_at_the_low_end(self):
        probes, lo, hi, _, _ = self.search(lambda p: 1.0 if p <= 0.071 else 0.0, "B", "0.01",
                                           "0.2", tolerance="0.002")
        self.assertLess(hi - lo, Decimal("0.002"))
        self.assertLessEqual(lo, Decimal("0.071"))
        self.assertGreater(hi, Decimal("0.071"))

    def test_share_threshold_is_inclusive(self):
        # A linear share curve: 0.8 is reached exactly at 8 of 10 runs.
        _, lo, hi, _, _ = self.search(lambda s: min(1.0, max(0.0, (s - 5) / 2)), "G", "5", "7",
                                      share=0.8, tolerance="0.01")
        self.assertTrue(Decimal("6.5") <= hi < Decimal("6.6"))
        self.assertTrue(threshold.passes(8, 10, 0.8))
        self.assertFalse(threshold.passes(7, 10, 0.8))
        self.assertTrue(threshold.passes(3, 10, 0.3))

    def test_ranges_that_do_not_bracket(self):
        cases = [
            (lambda s: 1.0, "G", "both ends pass"),
            (lambda s: 0.0, "G", "both ends fail"),
            (lambda s: 1.0 if s < 5 else 0.0, "G", "low end passes"),
            (lambda p: 1.0 if p > 0.1 else 0.0, "B", "high end passes"),
        ]
        for curve, channel, fragment in cases:
            with self.subTest(fragment), self.assertRaises(UserError) as caught:
                if channel == "G":
                    self.search(curve, channel, "4", "6")
                else:
                    self.search(curve, channel, "0.01", "0.2", tolerance="0.002")
            self.assertIn(fragment, str(caught.exception))


class RealSearchTest(support.TempDirTest):
    CODE = support.example("regular_3_6_gf4.txt")
    ARGS = ["--block", "300", "--iterations", "60", "--runs", "4", "--seed", "3"]

    def direct_converged(self, snr):
        """Converged runs of one plain nbldpc process with repeatable runs."""
        result = subprocess.run([support.NBLDPC, self.CODE, snr, "-d", "-g", "-s3", "-r4", "-i60",
                                 "-b300", "-oerr"], cwd=self.tmp, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0)
        return sum(run.converged for run in logs.parse(result.stderr).runs)

    def test_search_against_direct_runs(self):
        out = self.path("t")
        result = support.run_tool("threshold", self.CODE, "--snr", "3:11", "--tolerance", "0.25",
                                  *self.ARGS, "--out", out, "--nbldpc", support.NBLDPC)
        self.assertExit(result, 0)
        record = json.loads(support.read(os.path.join(out, "threshold.json")))
        self.assertLess(record["low"], record["high"])
        self.assertLess(record["high"] - record["low"], 0.25)
        self.assertAlmostEqual(record["estimate"], (record["low"] + record["high"]) / 2)
        self.assertAlmostEqual(record["shannon_limit"], 4.771212547, places=6)
        self.assertAlmostEqual(record["mapping_limit"], 5.118, places=2)
        self.assertGreater(record["low"], record["mapping_limit"])
        self.assertEqual(record["probes"][0]["parameter"], 3.0)
        self.assertEqual(record["probes"][1]["parameter"], 11.0)
        self.assertEqual(set(record["probes"][0]), set(threshold.PROBE_COLUMNS))
        # The Gaussian channel's high end passes, the low one fails.
        self.assertGreaterEqual(self.direct_converged(repr(record["high"])), 2)
        self.assertLess(self.direct_converged(repr(record["low"])), 2)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), len(record["probes"]) + 1)
        self.assertIn("mapping limit 5.11833 dB", lines[-1])
        csv = support.read(os.path.join(out, "threshold.csv")).splitlines()
        self.assertEqual(csv[0], ",".join(threshold.PROBE_COLUMNS))
        self.assertEqual(len(csv) - 1, len(record["probes"]))
        # Searching again reuses every probe's logs.
        before = {n: os.path.getmtime(os.path.join(out, n)) for n in os.listdir(out)
                  if n.endswith(".log")}
        again = support.run_tool("threshold", self.CODE, "--snr", "3:11", "--tolerance", "0.25",
                                 *self.ARGS, "--out", out, "--nbldpc", support.NBLDPC)
        self.assertExit(again, 0)
        self.assertEqual(again.stdout, result.stdout)
        self.assertEqual(before, {n: os.path.getmtime(os.path.join(out, n)) for n in before})

    def test_engines_and_generators(self):
        # Through GNU parallel the search is the same; the classic generator
        # is that of plain nbldpc without -g.
        import shutil
        args = ["threshold", self.CODE, "--snr", "3:11", "--tolerance", "1", *self.ARGS,
                "--nbldpc", support.NBLDPC]
        local = support.run_tool(*args, "--out", self.path("l"))
        self.assertExit(local, 0)
        self.assertIn("the high end passes", local.stdout)
        self.assertRegex(local.stdout.splitlines()[-1], r"dB (above|below) it;")
        if shutil.which("parallel") is not None:
            logins = self.path("logins")
            with open(logins, "w", encoding="ascii") as handle:
                handle.write(":\n")
            remote = support.run_tool(*args, "--out", self.path("p"), "--sshloginfile", logins)
            self.assertExit(remote, 0)
            self.assertEqual(remote.stdout, local.stdout)
        classic = support.run_tool(*args, "--out", self.path("c"), "--generator", "classic")
        self.assertExit(classic, 0)
        record = json.loads(support.read(self.path("c", "sweep.json")))
        self.assertEqual(record["settings"]["generator"], "classic")
        self.assertNotIn("Generator = ", support.read(self.path("c", "snr_3_run_1.log")))

    def test_binary_image_channel(self):
        fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_nbldpc.py")
        out = self.path("i")
        result = support.run_tool("threshold", self.CODE, "--channel", "I", "--ebn0", "0:8",
                                  "--tolerance", "1", *self.ARGS, "--out", out, "--nbldpc", fake)
        self.assertExit(result, 0)
        self.assertIn("(the high end passes)", result.stdout)
        self.assertIn("binary-input limit 0.187", result.stdout)
        self.assertTrue(os.path.isfile(os.path.join(out, "ebn0_8_run_1.log")))
        refused = support.run_tool("threshold", self.CODE, "--ebn0", "0:8", "--out",
                                   self.path("r"), "--nbldpc", fake)
        self.assertExit(refused, 1, "--channel I")

    def test_range_that_does_not_bracket(self):
        result = support.run_tool("threshold", self.CODE, "--snr", "9:11", *self.ARGS,
                                  "--out", self.path("t"), "--nbldpc", support.NBLDPC)
        self.assertExit(result, 1, "does not bracket", "both ends pass")


if __name__ == "__main__":
    unittest.main()
