#!/usr/bin/env python3
"""A stand-in for nbldpc-de, for the sweep tool's tests: it prints the JSON
object given in an environment variable for each command, and otherwise
runs the real nbldpc-de (NBLDPC_DE_BINARY).

FAKE_DE_CHANNELS   the object `--channels --json` prints
FAKE_DE_LIMITS     the object `CODE --limits --json` prints
FAKE_DE_THRESHOLD  the object `CODE --threshold A:B ... --json` prints
FAKE_DE_LOG        a file that gets one line per call: the arguments
"""

import os
import sys

REAL = os.environ.get("NBLDPC_DE_BINARY")


def main(argv):
    log = os.environ.get("FAKE_DE_LOG")
    if log:
        with open(log, "a", encoding="utf-8") as handle:
            handle.write(" ".join(argv) + "\n")
    for option, variable in (("--channels", "FAKE_DE_CHANNELS"), ("--limits", "FAKE_DE_LIMITS"),
                             ("--threshold", "FAKE_DE_THRESHOLD")):
        text = os.environ.get(variable)
        if text is not None and any(a == option or a.startswith(option + "=") for a in argv):
            sys.stdout.write(text + "\n")
            return 0
    os.execv(REAL, [REAL] + argv)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
