"""Frame, symbol and bit error statistics: Decisions lines in logs, the
counted runs of --frame-errors, --batch, --ebn0, --graph, the binary image
channel and --generator, with fixed logs and with a stand-in nbldpc that
prints Decisions lines."""

import json
import os
import shutil
import unittest

import support
from nbldpc_sweep import summary, logs, runner

FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_nbldpc.py")
CODE = support.example("regular_3_6_gf4.txt")
HEADER = """\
----------------------------------------------------------------------------
Symbol Rate = 0.5 Bit Rate = 1 Iterations = {iterations}
Sum Lambda = 1 Sum Rhos = 1 Block length = 200 Channel = {channel}
Seed = 3
Repeatable runs, first run = 1
{extra}----------------------------------------------------------------------------
"""
GAUSSIAN = ("SNR(dB) = 6 SNR = 3.98107 Noise Sigma = 0.501187\n"
            "Minimum SNR for rate (dB) = 4.77121 (absolute value) = 3\n")
DECISIONS = ("Decisions: symbol errors = {s} of 200, bit errors = {b} of 400, "
             "unsatisfied checks = {u} of 100\n")


def text(body, iterations=60, channel="G", extra=GAUSSIAN):
    return HEADER.format(iterations=iterations, channel=channel, extra=extra) + body


RUN = ("Starting bipartite graph...Done\nInitial symbol error rate = 0.2\n"
       "1: Rightbound SER = 0.0000000000, Thu Jan  1 00:00:00 2026\n")


class DecisionsLogTest(unittest.TestCase):
    def test_decisions_line_and_notes(self):
        warning = ("Warning: this run's graph reseeded from the same clock second as the "
                   "previous run's; use -d for independent runs\n")
        body = RUN.replace("Done\n", "Done\n" + warning) + DECISIONS.format(s=3, b=4, u=0)
        run = logs.parse(text(body)).runs[0]
        self.assertEqual(run.decisions, (3, 200, 4, 400, 0, 100))
        self.assertTrue(run.frame_error)

    def test_a_run_is_complete_only_with_its_decisions_line(self):
        with_line = RUN + DECISIONS.format(s=0, b=0, u=0)
        cases = [
            ("last run without its line", with_line + RUN, None),
            ("told to expect the line", RUN, True),
            ("line before the iterations", RUN.replace("1: Rightbound", DECISIONS.format(
                s=0, b=0, u=0) + "1: Rightbound"), None),
            ("two lines", with_line + DECISIONS.format(s=0, b=0, u=0), None),
            ("more errors than symbols", RUN + DECISIONS.format(s=201, b=0, u=0), None),
            ("more unsatisfied than checks", RUN + DECISIONS.format(s=1, b=1, u=101), None),
        ]
        for name, body, expected in cases:
            with self.subTest(name), self.assertRaises(logs.LogError):
                logs.parse(text(body), decisions=expected)

    def test_runs_without_iterations(self):
        initial_only = "Starting bipartite graph...Done\nInitial symbol error rate = 0.3\n"
        # Killed after its initial rate, unless its graph has no edges.
        with self.assertRaises(logs.LogError):
            logs.parse(text(initial_only))
        self.assertEqual(logs.parse(text(initial_only), edgeless=True).runs[0].ending,
                         "undecoded")
        self.assertEqual(logs.parse(text(initial_only, iterations=0)).runs[0].ending,
                         "undecoded")
        decided = logs.parse(text(initial_only + DECISIONS.format(s=60, b=70, u=0)))
        self.assertEqual(decided.runs[0].ending, "undecoded")
        graph = "Graph file = g.txt, 200 variable nodes, 100 check nodes, 0 edges\n"
        log = logs.parse(text(initial_only, extra=graph + GAUSSIAN))
        self.assertEqual((log.graph_variables, log.graph_edges), (200, 0))

    def test_binary_image_header(self):
        extra = ("Eb/N0(dB) = 1.5 Eb/N0 = 1.41254 Noise Sigma = 0.594604\n"
                 "Binary image: 2 BPSK symbols per field symbol\n"
                 "Capacity at Eb/N0 (bits per BPSK symbol) = 0.612\n"
                 "Minimum Eb/N0 for rate (dB) = 0.187 (absolute value) = 1.04\n")
        log = logs.parse(text(RUN, channel="I", extra=extra))
        self.assertEqual((log.channel, log.parameter_text, log.shannon_limit_text),
                         ("I", "1.5", "0.187"))


