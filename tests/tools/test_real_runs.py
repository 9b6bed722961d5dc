"""Sweeps with the real nbldpc's -e, -a and -cI: the error statistics of
points.csv against the Decisions lines of the logs, a specific code's runs
against direct runs, and the binary image channel from logs to figures."""

import csv
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

import support

GF4 = support.example("regular_3_6_gf4.txt")
GF64 = support.example("regular_2_4_gf64.txt")
GRAPH = support.example("regular_2_4_gf64_96.graph")
GF256 = support.example("regular_2_4_gf256.txt")
DECISIONS = re.compile(r"^Decisions: symbol errors = (\d+) of (\d+), bit errors = (\d+) of "
                       r"(\d+), unsatisfied checks = (\d+) of (\d+)$", re.M)


def points(directory):
    with open(os.path.join(directory, "points.csv"), encoding="ascii") as handle:
        return {row["parameter"]: row for row in csv.DictReader(handle)}


def decisions(directory, prefix):
    """(S, N, B, NB, U) of every run in the logs of one point, in run order."""
    found = {}
    for name in os.listdir(directory):
        match = re.fullmatch(re.escape(prefix) + r"_run_(\d+)\.log", name)
        if match:
            lines = DECISIONS.findall(support.read(os.path.join(directory, name)))
            found[int(match.group(1))] = tuple(int(v) for v in lines[0])
            assert len(lines) == 1, name
    return [found[k] for k in sorted(found)]


