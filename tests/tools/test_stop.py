"""A real decoder's stop (nbldpc -p) and quiet runs (-q): the log reader
replays the rule a log's header names, the sweep passes the options and
keeps them, and runs.csv is the same however the runs were made."""

import json
import os
import subprocess
import unittest

import support
from nbldpc_sweep import logs

CODE = support.example("regular_3_6_gf4.txt")
# At 5.6 dB, 200 symbols and 30 iterations, five of six runs reach the
# limit and one ends early (converged, or with -p satisfied with a nonzero
# rightbound rate).
POINT = ["5.6", "-b200", "-i30", "-r6", "-s1", "-d"]


def nbldpc_log(directory, name, *options):
    path = os.path.join(directory, name)
    result = subprocess.run([support.NBLDPC, CODE, *POINT, *options, "-o" + path],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=60)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return path


def read(path):
    with open(path, encoding="ascii") as handle:
        return handle.read()


def endings(log):
    return [(run.number, run.iterations, run.ending, run.final_text) for run in log.runs]


class LogRulesTest(support.TempDirTest):
    def setUp(self):
        super().setUp()
        support.require_binary(self)

    def test_quiet_and_full_logs_end_alike(self):
        # Each pair: the same runs with and without -q read the same.
        for options in ([], ["-p"], ["-e"], ["-p", "-e"]):
            with self.subTest(options=options):
                full = logs.parse_file(nbldpc_log(self.tmp, "full.log", *options, "-e"))
                quiet = logs.parse_file(nbldpc_log(self.tmp, "quiet.log", *options, "-e", "-q"))
                self.assertEqual(endings(full), endings(quiet))
                self.assertTrue(quiet.quiet)
                self.assertFalse(full.quiet)
                self.assertEqual([r.decisions for r in full.runs],
                                 [r.decisions for r in quiet.runs])
                parity = "-p" in options
                self.assertEqual(full.stop, logs.PARITY if parity else logs.RIGHTBOUND)
                kinds = {run.ending for run in full.runs}
                self.assertEqual(kinds, {"limit", "satisfied" if parity else "converged"})
                for run in full.runs:
                    if run.ending == "limit":
                        self.assertEqual(run.iterations, 30)
                    if parity:
                        # A real decoder stops when every check is satisfied,
                        # never with unsatisfied checks before the limit.
                        self.assertEqual(run.ending == "satisfied", run.decisions[4] == 0)
        # With -p a run can end satisfied while its rightbound rate is
        # above 1e-7: the default rules would take that log as cut off.
        satisfied = [run for run in logs.parse_file(os.path.join(self.tmp, "full.log")).runs
                     if run.ending == "satisfied"]
        self.assertTrue(satisfied and satisfied[0].final > 0)

    def test_a_code_without_checks_ends_alike_quiet_or_not(self):
        # No edges: no iteration runs; with -p its no checks are satisfied.
        code = os.path.join(self.tmp, "no_checks.txt")
        with open(code, "w", encoding="ascii") as handle:
            handle.write("l 3 1.0\nm 4 -3 -1 1 3\n")
        for options, ending in (([], "undecoded"), (["-p"], "satisfied")):
            with self.subTest(options=options):
                found = []
                for quiet in ([], ["-q"]):
                    path = os.path.join(self.tmp, "n.log")
                    result = subprocess.run([support.NBLDPC, code, "5", "-b20", "-i10", "-r2",
                                             "-s1", "-d", "-e", *options, *quiet, "-o" + path],
                                            capture_output=True, text=True, timeout=60)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    found.append([(r.iterations, r.ending) for r in logs.parse_file(path).runs])
                self.assertEqual(found, [[(0, ending)] * 2] * 2)

    def test_parity_logs_without_decisions(self):
        # Without -e a run that stops before the limit is complete when
        # another run follows it; the last one cannot be told from a cut.
        text = read(nbldpc_log(self.tmp, "p.log", "-p"))
        self.assertIn("\nStop = parity checks\n", text)
        with self.assertRaisesRegex(logs.LogError, "run 6 is cut off after 8 iterations"):
            logs.parse(text)
        six = text.rindex("Starting bipartite graph")
        runs = logs.parse(text[:six]).runs
        self.assertEqual([run.ending for run in runs], ["limit"] * 5)
        # The satisfied sixth run, moved ahead of another run, is complete.
        header_end = text.index("Starting bipartite graph")
        first = text[header_end:text.index("Starting bipartite graph", header_end + 1)]
        moved = logs.parse(text[:header_end] + text[six:] + first, decisions=False).runs
        self.assertEqual([(run.iterations, run.ending) for run in moved],
                         [(8, "satisfied"), (30, "limit")])

    def test_logs_that_break_their_rule_are_refused(self):
        parity = read(nbldpc_log(self.tmp, "pe.log", "-p", "-e"))
        quiet = read(nbldpc_log(self.tmp, "q.log", "-q"))
        quiet_parity = read(nbldpc_log(self.tmp, "pq.log", "-p", "-q"))
        full = read(nbldpc_log(self.tmp, "f.log"))
        last_decisions = parity.rindex("unsatisfied checks = 0 of")
        cases = [
            ("satisfied run with an unsatisfied check",
             parity[:last_decisions] + "unsatisfied checks = 2 of" +
             parity[last_decisions + len("unsatisfied checks = 0 of"):],
             "stops after 8 iterations with unsatisfied checks, before the iteration limit"),
            ("quiet log cut before its last line",
             quiet[:quiet.rindex("Iterations = ")], "cut off before its Iterations line"),
            ("converged with errors left",
             quiet.replace("Iterations = 9, Rightbound SER = 0.0000000000, converged",
                           "Iterations = 9, Rightbound SER = 0.0100000000, converged"),
             "ends converged after 9 iterations"),
            ("satisfied under the default rules",
             quiet.replace(", converged\n", ", satisfied\n"), "ends satisfied"),
            ("limit before the limit",
             quiet_parity.replace("Iterations = 30,", "Iterations = 29,", 1),
             "ends limit after 29 iterations"),
            ("quiet and full runs in one log",
             full + quiet[quiet.index("Starting bipartite graph"):],
             "quiet and full runs in one log"),
        ]
        for name, text, fragment in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(logs.LogError, fragment):
                    logs.parse(text)