class DecisionsFixtureTest(support.TempDirTest):
    """Fixed logs with Decisions lines: a batch log of runs 1-2, a run with
    undetected errors, a point without frame errors, a run cut off before
    its Decisions line and two logs edited by hand."""

    def setUp(self):
        super().setUp()
        self.dir = self.path("sweep")
        shutil.copytree(os.path.join(support.FIXTURES, "decisions"), self.dir)

    def test_error_columns(self):
        result = support.run_tool("collect", self.dir)
        self.assertExit(result, 0, "snr_7_run_4.log: run 4 is cut off before its Decisions line",
                        "snr_8_run_1.log: run 1: rate 1.5000000000 lies outside [0, 1]",
                        "snr_8_run_2.log: it holds runs 5 .. 5, its name says 2 .. 2",
                        "(2 points)")
        rows = {row["parameter"]: row for row in summary.read_points(self.dir)}
        six = rows["6"]
        # Runs 1-4 at 6 dB: 0, 40, 2 and 0 symbol errors; run 3 with none of
        # its checks unsatisfied.
        self.assertEqual([six[k] for k in ("frames", "frame_errors", "fer", "undetected", "ser",
                                           "ber", "converged", "stalled", "ebn0_db")],
                         ["4", "2", "0.5", "1", "0.0525", "0.034375", "3", "1", "2.989700"])
        self.assertAlmostEqual(float(six["fer_ci95_low"]), 0.1500389892, places=9)
        self.assertAlmostEqual(float(six["fer_ci95_high"]), 0.8499610108, places=9)
        # Without frame errors the symbol and bit rates claim no more than
        # the frame error bound.
        seven = rows["7"]
        self.assertEqual([seven[k] for k in ("frames", "frame_errors", "fer", "ser", "ber")],
                         ["3", "0", "0", "0", "0"])
        self.assertEqual(seven["ser_ci95_high"], seven["fer_ci95_high"])
        self.assertEqual(seven["ber_ci95_high"], seven["fer_ci95_high"])
        self.assertAlmostEqual(float(seven["fer_ci95_high"]), 0.5614970318, places=9)


