"""Ensemble design: the projection onto ensembles that meet the rate, tiny
searches with the real nbldpc-de (the same best.txt twice, with any --jobs,
through GNU parallel and after a resume), and settings refused before
anything runs."""

import json
import os
import random
import shutil
import subprocess
import unittest

import support
from nbldpc_sweep import codefile, design

NBLDPC_DE = os.environ.get("NBLDPC_DE_BINARY",
                           os.path.join(support.SOURCE_DIR, "build", "nbldpc-de"))
GF4 = support.example("regular_3_6_gf4.txt")
# Two generations of six candidates on small populations: about a second.
TINY = ["--mapping", GF4, "--rate", "0.5", "--var-degrees", "2,3,4,8", "--candidates", "6",
        "--generations", "2", "--population", "2000", "--final-population", "2000",
        "--tolerance", "0.05", "--iterations", "200", "--seed", "3"]


def check_ensemble(test, space, ensemble):
    """Weights >= 0 on allowed degrees summing to 1, the rate met to 1e-9."""
    for pairs, allowed in ((ensemble.lambdas, space.var_degrees),
                           (ensemble.rhos, space.check_degrees)):
        total = 0.0
        for degree, weight in pairs:
            test.assertGreater(weight, 0.0)
            test.assertLessEqual(weight, 1.0)
            if allowed is not None:
                test.assertIn(degree, allowed)
            total += weight
        test.assertAlmostEqual(total, 1.0, delta=1e-12)
    if space.auto:
        degrees = [d for d, _ in ensemble.rhos]
        test.assertLessEqual(len(degrees), 2)
        test.assertTrue(len(degrees) == 1 or degrees[1] == degrees[0] + 1, degrees)
        test.assertTrue(2 <= degrees[0] and degrees[-1] <= space.max_check_degree, degrees)
    test.assertLessEqual(abs(ensemble.rate - space.rate), 1e-9)


class ProjectionTest(unittest.TestCase):
    SPACES = [
        (0.5, [2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 25, 30], None, 100),
        (0.1, [2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 25, 30], None, 100),
        (0.95, [2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 25, 30], None, 100),
        # The reach of the check degrees binds: lambda is moved into it.
        (0.9, [2, 3, 20], None, 25),
        (0.3, [2, 3, 20], None, 3),
        (0.5, [2, 3, 8], [5, 6, 7, 8], 100),
        (0.5, [2, 3, 4, 6, 10], [3, 12, 40], 100),
        (0.75, [3, 4], [12, 13, 14, 15, 16, 17, 18, 19, 20], 100),
    ]

    def test_random_vectors_become_valid_ensembles(self):
        rng = random.Random(11)
        for rate, var, check, largest in self.SPACES:
            space = design.DesignSpace(rate, var, check, largest)
            for trial in range(400):
                with self.subTest(rate=rate, var=var, check=check, trial=trial):
                    # Mutants of differential evolution: any sign, any size.
                    vector = [rng.uniform(-1.0, 1.5) ** rng.choice((1, 3)) for _ in
                              range(space.size)]
                    vector[rng.randrange(len(var))] = rng.uniform(0.01, 2.0)
                    if check is not None:
                        vector[len(var) + rng.randrange(len(check))] = rng.uniform(0.01, 2.0)
                    ensemble = space.project(vector)
                    check_ensemble(self, space, ensemble)
                    # A projected ensemble reads back from its code file as
                    # nbldpc reads it, with the same rate.
                    code = codefile.parse(ensemble.code_text(4, [-3.0, -1.0, 1.0, 3.0]))
                    self.assertEqual(code.lambdas, ensemble.lambdas)
                    self.assertEqual(code.rhos, ensemble.rhos)
                    self.assertEqual(code.rate, ensemble.rate)

    def test_rho_of_auto_meets_the_rate_on_two_consecutive_degrees(self):
        space = design.DesignSpace(0.5, [2, 3, 8])
        ensemble = space.project([0.40, 0.25, 0.35])
        self.assertEqual([d for d, _ in ensemble.rhos], [6, 7])
        self.assertAlmostEqual(ensemble.rhos[0][1], 0.86875, delta=1e-15)
        regular = design.DesignSpace(0.5, [3]).project([1.0])
        self.assertEqual(regular.rhos, [(6, 1.0)])

    def test_a_vector_without_positive_weights_is_infeasible(self):
        space = design.DesignSpace(0.5, [2, 3], [6, 7])
        for vector in ([-1.0, 0.0, 0.5, 0.5], [0.5, 0.5, -0.1, float("nan")]):
            with self.subTest(vector=vector):
                with self.assertRaises(design.Infeasible):
                    space.project(vector)


