"""Tests of the Python module nbldpc: graphs, encode/decode round trips over
several fields and decoders, batch decoding equal to one frame at a time on
any number of threads, decoding on several Python threads, simulate() against
the nbldpc program's own counts, and the refusals as nbldpc.Error."""

import os
import re
import subprocess
import tempfile
import threading
import unittest

import numpy as np

import nbldpc

EXAMPLES = os.environ.get("NBLDPC_EXAMPLES_DIR",
                          os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
PROGRAM = os.environ.get("NBLDPC_PROGRAM")


def regular_graph(q, n, dv, dc, seed):
    """A random graph with every variable node of degree dv, every check node
    of degree dc, labels uniform nonzero."""
    rng = np.random.default_rng(seed)
    m = n * dv // dc
    sockets = rng.permutation(np.repeat(np.arange(m), dc))
    edges = np.stack([np.repeat(np.arange(n), dv), sockets,
                      rng.integers(1, q, n * dv)], axis=1)
    return nbldpc.Graph(q, n, m, edges)


def noisy_llrs(codewords, q, sigma, rng):
    received = nbldpc.binary_image(codewords, q)
    received = received + rng.normal(0.0, sigma, received.shape)
    return nbldpc.binary_image_llrs(received, sigma, q)


class GraphTest(unittest.TestCase):
    def test_read_write_and_rank(self):
        graph = nbldpc.read_graph(os.path.join(EXAMPLES, "regular_2_4_gf64_96.graph"))
        self.assertEqual((graph.q, graph.variables, graph.checks), (64, 96, 48))
        self.assertEqual(graph.edges.shape, (192, 3))
        self.assertEqual(graph.rank(), 48)
        self.assertAlmostEqual(graph.true_rate(), 0.5)
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "copy.graph")
            graph.write(path)
            self.assertEqual(nbldpc.read_graph(path).text(), graph.text())
        rebuilt = nbldpc.Graph(64, 96, 48, graph.edges)
        self.assertEqual(rebuilt.rank(), 48)

    def test_refusals(self):
        with self.assertRaisesRegex(nbldpc.Error, "Cannot open the graph file /nonexistent"):
            nbldpc.read_graph("/nonexistent")
        with self.assertRaisesRegex(nbldpc.Error, "not a nonzero element of GF\\(4\\)"):
            nbldpc.Graph(4, 2, 1, np.array([[0, 0, 4]]))
        with self.assertRaisesRegex(nbldpc.Error, "E x 3"):
            nbldpc.Graph(4, 2, 1, np.array([[0, 0]]))
        self.assertTrue(issubclass(nbldpc.Error, ValueError))


