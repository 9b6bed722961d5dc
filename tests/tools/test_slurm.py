"""A small sweep through a single-node Slurm cluster brought up by
scripts/slurm-local gives the same points.csv as a local run."""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

import support

SLURM_LOCAL = os.path.join(support.SOURCE_DIR, "scripts", "slurm-local")
CODE = support.example("regular_3_6_gf4.txt")


class SlurmTest(support.TempDirTest):
    env = None

    @classmethod
    def setUpClass(cls):
        if not all(shutil.which(c) for c in ("slurmctld", "slurmd", "sbatch", "munged")):
            raise unittest.SkipTest("slurm-wlm and munge are missing and scripts/install-deps "
                                    "could not install them")
        started = subprocess.run([SLURM_LOCAL, "start"], stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=120)
        if started.returncode != 0:
            raise AssertionError("slurm-local start failed:\n" + started.stderr)
        last = started.stdout.strip().splitlines()[-1]
        assert last.startswith("export SLURM_CONF="), started.stdout
        cls.env = dict(os.environ, SLURM_CONF=last.split("=", 1)[1])
        cls.addClassCleanup(cls.stop)

    @classmethod
    def stop(cls):
        stopped = subprocess.run([SLURM_LOCAL, "stop"], env=cls.env, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=120)
        assert stopped.returncode == 0, stopped.stderr
        assert not os.path.exists(os.path.dirname(cls.env["SLURM_CONF"]))

    def sweep(self, out, *extra):
        return support.run_tool("run", CODE, "--snr", "5:7:1", *support.TINY, "--out", out,
                                "--nbldpc", support.NBLDPC, *extra, env=self.env)

    def test_same_points_as_a_local_run(self):
        local, slurm = self.path("local"), self.path("slurm dir")
        self.assertExit(self.sweep(local), 0)
        result = self.sweep(slurm, "--slurm", "--time", "5", "--sbatch-arg=--job-name=nbldpc test")
        self.assertExit(result, 0, "submitted Slurm job")
        for name in ("points.csv", "iterations.csv", "runs.csv"):
            with self.subTest(name):
                self.assertEqual(support.read(os.path.join(local, name)),
                                 support.read(os.path.join(slurm, name)))
        with open(os.path.join(slurm, "slurm", "tasks.sh"), encoding="utf-8") as handle:
            self.assertIn("'" + os.path.join(slurm) + "'", handle.read())

    def test_odd_directory_frame_errors_and_batches(self):
        # % and \ in the directory once made every task die; with
        # --frame-errors and --batch the files equal those of a local run.
        fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_nbldpc.py")
        args = ["run", CODE, "--snr", "5.5:6.5:0.5", "--block", "200", "--iterations", "40",
                "--runs", "6", "--frame-errors", "2", "--nbldpc", fake]
        env = dict(self.env, NBLDPC_BINARY=support.NBLDPC)
        local, slurm = self.path("local"), self.path("a%A 50% b\\c")
        self.assertExit(support.run_tool(*args, "--out", local, env=env), 0)
        result = support.run_tool(*args, "--out", slurm, "--slurm", "--batch", "2", env=env)
        self.assertExit(result, 0, "submitted Slurm job")
        for name in ("points.csv", "iterations.csv", "runs.csv"):
            with self.subTest(name):
                self.assertEqual(support.read(os.path.join(local, name)),
                                 support.read(os.path.join(slurm, name)))
        self.assertTrue(any(n.startswith("task-") and n.endswith(".err")
                            for n in os.listdir(os.path.join(slurm, "slurm"))))

    def test_refused_submission_and_interrupt(self):
        refused = self.sweep(self.path("r"), "--slurm", "--partition", "no-such-partition")
        self.assertExit(refused, 1, "sbatch refused")
        out = self.path("i")
        # Runs that take a minute each: the sweep still waits for its job
        # when it is interrupted, however fast the machine decodes.
        fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_nbldpc.py")
        env = dict(self.env, NBLDPC_BINARY=support.NBLDPC, FAKE_NBLDPC_SLEEP="60")
        process = subprocess.Popen(
            [sys.executable, support.TOOL, "run", CODE, "--snr", "4:5:0.25", "--block", "5000",
             "--iterations", "300", "--runs", "4", "--out", out, "--nbldpc", fake,
             "--slurm"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not os.path.isdir(os.path.join(out, "slurm")):
            time.sleep(0.1)
        time.sleep(1.5)
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130, err)
        # scancel returns before Slurm has finished cancelling: the job may
        # show as completing (CG) for a moment.
        deadline = time.monotonic() + 20
        while True:
            queue = subprocess.run(["squeue", "-h"], env=self.env, capture_output=True,
                                   text=True)
            if not queue.stdout.strip() or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertEqual(queue.stdout.strip(), "")


if __name__ == "__main__":
    unittest.main()