class OptimizeTest(support.TempDirTest):
    def setUp(self):
        super().setUp()
        if not os.access(NBLDPC_DE, os.X_OK):
            self.skipTest(f"{NBLDPC_DE} is not built")

    def optimize(self, out, *extra):
        return support.run_tool("optimize", *TINY, "--out", out, "--nbldpc-de", NBLDPC_DE,
                                *extra)

    def test_fixed_seed_gives_the_same_best_ensemble_with_any_jobs(self):
        best = {}
        for name, jobs in (("a", "1"), ("b", "1"), ("c", "3"), ("d", "7")):
            result = self.optimize(self.path(name), "--jobs", jobs)
            self.assertExit(result, 0, "generation 2/2: best ", "from the mapping limit",
                            "best ensemble in")
            best[name] = support.read(self.path(name, "best.txt"))
            self.assertEqual(support.read(self.path(name, "history.csv")),
                             support.read(self.path("a", "history.csv")))
        self.assertEqual(len(set(best.values())), 1, best)
        text = best["a"]
        comment = text.splitlines()[0]
        for fragment in ("# Designed by nbldpc-sweep optimize: design rate 0.5 symbols",
                         "DE threshold ", "population 2000", "tolerance 0.05 dB", "seed 3",
                         "mapping limit 5.1183 dB", "Shannon limit 4.7712 dB"):
            self.assertIn(fragment, comment)
        code = codefile.parse(text)
        self.assertLessEqual(abs(code.rate - 0.5), 1e-9)
        self.assertEqual(code.levels, [-3.0, -1.0, 1.0, 3.0])
        self.assertTrue(all(d in (2, 3, 4, 8) for d, _ in code.lambdas))
        header = subprocess.run([NBLDPC_DE, self.path("a", "best.txt"), "6", "--iterations",
                                 "0", "--population", "10", "--threads", "1"],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(header.returncode, 0, header.stdout)
        self.assertIn("Symbol Rate = 0.5 Bit Rate = 1 ", header.stdout)
        self.assertIn("Sum Lambda = 1 Sum Rhos = 1 ", header.stdout)
        rows = support.read(self.path("a", "history.csv")).splitlines()
        self.assertTrue(rows[0].startswith("generation,tolerance,best_cost,mean_cost,"
                                           "best_threshold,lambda_2,lambda_3,lambda_4,lambda_8,"
                                           "rho_degree,rho_weight,rho_next_weight"))
        self.assertEqual([row.split(",")[:2] for row in rows[1:]],
                         [["0", "0.4"], ["1", "0.1"], ["2", "0.05"]])
        costs = [float(row.split(",")[2]) for row in rows[1:]]
        # The tolerance tightens at every generation here, so the best may
        # move up; its final threshold is the one in best.txt's comment.
        self.assertIn(f"DE threshold {costs[-1]:.4f} dB", comment)

    @staticmethod
    def shift_range(out, shift):
        """Moves the low end of the recorded range, in the manifest and in
        every evaluation's key."""
        def move(path, where):
            with open(path, encoding="utf-8") as handle:
                record = json.load(handle)
            holder = where(record)
            holder["range"][0] += shift
            with open(path, "w", encoding="utf-8") as handle:
                json.dump(record, handle)
        move(os.path.join(out, "manifest.json"), lambda r: r["settings"])
        for root, _, names in os.walk(out):
            for name in names:
                if name.endswith(".json") and name not in ("generation.json", "manifest.json"):
                    move(os.path.join(root, name), lambda r: r["key"])

    def test_the_decoder_reaches_nbldpc_de_and_the_manifest(self):
        out = self.path("ems")
        self.assertExit(self.optimize(out, "--decoder", "minmax:4"), 0, "best ensemble in")
        with open(os.path.join(out, "manifest.json"), encoding="utf-8") as handle:
            manifest = json.load(handle)
        self.assertEqual(manifest["settings"]["decoder"], "minmax:4")
        # Another decoder is another search.
        result = self.optimize(out)
        self.assertNotEqual(result.returncode, 0)

    def test_resume_reuses_every_finished_evaluation(self):
        out = self.path("run")
        self.assertExit(self.optimize(out, "--jobs", "2"), 0)
        first = support.read(os.path.join(out, "best.txt"))
        kept = {name: os.stat(os.path.join(out, "gen_0001", name)).st_mtime_ns
                for name in os.listdir(os.path.join(out, "gen_0001")) if name.endswith(".json")
                and name != "generation.json"}
        # As if stopped in the middle of the last generation and the final step.
        os.unlink(os.path.join(out, "gen_0001", "generation.json"))
        os.unlink(os.path.join(out, "gen_0002", "generation.json"))
        os.unlink(os.path.join(out, "gen_0002", "trial_004.json"))
        shutil.rmtree(os.path.join(out, "final"))
        os.unlink(os.path.join(out, "best.txt"))
        result = self.optimize(out, "--jobs", "2")
        self.assertExit(result, 0, "resuming after generation 0 of 2")
        self.assertEqual(support.read(os.path.join(out, "best.txt")), first)
        for name, stamp in kept.items():
            self.assertEqual(os.stat(os.path.join(out, "gen_0001", name)).st_mtime_ns, stamp,
                             name)
        # A finished search only writes its results again, history.csv
        # rebuilt from the generations on disk.
        history = support.read(os.path.join(out, "history.csv"))
        open(os.path.join(out, "history.csv"), "w", encoding="ascii").close()
        result = self.optimize(out, "--jobs", "2")
        self.assertExit(result, 0)
        self.assertNotIn("generation", result.stderr)
        self.assertEqual(support.read(os.path.join(out, "best.txt")), first)
        self.assertEqual(support.read(os.path.join(out, "history.csv")), history)
        # The options' old names still work, with a warning, on the same search.
        old_names = [{"--population": "--messages",
                      "--final-population": "--final-messages"}.get(a, a) for a in TINY]
        result = support.run_tool("optimize", *old_names, "--out", out, "--nbldpc-de",
                                  NBLDPC_DE)
        self.assertExit(result, 0, "--messages is deprecated; use --population",
                        "--final-messages is deprecated; use --final-population")
        self.assertNotIn("generation", result.stderr)
        # A search begun with limits that differ in the last digits (an older
        # program's) resumes on its own range: nothing is evaluated again.
        self.shift_range(out, 1e-10)
        shutil.rmtree(os.path.join(out, "final"))
        kept = {name: os.stat(os.path.join(out, "gen_0001", name)).st_mtime_ns for name in kept}
        result = self.optimize(out, "--jobs", "2")
        self.assertExit(result, 0)
        self.assertNotIn("generation", result.stderr)
        for name, stamp in kept.items():
            self.assertEqual(os.stat(os.path.join(out, "gen_0001", name)).st_mtime_ns, stamp,
                             name)
        # Other settings into the same directory are refused.
        other = support.run_tool("optimize", *TINY, "--scale", "0.7", "--out", out,
                                 "--nbldpc-de", NBLDPC_DE)
        self.assertExit(other, 1, "holds a search with other settings", "scale 0.5 there, "
                        "0.7 here")

    def test_gnu_parallel_gives_the_same_best_ensemble(self):
        if shutil.which("parallel") is None:
            self.skipTest("GNU parallel is not installed")
        logins = self.path("logins")
        with open(logins, "w", encoding="ascii") as handle:
            handle.write(":\n")
        self.assertExit(self.optimize(self.path("local"), "--jobs", "2"), 0)
        self.assertExit(self.optimize(self.path("parallel"), "--sshloginfile", logins,
                                      "--jobs", "2"), 0)
        self.assertEqual(support.read(self.path("parallel", "best.txt")),
                         support.read(self.path("local", "best.txt")))

    def test_no_convergence_at_the_far_end_costs_one_db_more(self):
        out = self.path("far")
        # 5.12 dB lies just above the mapping limit: nothing converges there.
        result = self.optimize(out, "--max-snr", "5.12", "--jobs", "3")
        self.assertExit(result, 0, "best 6.1200 dB", "no DE threshold up to 5.1200 dB",
                        "warning: no start converges at 5.1200 dB", "with --max-snr")
        with open(os.path.join(out, "gen_0000", "candidate_000.json"), encoding="utf-8") as h:
            record = json.load(h)
        self.assertEqual(record["outcome"], "no threshold in range")
        self.assertAlmostEqual(record["cost"], 6.12, delta=1e-12)
        self.assertIn("neither end converges", record["reason"])
        self.assertIn("counted as 6.1200 dB", support.read(os.path.join(out, "optimize.log")))

    def test_plot_draws_the_best_threshold_against_the_limits(self):
        if shutil.which("gnuplot") is None:
            self.skipTest("gnuplot is not installed")
        out = self.path("run")
        self.assertExit(self.optimize(out, "--jobs", "3"), 0)
        result = support.run_tool("plot", out)
        self.assertExit(result, 0, "best_threshold.png")
        with open(os.path.join(out, "best_threshold.png"), "rb") as handle:
            self.assertEqual(handle.read(8), b"\x89PNG\r\n\x1a\n")
        svg = support.read(os.path.join(out, "best_threshold.svg"))
        for text in ("mapping limit 5.118", "Shannon limit 4.771", "best threshold",
                     "generation", "best.txt at population 2000"):
            self.assertIn(text, svg)


class RefusalTest(support.TempDirTest):
    """Settings that cannot work are refused before any file is made."""

    CASES = [
        (["--var-degrees", "2,3", "--check-degrees", "20,30"],
         "check degrees 20,30 cannot meet rate 0.5 with variable degrees 2,3: these degrees "
         "give rates at least 0.85"),
        (["--var-degrees", "20,30", "--check-degrees", "3,4"],
         "check degrees 3,4 cannot meet rate 0.5 with variable degrees 20,30: these degrees "
         "give rates at most -4"),
        (["--var-degrees", "20,30", "--max-check-degree", "30"],
         "rate 0.5 cannot be met with variable degrees 20,30 and check degrees up to 30"),
        (["--var-degrees", "1,3"], "--var-degrees: degree 1 is outside 2 to"),
        (["--var-degrees", "2,x"], "--var-degrees needs whole degrees separated by commas"),
        (["--max-snr", "5.0"], "--max-snr 5 must lie above the mapping limit 5.1183 dB"),
        (["--candidates", "3"], "--candidates must be at least 4"),
        (["--scale", "0"], "--scale must lie in (0, 2]"),
        (["--crossover", "1.5"], "--crossover must lie in [0, 1]"),
        (["--tolerance", "0"], "--tolerance must be above 0"),
        (["--population", "0"], "--population must lie in 1 to"),
        (["--messages", "0"], "--messages is deprecated; use --population"),
        (["--final-messages", "0"], "--final-population must lie in 1 to"),
        (["--channel", "B"], "cannot carry 1 bits per channel use over the binary symmetric "
                             "channel"),
        (["--channel", "I"], "optimize searches channels with a mapping limit (G, B, Q), not I"),
        (["--min-p", "0.01"], "--min-p is for a channel that improves downwards, not the "
                              "Gaussian channel"),
        (["--slurm"], "optimize does not run on Slurm"),
        (["--sshloginfile", "/nonexistent/logins"], "--sshloginfile /nonexistent/logins does "
                                                    "not exist"),
        (["--nbldpc-de", "/nonexistent/nbldpc-de"], "--nbldpc-de /nonexistent/nbldpc-de: no "
                                                    "executable program there"),
    ]

    def setUp(self):
        super().setUp()
        # The channels and limits come from nbldpc-de, so it is asked even
        # for a refusal; nothing else runs.
        support.require_binary(self, NBLDPC_DE)

    def test_refused_before_anything_runs(self):
        for extra, message in self.CASES:
            with self.subTest(extra=extra):
                out = self.path("never")
                args = ["optimize", "--mapping", GF4, "--rate", "0.5", "--out", out]
                if "--nbldpc-de" not in extra:
                    args += ["--nbldpc-de", NBLDPC_DE]
                result = support.run_tool(*args, *extra)
                self.assertExit(result, 1, message)
                self.assertFalse(os.path.exists(out))

    def test_rates_outside_zero_to_one_and_levels_that_cannot_carry_them(self):
        for rate, mapping, message in (
                ("1", GF4, "--rate must lie strictly between 0 and 1"),
                ("0", GF4, "--rate must lie strictly between 0 and 1"),
                ("0.9", support.example("bsc_3_4_gf4.txt"), "cannot carry 1.8 bits")):
            with self.subTest(rate=rate, mapping=mapping):
                result = support.run_tool("optimize", "--mapping", mapping, "--rate", rate,
                                          "--out", self.path("never"), "--nbldpc-de",
                                          NBLDPC_DE)
                self.assertExit(result, 1, message)
                self.assertFalse(os.path.exists(self.path("never")))

    def test_a_file_without_a_mapping_and_a_busy_directory(self):
        no_mapping = self.path("lr.txt")
        with open(no_mapping, "w", encoding="ascii") as handle:
            handle.write("l 3 1.0\nr 6 1.0\n")
        result = support.run_tool("optimize", "--mapping", no_mapping, "--rate", "0.5",
                                  "--out", self.path("never"), "--nbldpc-de", NBLDPC_DE)
        self.assertExit(result, 1, "no m line (mapping not defined)")
        busy = self.path("busy")
        os.makedirs(busy)
        with open(os.path.join(busy, "notes.txt"), "w", encoding="ascii") as handle:
            handle.write("mine\n")
        result = support.run_tool("optimize", *TINY, "--out", busy, "--nbldpc-de", NBLDPC_DE)
        self.assertExit(result, 1, "holds files but no manifest.json")


if __name__ == "__main__":
    unittest.main()
