"""Reading logs and summarising a directory of them into CSV files."""

import json
import os
import shutil
import stat
import subprocess
import sys
import unittest
from decimal import Decimal

import support
from nbldpc_sweep import logcache, logs, stats, summary

HEADER = """\
----------------------------------------------------------------------------
Symbol Rate = 0.5 Bit Rate = 1 Iterations = {iterations}
Sum Lambda = 1 Sum Rhos = {rhos} Block length = 200 Channel = G
Seed = 3
Repeatable runs, first run = {first}
SNR(dB) = 6 SNR = 3.98107 Noise Sigma = 0.501187
Capacity at SNR (symbols per channel use) = 0.579114
Capacity at SNR (bits per channel use) = 1.15823
Minimum SNR for rate (dB) = 4.77121 (absolute value) = 3
----------------------------------------------------------------------------
"""


def log_text(rates, iterations=100, first=1, rhos=1, initial="0.3", start="Starting bipartite graph...Done\n"):
    lines = [start, f"Initial symbol error rate = {initial}\n"]
    for index, rate in enumerate(rates, start=1):
        lines.append(f"{index}: Rightbound SER = {rate:.10f}, Thu Jan  1 00:00:00 2026\n")
    return HEADER.format(iterations=iterations, first=first, rhos=rhos) + "".join(lines)


class LogParserTest(unittest.TestCase):
    def test_endings(self):
        falling = [0.3 - 0.01 * i for i in range(10)]
        cases = [
            ("converged", falling + [0.0], 100, "converged", 11),
            ("converged at the limit", falling + [0.0], 11, "converged", 11),
            ("limit", falling, 10, "limit", 10),
            ("stall after 51 equal rates", [0.2] * 52, 100, "stalled", 52),
            ("stall wins at the limit", [0.2] * 52, 52, "stalled", 52),
            ("equal best is no improvement", [0.2, 0.1] + [0.1] * 51, 200, "stalled", 53),
            ("rate exactly 1e-7 goes on", [1e-7] * 3, 3, "limit", 3),
        ]
        for name, rates, iterations, ending, count in cases:
            with self.subTest(name):
                run = logs.parse(log_text(rates, iterations)).runs[0]
                self.assertEqual((run.ending, run.iterations), (ending, count))

    def test_refusals(self):
        good = log_text([0.2, 0.0])
        cases = [
            ("empty", ""),
            ("foreign", "hello\n"),
            ("no line end", good[:-1]),
            ("header cut off", good[:200] + "\n"),
            ("cut off before its initial rate", HEADER.format(iterations=5, first=1, rhos=1)
             + "Starting bipartite graph...Done\n"),
            ("cut off mid run", log_text([0.2, 0.1])),
            ("goes on after it stopped", log_text([0.2, 0.0, 0.0])),
            ("out of order", good.replace("2: Rightbound", "3: Rightbound")),
            ("unexpected line", good + "Error: something\n"),
            ("second initial", good.replace("Done\n", "Done\nInitial symbol error rate = 0.1\n")),
        ]
        for name, text in cases:
            with self.subTest(name), self.assertRaises(logs.LogError):
                logs.parse(text)

    def test_header_and_special_runs(self):
        log = logs.parse(log_text([0.2, 0.0], first=7,
                                  start="Starting bipartite graph...Warning: cycles\nDone\n"))
        self.assertEqual((log.first_run, log.seed, log.channel, log.parameter_text,
                          log.shannon_limit_text), (7, 3, "G", "6", "4.77121"))
        self.assertEqual(log.runs[0].number, 7)
        # Runs that decode no iteration (no r lines, -i0) are undecoded,
        # whatever their initial rate.
        uncoded = logs.parse(log_text([], rhos=0, initial="0.42")).runs[0]
        self.assertEqual((uncoded.iterations, uncoded.final, uncoded.ending),
                         (0, 0.42, "undecoded"))
        zero = logs.parse(log_text([], iterations=0, initial="0")).runs[0]
        self.assertEqual(zero.ending, "undecoded")

    def test_header_lines_of_the_constellation_erasure_and_hard_image_channels(self):
        """nbldpc's own logs of -cQ, -cE and -cH (its golden files)."""
        golden = os.path.join(support.SOURCE_DIR, "tests", "e2e", "golden")
        cases = [
            ("constellation_16qam_gf16.out", "Q", "4.5", "2.10803",
             ("qam16_gray.constellation", 16, 1)),
            ("constellation_qpsk_gf16.out", "Q", "2.5", "0.18706",
             ("qpsk_gray.constellation", 4, 2)),
            ("constellation_16qam_gf256.out", "Q", "7", "2.10803",
             ("qam16_gray.constellation", 16, 2)),
            ("erasure_gf16.out", "E", "0.36", "0.5", None),
            ("hard_image_gf4.out", "H", "0.05", "0.110028", None),
        ]
        for name, letter, parameter, limit, points in cases:
            with self.subTest(name):
                log = logs.parse_file(os.path.join(golden, name))
                self.assertEqual((log.channel, log.parameter_text, log.shannon_limit_text,
                                  log.constellation), (letter, parameter, limit, points))
                self.assertEqual(len(log.runs), 2)

    def test_binary_file(self):
        path = os.path.join(support.FIXTURES, "logs", "notes.log")
        with self.assertRaises(logs.LogError):
            logs.parse_file(path + ".missing")
        with self.assertRaises(logs.LogError):
            logs.parse_file(path)


