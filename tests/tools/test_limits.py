"""Capacity limits: the figures nbldpc-de gives for the shipped examples,
the `limits` command that prints them, and how the tool takes the channels
and limits nbldpc-de lists (a toy channel, odd values, an older program)."""

import json
import os
import subprocess
import unittest

import support
from nbldpc_sweep import codefile

FAKE_DE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_nbldpc_de.py")

# Each limit to six significant digits, as points.csv's mapping_limit column
# and the threshold reports print them (None: no such limit). The binary
# image channel's is its binary-input limit.
SHIPPED = {
    "bsc_3_4_gf4.txt": {"G": ("0", "3.19736"), "B": ("0.110028", "0.110028"), "I": "-0.794059"},
    "designed_gf4_4pam.txt": {"G": ("4.77121", "5.11833"), "B": ("0", None), "I": "0.18706"},
    "designed_gf4_4pam_no_degree2.txt": {"G": ("4.77121", "5.11833"), "B": ("0", None),
                                         "I": "0.18706"},
    "designed_gf64_image.txt": {"G": ("17.9934", "19.0961"), "B": (None, None), "I": "0.18706"},
    "irregular_gf4.txt": {"G": ("5.7896", "6.24329"), "B": (None, None), "I": "0.498438"},
    "regular_2_4_gf256.txt": {"G": ("24.0654", "25.3719"), "B": (None, None), "I": "0.18706"},
    "regular_2_4_gf64.txt": {"G": ("17.9934", "19.0961"), "B": (None, None), "I": "0.18706"},
    "regular_3_6_gf128.txt": {"G": ("21.038", "22.2573"), "B": (None, None), "I": "0.18706"},
    "regular_3_6_gf16.txt": {"G": ("11.7609", "12.5265"), "B": (None, None), "I": "0.18706"},
    "regular_3_6_gf256.txt": {"G": ("24.0654", "25.3719"), "B": (None, None), "I": "0.18706"},
    "regular_3_6_gf2.txt": {"G": ("0", "0.187061"), "B": ("0.110028", None), "I": "0.18706"},
    "regular_3_6_gf4.txt": {"G": ("4.77121", "5.11833"), "B": ("0", None), "I": "0.18706"},
    "regular_3_6_gf64.txt": {"G": ("17.9934", "19.0961"), "B": (None, None), "I": "0.18706"},
}


def six(value):
    # At a bit rate of 1 the BSC's Shannon crossover is 0; nbldpc-de's
    # bisection stops within 1e-18 of it.
    if value is not None and abs(float(value)) < 1e-15:
        return "0"
    return None if value is None else format(float(value), ".6g")


def limits_json(code):
    result = subprocess.run([support.NBLDPC_DE, code, "--limits", "--json"],
                            capture_output=True, text=True, timeout=120)
    return result.returncode, result.stdout, result.stderr


class ShippedLimitsTest(unittest.TestCase):
    def setUp(self):
        support.require_binary(self, support.NBLDPC_DE)

    def test_every_example_keeps_its_six_digits(self):
        names = sorted(n for n in os.listdir(support.EXAMPLES) if n.endswith(".txt"))
        self.assertEqual(names, sorted(SHIPPED))
        for name in names:
            with self.subTest(name=name):
                status, out, err = limits_json(support.example(name))
                self.assertEqual(status, 0, err)
                found = json.loads(out)["channels"]
                expected = SHIPPED[name]
                self.assertEqual((six(found["G"]["shannon"]), six(found["G"]["mapping"])),
                                 expected["G"])
                self.assertEqual((six(found["B"]["shannon"]), six(found["B"]["mapping"])),
                                 expected["B"])
                self.assertEqual(six(found["I"]["binary_input"]), expected["I"])

    def test_limits_command(self):
        result = support.run_tool("limits", support.example("regular_3_6_gf4.txt"))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], f"code {support.example('regular_3_6_gf4.txt')}: q = 4, "
                                   "rate 0.5 symbols = 1 bits per channel use")
        for line in ("Gaussian channel (-cG, --snr in dB):",
                     "  Shannon limit: SNR 4.7712 dB, Eb/N0 1.7609 dB",
                     "  mapping limit (uniform symbols on the levels): SNR 5.1183 dB, "
                     "Eb/N0 2.1080 dB",
                     "binary symmetric channel (-cB, --p):",
                     "  binary-input limit (uniform bits): Eb/N0 0.1871 dB"):
            self.assertIn(line, lines)
        bsc = support.run_tool("limits", support.example("bsc_3_4_gf4.txt"))
        self.assertIn("  mapping limit (uniform symbols on the levels): p 0.110028", bsc.stdout)
        missing = support.run_tool("limits", "no-such-code.txt")
        self.assertEqual(missing.returncode, 1)
        self.assertNotIn("Traceback", missing.stderr)


TOY = {"letter": "T", "name": "toy erasure channel", "parameter": "e", "unit": "",
       "better": "lower", "default_tolerance": 0.001, "limits": ["shannon", "mapping"]}
THRESHOLD = {"low": 0.4, "high": 0.41, "estimate": 0.405, "population": 100,
             "iterations": 1000, "seed": 1, "probes": [{"parameter": 0.4, "converged": True,
                                                       "iterations": 9}]}


