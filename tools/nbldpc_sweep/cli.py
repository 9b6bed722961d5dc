"""Command line of nbldpc-sweep: finds the programs, reads the channels
nbldpc-de lists, and hands each command to its module."""

import argparse
import sys

from . import (channels, collect, constellation, de, engines, limits, optimize, plot, run,
               threshold)
from .errors import UserError

COMMANDS = (run, collect, plot, threshold, de, optimize, limits, constellation)
_OTHER_VALUE_OPTIONS = ("--xrange", "--yrange")


class _Parser(argparse.ArgumentParser):
    """Exits with status 1 on bad arguments, like every other refusal."""

    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, f"{self.prog}: error: {message}\n")


def build_parser():
    parser = _Parser(prog="nbldpc-sweep",
                     description="Sweeps, summaries, plots, threshold search and capacity "
                                 "limits for nbldpc.")
    sub = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)
    sub.required = True
    for module in COMMANDS:
        module.add_parser(sub)
    return parser


def _option_value(argv, name):
    """The value of `--name X` or `--name=X`, the last one given."""
    value = None
    for i, word in enumerate(argv):
        if word == name and i + 1 < len(argv):
            value = argv[i + 1]
        elif word.startswith(name + "="):
            value = word[len(name) + 1:]
    return value


def join_negative_values(argv, value_options):
    """Lets `--snr -2:3:1` through: a value that begins with a minus sign
    would otherwise be taken for an option."""
    out = []
    i = 0
    while i < len(argv):
        word = argv[i]
        if (word in value_options and i + 1 < len(argv) and argv[i + 1].startswith("-")
                and len(argv[i + 1]) > 1 and (argv[i + 1][1].isdigit() or argv[i + 1][1] == ".")):
            out.append(f"{word}={argv[i + 1]}")
            i += 2
            continue
        out.append(word)
        i += 1
    return out


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    try:
        channels.use_program(_option_value(argv, "--nbldpc-de"), _option_value(argv, "--nbldpc"))
        value_options = tuple(channels.table().options()) + _OTHER_VALUE_OPTIONS
        parser = build_parser()
    except UserError as error:
        sys.stderr.write(f"nbldpc-sweep: {error}\n")
        return 1
    args = parser.parse_args(join_negative_values(argv, value_options))
    args.argv = argv
    engines.install_signal_handlers()
    module = {m.__name__.rsplit(".", 1)[1]: m for m in COMMANDS}[args.command]
    try:
        return module.run(args)
    except UserError as error:
        sys.stderr.write(f"nbldpc-sweep: {error}\n")
        return 1
    except KeyboardInterrupt:
        sys.stderr.write("\nnbldpc-sweep: interrupted; completed logs are kept\n")
        return 130
    except BrokenPipeError:
        return 1
    except OSError as error:
        # A directory that cannot be created or written, a full disk.
        name = f" {error.filename}:" if error.filename else ""
        sys.stderr.write(f"nbldpc-sweep:{name} {error.strerror or error}\n")
        return 1