class StatsTest(unittest.TestCase):
    def test_student_t_quantiles(self):
        for df, expected in ((1, 12.7062047), (2, 4.3026527), (9, 2.2621572),
                             (30, 2.0422725), (100000, 1.9599877)):
            with self.subTest(df=df):
                self.assertAlmostEqual(stats.student_t_quantile(0.975, df), expected, places=6)

    def test_intervals(self):
        self.assertIsNone(stats.mean_interval95([0.1]))
        self.assertEqual(stats.mean_interval95([0.2, 0.2, 0.2]), (0.2, 0.2))
        low, high = stats.mean_interval95([1.0, 2.0, 3.0])
        self.assertAlmostEqual(low, 2 - 4.3026527 / 3 ** 0.5, places=6)
        self.assertAlmostEqual(high, 2 + 4.3026527 / 3 ** 0.5, places=6)
        self.assertEqual(stats.wilson95(0, 10)[0], 0.0)
        self.assertEqual(stats.wilson95(10, 10)[1], 1.0)
        low, high = stats.wilson95(5, 10)
        self.assertAlmostEqual(low, 0.2365931, places=6)
        self.assertAlmostEqual(high, 0.7634069, places=6)
        self.assertEqual(stats.wilson95(0, 0), (0.0, 1.0))


def write_text(path, text):
    with open(path, "w", encoding="ascii") as handle:
        handle.write(text)


