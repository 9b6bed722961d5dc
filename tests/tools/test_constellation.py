"""The `constellation` command: standard constellation files, their Gray
labels, the shipped examples it reproduces, files that nbldpc reads, and
its refusals."""

import math
import os
import subprocess
import tempfile
import unittest

import support


def points_of(text):
    lines = [line for line in text.splitlines() if line and not line.startswith("#")]
    count = int(lines[0].split()[1])
    points = [tuple(float(v) for v in line.split()) for line in lines[1:]]
    assert len(points) == count
    return points


def min_distance_pairs(points):
    """The pairs of labels at the smallest distance."""
    best = min(math.dist(a, b) for i, a in enumerate(points) for b in points[i + 1:])
    return [(i, j) for i in range(len(points)) for j in range(i + 1, len(points))
            if math.dist(points[i], points[j]) < best * (1 + 1e-9)]


class ConstellationTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def write(self, *args):
        out = os.path.join(self.dir, "c.txt")
        result = support.run_tool("constellation", *args, "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        return support.read(out)

    def test_gray_neighbours_differ_in_one_bit(self):
        for args, size in ((("qam", "16"), 16), (("qam", "64"), 64), (("qam", "256"), 256),
                           (("psk", "8"), 8), (("psk", "4"), 4),
                           (("apsk", "256", "--gray"), 256)):
            with self.subTest(args):
                points = points_of(self.write(*args))
                self.assertEqual(len(points), size)
                pairs = min_distance_pairs(points)
                self.assertTrue(pairs)
                for i, j in pairs:
                    self.assertEqual(bin(i ^ j).count("1"), 1, (i, j))

    def test_apsk_layouts_have_their_rings(self):
        for m, rings in ((16, [4, 12]), (32, [4, 12, 16]), (64, [4, 12, 20, 28]),
                         (256, [32] * 8)):
            with self.subTest(m):
                points = points_of(self.write("apsk", str(m)))
                radii = sorted({round(math.hypot(*p), 9) for p in points})
                counts = [sum(1 for p in points if abs(math.hypot(*p) - r) < 1e-6)
                          for r in radii]
                self.assertEqual(counts, rings)
        points = points_of(self.write("apsk", "16", "--rings", "4:1,12:3"))
        self.assertAlmostEqual(max(math.hypot(*p) for p in points), 3.0)

    def test_shipped_examples_are_the_commands_output(self):
        for name, args in (("qam16_gray.constellation", ("qam", "16")),
                           ("qam64_gray.constellation", ("qam", "64")),
                           ("qpsk_gray.constellation", ("psk", "4"))):
            with self.subTest(name):
                self.assertEqual(self.write(*args), support.read(support.example(name)))

    def test_nbldpc_reads_the_files(self):
        support.require_binary(self)
        self.write("apsk", "16")
        result = subprocess.run([support.NBLDPC, support.example("regular_3_6_gf16.txt"), "6",
                                 "-cQ", "-k" + os.path.join(self.dir, "c.txt"), "-r0", "-oerr"],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(", 16 points, 1 per symbol, average energy ", result.stderr)

    def test_refusals(self):
        cases = [
            (("qam", "32"), "qam needs M a power of 4 (4, 16, 64, 256, ...), not 32"),
            (("psk", "6"), "psk needs M a power of 2 from 2 on, not 6"),
            (("apsk", "16", "--gray"), "apsk --gray needs rings of one power-of-two size"),
            (("apsk", "128"), "apsk has layouts for M = 16, 32, 64 and 256; give --rings for 128"),
            (("apsk", "16", "--rings", "4:1,8:2"), "the rings hold 12 points, not M = 16"),
            (("apsk", "16", "--rings", "4:1,12"), "--rings needs N:R,N:R,..., not '4:1,12'"),
            (("apsk", "16", "--rings", "4:1,12:-2"), "needs N >= 1 points and a radius R > 0"),
            (("qam", "16", "--rings", "4:1,12:2"), "--rings is for apsk"),
        ]
        for args, message in cases:
            with self.subTest(args):
                result = support.run_tool("constellation", *args, "--out",
                                          os.path.join(self.dir, "x.txt"))
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "x.txt")))


if __name__ == "__main__":
    unittest.main()
