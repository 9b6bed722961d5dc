"""End-to-end sweeps with the real nbldpc: identical numbers whatever the
number of jobs, resume, refusals and interruption."""

import json
import os
import signal
import subprocess
import sys
import time
import unittest
from unittest import mock

import support

CODE = support.example("regular_3_6_gf4.txt")


class SweepTest(support.TempDirTest):
    def sweep(self, out, *extra, snr="5:8:1"):
        return support.run_tool("run", CODE, "--snr", snr, *support.TINY, "--out", out,
                                "--nbldpc", support.NBLDPC, *extra)

    def test_same_csv_whatever_the_jobs(self):
        one = self.sweep(self.path("one"), "--jobs", "1")
        many = self.sweep(self.path("many"), "--jobs", "5")
        self.assertExit(one, 0, "running 12 runs at 4 points (5, 6, 7, 8 dB)")
        self.assertExit(many, 0)
        # Off a terminal, a plain progress line whenever a point is done.
        progress = [line for line in one.stderr.splitlines() if line.startswith("points ")]
        self.assertEqual([line.split(",")[0] for line in progress],
                         ["points 1/4", "points 2/4", "points 3/4", "points 4/4"])
        # The frame errors are shown when the nbldpc in use has -e.
        self.assertRegex(progress[-1], r"^points 4/4, runs 12/12, converged \d+, "
                                       r"(frame errors \d+, )?elapsed \d+:\d\d, left 0:00$")
        for name in ("points.csv", "iterations.csv"):
            with self.subTest(name):
                a = support.read(self.path("one", name))
                self.assertEqual(a, support.read(self.path("many", name)))
        rows = support.read(self.path("one", "points.csv")).splitlines()
        self.assertEqual([row.split(",")[0] for row in rows[1:]], ["5", "6", "7", "8"])
        # Logs, code, sweep.json, two CSV files, timing.csv and the lock.
        self.assertEqual(len(os.listdir(self.path("one"))), 4 * 3 + 6)
        record = json.loads(support.read(self.path("one", "sweep.json")))
        self.assertEqual(record["settings"]["parameters"], ["5", "6", "7", "8"])
        self.assertEqual(len(record["code_sha256"]), 64)
        self.assertEqual(len(record["nbldpc_sha256"]), 64)
        self.assertRegex(record["version"], r"^\d+\.\d+\.\d+$")
        self.assertEqual(record["command"][:2], ["nbldpc-sweep", "run"])

    def test_runs_are_those_of_a_direct_simulation(self):
        # Run k of a point equals run k of one nbldpc process with -d.
        self.assertExit(self.sweep(self.path("s"), snr="6"), 0)
        direct = subprocess.run([support.NBLDPC, CODE, "6", "-d", "-g", "-s7", "-r3", "-i40", "-b200",
                                 "-oerr"], cwd=self.tmp, capture_output=True, text=True)
        rates = [line.split(",")[0] for line in direct.stderr.splitlines()
                 if "Rightbound SER" in line]
        swept = []
        for k in (1, 2, 3):
            swept += [line.split(",")[0] for line in
                      support.read(self.path("s", f"snr_6_run_{k}.log")).splitlines()
                      if "Rightbound SER" in line]
        self.assertEqual(rates, swept)

    def test_resume_touches_nothing_and_reruns_incomplete_logs(self):
        out = self.path("s")
        self.assertExit(self.sweep(out), 0)
        before = support.snapshot(out)
        time.sleep(0.05)
        again = self.sweep(out)
        self.assertExit(again, 0, "nothing to run")
        self.assertEqual(support.snapshot(out), before)
        # In-process with process creation forbidden: nothing is started
        # (nbldpc-de's channel list, asked once per program, is asked first).
        from nbldpc_sweep import channels
        channels.use_program(None, support.NBLDPC)
        channels.table()
        with mock.patch("subprocess.Popen", side_effect=AssertionError("process started")):
            status, _, err = support.call_main("run", CODE, "--snr", "5:8:1", *support.TINY,
                                               "--out", out, "--nbldpc", support.NBLDPC)
        self.assertEqual(status, 0, err)
        self.assertEqual(support.snapshot(out), before)
        # A cut-off log is run again from scratch; the others stay as they are.
        victim = os.path.join(out, "snr_6_run_2.log")
        with open(victim, "r+", encoding="ascii") as handle:
            handle.truncate(700)
        self.assertExit(self.sweep(out), 0)
        after = support.snapshot(out)
        def without_clock(data):
            return [line.split(b", ")[0] for line in data.splitlines()]
        self.assertEqual(without_clock(after["snr_6_run_2.log"][2]),
                         without_clock(before["snr_6_run_2.log"][2]))
        for name in before:
            if name.endswith(".log") and name != "snr_6_run_2.log":
                self.assertEqual(after[name], before[name], name)
        self.assertEqual(after["points.csv"][2], before["points.csv"][2])

    def test_mismatching_resume_is_refused(self):
        out = self.path("s")
        self.assertExit(self.sweep(out), 0)
        before = support.snapshot(out)
        cases = [
            ("runs", ["--runs", "2"]),
            ("generator", ["--generator", "classic"]),
            ("seed", ["--seed", "8"]),
            ("iterations", ["--iterations", "41"]),
            ("block", ["--block", "300"]),
        ]
        for key, extra in cases:
            with self.subTest(key):
                result = self.sweep(out, *extra)
                self.assertExit(result, 1, "other settings", key)
                self.assertEqual(support.snapshot(out), before)
        other_points = self.sweep(out, snr="5:7:1")
        self.assertExit(other_points, 1, "parameters")
        shifted_points = self.sweep(out, snr="5.5:8.5:1")
        self.assertExit(shifted_points, 1, "parameters")
        other_code = support.run_tool("run", support.example("irregular_gf4.txt"), "--snr", "5:8:1",
                                      *support.TINY, "--out", out, "--nbldpc", support.NBLDPC)
        self.assertExit(other_code, 1, "code_sha256")
        self.assertEqual(support.snapshot(out), before)

    def test_bad_input_is_refused_plainly(self):
        bad_code = self.path("bad.txt")
        with open(bad_code, "w", encoding="ascii") as handle:
            handle.write("l 3 1.0\nr 6 1.0\n")
        cases = [
            (["run", CODE, "--snr", "1:x:1"], "not a number"),
            (["run", CODE, "--snr", "1", "--p", "0.1"], "not allowed"),
            (["run", CODE], "one of the arguments"),
            (["run", CODE, "--p", "0.5:1.5:0.5"], "outside [0, 1]"),
            (["run", self.path("missing.txt"), "--snr", "1"], "does not exist"),
            (["run", bad_code, "--snr", "1", "--nbldpc", support.NBLDPC], "mapping not defined"),
            (["run", CODE, "--snr", "1", "--runs", "0"], "at least 1"),
            (["run", CODE, "--snr", "1", "--runs", "many"], "not an integer"),
            (["run", CODE, "--snr", "1", "--nbldpc", self.path("none")], "no executable"),
            (["run", CODE, "--snr", "1", "--partition", "x"], "needs --slurm"),
            (["run", CODE, "--snr", "1", "--slurm", "--sshloginfile", CODE], "exclude"),
            (["run", support.EXAMPLES, "--snr", "1"], "is not a file"),
            (["collect"], "DIR"),
            (["threshold", CODE, "--snr", "3:2"], "LO must be below HI"),
            (["frobnicate"], "invalid choice"),
        ]
        for args, fragment in cases:
            with self.subTest(args=args):
                self.assertExit(support.run_tool(*args, "--out", self.path("o"))
                                if args[0] in ("run", "threshold") else support.run_tool(*args),
                                1, fragment)
        self.assertFalse(os.path.exists(self.path("o")))
        unwritable = support.run_tool("run", CODE, "--snr", "7", *support.TINY, "--out",
                                      "/proc/nbldpc-sweep-test", "--nbldpc", support.NBLDPC)
        self.assertExit(unwritable, 1, "/proc/nbldpc-sweep-test")

    def test_negative_snr_values(self):
        result = support.run_tool("run", CODE, "--snr", "-1:0:1", *support.TINY, "--runs", "1",
                                  "--out", self.path("n"), "--nbldpc", support.NBLDPC)
        self.assertExit(result, 0)
        self.assertTrue(os.path.isfile(self.path("n", "snr_-1_run_1.log")))
        crossover = support.run_tool("run", support.example("bsc_3_4_gf4.txt"), "--p",
                                     "0.02,0.1", *support.TINY, "--out", self.path("b"),
                                     "--nbldpc", support.NBLDPC)
        self.assertExit(crossover, 0)
        rows = support.read(self.path("b", "points.csv")).splitlines()
        self.assertEqual([row.split(",")[0] for row in rows[1:]], ["0.02", "0.1"])
        row = dict(zip(rows[0].split(","), rows[1].split(",")))
        self.assertEqual([row["shannon_limit"], row["mapping_limit"]], ["0.110028", "0.110028"])

    def test_odd_directory_and_code_names(self):
        # Blanks, quotes and a leading dash in the names change nothing.
        folder = self.path("it's a $(dir) -x")
        os.mkdir(folder)
        code = os.path.join(folder, "my code; rm -rf.txt")
        with open(CODE, encoding="ascii") as src, open(code, "w", encoding="ascii") as dst:
            dst.write(src.read())
        out = os.path.join(folder, "out dir")
        result = support.run_tool("run", code, "--snr", "7", *support.TINY, "--out", out,
                                  "--nbldpc", support.NBLDPC)
        self.assertExit(result, 0)
        self.assertTrue(os.path.isfile(os.path.join(out, "points.csv")))

    def test_decoder_threads(self):
        from nbldpc_sweep import program
        result = self.sweep(self.path("t2"), "--threads", "2", snr="6:7:1")
        if not program.capabilities(support.NBLDPC).threads:
            self.assertExit(result, 1, "no decoder threads")
            return
        self.assertExit(result, 0)
        self.assertExit(self.sweep(self.path("t1"), snr="6:7:1"), 0)
        self.assertEqual(support.read(self.path("t1", "points.csv")),
                         support.read(self.path("t2", "points.csv")))

    def test_interrupt_keeps_completed_logs(self):
        out = self.path("s")
        process = subprocess.Popen(
            [sys.executable, support.TOOL, "run", CODE, "--snr", "4:5:0.25", "--block", "4000",
             "--iterations", "200", "--runs", "4", "--jobs", "2", "--out", out,
             "--nbldpc", support.NBLDPC],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            time.sleep(0.1)
            if os.path.isdir(out) and sum(n.endswith(".log") for n in os.listdir(out)) >= 3:
                break
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130, err)
        self.assertIn("interrupted", err)
        self.assertNotIn("Traceback", err)
        # No nbldpc is left working in the directory.
        time.sleep(0.2)
        for pid in os.listdir("/proc"):
            if pid.isdigit():
                try:
                    self.assertNotEqual(os.readlink(f"/proc/{pid}/cwd"), out)
                except OSError:
                    pass
        sizes = {n: os.path.getsize(os.path.join(out, n)) for n in os.listdir(out)}
        time.sleep(0.3)
        self.assertEqual(sizes, {n: os.path.getsize(os.path.join(out, n)) for n in os.listdir(out)})


if __name__ == "__main__":
    unittest.main()
