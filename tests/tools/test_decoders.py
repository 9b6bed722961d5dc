"""The decoders and the schedule in the sweep tool: the log parser reads
nbldpc's Decoder and Schedule lines, and a sweep passes --decoder and
--layered on to nbldpc, records them and refuses to extend a directory
with another decoder."""

import json
import os
import unittest

import support
from nbldpc_sweep import logs, runner

GF4 = support.example("regular_3_6_gf4.txt")


def header(extra):
    return ("-" * 76 + "\nSymbol Rate = 0.5 Bit Rate = 1 Iterations = 5\n"
            "Sum Lambda = 1 Sum Rhos = 1 Block length = 200 Channel = G\nSeed = 3\n" + extra +
            "SNR(dB) = 6 SNR = 3.98107 Noise Sigma = 0.501187\n"
            "Minimum SNR for rate (dB) = 4.77121 (absolute value) = 3\n" + "-" * 76 + "\n"
            "Starting bipartite graph...Done\nInitial symbol error rate = 0.3\n"
            "1: Rightbound SER = 0.0000000000, Thu Jan  1 00:00:00 2026\n"
            # A run under the parity stop shows by its decisions that it ended.
            + ("Decisions: symbol errors = 0 of 200, bit errors = 0 of 400, "
               "unsatisfied checks = 0 of 100\n" if "Stop = " in extra else ""))


class DecoderLinesTest(unittest.TestCase):
    def test_header_lines_name_the_decoder_and_schedule(self):
        cases = [
            ("", "bp", False),
            ("Stop = parity checks\n", "bp", False),
            ("Schedule = layered\n", "bp", True),
            ("Decoder = ems, NM = 16, offset = 0.5\n", "ems:16:0.5", False),
            ("Decoder = ems, NM = 8, offset = 1, correction = 0.25\nSchedule = layered\n",
             "ems:8:1:0.25", True),
            ("Generator = xoshiro256**\nDecoder = minmax, NM = 64\n", "minmax:64", False),
        ]
        for extra, decoder, layered in cases:
            with self.subTest(decoder=decoder, layered=layered):
                log = logs.parse(header(extra))
                self.assertEqual(log.decoder, decoder)
                self.assertEqual(log.decoder_name, decoder.split(":")[0])
                self.assertEqual(log.layered, layered)
                self.assertEqual(len(log.runs), 1)

    def test_records_without_a_decoder_are_flooding_bp(self):
        old = {"runs": 1, "seed": 5, "generator": "xoshiro"}
        self.assertEqual(runner.extension_differences(
            old, dict(old, decoder="bp", layered=False)), [])
        self.assertEqual(len(runner.extension_differences(
            old, dict(old, decoder="ems:16:0.5", layered=False))), 1)
        self.assertEqual(len(runner.extension_differences(
            old, dict(old, decoder="bp", layered=True))), 1)


class LegendTest(unittest.TestCase):
    def test_curves_are_named_by_decoder_when_a_comparison_mixes_them(self):
        from nbldpc_sweep import plot

        class Sweep:
            def __init__(self, label, decoder, given=False):
                self.label, self.decoder, self.label_given = label, decoder, given

        mixed = [Sweep("code.txt", "bp"), Sweep("code.txt", "ems:16:0.5 layered"),
                 Sweep("mine", "minmax:16", given=True)]
        plot.label_by_decoder(mixed)
        self.assertEqual([s.label for s in mixed],
                         ["code.txt bp", "code.txt ems:16:0.5 layered", "mine"])
        same = [Sweep("a.txt", "bp"), Sweep("b.txt", "bp")]
        plot.label_by_decoder(same)
        self.assertEqual([s.label for s in same], ["a.txt", "b.txt"])


class DecoderSweepTest(support.TempDirTest):
    def setUp(self):
        super().setUp()
        support.require_binary(self)
        from nbldpc_sweep import program
        if not program.capabilities(support.NBLDPC).decoders:
            self.skipTest(f"{support.NBLDPC} lacks -m")

    def sweep(self, out, *decoder):
        return support.run_tool("run", GF4, "--snr", "9", "--block", "200", "--iterations", "20",
                                "--runs", "2", "--out", out, "--nbldpc", support.NBLDPC,
                                *decoder)

    def test_decoder_and_schedule_reach_nbldpc_and_the_record(self):
        out = self.path("ems")
        self.assertExit(self.sweep(out, "--decoder", "ems:4:0.5", "--layered"), 0)
        log = support.read(os.path.join(out, "snr_9_run_1.log"))
        self.assertIn("\nDecoder = ems, NM = 4, offset = 0.5\nSchedule = layered\n", log)
        with open(os.path.join(out, "sweep.json"), encoding="utf-8") as handle:
            settings = json.load(handle)["settings"]
        self.assertEqual((settings["decoder"], settings["layered"]), ("ems:4:0.5", True))
        # Another decoder is another directory.
        self.assertNotEqual(self.sweep(out, "--decoder", "minmax").returncode, 0)
        self.assertExit(self.sweep(out, "--decoder", "ems:4:0.5", "--layered"), 0)

    def test_bad_decoder_text_is_refused(self):
        result = self.sweep(self.path("bad"), "--decoder", "ems:x")
        self.assertEqual(result.returncode, 1)  # the tool's status for every usage error
        self.assertIn("is not bp, ems:NM:OFFSET[:CORRECTION] or minmax:NM", result.stderr)


if __name__ == "__main__":
    unittest.main()
