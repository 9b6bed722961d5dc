"""Mutual information of a mapping's levels and the capacity limits."""

import math
import os
import unittest

import support
from nbldpc_sweep import codefile, limits


def brute_force_information(levels, snr_db, steps=200000):
    """The same quantity by a plain trapezoid rule on a wide grid."""
    normalized = limits.normalized_levels(levels)
    sigma = math.sqrt(10 ** (-snr_db / 10))
    low, high = min(normalized) - 14 * sigma, max(normalized) + 14 * sigma
    width = (high - low) / steps
    total = 0.0
    for i in range(steps + 1):
        y = low + i * width
        f = sum(math.exp(-(y - x) ** 2 / (2 * sigma * sigma)) for x in normalized)
        f /= len(normalized) * sigma * math.sqrt(2 * math.pi)
        term = -f * math.log2(f) if f > 0 else 0.0
        total += term * (0.5 if i in (0, steps) else 1.0)
    return total * width - 0.5 * math.log2(2 * math.pi * math.e * sigma * sigma)


class GaussianInformationTest(unittest.TestCase):
    def test_two_levels_closed_forms(self):
        # Low SNR: I = snr / (2 ln 2) to first order, below the Gaussian
        # capacity. High SNR: within the binary symmetric bound of 1 bit.
        for snr_db in (-30.0, -20.0):
            snr = 10 ** (snr_db / 10)
            value = limits.gaussian_mutual_information([-1, 1], snr_db)
            with self.subTest(snr_db=snr_db):
                self.assertLess(value, 0.5 * math.log2(1 + snr))
                self.assertAlmostEqual(value, snr / (2 * math.log(2)), delta=snr * snr)
        for snr_db in (15.0, 25.0):
            sigma = 10 ** (-snr_db / 20)
            q_tail = 0.5 * math.erfc(1 / (sigma * math.sqrt(2)))
            value = limits.gaussian_mutual_information([-1, 1], snr_db)
            with self.subTest(snr_db=snr_db):
                self.assertLessEqual(value, 1.0)
                self.assertGreaterEqual(value, 1 - limits.binary_entropy(q_tail) - 1e-9)

    def test_identities(self):
        # Only the distances of the normalised levels count: on-off levels
        # 0, 1 (normalised 0, sqrt 2) carry what -1, 1 carry at 3 dB less.
        for snr_db in (0.0, 4.0):
            with self.subTest(snr_db=snr_db):
                self.assertAlmostEqual(
                    limits.gaussian_mutual_information([0, 1], snr_db),
                    limits.gaussian_mutual_information([-1, 1], snr_db - 10 * math.log10(2)),
                    places=9)
        self.assertAlmostEqual(limits.gaussian_mutual_information([0, 1, 1, 0], 3.0),
                               limits.gaussian_mutual_information([0, 1], 3.0), places=12)
        self.assertAlmostEqual(limits.gaussian_mutual_information([-3, -1, 1, 3], 6.0),
                               limits.gaussian_mutual_information([-30, -10, 10, 30], 6.0),
                               places=12)

    def test_degenerate_mappings(self):
        for levels in ([1, 1, 1, 1], [0, 0], [-2]):
            with self.subTest(levels=levels):
                self.assertEqual(limits.gaussian_mutual_information(levels, 10.0), 0.0)
                self.assertIsNone(limits.mapping_limit_snr_db(levels, 0.5))

    def test_against_brute_force(self):
        for levels, snr_db in (([-3, -1, 1, 3], 5.0), ([-1, 1], -3.0), ([0, 1, 2, 7], 9.0),
                               (list(range(-15, 16, 2)), 12.0)):
            with self.subTest(levels=levels, snr_db=snr_db):
                self.assertAlmostEqual(limits.gaussian_mutual_information(levels, snr_db),
                                       brute_force_information(levels, snr_db, 40000), delta=1e-6)

    def test_high_snr_reaches_the_level_entropy(self):
        self.assertAlmostEqual(limits.gaussian_mutual_information([-3, -1, 1, 3], 60.0), 2.0,
                               places=9)
        self.assertAlmostEqual(limits.gaussian_mutual_information([0, 1, 1, 1], 60.0),
                               limits.binary_entropy(0.25), places=9)


