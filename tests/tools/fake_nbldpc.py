#!/usr/bin/env python3
"""A stand-in for an nbldpc with -e, -a and -cI, for the sweep tool's tests:
it runs the real nbldpc (NBLDPC_BINARY) and writes its log in the formats of
those options.

-e   after each run, "Decisions: ..." with S = the final rightbound rate
     times N (rounded), B = S, NB = N log2 q, U = S (at most M = N / 2).
-aF  the block length is N of the graph file's first line "N M q"; the
     header gains the "Graph file = ..." line (E = 3 N).
-cI  runs the Gaussian channel at SNR = Eb/N0 + 10 log10(2 Rb) and writes
     the binary image channel's header lines.
FAKE_NBLDPC_SLEEP (seconds) delays every run (not the header runs of -r0),
for tests that interrupt;
FAKE_NBLDPC_NO_DECISIONS=1 leaves -e out of the usage text.
"""

import math
import os
import re
import subprocess
import sys
import time

REAL = os.environ.get("NBLDPC_BINARY")
RULE = "-" * 76


def usage():
    text = subprocess.run([REAL], capture_output=True, text=True).stdout
    text = text.replace("   -c : Channel (G)aussian, (B)SC default: G",
                        "   -c : Channel (G)aussian, (B)SC, binary (I)mage, constellation (Q), (E)rasure, (H)ard binary image default: G")
    # The lines of -a and -e are the stand-in's own, whether or not the real
    # program lists them.
    text = "".join(line for line in text.splitlines(keepends=True)
                   if not line.startswith(("   -a :", "   -e :")))
    if not os.environ.get("FAKE_NBLDPC_NO_DECISIONS"):
        text += "   -e : print each run's symbol, bit and frame errors of the decisions\n"
    return text + "   -a : decode the graph in this file in every run (a specific code)\n"


def main(argv):
    if len(argv) < 2:
        sys.stdout.write(usage())
        return 1
    code, parameter, options = argv[0], argv[1], argv[2:]
    decisions = "-e" in options
    graph = next((o[2:] for o in options if o.startswith("-a")), None)
    image = "-cI" in options
    passed = [o for o in options if o != "-e" and not o.startswith("-a") and o != "-cI"]
    graph_line = None
    if graph is not None:
        with open(graph, encoding="ascii") as handle:
            n, m, q = (int(w) for w in handle.readline().split()[:3])
        passed = [o for o in passed if not o.startswith("-b")] + [f"-b{n}"]
        graph_line = (f"Graph file = {graph}, {n} variable nodes, {m} check nodes, "
                      f"{3 * n} edges")
    real_parameter = parameter
    if image:
        rate = float(re.search(r"Bit Rate = (\S+)", header_of(code, passed)).group(1))
        real_parameter = repr(float(parameter) + 10 * math.log10(2 * rate))
        passed.append("-cG")
    log = next((o[2:] for o in passed if o.startswith("-o")), "results.txt")
    if os.environ.get("FAKE_NBLDPC_SLEEP") and "-r0" not in passed:
        time.sleep(float(os.environ["FAKE_NBLDPC_SLEEP"]))
    result = subprocess.run([REAL, code, real_parameter, *passed])
    if result.returncode != 0 or log == "err":
        return result.returncode
    with open(log, encoding="ascii") as handle:
        lines = handle.read().splitlines()
    with open(log + ".fake", "w", encoding="ascii") as handle:
        handle.write("\n".join(rewrite(lines, decisions, graph_line, image, parameter)) + "\n")
    os.replace(log + ".fake", log)
    return 0


def header_of(code, passed):
    argv = [REAL, code, "10", *[o for o in passed if not o.startswith(("-o", "-r"))], "-r0",
            "-oerr"]
    return subprocess.run(argv, capture_output=True, text=True).stderr


def rewrite(lines, decisions, graph_line, image, parameter):
    end = lines.index(RULE, 1)
    header, body = lines[:end + 1], lines[end + 1:]
    block = int(re.search(r"Block length = (\d+)", header[2]).group(1))
    bits = 2
    out = []
    for line in header:
        if image and line.startswith("Sum Lambda"):
            line = line[:-1] + "I"
        if image and line.startswith("SNR(dB)"):
            sigma = line.split("Noise Sigma = ")[1]
            line = f"Eb/N0(dB) = {parameter} Eb/N0 = 1 Noise Sigma = {sigma}"
        elif image and line.startswith("Capacity at SNR (symbols"):
            line = "Binary image: 2 BPSK symbols per field symbol"
        elif image and line.startswith("Capacity at SNR (bits"):
            line = "Capacity at Eb/N0 (bits per BPSK symbol) = 0.6"
        elif image and line.startswith("Minimum SNR"):
            line = "Minimum Eb/N0 for rate (dB) = 0.187 (absolute value) = 1.04"
        out.append(line)
        if graph_line and line.startswith("Seed = "):
            out.append(graph_line)
    last = None
    for line in body:
        if line.startswith("Starting bipartite graph") and last is not None and decisions:
            out.append(decision_line(last, block, bits))
        if line.startswith("Initial symbol error rate = "):
            last = float(line.split(" = ")[1])
        elif line.startswith("Iterations = "):
            last = float(line.split("Rightbound SER = ")[1].split(",")[0])
        elif "Rightbound SER = " in line:
            last = float(line.split(" = ")[1].split(",")[0])
        out.append(line)
    if last is not None and decisions:
        out.append(decision_line(last, block, bits))
    return out


def decision_line(rate, n, bits):
    s = round(rate * n)
    return (f"Decisions: symbol errors = {s} of {n}, bit errors = {s} of {n * bits}, "
            f"unsatisfied checks = {min(s, n // 2)} of {n // 2}")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
