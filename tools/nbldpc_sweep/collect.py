"""The `collect` command: iterations.csv and points.csv of a sweep's
directory."""

from . import options, summary


def add_parser(subparsers):
    collect = subparsers.add_parser("collect", help="write iterations.csv and points.csv")
    collect.add_argument("dir", metavar="DIR")
    options.add_nbldpc_de(collect)


def run(args):
    return summary.collect(args.dir)
