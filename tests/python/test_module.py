"""Tests of the Python module nbldpc: graphs, encode/decode round trips over
several fields and decoders, batch decoding equal to one frame at a time,
decoding on several Python threads, and the refusals as nbldpc.Error."""

import os
import tempfile
import threading
import unittest

import numpy as np

import nbldpc

EXAMPLES = os.environ.get("NBLDPC_EXAMPLES_DIR",
                          os.path.join(os.path.dirname(__file__), "..", "..", "examples"))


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
        for q in (2, 16, 64):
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
        ]
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(nbldpc.Error, message):
                    call()


if __name__ == "__main__":
    unittest.main()
