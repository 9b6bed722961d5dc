"""Command line of nbldpc-sweep."""

import argparse
import math
import os
import sys
from decimal import Decimal

from . import collect as collect_module
from . import codefile, limits, params, program, runner
from . import de as de_module
from .errors import UserError
from .files import plural


class _Parser(argparse.ArgumentParser):
    """Exits with status 1 on bad arguments, like every other refusal."""

    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, f"{self.prog}: error: {message}\n")


def _positive_int(text):
    try:
        return params.parse_integer(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not an integer") from None


def _real(text):
    try:
        return float(params.parse_number(text))
    except UserError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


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
    parser.add_argument("--graph", default=None, metavar="FILE",
                        help="decode this graph file (a specific code) in every run")
    parser.add_argument("--generator", default="xoshiro", choices=runner.GENERATORS,
                        help="random generator of nbldpc (default xoshiro, nbldpc -g)")
    parser.add_argument("--channel", default=None, choices=("G", "B", "I"),
                        help="G Gaussian (default with --snr/--ebn0), B BSC (with --p), "
                             "I binary image (with --ebn0)")


def _engines(parser):
    parser.add_argument("--sshloginfile", metavar="FILE",
                        help="run through GNU parallel on these machines (':' is this one)")
    parser.add_argument("--slurm", action="store_true", help="run as a Slurm array job")
    parser.add_argument("--partition", metavar="P", help="Slurm partition")
    parser.add_argument("--time", metavar="T", help="Slurm time limit per task")
    parser.add_argument("--mem", metavar="M", help="Slurm memory per task")
    parser.add_argument("--sbatch-arg", action="append", default=[], metavar="ARG",
                        help="one more sbatch argument (repeatable)")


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
    channel.add_argument("--ebn0", metavar="LIST",
                         help="Eb/N0 list in dB (binary image channel, or Gaussian: converted "
                              "to SNR with the code's bit rate)")
    run.add_argument("--frame-errors", type=_positive_int, default=None, metavar="K",
                     help="finish a point once its first runs hold K frame errors "
                          "(--runs is then the most)")
    run.add_argument("--batch", type=_positive_int, default=1, metavar="B",
                     help="consecutive runs per nbldpc process (default 1)")
    _engines(run)

    col = sub.add_parser("collect", help="write iterations.csv and points.csv")
    col.add_argument("dir", metavar="DIR")

    plot = sub.add_parser("plot", help="draw the sweep's figures with gnuplot; several "
                                       "directories are compared on one figure per quantity")
    plot.add_argument("dirs", metavar="DIR", nargs="+")
    plot.add_argument("--out", default=None, metavar="DIR",
                      help="directory of the figures (default: the first DIR)")
    plot.add_argument("--label", action="append", default=[], metavar="NAME",
                      help="legend name of each DIR in turn (default: the code file's name)")
    plot.add_argument("--format", default=None, metavar="LIST",
                      help="png, svg, pdf, eps, tex (default png,svg)")
    plot.add_argument("--title", default=None, metavar="TEXT")
    plot.add_argument("--xrange", default=None, metavar="A:B")
    plot.add_argument("--yrange", default=None, metavar="A:B")
    plot.add_argument("--x", default=None, choices=("snr", "ebn0"), dest="axis",
                      help="x axis: SNR or Eb/N0 (default: the sweep's own parameter)")
    plot.add_argument("--de", action="append", default=[], metavar="FILE",
                      help="DE threshold record of each DIR in turn (default: DIR/de.json "
                           "when there)")

    threshold = sub.add_parser("threshold", help="bisect for the decoding threshold")
    _common(threshold)
    bracket = threshold.add_mutually_exclusive_group(required=True)
    bracket.add_argument("--snr", metavar="LO:HI", help="Gaussian channel: SNR bracket in dB")
    bracket.add_argument("--p", metavar="LO:HI", help="binary symmetric channel: crossovers")
    bracket.add_argument("--ebn0", metavar="LO:HI",
                         help="binary image channel (--channel I): Eb/N0 bracket in dB")
    threshold.add_argument("--share", type=_real, default=0.5, metavar="F",
                           help="share of runs that must converge (default 0.5)")
    threshold.add_argument("--tolerance", type=_real, default=None, metavar="T",
                           help="bracket width to stop at (default 0.05 dB or 0.002; "
                                "at least 1e-9)")
    _engines(threshold)

    de_module.add_parser(sub, _positive_int, _real)

    from . import optimize
    optimize.add_arguments(sub.add_parser("optimize", help="design degree distributions by "
                                          "differential evolution on the DE threshold"),
                           _real, _positive_int)

    lim = sub.add_parser("limits", help="print the Shannon and mapping limits of a code")
    lim.add_argument("code", metavar="CODE")
    lim.add_argument("--nbldpc", default=None, metavar="PATH")
    de_module.add_limits_options(lim, _positive_int, _real)
    return parser


_VALUE_OPTIONS = ("--snr", "--p", "--ebn0", "--xrange", "--yrange")


def _join_negative_values(argv):
    """Lets `--snr -2:3:1` through: a value that begins with a minus sign
    would otherwise be taken for an option."""
    out = []
    i = 0
    while i < len(argv):
        word = argv[i]
        if (word in _VALUE_OPTIONS and i + 1 < len(argv) and argv[i + 1].startswith("-")
                and len(argv[i + 1]) > 1 and (argv[i + 1][1].isdigit() or argv[i + 1][1] == ".")):
            out.append(f"{word}={argv[i + 1]}")
            i += 2
            continue
        out.append(word)
        i += 1
    return out


def channel_bracket(args, command, doing):
    """The channel and the A:B bracket of de and threshold, checked."""
    channel = channel_of(args)
    if args.ebn0 is not None and channel != "I":
        raise UserError(f"{command} --ebn0 {doing} the binary image channel (--channel I); "
                        "give the Gaussian channel's bracket with --snr")
    text = args.snr if args.snr is not None else (args.p if args.p is not None else args.ebn0)
    low, high = params.parse_bracket(text)
    params.check_channel_values(channel, [low, high])
    return channel, low, high


def channel_of(args):
    """The channel letter from --channel and the list option given."""
    given = getattr(args, "channel", None)
    if args.p is not None:
        if given not in (None, "B"):
            raise UserError(f"--p gives crossovers of the BSC, not of channel {given}")
        return "B"
    if getattr(args, "ebn0", None) is not None:
        if given == "B":
            raise UserError("--ebn0 needs the Gaussian or the binary image channel")
        return given or "G"
    if given == "I":
        raise UserError("the binary image channel takes its points with --ebn0")
    if given == "B":
        raise UserError("--snr gives points of the Gaussian channel; the BSC takes --p")
    return "G"


def _settings(args, argv, channel):
    return runner.Settings(
        code=args.code, channel=channel, runs=args.runs, iterations=args.iterations,
        block=args.block, seed=args.seed, threads=args.threads, jobs=args.jobs,
        out=args.out, nbldpc=args.nbldpc,
        sshloginfile=getattr(args, "sshloginfile", None),
        slurm=_slurm_options(args), command=["nbldpc-sweep"] + argv,
        generator=args.generator, graph=args.graph,
        frame_errors=getattr(args, "frame_errors", None), batch=getattr(args, "batch", 1))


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


def snr_points(sweep, ebn0_values):
    """SNRs of the Gaussian channel for Eb/N0 values: SNR (dB) = Eb/N0 (dB)
    + 10 log10(2 Rb), Rb the bit rate nbldpc prints for the code, each
    written with 6 decimals."""
    header = sweep.header_at("10")
    rate = float(header.bit_rate)
    if not rate > 0:
        raise UserError(f"the code's bit rate is {header.bit_rate}: Eb/N0 has no meaning "
                        "without information bits")
    points = []
    for value in ebn0_values:
        text = f"{float(value) + 10.0 * math.log10(2.0 * rate):.6f}"
        points.append(Decimal(text))
    if len({params.canonical(p) for p in points}) != len(points):
        raise UserError("two Eb/N0 values give the same SNR to 6 decimals")
    return sorted(points)


def cmd_run(args, argv):
    channel = channel_of(args)
    text = args.snr if args.snr is not None else (args.p if args.p is not None else args.ebn0)
    points = params.parse_list(text)
    params.check_channel_values(channel, points)
    settings = _settings(args, argv, channel)
    if channel == "G" and args.ebn0 is not None:
        settings.six_decimals = True
        sweep = runner.Sweep(settings, "sweep", None, check=False)
        points = snr_points(sweep, points)
        sweep.set_points(points)
    else:
        sweep = runner.Sweep(settings, "sweep", points)
    try:
        results, ran = sweep.run_points(points)
        if not ran:
            sys.stderr.write(f"all counted runs of the {plural(len(points), 'point')} in "
                             f"{sweep.dir} are complete; nothing to run\n")
            return 0
        return collect_module.collect(sweep.dir)
    finally:
        sweep.unlock()


def cmd_limits(args):
    de_module.check_limits_options(args)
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
        if value == -math.inf:
            return f"  {name}: SNR -inf dB (a rate of 0 is carried at every SNR)\n"
        return (f"  {name}: SNR {value:.4f} dB, Eb/N0 {limits.eb_n0_db(value, rb):.4f} dB\n")
    out.write(snr_line("Shannon limit (Gaussian inputs)", lim.shannon_snr_db))
    out.write(snr_line("mapping limit (uniform symbols on the levels)", lim.mapping_snr_db))
    out.write("binary symmetric channel:\n")

    def crossover_line(name, value):
        if value is None:
            return f"  {name}: none (the levels cannot carry the rate)\n"
        if rb <= 0:
            return f"  {name}: every crossover up to 0.5 (a rate of 0)\n"
        return f"  {name}: crossover {value:.6f}\n"
    if lim.shannon_crossover is None:
        out.write("  Shannon limit: none (the rate is above 1 bit per channel use)\n")
    else:
        out.write(crossover_line("Shannon limit (uniform bits)", lim.shannon_crossover))
    if not lim.bsc_applicable:
        out.write("  mapping limit: not applicable (the levels are not all 0 or 1)\n")
    else:
        out.write(crossover_line("mapping limit (uniform symbols on the levels)",
                                 lim.mapping_crossover))
    out.write("binary image channel (each symbol as its bits in BPSK, Eb/N0):\n")
    image = lim.binary_image_ebn0_db
    if not limits.power_of_two(code.q):
        out.write(f"  limit: not applicable (q = {code.q} is not a power of two)\n")
    elif image is None:
        out.write("  limit: none (the rate is out of reach)\n")
    elif image == -math.inf:
        out.write("  limit: Eb/N0 -inf dB (a rate of 0 is carried at every Eb/N0)\n")
    else:
        out.write(f"  limit (uniform bits): Eb/N0 {image:.4f} dB\n")
    if args.de:
        de_module.write_limits(out, args, code, lim)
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
            if len(args.dirs) == 1 and optimize.is_optimize_dir(args.dirs[0]):
                from . import optimize_plot
                return optimize_plot.plot(args.dirs[0])
            return plot.plot(args.dirs, out=args.out, labels=args.label, formats=args.format,
                             title=args.title, xrange_=args.xrange, yrange=args.yrange,
                             axis=args.axis, de_files=args.de)
        if args.command == "threshold":
            from . import threshold
            return threshold.cmd_threshold(args, argv)
        if args.command == "de":
            return de_module.cmd_de(args, argv)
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
        name = f" {error.filename}:" if error.filename else ""
        sys.stderr.write(f"nbldpc-sweep:{name} {error.strerror or error}\n")
        return 1
    return 0
