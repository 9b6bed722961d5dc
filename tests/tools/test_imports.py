"""The module graph of the sweep tool: tools/check_imports.py passes on the
package and names each kind of fault in a small package that has them."""

import os
import subprocess
import sys
import textwrap

import support

CHECK = os.path.join(support.SOURCE_DIR, "tools", "check_imports.py")


def check(*args):
    return subprocess.run([sys.executable, CHECK, *args], capture_output=True, text=True,
                          timeout=60)


class ImportGraphTest(support.TempDirTest):
    def test_the_package_is_clean(self):
        result = check()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(result.stdout, "")

    def test_each_fault_is_named(self):
        # Module names of the real layers: files (values) below runner
        # (sweep) below collect (commands).
        modules = {
            "errors": "",
            "files": "from . import errors\n",
            "params": "def f():\n    from . import runner\n",  # upward, in a function
            "runner": "from . import collect\nfrom .files import _hidden\n",
            "collect": "from . import runner, plot\n\ndef g():\n    return runner._x\n",
            "plot": "from . import collect\n",
            "stray": "",
        }
        for name, text in modules.items():
            with open(self.path(name + ".py"), "w", encoding="ascii") as handle:
                handle.write(textwrap.dedent(text))
        result = check(self.tmp)
        self.assertEqual(result.returncode, 1)
        for line in ("stray: in no layer",
                     "params.py:2: upward import of runner",
                     "runner.py:1: upward import of collect",
                     "runner.py:2: private name of another module: from .files import _hidden",
                     "collect.py:1: sideways import of plot",
                     "collect.py:4: private name of another module: runner._x",
                     "import circle: collect -> plot -> collect"):
            self.assertIn(line, result.stdout)


if __name__ == "__main__":
    import unittest
    unittest.main()
