"""`cmake --install` puts nbldpc, nbldpc-de, nbldpc-sweep and the examples
under the prefix; the installed tool finds its package, its version and the
programs beside it."""

import json
import os
import subprocess
import unittest

import support

BUILD_DIR = os.environ.get("NBLDPC_BUILD_DIR", os.path.join(support.SOURCE_DIR, "build"))


class InstallTest(support.TempDirTest):
    def test_installed_tree(self):
        prefix = self.path("prefix")
        result = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                                capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        tool = os.path.join(prefix, "bin", "nbldpc-sweep")
        for path in (os.path.join(prefix, "bin", "nbldpc"),
                     os.path.join(prefix, "bin", "nbldpc-de"), tool):
            self.assertTrue(os.access(path, os.X_OK), path)
        examples = os.path.join(prefix, "share", "nbldpc", "examples")
        self.assertEqual(sorted(os.listdir(examples)), sorted(os.listdir(support.EXAMPLES)))
        with open(os.path.join(support.SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as handle:
            version = handle.read().split("project(nbldpc VERSION ")[1].split()[0]
        # Run from elsewhere, with no nbldpc on PATH: the one beside the tool
        # is used.
        env = dict(os.environ, PATH="/usr/bin:/bin")
        out = self.path("out")
        run = subprocess.run([tool, "run", os.path.join(examples, "regular_3_6_gf4.txt"),
                              "--snr", "7", "--runs", "1", "--block", "200", "--iterations", "20",
                              "--out", out], cwd=self.tmp, env=env, capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(os.path.join(out, "sweep.json"), encoding="utf-8") as handle:
            record = json.load(handle)
        self.assertEqual(record["version"], version)
        self.assertEqual(record["nbldpc"], os.path.join(prefix, "bin", "nbldpc"))
        limits = subprocess.run([tool, "limits", os.path.join(examples, "regular_3_6_gf4.txt")],
                                env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(limits.returncode, 0, limits.stderr)
        self.assertIn("SNR 5.118", limits.stdout)
        # nbldpc-de is found where nbldpc is.
        de = subprocess.run([tool, "de", os.path.join(examples, "regular_3_6_gf4.txt"),
                             "--snr", "5:8", "--tolerance", "0.5", "--population", "5000",
                             "--out", out], cwd=self.tmp, env=env, capture_output=True,
                            text=True, timeout=120)
        self.assertEqual(de.returncode, 0, de.stderr)
        with open(os.path.join(out, "de.json"), encoding="utf-8") as handle:
            self.assertEqual(json.load(handle)["nbldpc_de"],
                             os.path.join(prefix, "bin", "nbldpc-de"))


if __name__ == "__main__":
    unittest.main()