class RealRunsTest(support.TempDirTest):
    def setUp(self):
        super().setUp()
        support.require_binary(self)
        from nbldpc_sweep import program
        caps = program.capabilities(support.NBLDPC)
        if not (caps.decisions and caps.graph and "I" in caps.channel_letters):
            self.skipTest(f"{support.NBLDPC} lacks -e, -a or -cI")

    def test_error_statistics_are_those_of_the_decisions(self):
        out = self.path("e")
        # 5.75 dB fails most runs of this short code, 8 dB decodes them all.
        self.assertExit(support.run_tool("run", GF4, "--snr", "5.75,8", "--block", "300",
                                         "--iterations", "60", "--runs", "8", "--out", out,
                                         "--nbldpc", support.NBLDPC), 0)
        rows = points(out)
        for point in ("5.75", "8"):
            with self.subTest(point):
                runs = decisions(out, f"snr_{point}")
                row = rows[point]
                self.assertEqual(len(runs), 8)
                errors = sum(1 for s, *_ in runs if s > 0)
                self.assertEqual(int(row["frames"]), 8)
                self.assertEqual(int(row["frame_errors"]), errors)
                self.assertEqual(int(row["undetected"]),
                                 sum(1 for s, _, _, _, u, _ in runs if s > 0 and u == 0))
                self.assertAlmostEqual(float(row["fer"]), errors / 8, places=9)
                if errors:
                    symbols = sum(r[0] for r in runs) / sum(r[1] for r in runs)
                    bits = sum(r[2] for r in runs) / sum(r[3] for r in runs)
                    self.assertAlmostEqual(float(row["ser"]), symbols, delta=1e-9 * symbols)
                    self.assertAlmostEqual(float(row["ber"]), bits, delta=1e-9 * bits)
                    # N symbols of 2 bits each at q = 4; M = N / 2 checks.
                    self.assertEqual({(n, nb, m) for _, n, _, nb, _, m in runs},
                                     {(300, 600, 150)})
        self.assertGreater(int(rows["5.75"]["frame_errors"]), 0)
        self.assertEqual(rows["8"]["frame_errors"], "0")
        # Without frame errors the SER claims no more than the FER's bound.
        self.assertEqual(rows["8"]["ser_ci95_high"], rows["8"]["fer_ci95_high"])

    def test_specific_code_runs_are_direct_runs(self):
        out = self.path("graph")
        self.assertExit(support.run_tool("run", GF64, "--graph", GRAPH, "--snr", "27",
                                         "--runs", "3", "--iterations", "30", "--seed", "4",
                                         "--out", out, "--nbldpc", support.NBLDPC), 0)
        record = json.loads(support.read(os.path.join(out, "sweep.json")))
        self.assertEqual(record["graph_file"], GRAPH)
        # A sweep of a specific code stops as a real decoder by default.
        self.assertEqual(record["settings"]["stop"], "syndrome")
        self.assertEqual(support.read(os.path.join(out, "graph.txt")), support.read(GRAPH))
        scratch = self.path("direct")
        os.makedirs(scratch)
        shutil.copyfile(GRAPH, os.path.join(scratch, "g.txt"))
        shutil.copyfile(GF64, os.path.join(scratch, "c.txt"))
        direct = subprocess.run([support.NBLDPC, "c.txt", "27", "-d", "-g", "-s4", "-r3",
                                 "-i30", "-ag.txt", "-e", "-p", "-oerr"], cwd=scratch,
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(direct.returncode, 0, direct.stderr)

        def body(text):
            return [line.split(",")[0] for line in text.splitlines()
                    if "Rightbound SER" in line or line.startswith(("Decisions", "Initial"))]
        swept = []
        for k in (1, 2, 3):
            log = support.read(os.path.join(out, f"snr_27_run_{k}.log"))
            self.assertIn("Graph file = graph.txt, 96 variable nodes, 48 check nodes, "
                          "192 edges", log)
            swept += body(log)
        self.assertEqual(body(direct.stderr), swept)
        self.assertEqual(int(points(out)["27"]["frames"]), 3)

    def test_every_graph_file_nbldpc_reads_is_taken(self):
        # N, M and q on lines of their own, N with a sign: nbldpc reads it,
        # so the sweep takes its block length from nbldpc.
        with open(GRAPH, encoding="ascii") as handle:
            lines = handle.read().split("\n", 1)
        n, m, q = lines[0].split()
        spread = self.path("spread.graph")
        with open(spread, "w", encoding="ascii") as handle:
            handle.write(f"+{n}\n{m}\n{q}\n{lines[1]}")
        out = self.path("spread")
        self.assertExit(support.run_tool("run", GF64, "--graph", spread, "--snr", "27",
                                         "--runs", "1", "--iterations", "5", "--out", out,
                                         "--nbldpc", support.NBLDPC), 0)
        record = json.loads(support.read(os.path.join(out, "sweep.json")))
        self.assertEqual(record["settings"]["block"], int(n))
        self.assertEqual(points(out)["27"]["runs"], "1")

    def test_binary_image_channel_from_logs_to_figures(self):
        out = self.path("image")
        result = support.run_tool("run", GF64, "--graph", GRAPH, "--channel", "I", "--ebn0",
                                  "1,3", "--runs", "40", "--iterations", "60", "--batch", "20",
                                  "--out", out, "--nbldpc", support.NBLDPC)
        self.assertExit(result, 0)
        self.assertEqual(sorted(n for n in os.listdir(out) if n.endswith(".log")),
                         ["ebn0_1_runs_1-20.log", "ebn0_1_runs_21-40.log",
                          "ebn0_3_runs_1-20.log", "ebn0_3_runs_21-40.log"])
        log = support.read(os.path.join(out, "ebn0_1_runs_1-20.log"))
        self.assertIn("Block length = 96 Channel = I", log)
        self.assertIn("Binary image: 6 BPSK symbols per field symbol", log)
        rows = points(out)
        for point in ("1", "3"):
            self.assertEqual(rows[point]["ebn0_db"], f"{point}.000000")
            self.assertEqual(rows[point]["shannon_limit"], "")
            self.assertEqual(rows[point]["binary_input_limit"], "0.18706")
            self.assertEqual(rows[point]["mapping_limit"], "")
            self.assertEqual(int(rows[point]["frames"]), 40)
        # The short code fails often at 1 dB and seldom at 3 dB.
        self.assertGreater(float(rows["1"]["fer"]), float(rows["3"]["fer"]))
        self.assertGreater(int(rows["1"]["frame_errors"]), 5)
        if shutil.which("gnuplot") is None:
            return
        self.assertExit(support.run_tool("plot", out, "--format", "svg"), 0)
        with open(os.path.join(out, "fer_vs_parameter.svg"), encoding="utf-8") as handle:
            figure = handle.read()
        self.assertIn("Eb/N0 (dB)", figure)
        self.assertIn("binary-input limit 0.1871 dB", figure)

    def test_gf256_code_runs_with_its_eight_bits_per_symbol(self):
        out = self.path("gf256")
        result = support.run_tool("run", GF256, "--channel", "I", "--ebn0", "1,6", "--runs",
                                  "6", "--block", "96", "--iterations", "30", "--out", out,
                                  "--nbldpc", support.NBLDPC)
        self.assertExit(result, 0)
        log = support.read(os.path.join(out, "ebn0_6_run_1.log"))
        self.assertIn("Binary image: 8 BPSK symbols per field symbol", log)
        rows = points(out)
        self.assertEqual(int(rows["6"]["frames"]), 6)
        self.assertEqual(rows["6"]["binary_input_limit"], "0.18706")
        self.assertGreaterEqual(float(rows["1"]["fer"]), float(rows["6"]["fer"]))


def rows_repeated(path, out):
    """The graph file `path` with its last check row replaced by a copy of
    its first (labels too), written with check rows only: a rank one
    lower."""
    tokens = support.read(path).split()
    n, m, q = int(tokens[0]), int(tokens[1]), int(tokens[2])
    check_degrees = [int(t) for t in tokens[3 + n:3 + n + m]]
    pairs = [int(t) for t in tokens[3 + n + m:]]
    pairs = pairs[len(pairs) - 2 * sum(check_degrees):]
    rows, at = [], 0
    for degree in check_degrees:
        rows.append(pairs[at:at + 2 * degree])
        at += 2 * degree
    rows[-1] = rows[0]
    check_degrees[-1] = check_degrees[0]
    variable_degrees = [0] * n
    for row in rows:
        for v in row[0::2]:
            variable_degrees[v - 1] += 1
    with open(out, "w", encoding="ascii") as handle:
        handle.write(f"{n} {m} {q}\n" + " ".join(map(str, variable_degrees)) + "\n"
                     + " ".join(map(str, check_degrees)) + "\n"
                     + "".join(" ".join(map(str, row)) + "\n" for row in rows))


class GraphRankTest(support.TempDirTest):
    """sweep.json's graph_rank and true_rate, from nbldpc-construct."""

    CONSTRUCT = os.path.join(os.path.dirname(support.NBLDPC), "nbldpc-construct")

    def setUp(self):
        super().setUp()
        support.require_binary(self)
        support.require_binary(self, self.CONSTRUCT)

    def sweep(self, graph, out, *extra, tool=support.TOOL, nbldpc=support.NBLDPC, env=None):
        return subprocess.run([sys.executable, tool, "run", GF64, "--graph", graph, "--snr", "27",
                               "--runs", "1", "--iterations", "5", "--out", out, "--nbldpc",
                               nbldpc, *extra], stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=120, env=env)

    def record(self, out):
        return json.loads(support.read(os.path.join(out, "sweep.json")))

    def test_rank_and_true_rate_are_written_once(self):
        deficient = self.path("deficient.graph")
        rows_repeated(GRAPH, deficient)
        for graph, rank in ((GRAPH, 48), (deficient, 47)):
            with self.subTest(graph):
                out = self.path(os.path.basename(graph) + ".sweep")
                result = self.sweep(graph, out)
                self.assertExit(result, 0)
                self.assertNotIn("warning", result.stderr)
                record = self.record(out)
                self.assertEqual(record["graph_rank"], rank)
                self.assertEqual(record["true_rate"], 1 - rank / 96)
                # A resume keeps them; a directory made without them stays so.
                self.assertExit(self.sweep(graph, out, "--runs", "2"), 0)
                self.assertEqual(self.record(out)["graph_rank"], rank)
                old = self.record(out)
                del old["graph_rank"], old["true_rate"]
                with open(os.path.join(out, "sweep.json"), "w", encoding="utf-8") as handle:
                    json.dump(old, handle)
                self.assertExit(self.sweep(graph, out, "--runs", "3"), 0)
                self.assertNotIn("graph_rank", self.record(out))
                self.assertNotIn("true_rate", self.record(out))
        # Sweeps without a graph file have neither.
        out = self.path("ensemble")
        self.assertExit(support.run_tool("run", GF64, "--snr", "27", "--runs", "1",
                                         "--iterations", "5", "--block", "96", "--out", out,
                                         "--nbldpc", support.NBLDPC), 0)
        self.assertNotIn("graph_rank", self.record(out))

    def test_fields_of_the_wrong_type_are_damage(self):
        out = self.path("damaged")
        self.assertExit(self.sweep(GRAPH, out), 0)
        sound = self.record(out)
        for field, value in (("graph_rank", "48"), ("graph_rank", -1), ("graph_rank", True),
                             ("graph_rank", 47.5), ("true_rate", "0.5"), ("true_rate", 1.5),
                             ("true_rate", None)):
            with self.subTest(field=field, value=value):
                record = dict(sound, **{field: value})
                with open(os.path.join(out, "sweep.json"), "w", encoding="utf-8") as handle:
                    json.dump(record, handle)
                self.assertExit(self.sweep(GRAPH, out, "--runs", "2"), 1,
                                f"({field} has the wrong type)")

    def test_a_missing_or_failing_nbldpc_construct_is_one_warning(self):
        # A copy of the tool away from the source tree, nbldpc and nbldpc-de
        # alone in a directory, and a PATH without nbldpc-construct.
        tools = self.path("tools")
        shutil.copytree(os.path.join(support.SOURCE_DIR, "tools", "nbldpc_sweep"),
                        os.path.join(tools, "nbldpc_sweep"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copy(support.TOOL, tools)
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        nbldpc = os.path.join(bin_dir, "nbldpc")
        os.symlink(support.NBLDPC, nbldpc)
        support.require_binary(self, support.NBLDPC_DE)
        os.symlink(support.NBLDPC_DE, os.path.join(bin_dir, "nbldpc-de"))
        env = dict(os.environ, PATH="/usr/bin:/bin", PYTHONDONTWRITEBYTECODE="1")
        if shutil.which("nbldpc-construct", path=env["PATH"]):
            self.skipTest("nbldpc-construct is installed on /usr/bin:/bin")
        tool = os.path.join(tools, "nbldpc-sweep")
        out = self.path("missing")
        result = self.sweep(GRAPH, out, tool=tool, nbldpc=nbldpc, env=env)
        self.assertExit(result, 0, "nbldpc-sweep: warning: no nbldpc-construct program found")
        self.assertEqual(result.stderr.count("warning"), 1, result.stderr)
        self.assertNotIn("graph_rank", self.record(out))
        self.assertNotIn("true_rate", self.record(out))
        self.assertTrue(os.path.exists(os.path.join(out, "points.csv")))
        # One beside nbldpc that fails: its message in the one warning.
        with open(os.path.join(bin_dir, "nbldpc-construct"), "w", encoding="ascii") as handle:
            handle.write("#!/bin/sh\necho 'nbldpc-construct: out of order'\nexit 1\n")
        os.chmod(os.path.join(bin_dir, "nbldpc-construct"), 0o755)
        out = self.path("failing")
        result = self.sweep(GRAPH, out, tool=tool, nbldpc=nbldpc, env=env)
        self.assertExit(result, 0, "nbldpc-sweep: warning: nbldpc-construct: out of order; "
                        "sweep.json leaves out the graph's rank and true rate")
        self.assertEqual(result.stderr.count("warning"), 1, result.stderr)
        self.assertNotIn("graph_rank", self.record(out))


if __name__ == "__main__":
    unittest.main()
