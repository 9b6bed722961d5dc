"""Command line of nbldpc-sweep."""

import argparse
import os
import sys

from . import collect as collect_module
from . import codefile, limits, params, program, runner
from .errors import UserError


class _Parser(argparse.ArgumentParser):
    """Exits with status 1 on bad arguments, like every other refusal."""

    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, f"{self.prog}: error: {message}\n")


def _positive_int(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not an integer") from None
    return value


def _real(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if value != value or value in (float("inf"), float("-inf")):
        raise argparse.ArgumentTypeError(f"{text!r} is not finite")
    return value


def _common(parser, default_runs=10):
    parser.add_argument("code", metavar="CODE", help="code description file")
    parser.add_argument("--runs", type=_positive_int, default=default_runs, metavar="R",
                        help="runs per point (default 10)")
    parser.add_argument("--iterations", type=_positive_int, default=200, metavar="I",
                        help="maximum decoding iterations (default 200)")
    parser.add_argument("--block", type=_positive_int, default=10000, metavar="N",
                        help="block length (default 10000)")
    parser.add_argument("--seed", type=_positive_int, default=1, metavar="S",
                        help="base seed of every point (default 1)")
    parser.add_argument("--jobs", type=_positive_int, default=None, metavar="J",
                        help="nbldpc processes at a time (default: CPUs / threads)")
    parser.add_argument("--threads", type=_positive_int, default=1, metavar="T",
                        help="decoder threads per process, when nbldpc has -t (default 1)")
    parser.add_argument("--out", default=None, metavar="DIR", help="directory of the logs")
    parser.add_argument("--nbldpc", default=None, metavar="PATH", help="the nbldpc program")


def build_parser():
    parser = _Parser(prog="nbldpc-sweep",
                     description="Sweeps, summaries, plots, threshold search and capacity "
                                 "limits for nbldpc.")
    sub = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)
    sub.required = True

    run = sub.add_parser("run", help="run nbldpc over a list of channel parameters")
    _common(run)
    channel = run.add_mutually_exclusive_group(required=True)
    channel.add_argument("--snr", metavar="LIST", help="Gaussian channel: SNR list in dB")
    channel.add_argument("--p", metavar="LIST", help="binary symmetric channel: crossovers")
    run.add_argument("--sshloginfile", metavar="FILE",
                     help="run through GNU parallel on these machines (':' is this one)")
    run.add_argument("--slurm", action="store_true", help="run as a Slurm array job")
    run.add_argument("--partition", metavar="P", help="Slurm partition")
    run.add_argument("--time", metavar="T", help="Slurm time limit per task")
    run.add_argument("--mem", metavar="M", help="Slurm memory per task")
    run.add_argument("--sbatch-arg", action="append", default=[], metavar="ARG",
                     help="one more sbatch argument (repeatable)")

    col = sub.add_parser("collect", help="write iterations.csv and points.csv")
    col.add_argument("dir", metavar="DIR")

    plot = sub.add_parser("plot", help="draw the sweep's plots with gnuplot")
    plot.add_argument("dir", metavar="DIR")

    threshold = sub.add_parser("threshold", help="bisect for the decoding threshold")
    _common(threshold)
    bracket = threshold.add_mutually_exclusive_group(required=True)
    bracket.add_argument("--snr", metavar="LO:HI", help="Gaussian channel: SNR bracket in dB")
    bracket.add_argument("--p", metavar="LO:HI", help="binary symmetric channel: crossovers")
    threshold.add_argument("--share", type=_real, default=0.5, metavar="F",
                           help="share of runs that must converge (default 0.5)")
    threshold.add_argument("--tolerance", type=_real, default=None, metavar="T",
                           help="bracket width to stop at (default 0.05 dB or 0.002)")

    from . import optimize
    optimize.add_arguments(sub.add_parser("optimize", help="design degree distributions by "
                                          "differential evolution on the DE threshold"),
                           _real, _positive_int)

    lim = sub.add_parser("limits", help="print the Shannon and mapping limits of a code")
    lim.add_argument("code", metavar="CODE")
    lim.add_argument("--nbldpc", default=None, metavar="PATH")
    return parser


def _join_negative_values(argv):
    """Lets `--snr -2:3:1` through: a value that begins with a minus sign
    would otherwise be taken for an option."""
    out = []
    i = 0
    while i < len(argv):
        word = argv[i]
        if (word in ("--snr", "--p") and i + 1 < len(argv) and argv[i + 1].startswith("-")
                and len(argv[i + 1]) > 1 and (argv[i + 1][1].isdigit() or argv[i + 1][1] == ".")):
            out.append(f"{word}={argv[i + 1]}")
            i += 2
            continue
        out.append(word)
        i += 1
    return out


def _settings(args, argv):
    channel = "G" if args.snr is not None else "B"
    return runner.Settings(
        code=args.code, channel=channel, runs=args.runs, iterations=args.iterations,
        block=args.block, seed=args.seed, threads=args.threads, jobs=args.jobs,
        out=args.out, nbldpc=args.nbldpc,
        sshloginfile=getattr(args, "sshloginfile", None),
        slurm=_slurm_options(args), command=["nbldpc-sweep"] + argv)


def _slurm_options(args):
    if not getattr(args, "slurm", False):
        for name in ("partition", "time", "mem"):
            if getattr(args, name, None) is not None:
                raise UserError(f"--{name} needs --slurm")
        if getattr(args, "sbatch_arg", []):
            raise UserError("--sbatch-arg needs --slurm")
        return None
    return {"partition": args.partition, "time": args.time, "mem": args.mem,
            "extra": list(args.sbatch_arg)}


def cmd_run(args, argv):
    settings = _settings(args, argv)
    points = params.parse_list(args.snr if args.snr is not None else args.p)
    params.check_channel_values(settings.channel, points)
    sweep = runner.Sweep(settings, "sweep", points)
    results, ran = sweep.run_points(points)
    if not ran:
        sys.stderr.write(f"all {settings.runs * len(points)} runs in {sweep.dir} are complete; "
                         "nothing to run\n")
        return 0
    return collect_module.collect(sweep.dir)


def cmd_limits(args):
    code = codefile.read(args.code)
    _check_against_program(args.code, code, args.nbldpc)
    lim = limits.Limits(code)
    rb = lim.bit_rate
    out = sys.stdout
    out.write(f"code {args.code}: q = {code.q}, rate {code.rate:.6g} symbols = "
              f"{rb:.6g} bits per channel use\n")
    out.write("Gaussian channel (SNR = mean symbol energy over the noise variance per real "
              "dimension, levels normalised to unit energy):\n")

    def snr_line(name, value):
        if value is None:
            return f"  {name}: none (the rate is out of reach)\n"
        return (f"  {name}: SNR {value:.4f} dB, Eb/N0 {limits.eb_n0_db(value, rb):.4f} dB\n")
    out.write(snr_line("Shannon limit (Gaussian inputs)", lim.shannon_snr_db))
    out.write(snr_line("mapping limit (uniform symbols on the levels)", lim.mapping_snr_db))
    out.write("binary symmetric channel:\n")
    if lim.shannon_crossover is None:
        out.write("  Shannon limit: none (the rate is above 1 bit per channel use)\n")
    else:
        out.write(f"  Shannon limit (uniform bits): crossover {lim.shannon_crossover:.6f}\n")
    if not lim.bsc_applicable:
        out.write("  mapping limit: not applicable (the levels are not all 0 or 1)\n")
    elif lim.mapping_crossover is None:
        out.write("  mapping limit: none (the levels cannot carry the rate)\n")
    else:
        out.write(f"  mapping limit (uniform symbols on the levels): crossover "
                  f"{lim.mapping_crossover:.6f}\n")
    return 0


def _check_against_program(path, code, nbldpc_given):
    """Compares the rate read here with the one nbldpc prints, when an
    nbldpc program is at hand, so both read the file alike."""
    try:
        nbldpc = program.find_nbldpc(nbldpc_given)
    except UserError:
        if nbldpc_given is not None:
            raise
        return
    import shutil
    import subprocess
    import tempfile
    from . import logs
    with tempfile.TemporaryDirectory(prefix="nbldpc-limits-") as scratch:
        shutil.copyfile(path, os.path.join(scratch, "code.txt"))
        channel = "B" if limits.bsc_levels_valid(code.levels) else "G"
        result = subprocess.run([nbldpc, "code.txt", "0.01" if channel == "B" else "10",
                                 "-c" + channel, "-r0", "-s1", "-oerr"], cwd=scratch,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, timeout=120)
    text = result.stderr.decode("latin-1")
    if result.returncode != 0:
        lines = [line for line in text.splitlines() if line.strip()]
        raise UserError(f"nbldpc refuses {path}: {lines[-1] if lines else result.returncode}")
    try:
        header = logs.parse(text)
    except logs.LogError as error:
        raise UserError(f"nbldpc's header for {path} cannot be read: {error}") from None
    printed = float(header.symbol_rate)
    if abs(printed - code.rate) > 1e-5 * max(1.0, abs(printed)):
        raise UserError(f"{path}: nbldpc reads the rate {header.symbol_rate}, this tool "
                        f"{code.rate:.6g}; the limits would not belong to nbldpc's code")


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    parser = build_parser()
    args = parser.parse_args(_join_negative_values(argv))
    runner.install_signal_handlers()
    try:
        if args.command == "run":
            return cmd_run(args, argv)
        if args.command == "collect":
            return collect_module.collect(args.dir)
        if args.command == "plot":
            from . import optimize, plot
            if optimize.is_optimize_dir(args.dir):
                from . import optimize_plot
                return optimize_plot.plot(args.dir)
            return plot.plot(args.dir)
        if args.command == "threshold":
            from . import threshold
            return threshold.cmd_threshold(args, argv)
        if args.command == "limits":
            return cmd_limits(args)
        if args.command == "optimize":
            from . import optimize
            return optimize.cmd_optimize(args, argv)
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
        name = f" {error.filename}" if error.filename else ""
        sys.stderr.write(f"nbldpc-sweep:{name}: {error.strerror or error}\n")
        return 1
    return 0