class SweepStopTest(support.TempDirTest):
    def setUp(self):
        super().setUp()
        support.require_binary(self)

    def sweep(self, out, *extra, snr="5.6,6.5", runs="4"):
        return support.run_tool("run", CODE, "--snr", snr, "--block", "200", "--iterations",
                                "30", "--runs", runs, "--seed", "3", "--out", out,
                                "--nbldpc", support.NBLDPC, *extra)

    def record(self, out):
        return json.loads(read(os.path.join(out, "sweep.json")))["settings"]

    def logs_of(self, out):
        return [read(os.path.join(out, name)) for name in sorted(os.listdir(out))
                if name.endswith(".log")]

    def points(self, out):
        lines = read(os.path.join(out, "points.csv")).splitlines()
        return [dict(zip(lines[0].split(","), line.split(","))) for line in lines[1:]]

    def test_syndrome_stop_is_kept_by_a_resume(self):
        out = self.path("s")
        self.assertExit(self.sweep(out, "--stop", "syndrome"), 0)
        self.assertEqual(self.record(out)["stop"], "syndrome")
        self.assertExit(self.sweep(out, runs="6"), 0, "running 4 runs")
        texts = self.logs_of(out)
        self.assertEqual(len(texts), 12)
        self.assertTrue(all("\nStop = parity checks\n" in text for text in texts))
        self.assertExit(self.sweep(out, "--stop", "rightbound", runs="7"), 1,
                        'stop "syndrome" there, "rightbound" here')
        # A log of the other rule put into DIR is not counted.
        subprocess.run([support.NBLDPC, CODE, "5.6", "-b200", "-i30", "-s3", "-d", "-f7", "-r1",
                        "-g", "-e", "-o" + os.path.join(out, "snr_5.6_run_7.log")],
                       capture_output=True, timeout=60, check=True)
        self.assertExit(support.run_tool("collect", out), 0, "snr_5.6_run_7.log: its runs "
                        "stop by another rule than the sweep's (syndrome)")
        for row in self.points(out):
            self.assertEqual(row["decoder_mean_iterations"], row["mean_iterations"])
            self.assertEqual(row["decoder_max_iterations"], row["max_iterations"])
            self.assertEqual(int(row["stalled"]), 0)

    def test_a_directory_from_before_the_choice_is_rightbound(self):
        out = self.path("old")
        self.assertExit(self.sweep(out), 0)
        path = os.path.join(out, "sweep.json")
        record = json.loads(read(path))
        self.assertEqual(record["settings"].pop("stop"), "rightbound")
        self.assertFalse(record["settings"].pop("quiet"))
        with open(path, "w", encoding="ascii") as handle:
            json.dump(record, handle)
        self.assertExit(self.sweep(out, "--stop", "syndrome", runs="5"), 1,
                        'stop "rightbound" there, "syndrome" here')
        self.assertExit(self.sweep(out, runs="5"), 0, "running 2 runs")
        self.assertFalse(any("Stop = " in text for text in self.logs_of(out)))
        self.assertEqual({row["decoder_mean_iterations"] for row in self.points(out)}, {""})

    def test_quiet_sweep_has_the_numbers_of_a_full_one(self):
        full, quiet = self.path("full"), self.path("quiet")
        for out, extra in ((full, []), (quiet, ["--quiet"])):
            self.assertExit(self.sweep(out, "--stop", "syndrome", *extra), 0)
        # A resume keeps the quiet runs.
        self.assertExit(self.sweep(quiet, runs="5"), 0, "running 2 runs")
        self.assertExit(self.sweep(full, runs="5"), 0)
        self.assertTrue(self.record(quiet)["quiet"])
        for text in self.logs_of(quiet):
            self.assertNotIn("1: Rightbound SER", text)
            self.assertIn("\nIterations = ", text)
        for name in ("points.csv", "runs.csv"):
            with self.subTest(name):
                self.assertEqual(read(os.path.join(full, name)), read(os.path.join(quiet, name)))
        self.assertTrue(os.path.exists(os.path.join(full, "iterations.csv")))
        self.assertFalse(os.path.exists(os.path.join(quiet, "iterations.csv")))