class FakeProgramTest(support.TempDirTest):
    """What the tool does with the channels and limits nbldpc-de lists."""

    CODE = support.example("regular_3_6_gf4.txt")

    def tool(self, *args, channels=None, limits=None, threshold=None):
        env = dict(os.environ, FAKE_DE_LOG=self.path("calls"),
                   NBLDPC_DE_BINARY=support.NBLDPC_DE)
        for name, value in (("FAKE_DE_CHANNELS", channels), ("FAKE_DE_LIMITS", limits),
                            ("FAKE_DE_THRESHOLD", threshold)):
            if value is not None:
                env[name] = value if isinstance(value, str) else json.dumps(value)
        return support.run_tool(*args, "--nbldpc-de", FAKE_DE, env=env)

    def limits_of(self, values):
        return {"code_file": "code.txt", "q": 4, "symbol_rate": 0.5, "bit_rate": 1,
                "channels": values}

    def test_a_new_channel_needs_nothing_in_the_tool(self):
        listed = {"channels": [support.GAUSSIAN, support.BSC, TOY]}
        usage = self.tool("run", "--help", channels=listed)
        self.assertExit(usage, 0)
        self.assertIn("--e LIST", usage.stdout)
        self.assertIn("toy erasure channel", usage.stdout)
        limits = self.limits_of({"G": {"shannon": 4.77, "mapping": 5.12},
                                 "B": {"shannon": 0, "mapping": None},
                                 "T": {"shannon": 0.5, "mapping": 0.4375}})
        printed = self.tool("limits", self.CODE, channels=listed, limits=limits)
        self.assertExit(printed, 0)
        self.assertIn("toy erasure channel (-cT, --e):\n  Shannon limit: e 0.500000\n"
                      "  mapping limit (uniform symbols on the levels): e 0.437500\n",
                      printed.stdout)
        out = self.path("d")
        de = self.tool("de", self.CODE, "--e", "0.3:0.45", "--out", out, channels=listed,
                       limits=limits, threshold=THRESHOLD)
        self.assertExit(de, 0)
        # The channel's direction from the list: a threshold below the limit.
        self.assertIn("DE threshold between 0.4 and 0.41 (estimate 0.405, population 100); "
                      "Shannon limit 0.5, 0.0950 below it; mapping limit 0.4375, 0.0325 "
                      "below it", de.stdout)
        with open(os.path.join(out, "de.json"), encoding="utf-8") as handle:
            self.assertEqual(json.load(handle)["channel"], "T")
        with open(self.path("calls"), encoding="utf-8") as handle:
            self.assertIn("--threshold 0.3:0.45 --channel=T", handle.read())
        # A probability out of [0, 1] is refused before nbldpc-de evolves.
        self.assertExit(self.tool("de", self.CODE, "--e", "0.3:1.5", "--out", out,
                                  channels=listed), 1, "e 1.5 is outside [0, 1]")

    def test_odd_answers_are_refused_plainly(self):
        listed = {"channels": [support.GAUSSIAN, support.BSC]}
        infinite = self.limits_of({"G": {"shannon": "-inf", "mapping": "inf"},
                                   "B": {"shannon": None, "mapping": None}})
        result = self.tool("limits", self.CODE, channels=listed, limits=infinite)
        self.assertExit(result, 0)
        self.assertIn("  Shannon limit: SNR -inf dB (a rate of 0)\n", result.stdout)
        self.assertIn("  Shannon limit: none", result.stdout)
        cases = [
            ({"channels": []}, None, "lists no channels"),
            ({"channels": [{"letter": "G"}]}, None, "without letter, name, parameter"),
            ({"channels": [support.GAUSSIAN, support.GAUSSIAN]}, None, "letter twice"),
            ("not json", None, "printed no JSON result"),
            (listed, self.limits_of({"G": {"shannon": "x"}}), "not a number"),
            (listed, {"channels": {}}, "no q, symbol_rate or bit_rate"),
            (listed, dict(self.limits_of({}), symbol_rate=0.25), "reads the rate 0.25"),
        ]
        for channels, limits, message in cases:
            with self.subTest(message=message):
                self.assertExit(self.tool("limits", self.CODE, channels=channels,
                                          limits=limits), 1, message)

    def test_an_older_nbldpc_de_is_named(self):
        # A program without --channels: its own message, and no traceback.
        old = self.path("nbldpc-de")
        with open(old, "w", encoding="ascii") as handle:
            handle.write("#!/bin/sh\necho 'nbldpc-de: unknown option \"--channels\"' >&2\n"
                         "exit 1\n")
        os.chmod(old, 0o755)
        result = support.run_tool("collect", self.path(), "--nbldpc-de", old)
        self.assertExit(result, 1, 'nbldpc-de: unknown option "--channels"')


class CodeFileReaderTest(unittest.TestCase):
    def test_reads_like_nbldpc(self):
        cases = [
            ("l 3 1.0\nr 6 1.0\nm 4 -3 -1 1 3\n", 0.5, [-3, -1, 1, 3]),
            ("# comment\nl 2 0.3\nl 3 0.7\nr 6 1.0\nm 4\n -3 -1\n 1 3\n", 13 / 23, [-3, -1, 1, 3]),
            ("l d=3 w=1.0\nr 6\n1.0\nm 2 0 1", 0.5, [0, 1]),
            ("m 4 0 0 0 0\nl 3 1\nr 6 1\nm 2 -1 1\n", 0.5, [-1, 1]),  # the last m line counts
        ]
        for text, rate, levels in cases:
            with self.subTest(text=text):
                code = codefile.parse(text)
                self.assertAlmostEqual(code.rate, rate, places=12)
                self.assertEqual(code.levels, levels)
        # An 'e' in the text before a weight starts a real that reads as 0.
        self.assertEqual(codefile.parse("l 3 weight 1.0\nm 2 0 1\n").lambdas, [(3, 0.0)])
        self.assertEqual(codefile.parse("l 3 weight 1.0\nr 6 1\nm 2 0 1\n").rate, float("-inf"))


if __name__ == "__main__":
    unittest.main()
