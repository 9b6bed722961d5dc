"""Sweeps, thresholds, limits, density evolution and design on the channels
of several outputs per symbol, with the real nbldpc and nbldpc-de at tiny
sizes: the constellation channel with its constellation file (copied into
the directory, its hash part of the directory's identity), the erasure
channel and the hard binary image channel."""

import hashlib
import json
import os
import shutil
import subprocess
import unittest

import support
from support import NBLDPC, NBLDPC_DE, TINY

GF16 = support.example("regular_3_6_gf16.txt")
GF4 = support.example("regular_3_6_gf4.txt")
QAM16 = support.example("qam16_gray.constellation")
QPSK = support.example("qpsk_gray.constellation")


def sha256(path):
    with open(path, "rb") as handle:
        return hashlib.sha256(handle.read()).hexdigest()


def de_limits(code, constellation):
    """nbldpc-de's own limits of the constellation channel."""
    result = subprocess.run([NBLDPC_DE, code, "--limits", "--json", "--constellation",
                             constellation], stdout=subprocess.PIPE, check=True)
    return json.loads(result.stdout)["channels"]["Q"]


def rows(path):
    lines = support.read(path).splitlines()
    names = lines[0].split(",")
    return [dict(zip(names, line.split(","))) for line in lines[1:]]


