#!/usr/bin/python3
"""Frame error rate of a GF(64) code over the binary-image channel, with the
nbldpc module: random information is encoded, sent as BPSK through Gaussian
noise, decoded on every core, and the frame error rate is plotted against
Eb/N0, beside that of nbldpc.simulate() (the simulator's own frames, as
nbldpc -d draws them) for the same number of frames.

    python_fer.py GRAPH_FILE [--frames F] [--out FER.png]

Run it cell by cell in a notebook, or whole: it prints one line per point
and writes the plot (matplotlib from Debian's python3-matplotlib)."""

# %% The code and its encoder and decoder
import argparse

import numpy as np

import nbldpc

parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
parser.add_argument("graph")
parser.add_argument("--frames", type=int, default=200)
parser.add_argument("--out", default="fer.png")
parser.add_argument("--ebn0", type=float, nargs="+", default=[0.5, 1.0, 1.5, 2.0])
args = parser.parse_args()

graph = nbldpc.read_graph(args.graph)
encoder = nbldpc.Encoder(graph)
decoder = nbldpc.Decoder(graph, decoder="bp", iterations=100)
q, n, k = graph.q, encoder.n, encoder.k
print("N = %d, K = %d over GF(%d), true rate %.3f" % (n, k, q, graph.true_rate()))

# %% Encode, send, decode at each Eb/N0
rng = np.random.default_rng(1)
rate = k / n
fer = []
for ebn0 in args.ebn0:
    sigma = nbldpc.binary_image_sigma(ebn0, rate)
    information = rng.integers(0, q, (args.frames, k))
    codewords = encoder.encode(information)
    sent = nbldpc.binary_image(codewords, q)
    received = sent + rng.normal(0.0, sigma, sent.shape)
    llrs = nbldpc.binary_image_llrs(received, sigma, q)
    decisions, satisfied, iterations = decoder.decode(llrs, input="bit_llrs", threads=0)
    # A frame is in error when any symbol of the codeword is, as nbldpc and
    # simulate() count them; the information alone is wrong less often.
    errors = np.any(decisions != codewords, axis=1)
    information_errors = np.any(encoder.information_of(decisions) != information, axis=1)
    fer.append(errors.mean())
    print("Eb/N0 %.2f dB: %d of %d frames in error (%d in their information), "
          "%.1f iterations on average"
          % (ebn0, errors.sum(), args.frames, information_errors.sum(), iterations.mean()))

# %% The same points by simulate(): each frame the all-zero codeword shifted by
# a random coset, at the design rate 1 - M/N (the rate above for a code of
# full rank)
simulated = []
for ebn0 in args.ebn0:
    result = nbldpc.simulate(graph, "I", ebn0, args.frames, iterations=100, parity_stop=True,
                             threads=0)
    simulated.append(result.fer)
    print("Eb/N0 %.2f dB: simulate() %d of %d frames in error, bit error rate %.2e"
          % (ebn0, result.frame_errors, result.frames, result.ber))

# %% The plot
import matplotlib  # noqa: E402

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

figure, axes = plt.subplots()
# A point without errors is no measurement: it is left off its curve and
# marked below the others as "no errors in F frames".
floor = 0.5 / args.frames
for rates, style, label in ((fer, "o-", "encoded frames"), (simulated, "s--", "simulate()")):
    measured = [(x, f) for x, f in zip(args.ebn0, rates) if f > 0]
    line, = axes.semilogy([x for x, _ in measured], [f for _, f in measured], style, label=label)
    zeros = [x for x, f in zip(args.ebn0, rates) if f == 0]
    if zeros:
        axes.semilogy(zeros, [floor] * len(zeros), "v", mfc="none", color=line.get_color(),
                      label="%s: no errors in %d frames" % (label, args.frames))
axes.legend(loc="lower left")
axes.set_xlabel("Eb/N0 (dB)")
axes.set_ylabel("frame error rate")
axes.set_title("N = %d, K = %d over GF(%d), BP" % (n, k, q))
axes.grid(True, which="both")
figure.tight_layout()
figure.savefig(args.out)
print("wrote", args.out)
