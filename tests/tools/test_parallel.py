"""The GNU parallel path with a login file holding ':' (this machine)."""

import os
import shutil
import unittest

import support

CODE = support.example("regular_3_6_gf4.txt")


class ParallelTest(support.TempDirTest):
    def setUp(self):
        super().setUp()
        if shutil.which("parallel") is None:
            self.skipTest("GNU parallel is missing and scripts/install-deps could not install "
                          "parallel")
        self.logins = self.path("sshlogins")
        with open(self.logins, "w", encoding="ascii") as handle:
            handle.write(":\n")

    def test_same_numbers_as_a_local_run(self):
        local = self.path("local")
        # Quotes, blanks and shell words in the directory reach the remote
        # shell as one quoted word.
        remote = self.path("it's $(x) `y` & z")
        for out, extra in ((local, []), (remote, ["--sshloginfile", self.logins])):
            result = support.run_tool("run", CODE, "--snr", "5.5:7.5:1", *support.TINY,
                                      "--out", out, "--nbldpc", support.NBLDPC, *extra)
            self.assertExit(result, 0)
        for name in ("points.csv", "iterations.csv", "runs.csv"):
            with self.subTest(name):
                self.assertEqual(support.read(os.path.join(local, name)),
                                 support.read(os.path.join(remote, name)))
        self.assertFalse(os.path.exists(self.path("x")))
        # timing.csv: the seconds of each process, as measured locally or by
        # GNU parallel.
        for out in (local, remote):
            rows = support.read(os.path.join(out, "timing.csv")).splitlines()
            self.assertEqual(rows[0], "kind,parameter,first_run,runs,seconds")
            self.assertEqual(sum(row.startswith("process,") for row in rows), 9)
            self.assertEqual([row.split(",")[:4] for row in rows if row.startswith("point,")],
                             [["point", p, "", "3"] for p in ("5.5", "6.5", "7.5")])
        # Resuming through parallel starts nothing.
        before = support.snapshot(remote)
        again = support.run_tool("run", CODE, "--snr", "5.5:7.5:1", *support.TINY, "--out", remote,
                                 "--nbldpc", support.NBLDPC, "--sshloginfile", self.logins)
        self.assertExit(again, 0, "nothing to run")
        self.assertEqual(support.snapshot(remote), before)

    def test_frame_errors_and_batches_as_a_local_run(self):
        fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_nbldpc.py")
        support.require_binary(self)
        outs = []
        for name, extra in (("local", ["--jobs", "1"]),
                            ("parallel", ["--sshloginfile", self.logins, "--batch", "2"])):
            out = self.path(name)
            outs.append(out)
            result = support.run_tool("run", CODE, "--snr", "5.5:7:0.5", "--block", "200",
                                      "--iterations", "40", "--runs", "9", "--frame-errors",
                                      "2", "--out", out, "--nbldpc", fake, *extra)
            self.assertExit(result, 0)
        for name in ("points.csv", "iterations.csv", "runs.csv"):
            with self.subTest(name):
                self.assertEqual(support.read(os.path.join(outs[0], name)),
                                 support.read(os.path.join(outs[1], name)))

    def test_line_break_in_the_directory(self):
        # Commands go to GNU parallel NUL-separated: a line break in the
        # directory's name once split every job in two.
        support.require_binary(self)
        out = self.path("two\nlines")
        result = support.run_tool("run", CODE, "--snr", "6,7", *support.TINY, "--out", out,
                                  "--nbldpc", support.NBLDPC, "--sshloginfile", self.logins)
        self.assertExit(result, 0)
        self.assertEqual(sorted(n for n in os.listdir(out) if n.endswith(".log")),
                         [f"snr_{p}_run_{r}.log" for p in (6, 7) for r in (1, 2, 3)])

    def test_interrupt_ends_parallel_and_its_jobs(self):
        import signal
        import subprocess
        import sys
        import time
        out = self.path("i")
        process = subprocess.Popen(
            [sys.executable, support.TOOL, "run", CODE, "--snr", "4:5:0.25", "--block", "5000",
             "--iterations", "300", "--runs", "4", "--out", out, "--nbldpc", support.NBLDPC,
             "--sshloginfile", self.logins],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not (
                os.path.isdir(out) and any(n.endswith(".log") for n in os.listdir(out))):
            time.sleep(0.05)
        process.send_signal(signal.SIGINT)
        _, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130, err)
        time.sleep(0.2)
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                self.assertNotEqual(os.readlink(f"/proc/{pid}/cwd"), out)
            except OSError:
                pass

    def test_failing_job_is_reported(self):
        # A crossover list on a Gaussian mapping is refused before parallel
        # starts; a login file that names no reachable machine fails in it.
        result = support.run_tool("run", CODE, "--snr", "6", *support.TINY, "--out",
                                  self.path("o"), "--nbldpc", support.NBLDPC,
                                  "--sshloginfile", self.path("none"))
        self.assertExit(result, 1, "does not exist")


if __name__ == "__main__":
    unittest.main()