class FakeSweepTest(support.TempDirTest):
    """Real sweeps through the stand-in nbldpc."""

    def setUp(self):
        super().setUp()
        support.require_binary(self)

    def sweep(self, out, *extra, points=("--snr", "5:7:0.5")):
        return support.run_tool("run", CODE, *points, "--block", "200", "--iterations", "40",
                                "--seed", "5", "--out", out, "--nbldpc", FAKE, *extra)

    def csv(self, out):
        return {name: support.read(os.path.join(out, name))
                for name in ("points.csv", "iterations.csv")}

    def test_frame_errors_give_one_answer_for_any_jobs_and_batch(self):
        plain = self.sweep(self.path("a"), "--runs", "12", "--frame-errors", "3", "--jobs", "1")
        self.assertExit(plain, 0, "running at most 60 runs at 5 points",
                        "frame errors per point")
        batched = self.sweep(self.path("b"), "--runs", "12", "--frame-errors", "3", "--jobs",
                             "4", "--batch", "3")
        self.assertExit(batched, 0)
        self.assertEqual(self.csv(self.path("a")), self.csv(self.path("b")))
        self.assertTrue(any("_runs_1-3.log" in name for name in os.listdir(self.path("b"))))
        rows = summary.read_points(self.path("a"))
        for row in rows:
            with self.subTest(row["parameter"]):
                errors, frames = int(row["frame_errors"]), int(row["frames"])
                self.assertTrue(errors == 3 or frames == 12)
        record = json.loads(support.read(self.path("a", "sweep.json")))
        self.assertEqual((record["settings"]["frame_errors"], record["settings"]["generator"],
                          record["decisions"]), (3, "xoshiro", True))
        # Runs beyond the counted ones stay on disk, uncounted; a run in the
        # middle that is lost is run again, and the files come out the same.
        before = self.csv(self.path("b"))
        extra_log = self.path("b", "snr_5_runs_10-12.log")
        shutil.copy(self.path("a", "snr_5_run_1.log"), extra_log)
        os.remove(self.path("b", "snr_5_runs_1-3.log"))
        self.assertExit(self.sweep(self.path("b"), "--runs", "12", "--frame-errors", "3",
                                   "--batch", "3"), 0)
        self.assertEqual(self.csv(self.path("b")), before)

    def test_interrupted_and_resumed_gives_the_same_files(self):
        import signal
        import subprocess
        import sys
        import time
        args = ["run", CODE, "--snr", "5:7:0.5", "--block", "200", "--iterations", "40",
                "--seed", "5", "--runs", "10", "--frame-errors", "2", "--jobs", "2"]
        out = self.path("i")
        process = subprocess.Popen(
            [sys.executable, support.TOOL, *args, "--out", out, "--nbldpc", FAKE],
            env=dict(os.environ, FAKE_NBLDPC_SLEEP="0.3"), stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not (
                os.path.isdir(out) and sum(n.endswith(".log") for n in os.listdir(out)) >= 4):
            time.sleep(0.05)
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130, err)
        self.assertExit(support.run_tool(*args, "--out", out, "--nbldpc", FAKE), 0)
        whole = self.path("w")
        self.assertExit(support.run_tool(*args, "--out", whole, "--nbldpc", FAKE), 0)
        self.assertEqual(self.csv(out), self.csv(whole))

    def test_a_log_without_its_last_decisions_line_is_run_again(self):
        out = self.path("d")
        self.assertExit(self.sweep(out, "--runs", "2", points=("--snr", "6")), 0)
        before = self.csv(out)
        victim = os.path.join(out, "snr_6_run_2.log")
        text = support.read(victim)
        with open(victim, "w", encoding="ascii") as handle:
            handle.write(text[:text.index("Decisions: ")])
        again = self.sweep(out, "--runs", "2", points=("--snr", "6"))
        self.assertExit(again, 0, "running 1 run at 1 point")
        self.assertEqual(self.csv(out), before)

    def test_frame_errors_need_decisions(self):
        result = support.run_tool("run", CODE, "--snr", "6", *support.TINY, "--frame-errors",
                                  "2", "--out", self.path("n"), "--nbldpc", FAKE,
                                  env=dict(os.environ, FAKE_NBLDPC_NO_DECISIONS="1"))
        self.assertExit(result, 1, "has no option -e", "--frame-errors")
        self.assertFalse(os.path.exists(self.path("n")))

    def test_extending_keeps_the_logs(self):
        out = self.path("s")
        self.assertExit(self.sweep(out, "--runs", "6", "--frame-errors", "1"), 0)
        logs_before = {n: support.read(os.path.join(out, n))
                       for n in os.listdir(out) if n.endswith(".log")}
        self.assertExit(self.sweep(out, "--runs", "8", "--frame-errors", "2",
                                   points=("--snr", "5:7.5:0.5")), 0)
        for name, content in logs_before.items():
            self.assertEqual(support.read(os.path.join(out, name)), content, name)
        fresh = self.path("fresh")
        self.assertExit(self.sweep(fresh, "--runs", "8", "--frame-errors", "2",
                                   points=("--snr", "5:7.5:0.5")), 0)
        self.assertEqual(self.csv(out), self.csv(fresh))
        record = json.loads(support.read(os.path.join(out, "sweep.json")))
        self.assertEqual(len(record["settings"]["parameters"]), 6)
        refused = self.sweep(out, "--runs", "8", "--frame-errors", "1",
                             points=("--snr", "5:7.5:0.5"))
        self.assertExit(refused, 1, "frame_errors 2 there, 1 here")

    def test_ebn0_on_the_gaussian_channel(self):
        out = self.path("e")
        result = self.sweep(out, "--runs", "2", points=("--ebn0", "2,2.5"))
        self.assertExit(result, 0, "(5.0103, 5.5103 dB)")
        # The SNR with its 6 decimals is passed to nbldpc and names the logs.
        self.assertTrue(os.path.isfile(os.path.join(out, "snr_5.010300_run_1.log")))
        self.assertIn("SNR(dB) = 5.0103 ", support.read(os.path.join(out, "snr_5.010300_run_1.log")))
        rows = summary.read_points(out)
        self.assertEqual([(r["parameter"], r["ebn0_db"]) for r in rows],
                         [("5.0103", "2.000000"), ("5.5103", "2.500000")])
        rate0 = self.path("rate0.txt")
        with open(rate0, "w", encoding="ascii") as handle:
            handle.write("l 3 1.0\nr 3 1.0\nm 4 -3 -1 1 3\n")
        refused = support.run_tool("run", rate0, "--ebn0", "2", "--out", self.path("r"),
                                   "--nbldpc", FAKE)
        self.assertExit(refused, 1, "no meaning without information bits")
        both = support.run_tool("run", CODE, "--ebn0", "2", "--p", "0.1", "--out", self.path("r"))
        self.assertExit(both, 1, "not allowed")

    def test_graph_file(self):
        graph = self.path("my graph.txt")
        with open(graph, "w", encoding="ascii") as handle:
            handle.write("300 150 4\n")
        out = self.path("g")
        result = self.sweep(out, "--runs", "2", "--graph", graph, "--block", "999",
                            points=("--snr", "6"))
        self.assertExit(result, 0)
        record = json.loads(support.read(os.path.join(out, "sweep.json")))
        self.assertEqual(record["settings"]["block"], 300)
        self.assertEqual(len(record["graph_sha256"]), 64)
        self.assertEqual(support.read(os.path.join(out, "graph.txt")), "300 150 4\n")
        self.assertIn("Graph file = graph.txt, 300 variable nodes",
                      support.read(os.path.join(out, "snr_6_run_1.log")))
        other = self.path("other.txt")
        with open(other, "w", encoding="ascii") as handle:
            handle.write("300 150 4\n# another\n")
        self.assertExit(self.sweep(out, "--runs", "2", "--graph", other, points=("--snr", "6")),
                        1, "graph_sha256")

    def test_binary_image_channel(self):
        out = self.path("i")
        result = self.sweep(out, "--runs", "2", "--channel", "I", points=("--ebn0", "1.5,2"))
        self.assertExit(result, 0, "(1.5, 2 dB)")
        self.assertTrue(os.path.isfile(os.path.join(out, "ebn0_1.5_run_1.log")))
        rows = summary.read_points(out)
        self.assertEqual([(r["parameter"], r["ebn0_db"], r["shannon_limit"],
                           r["binary_input_limit"]) for r in rows],
                         [("1.5", "1.500000", "", "0.187"), ("2", "2.000000", "", "0.187")])
        self.assertExit(self.sweep(self.path("x"), "--channel", "I", points=("--snr", "2")),
                        1, "--ebn0")

    def test_classic_generator(self):
        out = self.path("c")
        self.assertExit(self.sweep(out, "--runs", "1", "--generator", "classic",
                                   points=("--snr", "6")), 0)
        self.assertNotIn("xoshiro", support.read(os.path.join(out, "snr_6_run_1.log")))
        # A record written before the generator was recorded is classic.
        old = {"runs": 1, "seed": 5}
        self.assertEqual(runner.extension_differences(old, dict(old, generator="classic",
                                                                frame_errors=None)), [])
        self.assertEqual(len(runner.extension_differences(old, dict(old, generator="xoshiro"))), 1)


if __name__ == "__main__":
    unittest.main()