class ChannelSweepTest(support.TempDirTest):
    def setUp(self):
        super().setUp()
        support.require_binary(self)
        support.require_binary(self, NBLDPC_DE)

    def sweep(self, *args, out="q", constellation=QAM16, code=GF16):
        given = ["--constellation", constellation] if constellation else []
        return support.run_tool("run", code, *TINY, "--channel", "Q", "--ebn0", "3,5", *given,
                                "--nbldpc", NBLDPC, "--out", self.path(out), *args)

    def test_constellation_sweep_copies_the_file_and_runs_with_it(self):
        result = self.sweep()
        self.assertExit(result, 0)
        out = self.path("q")
        with open(os.path.join(out, "sweep.json"), encoding="ascii") as handle:
            record = json.load(handle)
        self.assertEqual(record["constellation_sha256"], sha256(QAM16))
        self.assertEqual(record["constellation_file"], os.path.abspath(QAM16))
        self.assertEqual(sha256(os.path.join(out, "constellation.txt")), sha256(QAM16))
        log = support.read(os.path.join(out, "ebn0_3_run_1.log"))
        self.assertIn("Constellation = constellation.txt, 16 points, 1 per symbol", log)
        self.assertIn("Channel = Q", log)
        # The header's least Eb/N0 is the constellation's limit; Shannon's
        # for complex Gaussian inputs lies below it.
        limits = de_limits(GF16, QAM16)
        for row in rows(os.path.join(out, "points.csv")):
            self.assertEqual(row["runs"], "3")
            self.assertAlmostEqual(float(row["shannon_limit"]), limits["shannon"], places=4)
            self.assertAlmostEqual(float(row["mapping_limit"]), limits["constellation"],
                                   places=4)
            self.assertEqual(row["binary_input_limit"], "")
        again = self.sweep()
        self.assertExit(again, 0, "nothing to run")

    def test_a_resume_keeps_the_directorys_constellation(self):
        self.assertExit(self.sweep(), 0)
        before = support.snapshot(self.path("q"))
        other = self.path("moved.constellation")
        shutil.copyfile(QAM16, other)
        # The same points under another name are the same sweep.
        self.assertExit(self.sweep("--runs", "4", constellation=other), 0)
        changed = self.path("changed.constellation")
        with open(changed, "w", encoding="ascii") as handle:
            handle.write(support.read(QAM16).replace("-3 -3", "-3 -2.9", 1))
        for constellation in (QPSK, changed):
            with self.subTest(constellation=constellation):
                result = self.sweep("--runs", "5", constellation=constellation)
                # The record names the file of the last run into the directory.
                self.assertExit(result, 1, "holds a sweep with other settings",
                                f"constellation {other} (sha256 {sha256(QAM16)}) there",
                                os.path.abspath(constellation),
                                sha256(QAM16), sha256(constellation))
        self.assertEqual(support.snapshot(self.path("q"))["constellation.txt"],
                         before["constellation.txt"])

    def test_refusals_of_constellation_files(self):
        bad = self.path("bad.constellation")
        with open(bad, "w", encoding="ascii") as handle:
            handle.write("constellation 16\n0 0\n")
        out = ["--out", self.path("refused")]
        run = ["run", GF16, *TINY, "--nbldpc", NBLDPC, *out]
        unreadable = f"Constellation file {bad}: M = 16 but 1 points follow"
        cases = [
            ([*run, "--channel", "Q", "--ebn0", "3"], "give --constellation FILE"),
            ([*run, "--snr", "3", "--constellation", QAM16],
             "--constellation is for the constellation channel (--channel Q), not the Gaussian"),
            ([*run, "--channel", "Q", "--ebn0", "3", "--constellation", self.path("none")],
             "does not exist"),
            ([*run, "--channel", "Q", "--ebn0", "3", "--constellation", bad], unreadable),
            (["de", GF16, "--channel", "Q", "--ebn0", "1:3", "--constellation", bad, *out],
             unreadable),
            (["de", GF16, "--channel", "Q", "--ebn0", "1:3", *out], "give --constellation FILE"),
            (["limits", GF16, "--constellation", bad], unreadable),
            (["threshold", GF16, *TINY, "--channel", "E", "--epsilon", "0.1:0.5",
              "--constellation", QAM16, *out], "not the erasure channel"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assertExit(support.run_tool(*args, "--nbldpc-de", NBLDPC_DE), 1, message)
                self.assertFalse(os.path.exists(self.path("refused")))

    def test_limits_show_the_constellation_channel_for_a_constellation(self):
        def sections(text):
            """Each channel's heading with its lines."""
            found = {}
            for line in text.splitlines()[1:]:
                if not line.startswith("  "):
                    heading = line
                found.setdefault(heading, []).append(line)
            return found

        without = support.run_tool("limits", GF16, "--nbldpc-de", NBLDPC_DE)
        self.assertExit(without, 0)
        self.assertIn("  constellation limit (uniform labels on the points): none without a "
                      "constellation (give --constellation FILE)\n", without.stdout)
        given = support.run_tool("limits", GF16, "--constellation", QAM16,
                                 "--nbldpc-de", NBLDPC_DE)
        self.assertExit(given, 0)
        limits = de_limits(GF16, QAM16)
        heading = "constellation channel (-cQ, --ebn0 in dB):"
        self.assertEqual(sections(given.stdout)[heading], [
            heading, f"  Shannon limit: Eb/N0 {limits['shannon']:.4f} dB",
            f"  constellation limit (uniform labels on the points): Eb/N0 "
            f"{limits['constellation']:.4f} dB"])
        # Every other channel's lines stay as they are.
        one, other = sections(without.stdout), sections(given.stdout)
        del one[heading], other[heading]
        self.assertEqual(one, other)
        self.assertGreater(len(one), 3)

    def test_de_and_threshold_on_the_constellation_channel(self):
        limits = de_limits(GF16, QAM16)
        de = support.run_tool("de", GF16, "--channel", "Q", "--ebn0", "2.2:7",
                              "--constellation", QAM16, "--population", "2000",
                              "--iterations", "100", "--tolerance", "0.2",
                              "--nbldpc-de", NBLDPC_DE, "--out", self.path("d"))
        self.assertExit(de, 0)
        self.assertIn(f"constellation limit {limits['constellation']:.6g} dB", de.stdout)
        with open(self.path("d", "de.json"), encoding="ascii") as handle:
            record = json.load(handle)
        self.assertEqual((record["channel"], record["constellation_sha256"]),
                         ("Q", sha256(QAM16)))
        self.assertGreater(record["estimate"], limits["constellation"])
        threshold = support.run_tool("threshold", GF16, *TINY, "--channel", "Q", "--ebn0",
                                     "1:9", "--tolerance", "2", "--constellation", QAM16,
                                     "--nbldpc", NBLDPC, "--out", self.path("t"))
        self.assertExit(threshold, 0)
        with open(self.path("t", "threshold.json"), encoding="ascii") as handle:
            found = json.load(handle)
        self.assertAlmostEqual(found["mapping_limit"], limits["constellation"], places=9)
        self.assertAlmostEqual(found["shannon_limit"], limits["shannon"], places=9)
        # A sweep's directory takes the threshold of its own constellation only.
        other = support.run_tool("de", GF16, "--channel", "Q", "--ebn0", "2.2:7",
                                 "--constellation", support.example("qam64_gray.constellation"),
                                 "--population", "2000", "--nbldpc-de", NBLDPC_DE,
                                 "--out", self.path("t"))
        self.assertExit(other, 1, "holds a sweep on another constellation",
                        os.path.abspath(QAM16), sha256(QAM16))
        self.assertFalse(os.path.exists(self.path("t", "de.json")))

    def test_optimize_on_the_constellation_channel(self):
        args = ["optimize", "--mapping", GF4, "--rate", "0.5", "--var-degrees", "2,3,4",
                "--candidates", "4", "--generations", "1", "--population", "1000",
                "--final-population", "1000", "--tolerance", "0.1", "--iterations", "100",
                "--channel", "Q", "--nbldpc-de", NBLDPC_DE, "--out", self.path("o")]
        result = support.run_tool(*args, "--constellation", QPSK)
        self.assertExit(result, 0)
        with open(self.path("o", "manifest.json"), encoding="ascii") as handle:
            manifest = json.load(handle)
        self.assertEqual(manifest["settings"]["constellation_sha256"], sha256(QPSK))
        self.assertAlmostEqual(manifest["limits"]["constellation"],
                               de_limits(GF4, QPSK)["constellation"], places=9)
        self.assertEqual(sha256(self.path("o", "constellation.txt")), sha256(QPSK))
        self.assertIn("from the constellation limit", result.stderr)
        self.assertIn("; constellation limit ", support.read(self.path("o", "best.txt")))
        two = self.path("two.constellation")
        with open(two, "w", encoding="ascii") as handle:
            handle.write("constellation 2\n-1 0\n1 0\n")
        other = support.run_tool(*args, "--constellation", two)
        self.assertExit(other, 1, "holds a search with other settings", os.path.abspath(QPSK),
                        os.path.abspath(two))
        self.assertExit(support.run_tool(*args[:-2], "--out", self.path("p")), 1,
                        "give --constellation FILE")


class BinaryImageChannelSweepTest(support.TempDirTest):
    """The erasure and hard binary image channels, whose parameter is a
    probability: a sweep and a threshold search, end to end."""

    CASES = [("E", "epsilon", ["0.2", "0.45"], "0.1:0.6", "0.5"),
             ("H", "p", ["0.02", "0.1"], "0.005:0.2", "0.110028")]

    def setUp(self):
        super().setUp()
        support.require_binary(self)

    def test_sweeps_and_thresholds(self):
        for letter, parameter, points, bracket, limit in self.CASES:
            with self.subTest(channel=letter):
                out = self.path(letter)
                result = support.run_tool("run", GF16, *TINY, "--channel", letter,
                                          f"--{parameter}", ",".join(points),
                                          "--nbldpc", NBLDPC, "--out", out)
                self.assertExit(result, 0)
                found = rows(os.path.join(out, "points.csv"))
                self.assertEqual([row["parameter"] for row in found], points)
                self.assertEqual([row["binary_input_limit"] for row in found], [limit] * 2)
                # Easy at the low end, hopeless near the limit.
                self.assertEqual([row["converged"] for row in found], ["3", "0"])
                log = support.read(os.path.join(out, f"{parameter}_{points[0]}_run_1.log"))
                self.assertIn(f"Channel = {letter}", log)
                with open(os.path.join(out, "sweep.json"), encoding="ascii") as handle:
                    self.assertNotIn("constellation_sha256", json.load(handle))
                search = support.run_tool("threshold", GF16, *TINY, "--channel", letter,
                                          f"--{parameter}", bracket, "--tolerance", "0.1",
                                          "--nbldpc", NBLDPC, "--out", self.path(letter + "t"))
                self.assertExit(search, 0)
                self.assertIn("the low end passes", search.stdout)
                self.assertIn(f"binary-input limit {float(limit):g}", search.stdout)


if __name__ == "__main__":
    unittest.main()