class CollectFixtureTest(support.TempDirTest):
    """Fixed logs of three points (made with the fixed clock): one cut off
    mid-line, one cut off after a whole line, and a foreign file."""

    def setUp(self):
        super().setUp()
        self.dir = self.path("sweep")
        shutil.copytree(os.path.join(support.FIXTURES, "logs"), self.dir)

    def test_collect_writes_expected_files_and_reports_skips(self):
        result = support.run_tool("collect", self.dir, "--per-run-iterations")
        self.assertExit(result, 0, "notes.log", "snr_8_run_4.log", "snr_6.5_run_4.log")
        for name in ("points.csv", "iterations.csv", "runs.csv", "run_iterations.csv"):
            with self.subTest(name):
                self.assertEqual(support.read(os.path.join(self.dir, name)),
                                 support.read(os.path.join(support.FIXTURES, "expected", name)))
        # A second collect reads the logs' records from the cache, and
        # gives the same files; without the option no per-run file is new.
        os.unlink(os.path.join(self.dir, "run_iterations.csv"))
        self.assertExit(support.run_tool("collect", self.dir), 0, "notes.log")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "run_iterations.csv")))
        for name in ("points.csv", "iterations.csv", "runs.csv"):
            with self.subTest(name, cached=True):
                self.assertEqual(support.read(os.path.join(self.dir, name)),
                                 support.read(os.path.join(support.FIXTURES, "expected", name)))

    def test_iteration_sums_are_those_of_the_runs(self):
        # Each point's sum at iteration i over its runs, a run that stopped
        # counting with its last rate, exactly as the per-run rates add up.
        self.assertExit(support.run_tool("collect", self.dir, "--per-run-iterations"), 0)
        rates = {}
        for line in support.read(os.path.join(self.dir, "run_iterations.csv")).splitlines()[1:]:
            point, run, iteration, rate = line.split(",")
            rates.setdefault(point, {}).setdefault(run, []).append(Decimal(rate))
        expected = []
        for point in sorted(rates, key=Decimal):
            runs = rates[point]
            length = max(len(r) for r in runs.values())
            for i in range(length):
                total = sum((r[min(i, len(r) - 1)] for r in runs.values()), Decimal(0))
                decoding = sum(1 for r in runs.values() if len(r) > i)
                expected.append((point, str(i), str(len(runs)), str(decoding), total))
        rows = [line.split(",") for line in
                support.read(os.path.join(self.dir, "iterations.csv")).splitlines()[1:]]
        self.assertEqual([tuple(row[:4]) + (Decimal(row[4]),) for row in rows], expected)
        for row in rows:
            self.assertAlmostEqual(float(row[5]), float(row[4]) / int(row[2]), places=9)

    def expected(self, name):
        return support.read(os.path.join(support.FIXTURES, "expected", name))

    def assertFilesExpected(self):
        for name in ("points.csv", "iterations.csv", "runs.csv"):
            with self.subTest(name):
                self.assertEqual(support.read(os.path.join(self.dir, name)), self.expected(name))

    def test_a_grown_or_changed_log_is_read_again(self):
        path = os.path.join(self.dir, "snr_8_run_2.log")
        whole = support.read(path)
        cut = whole[:whole.index("3: Rightbound")]
        write_text(path, cut)
        self.assertExit(support.run_tool("collect", self.dir), 0, "snr_8_run_2.log: run 2 is "
                                                                  "cut off after 2 iterations")
        self.assertNotIn("8,2,", support.read(os.path.join(self.dir, "runs.csv")))
        write_text(path, whole)
        result = support.run_tool("collect", self.dir)
        self.assertExit(result, 0)
        self.assertNotIn("snr_8_run_2.log", result.stderr)
        self.assertFilesExpected()
        # The same size, another rate: read again, not taken from the cache.
        write_text(path, whole.replace("1: Rightbound SER = 0.1", "1: Rightbound SER = 0.2"))
        self.assertEqual(os.path.getsize(path), len(whole))
        self.assertExit(support.run_tool("collect", self.dir), 0)
        fresh = self.path("fresh")
        shutil.copytree(self.dir, fresh)
        os.unlink(os.path.join(fresh, logcache.CACHE_FILE))
        self.assertExit(support.run_tool("collect", fresh), 0)
        self.assertNotEqual(support.read(os.path.join(self.dir, "iterations.csv")),
                            self.expected("iterations.csv"))
        for name in ("points.csv", "iterations.csv", "runs.csv"):
            self.assertEqual(support.read(os.path.join(self.dir, name)),
                             support.read(os.path.join(fresh, name)))

    def test_a_damaged_cache_is_read_as_none(self):
        self.assertExit(support.run_tool("collect", self.dir), 0)
        cache = os.path.join(self.dir, logcache.CACHE_FILE)
        kept = json.loads(support.read(cache))
        entry = kept["logs"]["snr_5_run_1.log"]

        def edited(change):
            record = json.loads(json.dumps(kept))
            change(record["logs"]["snr_5_run_1.log"]["entry"])
            return json.dumps(record)

        def header_edited(change):
            record = json.loads(json.dumps(kept))
            for header in record["headers"]:
                change(header)
            return json.dumps(record)
        cases = [("empty", ""), ("cut", "{\"format\": 1, "), ("a list", "[]"),
                 ("an entry of the wrong shape", json.dumps(dict(
                     kept, logs={"snr_5_run_1.log": {"key": entry["key"], "entry": 7}}))),
                 ("runs a text", edited(lambda e: e.update(runs="x"))),
                 ("a run's decisions a text", edited(lambda e: e["runs"][0].__setitem__(5, "x"))),
                 ("sums of texts", edited(lambda e: e["sums"].update(units=["a"]))),
                 ("a header field missing", header_edited(lambda h: h.pop("seed"))),
                 ("a seed a text", header_edited(lambda h: h.update(seed="1"))),
                 ("a header that is not there", edited(lambda e: e.update(header=99))),
                 ("an error a number", json.dumps(dict(
                     kept, logs={"snr_5_run_1.log": {"key": entry["key"], "error": 3}})))]
        for name, text in cases:
            with self.subTest(name):
                write_text(cache, text)
                result = support.run_tool("collect", self.dir)
                self.assertExit(result, 0)
                self.assertNotIn("snr_5_run_1.log", result.stderr)
                self.assertFilesExpected()

    def test_arrival_order_changes_no_file(self):
        # Logs arriving one by one, in reverse order, each arrival collected.
        growing = self.path("growing")
        os.mkdir(growing)
        names = sorted(os.listdir(self.dir), reverse=True)
        for name in names:
            shutil.copy(os.path.join(self.dir, name), growing)
            support.run_tool("collect", growing)
        self.dir = growing
        self.assertFilesExpected()

    def test_summaries_take_the_mode_of_the_umask(self):
        # Written whole and renamed, yet readable by others as the logs are.
        for mask, mode in ((0o022, 0o644), (0o027, 0o640)):
            with self.subTest(umask=oct(mask)):
                result = subprocess.run([sys.executable, support.TOOL, "collect", self.dir],
                                        capture_output=True, text=True, umask=mask,
                                        timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr)
                for name in ("points.csv", "iterations.csv"):
                    self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.dir, name)).st_mode),
                                     mode, name)

    def test_point_counts_match_the_logs(self):
        support.run_tool("collect", self.dir)
        rows = {row["parameter"]: row for row in summary.read_points(self.dir)}
        self.assertEqual(sorted(rows), ["5", "6.5", "8"])
        # Read off the fixture logs' last lines: at 5 dB two stalls and one
        # run at the 60-iteration limit; at 8 dB all three converge.
        self.assertEqual([rows["5"][k] for k in ("runs", "converged", "stalled", "limit")],
                         ["3", "0", "2", "1"])
        self.assertEqual([rows["6.5"][k] for k in ("converged", "stalled", "limit")],
                         ["1", "1", "1"])
        self.assertEqual([rows["8"][k] for k in ("converged", "converged_share", "min_iterations",
                                                 "max_iterations", "final_ser_mean")],
                         ["3", "1", "6", "9", "0"])
        self.assertEqual(rows["8"]["shannon_limit"], "4.77121")
        self.assertEqual(rows["8"]["mapping_limit"], "5.11833")
        self.assertExit(support.run_tool("collect", self.dir, "--per-run-iterations"), 0)
        iterations = support.read(os.path.join(self.dir, "run_iterations.csv")).splitlines()
        self.assertEqual(iterations[0], "parameter,run,iteration,rightbound_ser")
        expected_rows = 0
        for name in os.listdir(self.dir):
            try:
                expected_rows += sum(run.iterations + 1
                                     for run in logs.parse_file(os.path.join(self.dir, name)).runs)
            except logs.LogError:
                pass
        self.assertEqual(len(iterations) - 1, expected_rows)
        firsts = [line for line in iterations[1:] if line.split(",")[2] == "0"]
        self.assertEqual(len(firsts), 9)
        self.assertNotIn("2026", "".join(iterations))

    def test_rows_sorted_numerically(self):
        # 10 sorts after 8 as a number, not as a text.
        source = os.path.join(self.dir, "snr_8_run_1.log")
        with open(source, encoding="ascii") as handle:
            text = handle.read().replace("SNR(dB) = 8 ", "SNR(dB) = 10 ")
        with open(os.path.join(self.dir, "snr_10_run_1.log"), "w", encoding="ascii") as handle:
            handle.write(text)
        support.run_tool("collect", self.dir)
        self.assertEqual([row["parameter"] for row in summary.read_points(self.dir)],
                         ["5", "6.5", "8", "10"])

    def test_name_and_header_disagree(self):
        os.rename(os.path.join(self.dir, "snr_8_run_1.log"), os.path.join(self.dir, "snr_9_run_1.log"))
        result = support.run_tool("collect", self.dir)
        self.assertExit(result, 0, "snr_9_run_1.log")

    def test_nothing_readable(self):
        empty = self.path("empty")
        os.mkdir(empty)
        self.assertExit(support.run_tool("collect", empty), 1, "no nbldpc log")
        only_foreign = self.path("foreign")
        os.mkdir(only_foreign)
        shutil.copy(os.path.join(self.dir, "notes.log"), only_foreign)
        self.assertExit(support.run_tool("collect", only_foreign), 1, "notes.log")
        self.assertFalse(os.path.exists(os.path.join(only_foreign, "points.csv")))
        self.assertExit(support.run_tool("collect", self.path("missing")), 1, "not a directory")


if __name__ == "__main__":
    unittest.main()
