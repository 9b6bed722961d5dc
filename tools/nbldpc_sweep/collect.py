"""The `collect` command: points.csv, runs.csv and iterations.csv of a
sweep's directory."""

from . import options, summary


def add_parser(subparsers):
    collect = subparsers.add_parser("collect", help="write points.csv, runs.csv and "
                                                    "iterations.csv")
    collect.add_argument("dir", metavar="DIR")
    collect.add_argument("--per-run-iterations", action="store_true",
                         help="also write run_iterations.csv, the rate of every counted run "
                              "at every iteration (reads every log again)")
    options.add_nbldpc_de(collect)


def run(args):
    return summary.collect(args.dir, per_run_iterations=args.per_run_iterations)