class BscInformationTest(unittest.TestCase):
    def test_uniform_bits_give_one_minus_h(self):
        for p in (0.0, 0.01, 0.11, 0.3, 0.5):
            with self.subTest(p=p):
                self.assertAlmostEqual(limits.bsc_mutual_information([0, 1, 1, 0], p),
                                       1 - limits.binary_entropy(p), places=14)

    def test_skewed_and_degenerate_inputs(self):
        # Three ones of four: I = h(3/4 (1-p) + 1/4 p) - h(p).
        p = 0.05
        expected = limits.binary_entropy(0.75 * (1 - p) + 0.25 * p) - limits.binary_entropy(p)
        self.assertAlmostEqual(limits.bsc_mutual_information([0, 1, 1, 1], p), expected, places=14)
        self.assertEqual(limits.bsc_mutual_information([1, 1], 0.1), 0.0)
        self.assertIsNone(limits.mapping_limit_crossover([1, 1, 1, 1], 0.5))
        self.assertIsNone(limits.mapping_limit_crossover([-1, 1], 0.5))

    def test_crossover_limits(self):
        p = limits.shannon_limit_crossover(0.5)
        self.assertAlmostEqual(p, 0.110027864, places=8)
        self.assertAlmostEqual(1 - limits.binary_entropy(p), 0.5, places=12)
        skewed = limits.mapping_limit_crossover([0, 1, 1, 1], 0.5)
        self.assertLess(skewed, p)
        self.assertAlmostEqual(limits.bsc_mutual_information([0, 1, 1, 1], skewed), 0.5, places=10)
        self.assertEqual(limits.shannon_limit_crossover(0.0), 0.5)
        self.assertEqual(limits.shannon_limit_crossover(1.0), 0.0)
        self.assertIsNone(limits.shannon_limit_crossover(1.5))


class MappingLimitTest(unittest.TestCase):
    def test_shipped_examples(self):
        # The mapping's limit is never better than the Shannon limit, and the
        # information at it equals the bit rate.
        code_files = [n for n in os.listdir(support.EXAMPLES) if n.endswith(".txt")]
        for name in sorted(code_files):
            code = codefile.read(support.example(name))
            lim = limits.Limits(code)
            with self.subTest(name=name):
                self.assertGreaterEqual(lim.mapping_snr_db, lim.shannon_snr_db)
                self.assertAlmostEqual(
                    limits.gaussian_mutual_information(code.levels, lim.mapping_snr_db),
                    code.bit_rate, places=5)
                self.assertAlmostEqual(lim.shannon_snr_db,
                                       10 * math.log10(2 ** (2 * code.bit_rate) - 1), places=12)
                if lim.bsc_applicable:
                    self.assertLessEqual(lim.mapping_crossover, lim.shannon_crossover)

    def test_uniform_4pam(self):
        lim = limits.Limits(codefile.read(support.example("regular_3_6_gf4.txt")))
        self.assertAlmostEqual(lim.shannon_snr_db, 4.7712, places=4)
        self.assertAlmostEqual(lim.mapping_snr_db, 5.118, places=2)
        self.assertAlmostEqual(limits.eb_n0_db(lim.shannon_snr_db, 1.0), 1.7609, places=4)

    def test_binary_antipodal_half_rate(self):
        # The textbook figure: binary antipodal inputs at rate 1/2 need
        # Eb/N0 = 0.187 dB, against 0 dB for Gaussian inputs.
        snr = limits.mapping_limit_snr_db([-1, 1], 0.5)
        self.assertAlmostEqual(limits.eb_n0_db(snr, 0.5), 0.187, places=3)
        self.assertAlmostEqual(limits.shannon_limit_snr_db(0.5), 0.0, places=12)

    def test_limits_command(self):
        result = support.run_tool("limits", support.example("regular_3_6_gf4.txt"),
                                  "--nbldpc", support.NBLDPC)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Shannon limit (Gaussian inputs): SNR 4.7712 dB, Eb/N0 1.7609 dB", result.stdout)
        self.assertIn("mapping limit (uniform symbols on the levels): SNR 5.118", result.stdout)
        self.assertIn("not applicable", result.stdout)
        bsc = support.run_tool("limits", support.example("bsc_3_4_gf4.txt"), "--nbldpc", support.NBLDPC)
        self.assertIn("crossover 0.110028", bsc.stdout)
        missing = support.run_tool("limits", "no-such-code.txt")
        self.assertEqual(missing.returncode, 1)
        self.assertNotIn("Traceback", missing.stderr)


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


class BinaryImageLimitTest(unittest.TestCase):
    def test_published_limits(self):
        # Rate 1/2 on the binary-input Gaussian channel: Eb/N0 0.187 dB;
        # rate 1/3: -0.495 dB.
        self.assertAlmostEqual(limits.binary_image_limit_ebn0_db(0.5), 0.187, delta=0.001)
        self.assertAlmostEqual(limits.binary_image_limit_ebn0_db(1 / 3), -0.495, delta=0.001)
        self.assertEqual(limits.binary_image_limit_ebn0_db(0.0), -math.inf)
        self.assertIsNone(limits.binary_image_limit_ebn0_db(1.0))

    def test_capacity_ends(self):
        self.assertAlmostEqual(limits.binary_input_capacity(0.05), 1.0, places=9)
        self.assertLess(limits.binary_input_capacity(50.0), 1e-3)
        # The binary image limit equals the Gaussian mapping limit of the
        # levels -1, 1 at q = 2 (the same channel).
        self.assertAlmostEqual(limits.binary_image_limit_ebn0_db(0.5),
                               limits.mapping_limit_snr_db([-1, 1], 0.5), delta=1e-5)
