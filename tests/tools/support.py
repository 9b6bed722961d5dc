"""Shared helpers of the sweep tool's tests: paths, running the tool, and
small sweep settings that keep every test short."""

import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TOOL = os.path.join(SOURCE_DIR, "tools", "nbldpc-sweep")
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
FIXTURES = os.path.join(SOURCE_DIR, "tests", "tools", "fixtures")
NBLDPC = os.environ.get("NBLDPC_BINARY", os.path.join(SOURCE_DIR, "build", "nbldpc"))
NBLDPC_DE = os.environ.get("NBLDPC_DE_BINARY", os.path.join(SOURCE_DIR, "build", "nbldpc-de"))

sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))

# Two channels as nbldpc-de lists them (`nbldpc-de --channels --json`).
GAUSSIAN = {"letter": "G", "name": "Gaussian channel", "parameter": "snr", "unit": "dB",
            "better": "higher", "default_tolerance": 0.01, "limits": ["shannon", "mapping"],
            "label": "SNR"}
BSC = {"letter": "B", "name": "binary symmetric channel", "parameter": "p", "unit": "",
       "better": "lower", "default_tolerance": 0.0001, "limits": ["shannon", "mapping"],
       "label": "p"}

# Tiny sweeps: a few hundred symbols, few iterations, few runs.
TINY = ["--block", "200", "--iterations", "40", "--runs", "3", "--seed", "7"]


def example(name):
    return os.path.join(EXAMPLES, name)


def run_tool(*args, cwd=None, env=None, timeout=300):
    """Runs nbldpc-sweep as a user would; returns the completed process."""
    return subprocess.run([sys.executable, TOOL, *args], cwd=cwd, env=env, timeout=timeout,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def call_main(*args):
    """Runs the command line in this process; returns (status, stdout, stderr)."""
    from nbldpc_sweep import cli
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            status = cli.main(list(args))
        except SystemExit as exit_:
            status = exit_.code
    return status, out.getvalue(), err.getvalue()


def snapshot(directory):
    """Every file of a directory with its size, time stamp and content."""
    state = {}
    for root, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            stat = os.stat(path)
            with open(path, "rb") as handle:
                state[os.path.relpath(path, directory)] = (stat.st_size, stat.st_mtime_ns,
                                                           handle.read())
    return state


def read(path):
    with open(path, encoding="ascii") as handle:
        return handle.read()


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nbldpc-sweep-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def assertExit(self, result, status, *fragments):
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertNotIn("Traceback", result.stderr)
        for fragment in fragments:
            self.assertIn(fragment, result.stderr)


def require_binary(test, path=NBLDPC):
    if not os.access(path, os.X_OK):
        test.skipTest(f"{path} is not built")


SYNTHETIC_HEADER = """\
----------------------------------------------------------------------------
Symbol Rate = 0.5 Bit Rate = 1 Iterations = 60
Sum Lambda = 1 Sum Rhos = 1 Block length = 1000 Channel = G
Seed = 1
Repeatable runs, first run = {run}
SNR(dB) = {snr} SNR = 1 Noise Sigma = 1
Minimum SNR for rate (dB) = 4.77121 (absolute value) = 3
----------------------------------------------------------------------------
"""


def synthetic_sweep(directory, shift, runs=20, points=(5.0, 5.5, 6.0, 6.5, 7.0, 7.5)):
    """Writes logs with Decisions lines whose frame error rate falls with
    the SNR, `shift` dB later than a reference code, and none at the last
    points: a curve for figure tests."""
    import json
    import math
    os.makedirs(directory, exist_ok=True)
    for snr in points:
        fer = min(1.0, math.exp(-3.0 * (snr - 5.0 - shift)))
        errors = round(fer * runs)
        for run in range(1, runs + 1):
            failed = run <= errors
            symbols = 60 + 7 * run if failed else 0
            rates = [0.3, 0.2, symbols / 1000] if failed else [0.3, 0.1, 0.0]
            body = "Starting bipartite graph...Done\nInitial symbol error rate = 0.3\n"
            if failed:
                body += "".join(f"{i}: Rightbound SER = {rates[1]:.10f}, x\n" for i in range(1, 53))
            else:
                body += ("1: Rightbound SER = 0.1000000000, x\n"
                         "2: Rightbound SER = 0.0000000000, x\n")
            body += (f"Decisions: symbol errors = {symbols} of 1000, bit errors = "
                     f"{symbols + symbols // 3} of 2000, unsatisfied checks = "
                     f"{symbols // 2} of 500\n")
            name = os.path.join(directory, f"snr_{snr:g}_run_{run}.log")
            with open(name, "w", encoding="ascii") as handle:
                handle.write(SYNTHETIC_HEADER.format(run=run, snr=f"{snr:g}") + body)
    with open(os.path.join(directory, "sweep.json"), "w", encoding="ascii") as handle:
        json.dump({"decisions": True, "settings": {"runs": runs, "block": 1000, "seed": 1,
                                                   "iterations": 60, "channel": "G"}}, handle)
