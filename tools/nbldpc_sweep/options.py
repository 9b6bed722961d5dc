"""Options that several commands share, and the value types of options."""

import argparse
import re

from . import params
from .errors import UserError

GENERATORS = ("xoshiro", "classic")
# nbldpc's -m texts: bp, ems[:NM[:OFFSET[:CORRECTION]]] and minmax[:NM].
_REAL = r"(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?"
_DECODER = re.compile(rf"^(?:bp|ems(?::\d+(?::{_REAL}(?::{_REAL})?)?)?|minmax(?::\d+)?)$")


def positive_int(text):
    try:
        return params.parse_integer(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not an integer") from None


def real(text):
    try:
        return float(params.parse_number(text))
    except UserError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def decoder_text(text):
    """A decoder as nbldpc's -m and nbldpc-de's --decoder name it."""
    if not _DECODER.match(text):
        raise argparse.ArgumentTypeError(
            f"{text!r} is not bp, ems:NM:OFFSET[:CORRECTION] or minmax:NM")
    return text


def decoder_name(text):
    """The decoder's name alone: bp, ems or minmax."""
    return text.split(":")[0]


def add_decoder(parser, layered=True):
    parser.add_argument("--decoder", type=decoder_text, default="bp", metavar="D",
                        help="decoder: bp, ems:NM:OFFSET[:CORRECTION] or minmax:NM (default bp)")
    if layered:
        parser.add_argument("--layered", action="store_true",
                            help="layered schedule (nbldpc -l; default flooding)")


def add_nbldpc_de(parser, help_text="the nbldpc-de program (it lists the channels and "
                                    "computes the capacity limits)"):
    parser.add_argument("--nbldpc-de", dest="nbldpc_de", default=None, metavar="PATH",
                        help=help_text)


def add_constellation(parser):
    parser.add_argument("--constellation", default=None, metavar="FILE",
                        help="the constellation file the constellation channel sends "
                             "(nbldpc -k, nbldpc-de --constellation); needed with it")


def add_simulation(parser, default_runs=10):
    """The code and nbldpc's settings of run and threshold."""
    parser.add_argument("code", metavar="CODE", help="code description file")
    parser.add_argument("--runs", type=positive_int, default=default_runs, metavar="R",
                        help="runs per point (default 10)")
    parser.add_argument("--iterations", type=positive_int, default=200, metavar="I",
                        help="maximum decoding iterations (default 200)")
    parser.add_argument("--block", type=positive_int, default=10000, metavar="N",
                        help="block length (default 10000)")
    parser.add_argument("--seed", type=positive_int, default=1, metavar="S",
                        help="base seed of every point (default 1)")
    parser.add_argument("--jobs", type=positive_int, default=None, metavar="J",
                        help="nbldpc processes at a time (default: CPUs / threads)")
    parser.add_argument("--threads", type=positive_int, default=1, metavar="T",
                        help="decoder threads per process, when nbldpc has -t (default 1)")
    parser.add_argument("--out", default=None, metavar="DIR", help="directory of the logs")
    parser.add_argument("--nbldpc", default=None, metavar="PATH", help="the nbldpc program")
    add_nbldpc_de(parser)
    parser.add_argument("--graph", default=None, metavar="FILE",
                        help="decode this graph file (a specific code) in every run")
    add_constellation(parser)
    parser.add_argument("--generator", default="xoshiro", choices=GENERATORS,
                        help="random generator of nbldpc (default xoshiro, nbldpc -g)")
    add_decoder(parser)


def add_engines(parser):
    parser.add_argument("--sshloginfile", metavar="FILE",
                        help="run through GNU parallel on these machines (':' is this one)")
    parser.add_argument("--slurm", action="store_true", help="run as a Slurm array job")
    parser.add_argument("--partition", metavar="P", help="Slurm partition")
    parser.add_argument("--time", metavar="T", help="Slurm time limit per task")
    parser.add_argument("--mem", metavar="M", help="Slurm memory per task")
    parser.add_argument("--sbatch-arg", action="append", default=[], metavar="ARG",
                        help="one more sbatch argument (repeatable)")


def slurm_options(args):
    """The Slurm settings, or None without --slurm (then no Slurm option
    may be given)."""
    if not getattr(args, "slurm", False):
        for name in ("partition", "time", "mem"):
            if getattr(args, name, None) is not None:
                raise UserError(f"--{name} needs --slurm")
        if getattr(args, "sbatch_arg", []):
            raise UserError("--sbatch-arg needs --slurm")
        return None
    return {"partition": args.partition, "time": args.time, "mem": args.mem,
            "extra": list(args.sbatch_arg)}