class RunsFileTest(support.TempDirTest):
    """runs.csv, like the other CSV files, is the same for any --jobs and
    --batch, though a batch holds runs beyond a point's counted ones."""

    def setUp(self):
        super().setUp()
        support.require_binary(self)

    def test_same_files_for_any_jobs_and_batch(self):
        outs = []
        for name, extra in (("one", ["--jobs", "1"]), ("eight", ["--jobs", "8"]),
                            ("batch", ["--jobs", "2", "--batch", "50"])):
            out = self.path(name)
            outs.append(out)
            result = support.run_tool(
                "run", CODE, "--snr", "5.5,6,7", "--block", "200", "--iterations", "30",
                "--runs", "60", "--frame-errors", "4", "--seed", "2", "--stop", "syndrome",
                "--out", out, "--nbldpc", support.NBLDPC, *extra)
            self.assertExit(result, 0)
        rows = read(os.path.join(outs[0], "runs.csv")).splitlines()
        self.assertEqual(rows[0], "parameter,run,iterations,converged,symbol_errors,"
                                  "bit_errors,unsatisfied_checks,undetected")
        for out in outs[1:]:
            for name in ("runs.csv", "points.csv", "iterations.csv"):
                with self.subTest(out=os.path.basename(out), name=name):
                    self.assertEqual(read(os.path.join(outs[0], name)),
                                     read(os.path.join(out, name)))
        # The batch logs hold more runs than the points count.
        batch_runs = sum(len(logs.parse_file(os.path.join(outs[2], name)).runs)
                         for name in os.listdir(outs[2]) if name.endswith(".log"))
        self.assertGreater(batch_runs, len(rows) - 1)
        # Each row agrees with its run's Decisions line.
        for row in rows[1:]:
            point, run, iterations, converged, s, b, u, undetected = row.split(",")
            self.assertEqual(converged == "1", u == "0" and int(iterations) <= 30)
            self.assertEqual(undetected == "1", int(s) > 0 and u == "0")


if __name__ == "__main__":
    unittest.main()
