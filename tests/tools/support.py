"""Shared helpers of the sweep tool's tests: paths, running the tool, and
small sweep settings that keep every test short."""

import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TOOL = os.path.join(SOURCE_DIR, "tools", "nbldpc-sweep")
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
FIXTURES = os.path.join(SOURCE_DIR, "tests", "tools", "fixtures")
NBLDPC = os.environ.get("NBLDPC_BINARY", os.path.join(SOURCE_DIR, "build", "nbldpc"))

sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))

# Tiny sweeps: a few hundred symbols, few iterations, few runs.
TINY = ["--block", "200", "--iterations", "40", "--runs", "3", "--seed", "7"]


def example(name):
    return os.path.join(EXAMPLES, name)


def run_tool(*args, cwd=None, env=None, timeout=300):
    """Runs nbldpc-sweep as a user would; returns the completed process."""
    return subprocess.run([sys.executable, TOOL, *args], cwd=cwd, env=env, timeout=timeout,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def call_main(*args):
    """Runs the command line in this process; returns (status, stdout, stderr)."""
    from nbldpc_sweep import cli
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            status = cli.main(list(args))
        except SystemExit as exit_:
            status = exit_.code
    return status, out.getvalue(), err.getvalue()


def snapshot(directory):
    """Every file of a directory with its size, time stamp and content."""
    state = {}
    for root, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            stat = os.stat(path)
            with open(path, "rb") as handle:
                state[os.path.relpath(path, directory)] = (stat.st_size, stat.st_mtime_ns,
                                                           handle.read())
    return state


def read(path):
    with open(path, encoding="ascii") as handle:
        return handle.read()


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="nbldpc-sweep-test-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def assertExit(self, result, status, *fragments):
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertNotIn("Traceback", result.stderr)
        for fragment in fragments:
            self.assertIn(fragment, result.stderr)


def require_binary(test):
    if not os.access(NBLDPC, os.X_OK):
        test.skipTest(f"{NBLDPC} is not built")