class RoundTripTest(unittest.TestCase):
    def test_encode_decode_at_several_fields(self):
        rng = np.random.default_rng(3)
        for q in (2, 16, 64, 256):
            graph = regular_graph(q, 240, 3, 6, q)
            encoder = nbldpc.Encoder(graph)
            self.assertEqual(encoder.k, 240 - graph.rank())
            positions = encoder.information_positions
            self.assertTrue((np.diff(positions) > 0).all())
            information = rng.integers(0, q, (6, encoder.k))
            codewords = encoder.encode(information)
            self.assertEqual(codewords.shape, (6, 240))
            self.assertTrue((codewords[:, positions] == information).all())
            for word in codewords:
                self.assertTrue(encoder.is_codeword(word))
            nm = str(min(q, 8))
            for name, layered in (("bp", False), ("bp", True), ("ems:%s:0.5" % nm, False),
                                  ("minmax:" + nm, True)):
                with self.subTest(q=q, decoder=name, layered=layered):
                    decoder = nbldpc.Decoder(graph, decoder=name, iterations=30,
                                             layered=layered)
                    llrs = noisy_llrs(codewords, q, 0.5, rng)
                    decisions, satisfied, iterations = decoder.decode(llrs, input="bit_llrs")
                    self.assertTrue(satisfied.all())
                    self.assertTrue((encoder.information_of(decisions) == information).all())
                    self.assertEqual(iterations.shape, (6,))

    def test_batch_equals_one_by_one_and_symbol_llrs_equal_bits(self):
        rng = np.random.default_rng(5)
        graph = nbldpc.read_graph(os.path.join(EXAMPLES, "regular_2_4_gf64_96.graph"))
        encoder = nbldpc.Encoder(graph)
        codewords = encoder.encode(rng.integers(0, 64, (8, encoder.k)))
        llrs = noisy_llrs(codewords, 64, 0.8, rng)
        decoder = nbldpc.Decoder(graph, iterations=40)
        batch = decoder.decode(llrs, input="bit_llrs")
        bit_values = ((np.arange(64)[:, None] >> np.arange(6)) & 1)  # 64 x 6
        levels = 1.0 - 2.0 * bit_values
        for f in range(8):
            decisions, satisfied, iterations = decoder.decode(llrs[f], input="bit_llrs")
            self.assertTrue((decisions == batch[0][f]).all())
            self.assertEqual(satisfied, batch[1][f])
            self.assertEqual(iterations, batch[2][f])
            symbol_llrs = llrs[f] @ levels.T * 0.5  # N x 64 log-likelihoods
            by_symbol = decoder.decode(symbol_llrs)
            self.assertTrue((by_symbol[0] == decisions).all())
        self.assertGreater(batch[2].max(), 0)
        for threads in (2, 5, 0):
            with self.subTest(threads=threads):
                threaded = decoder.decode(llrs, input="bit_llrs", threads=threads)
                for ours, theirs in zip(threaded, batch):
                    self.assertTrue((ours == theirs).all())

    def test_threads(self):
        rng = np.random.default_rng(9)
        jobs = []
        for q in (4, 64):
            graph = regular_graph(q, 96, 2, 4, q + 1)
            encoder = nbldpc.Encoder(graph)
            llrs = noisy_llrs(encoder.encode(rng.integers(0, q, (10, encoder.k))), q, 0.8, rng)
            serial = nbldpc.Decoder(graph).decode(llrs, input="bit_llrs")[0]
            jobs.append((graph, llrs, serial))
        results = {}

        def run(index):
            graph, llrs, _ = jobs[index]
            results[index] = nbldpc.Decoder(graph).decode(llrs, input="bit_llrs")[0]

        threads = [threading.Thread(target=run, args=(i,)) for i in range(len(jobs))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for index, (_, _, serial) in enumerate(jobs):
            self.assertTrue((results[index] == serial).all())

    def test_largest_field(self):
        rng = np.random.default_rng(4)
        graph = regular_graph(4096, 48, 2, 4, 6)
        encoder = nbldpc.Encoder(graph)
        information = rng.integers(0, 4096, (2, encoder.k))
        codewords = encoder.encode(information)
        decisions, satisfied, _ = nbldpc.Decoder(graph, iterations=20).decode(
            noisy_llrs(codewords, 4096, 0.6, rng), input="bit_llrs", threads=2)
        self.assertTrue(satisfied.all())
        self.assertTrue((encoder.information_of(decisions) == information).all())

    def test_refusals(self):
        graph = regular_graph(16, 24, 3, 6, 2)
        encoder = nbldpc.Encoder(graph)
        decoder = nbldpc.Decoder(graph)
        cases = [
            (lambda: encoder.encode(np.zeros(encoder.k - 1, dtype=int)), "K = "),
            (lambda: encoder.encode(np.full(encoder.k, 16)), "not an element of GF\\(16\\)"),
            (lambda: decoder.decode(np.zeros((24, 15))), "N x 16 array"),
            (lambda: decoder.decode(np.full((24, 16), np.nan)), "is not a number"),
            (lambda: decoder.decode(np.zeros((24, 16)), input="soft"), "input is"),
            (lambda: nbldpc.Decoder(graph, decoder="ems:17:0.5"), "invalid decoder"),
            (lambda: nbldpc.binary_image_llrs(np.zeros(7), 0.5, 16), "N x 4"),
            (lambda: nbldpc.binary_image_llrs(np.zeros(8), 0.0, 16), "positive finite"),
            (lambda: decoder.decode(np.zeros((3, 24, 16)), threads=-1), "must not be negative"),
            (lambda: nbldpc.Graph(8192, 2, 1, np.array([[0, 0, 1]])), "not supported"),
            (lambda: nbldpc.simulate(graph, "G", 1.0, 1), "channels I"),
            (lambda: nbldpc.simulate(graph, "I", 1.0, 1, decoder="minmax:99"), "invalid decoder"),
        ]
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(nbldpc.Error, message):
                    call()


def program_counts(code_file, graph_file, parameter, runs, options):
    """Sums of the 'Decisions:' lines of a repeatable nbldpc run, and the number
    of runs with a symbol error."""
    result = subprocess.run(
        [PROGRAM, code_file, str(parameter), "-cI", "-a" + graph_file, "-d", "-e", "-q",
         "-r%d" % runs, "-oerr"] + options,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
    pattern = re.compile(r"Decisions: symbol errors = (\d+) of \d+, bit errors = (\d+) of")
    rows = [tuple(map(int, m.groups())) for m in pattern.finditer(result.stderr)]
    assert len(rows) == runs, result.stderr[-400:]
    return (sum(1 for s, _ in rows if s > 0), sum(s for s, _ in rows), sum(b for _, b in rows))


@unittest.skipUnless(PROGRAM, "NBLDPC_PROGRAM names the nbldpc program")
class SimulateTest(unittest.TestCase):
    def test_counts_equal_the_program_for_the_same_seeds(self):
        code_file = os.path.join(EXAMPLES, "regular_2_4_gf64.txt")
        graph_file = os.path.join(EXAMPLES, "regular_2_4_gf64_96.graph")
        graph = nbldpc.read_graph(graph_file)
        cases = [
            (1.5, 60, {"seed": 3, "iterations": 30, "parity_stop": True},
             ["-s3", "-i30", "-p"]),
            (1.0, 30, {"seed": 8, "first_frame": 5, "iterations": 10}, ["-s8", "-f5", "-i10"]),
            (1.5, 30, {"seed": 2, "iterations": 20, "parity_stop": True, "decoder": "ems:8:0.5",
                       "layered": True, "research_generator": True},
             ["-s2", "-i20", "-p", "-mems:8:0.5", "-l", "-g"]),
        ]
        for parameter, frames, arguments, options in cases:
            with self.subTest(options=options):
                expected = program_counts(code_file, graph_file, parameter, frames, options)
                for threads in (1, 3):
                    result = nbldpc.simulate(graph, "I", parameter, frames, threads=threads,
                                             **arguments)
                    self.assertEqual(
                        (result.frame_errors, result.symbol_errors, result.bit_errors), expected)
                    self.assertEqual((result.frames, result.symbols, result.bits),
                                     (frames, frames * 96, frames * 96 * 6))
                self.assertGreater(expected[0], 0)
                self.assertAlmostEqual(result.fer, expected[0] / frames)


if __name__ == "__main__":
    unittest.main()
