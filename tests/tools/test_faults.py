"""Hostile and racing inputs: each case once made the sweep tool hang,
crash, lose data or print a wrong text."""

import errno
import json
import os
import shutil
import subprocess
import sys
import time
import unittest
from decimal import Decimal
from unittest import mock

import support
from nbldpc_sweep import channels, logs, params, slurm, summary, threshold

FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_nbldpc.py")
CODE = support.example("regular_3_6_gf4.txt")


def write(path, text):
    with open(path, "w", encoding="ascii") as handle:
        handle.write(text)
    return path


class FaultTest(support.TempDirTest):
    def sweep(self, out, *extra, snr="6", nbldpc=None, **kwargs):
        return support.run_tool("run", CODE, "--snr", snr, *support.TINY, "--out", out,
                                "--nbldpc", nbldpc or support.NBLDPC, *extra, **kwargs)

    def start(self, out, *extra, sleep="1.5"):
        env = dict(os.environ, FAKE_NBLDPC_SLEEP=sleep)
        return subprocess.Popen(
            [sys.executable, support.TOOL, "run", CODE, "--snr", "6", *support.TINY, "--out",
             out, "--nbldpc", FAKE, *extra], env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_tiny_tolerance_is_refused_and_bisection_ends(self):
        result = support.run_tool("threshold", CODE, "--snr", "2:9", "--tolerance", "1e-28",
                                  "--out", self.path("t"))
        self.assertExit(result, 1, "--tolerance must be at least 1e-9")
        self.assertFalse(os.path.exists(self.path("t")))
        # Even with no tolerance to speak of the search ends: after 60
        # probes, or once the midpoint stops moving.
        probes, low, high = threshold.search(
            lambda points: {p: 10 if p >= Decimal("6.3") else 0 for p in points}, True,
            Decimal(4), Decimal(10), 10, 0.5, Decimal("1e-60"), lambda probe, passed: None)
        self.assertLessEqual(len(probes), threshold.MAX_PROBES)
        probes, _, _ = threshold.search(
            lambda points: {p: 10 if p >= Decimal("1") else 0 for p in points}, True,
            Decimal("1") - Decimal("1e-27"), Decimal("1"), 10, 0.5, Decimal("1e-60"),
            lambda probe, passed: None)
        self.assertLess(len(probes), threshold.MAX_PROBES)

    def test_second_run_into_a_busy_directory_is_refused(self):
        support.require_binary(self)
        out = self.path("s")
        first = self.start(out)
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(out, "sweep.json")) and time.monotonic() < deadline:
            time.sleep(0.05)
        second = self.sweep(out, nbldpc=FAKE, env=dict(os.environ, FAKE_NBLDPC_SLEEP="0"))
        self.assertExit(second, 1, "is in use by another nbldpc-sweep run")
        _, err = first.communicate(timeout=120)
        self.assertEqual(first.returncode, 0, err)
        result = support.run_tool("collect", out)
        self.assertExit(result, 0)
        self.assertNotIn("skipped", result.stderr)

    def test_racing_runs_with_other_settings(self):
        support.require_binary(self)
        out = self.path("s")
        racers = [self.start(out, "--seed", str(seed), sleep="1") for seed in (5, 6)]
        outcomes = []
        for racer in racers:
            _, err = racer.communicate(timeout=120)
            self.assertNotIn("Traceback", err)
            outcomes.append(racer.returncode)
        self.assertEqual(sorted(outcomes), [0, 1])
        result = support.run_tool("collect", out)
        self.assertExit(result, 0)
        self.assertNotIn("skipped", result.stderr)
        record = json.loads(support.read(os.path.join(out, "sweep.json")))
        winner = 5 if outcomes[0] == 0 else 6
        self.assertEqual(record["settings"]["seed"], winner)

    def test_full_disk_leaves_no_empty_or_half_file(self):
        support.require_binary(self)
        out = self.path("s")
        full = OSError(errno.ENOSPC, "No space left on device")
        with mock.patch("os.fsync", side_effect=full):
            status, _, err = support.call_main("run", CODE, "--snr", "6", *support.TINY,
                                               "--out", out, "--nbldpc", support.NBLDPC)
        self.assertEqual(status, 1)
        self.assertIn("cannot write " + os.path.join(out, "sweep.json"), err)
        self.assertIn("No space left on device", err)
        self.assertEqual([n for n in os.listdir(out) if n != ".lock"], [])
        self.assertExit(self.sweep(out), 0)
        before = support.snapshot(out)
        with mock.patch("os.fsync", side_effect=full):
            status, _, err = support.call_main("collect", out)
        self.assertEqual(status, 1)
        self.assertIn("cannot write " + os.path.join(out, "iterations.csv"), err)
        self.assertEqual(support.snapshot(out), before)
        # An empty record says how to recover.
        write(os.path.join(out, "sweep.json"), "")
        self.assertExit(self.sweep(out), 1, "empty or damaged", "sweep.json")

    def test_a_record_of_the_wrong_shape_is_named(self):
        out = self.path("s")
        self.assertExit(self.sweep(out), 0)
        path = os.path.join(out, "sweep.json")
        with open(path, encoding="utf-8") as handle:
            good = json.load(handle)
        cases = [
            ({"settings": 5}, "settings"),
            ({"settings": [1, 2]}, "settings"),
            ({"settings": dict(good["settings"], frame_errors="10")}, "settings.frame_errors"),
            ({"settings": dict(good["settings"], parameters=[["6"]])}, "settings.parameters"),
            ({"settings": dict(good["settings"], parameters=["six"])}, "settings.parameters"),
            ({"settings": dict(good["settings"], runs=True)}, "settings.runs"),
            ({"decisions": "yes"}, "decisions"),
            ({"code_sha256": 7}, "code_sha256"),
            ({"settings": dict(good["settings"], stop="parity")}, "settings.stop"),
            ({"settings": dict(good["settings"], quiet="no")}, "settings.quiet"),
        ]
        for change, field in cases:
            with self.subTest(field=field, change=change):
                write(path, json.dumps(dict(good, **change)))
                for result in (self.sweep(out), support.run_tool("collect", out),
                               support.run_tool("de", CODE, "--snr", "5:8", "--out", out,
                                                "--population", "100")):
                    self.assertExit(result, 1, f"({field} has the wrong type)",
                                    "empty or damaged")

    def test_runs_of_a_killed_sweep_keep_the_directory_locked(self):
        # SIGKILL gives the sweep no time to end its runs: they go on, and
        # hold the directory's lock until the last one ends.
        support.require_binary(self)
        out = self.path("k")
        first = self.start(out, "--jobs", "2", sleep="3")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not self.children_in(out):
            time.sleep(0.05)
        first.kill()
        first.communicate(timeout=30)
        resume = self.sweep(out, nbldpc=FAKE)
        self.assertExit(resume, 1, "runs of an earlier, interrupted sweep are still writing "
                                   f"into {out}", "kill ")
        while time.monotonic() < deadline and self.children_in(out):
            time.sleep(0.1)
        resume = self.sweep(out, nbldpc=FAKE)
        self.assertExit(resume, 0)
        result = support.run_tool("collect", out)
        self.assertExit(result, 0)
        self.assertNotIn("skipped", result.stderr)

    def children_in(self, directory):
        """Processes whose working directory is the sweep's (its runs)."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink(f"/proc/{pid}/cwd") == directory:
                    found.append(pid)
            except OSError:
                pass
        return found

    def test_slurm_jobs_of_an_interrupted_sweep_are_named(self):
        support.require_binary(self)
        out = self.path("s")
        self.assertExit(self.sweep(out), 0)
        os.makedirs(os.path.join(out, "slurm"))
        write(os.path.join(out, "slurm", "jobs.txt"), "4242\n4243\n")
        tools = self.path("bin")
        os.makedirs(tools)
        squeue = write(os.path.join(tools, "squeue"), "#!/bin/sh\necho 4243\n")
        os.chmod(squeue, 0o755)
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
        result = self.sweep(out, "--runs", "4", env=env)
        self.assertExit(result, 1, "Slurm jobs 4242, 4243 of an earlier, interrupted sweep",
                        "scancel 4242 4243")
        # Once squeue lists none of them, the sweep goes on.
        write(squeue, "#!/bin/sh\nexit 0\n")
        self.assertExit(self.sweep(out, "--runs", "4", env=env), 0, "running 1 run")
        self.assertFalse(os.path.exists(os.path.join(out, "slurm", "jobs.txt")))

    def test_de_names_what_is_wrong_with_a_huge_bracket(self):
        result = support.run_tool("de", CODE, "--snr", "-1e300:8", "--out", self.path("d"),
                                  "--population", "100", "--nbldpc-de", support.NBLDPC_DE)
        self.assertExit(result, 1, "noise sigma")
        self.assertNotIn("log name", result.stderr)
        self.assertFalse(os.path.exists(self.path("d")))
        # Where logs are named by it, the length is what is wrong.
        self.assertExit(self.sweep(self.path("r"), snr="-1e300"), 1, "too long for a log name")

    def test_a_search_record_of_the_wrong_shape_is_named(self):
        if shutil.which("gnuplot") is None:
            self.skipTest("gnuplot is missing")
        out = self.path("o")
        os.makedirs(out)
        write(os.path.join(out, "history.csv"), "generation,best_threshold\n1,5.5\n")
        good = {"settings": {"kind": "optimize", "channel": "G", "q": 4, "rate": 0.5,
                             "candidates": 10, "messages": 100},
                "limits": {"mapping": 5.1, "shannon": 4.8}}
        cases = [({"limits": [5.1]}, "limits"),
                 ({"limits": {"mapping": "5.1"}}, "limits.mapping"),
                 ({"settings": dict(good["settings"], q="4")}, "settings.q"),
                 ({"settings": dict(good["settings"], channel=7)}, "settings.channel"),
                 ({"settings": dict(good["settings"], rate=None)}, "settings.rate")]
        for change, field in cases:
            with self.subTest(field):
                write(os.path.join(out, "manifest.json"), json.dumps(dict(good, **change)))
                self.assertExit(support.run_tool("plot", out), 1, field, "empty or damaged")
        # Settings that are no object: not a search, and no traceback.
        write(os.path.join(out, "manifest.json"), json.dumps({"settings": [1]}))
        self.assertExit(support.run_tool("plot", out), 1, "no nbldpc log")
        write(os.path.join(out, "manifest.json"), json.dumps(good))
        self.assertExit(support.run_tool("plot", out), 0)

    def test_block_without_edges_is_complete(self):
        support.require_binary(self)
        out = self.path("s")
        self.assertExit(self.sweep(out, "--block", "1"), 0)
        again = self.sweep(out, "--block", "1")
        self.assertExit(again, 0, "nothing to run")
        row = summary.read_points(out)[0]
        self.assertEqual((row["runs"], row["undecoded"], row["converged"], row["limit"]),
                         ("3", "3", "0", "0"))

    def test_rate_zero_limits(self):
        rate0 = write(self.path("rate0.txt"), "l 3 1.0\nr 3 1.0\nm 4 -3 -1 1 3\n")
        result = support.run_tool("limits", rate0, "--nbldpc", support.NBLDPC)
        self.assertExit(result, 0)
        self.assertIn("  Shannon limit: p 0.500000\n", result.stdout)
        gaussian = channels.Channel(support.GAUSSIAN)
        self.assertEqual(gaussian.limit_text(float("-inf")), "-inf dB (a rate of 0)")
        self.assertEqual(gaussian.distance(Decimal(3), float("-inf")), "")

    def test_slurm_output_holds_no_directory_characters(self):
        class Sweep:
            dir = "/tmp/a%A b\\c%%x"

            class settings:
                threads = 1
                slurm = {"partition": None, "time": None, "mem": None, "extra": []}
        argv = slurm.sbatch_argv(Sweep, 3, 0, "tasks.sh")
        self.assertIn("--output=/dev/null", argv)
        self.assertFalse([word for word in argv if "/tmp/a" in word])

    def test_fifo_and_device_links_are_skipped(self):
        directory = self.path("d")
        shutil.copytree(os.path.join(support.FIXTURES, "logs"), directory)
        os.mkfifo(os.path.join(directory, "snr_9_run_1.log"))
        os.symlink("/dev/zero", os.path.join(directory, "snr_9_run_2.log"))
        os.symlink("/dev/zero", os.path.join(directory, "sweep.json"))
        result = support.run_tool("collect", directory, timeout=60)
        self.assertExit(result, 0, "snr_9_run_1.log: is not a regular file",
                        "snr_9_run_2.log: is not a regular file")
        with self.assertRaises(logs.LogError):
            logs.read_regular(os.path.join(directory, "snr_5_run_1.log"), limit=100)

    def test_parameters_too_long_for_a_log_name(self):
        result = self.sweep(self.path("s"), snr="1e-400")
        self.assertExit(result, 1, "too long for a log name")
        self.assertFalse(os.path.exists(self.path("s")))
        self.assertEqual(params.canonical(params.parse_number("1e-90")), "0." + "0" * 89 + "1")

    def test_only_ascii_decimal_numbers(self):
        cases = [(["--snr", "1_0"], "not a number"), (["--snr", "\u0663"], "not a number"),
                 (["--runs", "1_0"], "not an integer"), (["--runs", "\u0663"], "not an integer"),
                 (["--snr", "0x10"], "not a number"), (["--snr", "Infinity"], "finite")]
        for args, fragment in cases:
            with self.subTest(args=args):
                argv = ["run", CODE] + (["--snr", "6"] if args[0] != "--snr" else []) + args
                self.assertExit(support.run_tool(*argv, "--out", self.path("o")), 1, fragment)
        self.assertFalse(os.path.exists(self.path("o")))

    def test_edited_logs_are_skipped(self):
        directory = self.path("d")
        shutil.copytree(os.path.join(support.FIXTURES, "decisions"), directory)
        result = support.run_tool("collect", directory)
        self.assertExit(result, 0, "snr_8_run_1.log: run 1: rate 1.5000000000 lies outside",
                        "snr_8_run_2.log: it holds runs 5 .. 5, its name says 2 .. 2")
        self.assertNotIn("8", [row["parameter"] for row in summary.read_points(directory)])
        source = support.read(os.path.join(directory, "snr_6_run_3.log"))
        with self.assertRaises(logs.LogError):
            logs.parse(source.replace("Initial symbol error rate = 0.25",
                                      "Initial symbol error rate = -0.1"))

    def test_runs_of_a_code_without_check_nodes_are_undecoded(self):
        support.require_binary(self)
        code = write(self.path("no_r.txt"), "l 3 1.0\nm 4 -3 -1 1 3\n")
        out = self.path("s")
        result = support.run_tool("run", code, "--snr", "14", *support.TINY, "--out", out,
                                  "--nbldpc", support.NBLDPC)
        self.assertExit(result, 0)
        row = summary.read_points(out)[0]
        self.assertEqual((row["undecoded"], row["limit"], row["converged"], row["stalled"]),
                         ("3", "0", "0", "0"))

    def test_counts_in_words_and_means_in_decimal(self):
        support.require_binary(self)
        result = support.run_tool("run", CODE, "--snr", "6", "--runs", "1", "--block", "200",
                                  "--iterations", "40", "--out", self.path("s"),
                                  "--nbldpc", support.NBLDPC)
        self.assertExit(result, 0, "running 1 run at 1 point (6 dB)", "(1 point)")
        self.assertEqual(summary.number(summary.decimal_mean(["0.29744"] * 3)), "0.29744")
        self.assertEqual(summary.number(summary.decimal_mean(["0", "1", "0"])), "0.3333333333")
        self.assertEqual(summary.number(summary.decimal_mean(["0.1", "0.2"])), "0.15")
        bsc, gaussian = channels.Channel(support.BSC), channels.Channel(support.GAUSSIAN)
        self.assertEqual(bsc.distance(Decimal("0.05"), 0.1098), ", 0.0598 below it")
        self.assertEqual(gaussian.distance(Decimal("5"), 5.5), ", 0.500 dB below it")
        self.assertEqual(gaussian.distance(Decimal("6"), 5.5), ", 0.500 dB above it")


if __name__ == "__main__":
    unittest.main()
