"""Ensemble design: degree distributions searched by differential evolution
(rand/1/bin) on the density-evolution threshold that nbldpc-de finds.

Every candidate's cost is its threshold from `nbldpc-de --threshold A:B`, A
the mapping limit (which never converges) and B the far end given by the
user; all evaluations share one seed, so candidates are compared on the same
noise. The search starts with a coarse bisection tolerance and halves it in
stages up to the final one; whenever it tightens, the surviving population is
evaluated again, so a trial and its target are always compared at the same
population and tolerance.

Two constraints keep the designs sound at finite length. The share of
degree-2 variable nodes (node perspective) stays below a bound, 1 - R by
default, so that the degree-2 nodes are fewer than the check nodes and
cannot close a subgraph of cycles among themselves: the projection onto the
rate moves weight off degree 2 to meet it, and what it cannot meet is
penalised. The stability condition of the error-free fixed point,
lambda_2 rho'(1) Delta < 1 with Delta the channel's Bhattacharyya functional
over the q - 1 nonzero symbols, is checked at every candidate's threshold
(Delta from `nbldpc-de CODE PARAM --stability`) and penalised when it fails.
A penalty adds PENALTY_WEIGHT x (the search range's width) x the excess over
the bound to the cost.

The directory holds manifest.json (the settings that decide the numbers), one
gen_NNNN directory per generation with each evaluation's code file and
record, and generation.json once the generation is complete; a run into the
same directory takes up after the last complete generation."""

import argparse
import csv
import io
import json
import math
import os
import random
import shlex
import subprocess
import sys
import tempfile
import time

from . import channels, design, engines, program
from .errors import UserError
from .files import LOCK_FILE, lock_directory, write_atomic
from .optimize_plot import MANIFEST
from .options import add_constellation, decoder_text, positive_int, real

HISTORY = "history.csv"
BEST = "best.txt"
LOG = "optimize.log"
FINAL_DIR = "final"
# The copy of the constellation file that every evaluation reads.
CONSTELLATION_COPY = "constellation.txt"
GENERATION_RECORD = "generation.json"
DEFAULT_VAR_DEGREES = "2,3,4,5,6,8,10,12,16,20,25,30"
# How often the tolerance is halved on the way to the final one.
TOLERANCE_STAGES = 4
# nbldpc-de's own limits on its options.
MAX_POPULATION = 1 << 28
MAX_SEED = 4294967295
NO_BRACKET = "do not bracket the threshold"
# The cost of a constraint's excess, in widths of the search range per unit.
PENALTY_WEIGHT = 10.0
STABILITY_DIR = "stability"
STABILITY_RECORD = "delta.json"


_RENAMED = {"--messages": "--population", "--final-messages": "--final-population"}


class _Deprecated(argparse.Action):
    """An old name of an option: it still works, with a warning."""

    def __call__(self, parser, namespace, values, option_string=None):
        sys.stderr.write(f"nbldpc-sweep optimize: warning: {option_string} is deprecated; "
                         f"use {_RENAMED.get(option_string, option_string)}\n")
        setattr(namespace, self.dest, values)


def add_parser(subparsers):
    """The options of `nbldpc-sweep optimize`."""
    parser = subparsers.add_parser("optimize", help="design degree distributions by "
                                   "differential evolution on the DE threshold")
    whole = positive_int
    table = channels.table()
    searchable = [c for c in table.channels if _design_limit_name(c) is not None]
    parser.add_argument("--mapping", required=True, metavar="FILE",
                        help="code file whose last m line gives q and the levels")
    parser.add_argument("--rate", required=True, type=real, metavar="R",
                        help="design rate in symbols per channel use, 0 < R < 1")
    parser.add_argument("--out", required=True, metavar="DIR", help="directory of the search")
    parser.add_argument("--var-degrees", default=DEFAULT_VAR_DEGREES, metavar="LIST",
                        help=f"variable degrees lambda may use (default {DEFAULT_VAR_DEGREES})")
    parser.add_argument("--check-degrees", default="auto", metavar="auto|LIST",
                        help="auto: two consecutive check degrees meeting the rate (default); "
                             "or a list whose weights are optimised too")
    parser.add_argument("--max-check-degree", type=whole, default=100, metavar="D",
                        help="largest check degree of auto (default 100)")
    parser.add_argument("--channel", default=searchable[0].letter if searchable else None,
                        metavar="LETTER",
                        help=", ".join(f"{c.letter} {c.name}" for c in searchable)
                        + f" (default {searchable[0].letter if searchable else 'none'})")
    parser.add_argument("--max-degree2-share", type=real, default=None, metavar="S",
                        help="bound on the share of degree-2 variable nodes, 0 < S <= 1 "
                             "(default 1 - R: fewer than the check nodes)")
    parser.add_argument("--candidates", type=whole, default=None, metavar="NP",
                        help="population of the search (default 10 x the free weights, "
                             "at least 20)")
    parser.add_argument("--generations", type=whole, default=100, metavar="G",
                        help="generations (default 100)")
    parser.add_argument("--scale", type=real, default=0.5, metavar="F",
                        help="differential weight F (default 0.5)")
    parser.add_argument("--crossover", type=real, default=0.9, metavar="CR",
                        help="crossover probability CR (default 0.9)")
    parser.add_argument("--seed", type=whole, default=1, metavar="S",
                        help="seed of the search and of every nbldpc-de run (default 1)")
    parser.add_argument("--population", type=whole, default=20000, metavar="P",
                        help="nbldpc-de population during the search (default 20000)")
    parser.add_argument("--messages", type=whole, dest="population", metavar="P",
                        default=argparse.SUPPRESS, action=_Deprecated, help=argparse.SUPPRESS)
    parser.add_argument("--final-population", type=whole, default=None, metavar="P",
                        help="population of the best ensemble's final threshold "
                             "(default: nbldpc-de's default)")
    parser.add_argument("--final-messages", type=whole, dest="final_population",
                        metavar="P", default=argparse.SUPPRESS, action=_Deprecated,
                        help=argparse.SUPPRESS)
    parser.add_argument("--decoder", type=decoder_text, default="bp", metavar="D",
                        help="decoder whose threshold is optimised: bp, "
                             "ems:NM:OFFSET[:CORRECTION] or minmax:NM (default bp)")
    parser.add_argument("--tolerance", type=real, default=None, metavar="X",
                        help="final bisection tolerance (default: nbldpc-de's for the "
                             "channel, 0.01 dB or 1e-4)")
    parser.add_argument("--iterations", type=whole, default=1000, metavar="I",
                        help="nbldpc-de iteration limit (default 1000)")
    parser.add_argument("--max-snr", type=real, default=None, metavar="DB",
                        help="a channel that improves upwards (SNR or Eb/N0 in dB): far end "
                             "of the search (default the mapping or binary-input limit + 3 dB)")
    parser.add_argument("--min-p", type=real, default=None, metavar="P",
                        help="a channel that improves downwards (B): far end of the search "
                             "(default 0)")
    parser.add_argument("--threads", type=whole, default=1, metavar="T",
                        help="threads of each nbldpc-de process (default 1)")
    parser.add_argument("--jobs", type=whole, default=None, metavar="J",
                        help="nbldpc-de processes at a time (default CPUs / threads)")
    parser.add_argument("--sshloginfile", metavar="FILE",
                        help="run the candidates through GNU parallel on these machines "
                             "(':' is this one; the directory must be shared)")
    parser.add_argument("--slurm", action="store_true",
                        help="not supported by optimize (refused with the reason)")
    parser.add_argument("--nbldpc-de", dest="nbldpc_de", default=None, metavar="PATH",
                        help="the nbldpc-de program")
    add_constellation(parser)


# -- small helpers ----------------------------------------------------------


def _number(x):
    """The shortest text that reads back as the same double."""
    return repr(float(x))


def _design_limit_name(kind):
    """The limit a search starts from (the mapping limit of the levels, or
    the binary-input limit on a channel of binary inputs); None for a
    channel with no limit but Shannon's."""
    name = kind.start_limit_name
    return None if name in (None, "shannon") else name


def limit_label(name):
    return name.replace("_", "-") + " limit"


def _read_json(path):
    try:
        with open(path, encoding="utf-8") as handle:
            return json.load(handle)
    except (OSError, ValueError):
        return None


def tolerance_at(generation, generations, final):
    """Coarse first, `final` from the last stage on: final x 8, x 4, x 2, x 1
    over equal shares of the generations."""
    if generations == 0:
        return final
    stage = min(TOLERANCE_STAGES - 1, (TOLERANCE_STAGES * generation) // generations)
    return final * 2.0 ** (TOLERANCE_STAGES - 1 - stage)


# -- settings ---------------------------------------------------------------


class Settings:
    """What the command line asks for, checked before anything runs."""

    def __init__(self, args, argv):
        self.command = ["nbldpc-sweep"] + list(argv)
        if args.slurm:
            raise UserError("optimize does not run on Slurm: each generation waits for all of "
                            "its candidates before the next is made, which an array job per "
                            "generation would tie to the queue; run optimize inside one "
                            "allocation (with --jobs) or use --sshloginfile")
        self.mapping_file = os.path.abspath(args.mapping)
        self.q, self.levels = design.read_mapping(args.mapping)
        table = channels.table()
        self.kind = table.get(args.channel)
        self.limit_name = _design_limit_name(self.kind)
        if self.limit_name is None:
            raise UserError("optimize searches channels with a mapping or binary-input limit ("
                            + ", ".join(c.letter for c in table.channels
                                        if _design_limit_name(c) is not None)
                            + f"), not {self.kind.letter}")
        self.limit_label = limit_label(self.limit_name)
        self.channel = self.kind.letter
        share = args.max_degree2_share
        if share is not None and not 0.0 < share <= 1.0:
            raise UserError("--max-degree2-share must lie in (0, 1]")
        given = table.check_constellation(self.kind, args.constellation)
        self.constellation = os.path.abspath(given) if given else None
        self.constellation_sha = program.sha256_of(given) if given else None
        var_degrees = design.parse_degrees(args.var_degrees, "--var-degrees")
        check_degrees = (None if args.check_degrees.strip() == "auto"
                         else design.parse_degrees(args.check_degrees, "--check-degrees"))
        # Below 1 - R the degree-2 nodes are fewer than the check nodes.
        self.max_degree2_share = 1.0 - args.rate if share is None else share
        self.space = design.DesignSpace(args.rate, var_degrees, check_degrees,
                                        args.max_check_degree, self.max_degree2_share)
        self.rate = args.rate
        self.bit_rate = args.rate * math.log2(self.q)
        self.nbldpc_de = channels.nbldpc_de()
        self._limits_and_range(args)
        self._search_options(args)
        self._execution_options(args)
        self.out = os.path.abspath(args.out)
        self.constellation_copy = (os.path.join(self.out, CONSTELLATION_COPY)
                                   if self.constellation else None)

    def _limits(self, args):
        """The design limit (mapping or binary-input) and the Shannon limit
        of the levels at the bit rate, from nbldpc-de, on a code file of the
        levels at the design rate."""
        with tempfile.TemporaryDirectory(prefix="nbldpc-optimize-") as scratch:
            path = os.path.join(scratch, "code.txt")
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(design.rate_code_text(self.q, self.levels, self.rate))
            lim = channels.Limits(path, self.nbldpc_de, self.constellation)
        mapping = lim.value(self.kind, self.limit_name)
        shannon = lim.value(self.kind, "shannon") if "shannon" in self.kind.limit_names else None
        if mapping is None or not math.isfinite(mapping) or (
                not self.kind.easy_high and mapping <= 0.0):
            raise UserError(f"the levels of {args.mapping} cannot carry {self.bit_rate:g} bits "
                            f"per channel use over the {self.kind.name}")
        return mapping, shannon

    def _limits_and_range(self, args):
        self.mapping_limit, self.shannon_limit = self._limits(args)
        far_up, far_down = args.max_snr, args.min_p
        if self.kind.easy_high:
            if far_down is not None:
                raise UserError(f"--min-p is for a channel that improves downwards, not the "
                                f"{self.kind.name}")
            far = self.mapping_limit + 3.0 if far_up is None else far_up
            if not far > self.mapping_limit:
                raise UserError(f"--max-snr {far:g} must lie above the {self.limit_label} "
                                f"{self.mapping_limit:.4f}{self.kind.unit_text}")
            self.low, self.high = self.mapping_limit, far
            self.failure_threshold = far + 1.0
        else:
            if far_up is not None:
                raise UserError(f"--max-snr is for a channel that improves upwards, not the "
                                f"{self.kind.name}")
            far = 0.0 if far_down is None else far_down
            if not 0.0 <= far < self.mapping_limit:
                raise UserError(f"--min-p {far:g} must lie from 0 up to, not including, the "
                                f"{self.limit_label} {self.mapping_limit:.6f}")
            self.low, self.high = far, self.mapping_limit
            # No convergence at the far end counts as a threshold of 0.
            self.failure_threshold = 0.0
        self.far, self.unit = far, self.kind.unit

    def adopt_range(self, recorded):
        """A search resumed from an earlier run keeps the limits it started
        from, when they differ from today's only in the last digits."""
        old = recorded.get("range")
        if not (isinstance(old, list) and len(old) == 2
                and all(isinstance(v, (int, float)) for v in old)):
            return
        if all(abs(a - b) <= 1e-6 * max(1.0, abs(b)) for a, b in zip(old, [self.low, self.high])):
            moved = {self.low: old[0], self.high: old[1]}
            self.mapping_limit = moved.get(self.mapping_limit, self.mapping_limit)
            self.far = moved.get(self.far, self.far)
            self.low, self.high = old
            if self.kind.easy_high:
                self.failure_threshold = self.far + 1.0

    def _search_options(self, args):
        size = self.space.size
        self.candidates = args.candidates if args.candidates is not None else max(20, 10 * size)
        if self.candidates < 4:
            raise UserError("--candidates must be at least 4 (each trial mixes three others)")
        if args.generations < 0:
            raise UserError("--generations must be at least 0")
        self.generations = args.generations
        if not 0.0 < args.scale <= 2.0:
            raise UserError("--scale must lie in (0, 2]")
        if not 0.0 <= args.crossover <= 1.0:
            raise UserError("--crossover must lie in [0, 1]")
        self.scale, self.crossover = args.scale, args.crossover
        if not 0 <= args.seed <= MAX_SEED:
            raise UserError(f"--seed must lie in 0 to {MAX_SEED}")
        self.seed = args.seed
        for name, value in (("--population", args.population),
                            ("--final-population", args.final_population)):
            if value is not None and not 1 <= value <= MAX_POPULATION:
                raise UserError(f"{name} must lie in 1 to {MAX_POPULATION}")
        # Recorded under their first names, so that earlier searches resume.
        self.messages, self.final_messages = args.population, args.final_population
        default_tolerance = self.kind.de_tolerance
        self.tolerance = default_tolerance if args.tolerance is None else args.tolerance
        if self.tolerance is None:
            raise UserError(f"nbldpc-de gives no default tolerance for the {self.kind.name}; "
                            "give --tolerance")
        if not self.tolerance > 0.0:
            raise UserError("--tolerance must be above 0")
        if not 1 <= args.iterations <= 10000000:
            raise UserError("--iterations must lie in 1 to 10000000")
        self.iterations = args.iterations
        self.decoder = args.decoder

    def _execution_options(self, args):
        if args.threads < 1 or (args.jobs is not None and args.jobs < 1):
            raise UserError("--threads and --jobs must be at least 1")
        self.threads = args.threads
        try:
            cpus = len(os.sched_getaffinity(0))
        except AttributeError:
            cpus = os.cpu_count() or 1
        self.cpus = cpus
        self.jobs_given = args.jobs is not None
        self.jobs = args.jobs if args.jobs is not None else max(1, cpus // args.threads)
        self.sshloginfile = args.sshloginfile
        if self.sshloginfile is not None:
            if not os.path.isfile(self.sshloginfile):
                raise UserError(f"--sshloginfile {self.sshloginfile} does not exist")
            engines.require_parallel()

    def recorded(self):
        """The settings that decide the numbers; a later run into the same
        directory must agree on every one."""
        space = self.space
        return {
            "kind": "optimize", "q": self.q, "levels": self.levels, "rate": self.rate,
            "channel": self.channel, "var_degrees": space.var_degrees,
            "check_degrees": "auto" if space.auto else space.check_degrees,
            "max_check_degree": space.max_check_degree, "candidates": self.candidates,
            "generations": self.generations, "scale": self.scale, "crossover": self.crossover,
            "seed": self.seed, "messages": self.messages,
            "final_messages": self.final_messages, "tolerance": self.tolerance,
            "iterations": self.iterations, "range": [self.low, self.high],
            # Recorded only when not bp, so that earlier searches resume.
            **({"decoder": self.decoder} if self.decoder != "bp" else {}),
            "max_degree2_share": self.max_degree2_share, "constraints": "stability",
            **({"constellation_sha256": self.constellation_sha}
               if self.constellation else {}),
        }

    def penalty(self, excess):
        """The cost of exceeding a constraint's bound by `excess`."""
        return PENALTY_WEIGHT * (self.high - self.low) * max(0.0, excess)

    def threshold_cost(self, threshold):
        """Lower is better: the SNR threshold, or the crossover negated."""
        return threshold if self.kind.easy_high else -threshold

    def describe(self, threshold):
        if self.kind.unit:
            return f"{threshold:.4f}{self.kind.unit_text}"
        return f"{self.kind.parameter} = {threshold:.6f}"

    def distance(self, threshold):
        """How far the threshold lies from the design limit, in the worse
        direction."""
        if self.kind.easy_high:
            return f"{threshold - self.mapping_limit:.4f}{self.kind.unit_text}"
        return f"{self.mapping_limit - threshold:.6f}"


# -- evaluations ------------------------------------------------------------


class Evaluation:
    """One threshold search of one ensemble, as a code file and a record
    in a generation's directory."""

    def __init__(self, settings, directory, name, ensemble, tolerance, population, threads):
        self.directory = directory
        self.name = name
        self.ensemble = ensemble
        self.code = ensemble.code_text(settings.q, settings.levels)
        self.key = {"code": self.code, "range": [settings.low, settings.high],
                    "tolerance": tolerance, "population": population, "seed": settings.seed,
                    "iterations": settings.iterations, "channel": settings.channel}
        args = [settings.nbldpc_de, name + ".txt",
                f"--threshold={_number(settings.low)}:{_number(settings.high)}",
                "--channel", settings.channel, "--seed", str(settings.seed),
                "--iterations", str(settings.iterations), "--tolerance", _number(tolerance),
                "--threads", str(threads), "--json", "--quiet"]
        if population is not None:
            args += ["--population", str(population)]
        if settings.decoder != "bp":
            self.key["decoder"] = settings.decoder
            args += ["--decoder", settings.decoder]
        if settings.constellation_copy is not None:
            self.key["constellation_sha256"] = settings.constellation_sha
            args += ["--constellation", settings.constellation_copy]
        self.argv = args
        self.record = None
        self.share = design.degree2_share(ensemble.lambdas)
        # Filled in by constrain(): the stability product at the threshold
        # (None without a threshold) and the constraints' penalty.
        self.stability = None
        self.delta = None
        self.penalty = 0.0

    def path(self, suffix):
        return os.path.join(self.directory, self.name + suffix)

    def load(self):
        """The record of an earlier run of this very search, if any."""
        old = _read_json(self.path(".json"))
        if isinstance(old, dict) and old.get("key") == self.key and "cost" in old:
            self.record = old
        return self.record is not None

    def prepare(self):
        os.makedirs(self.directory, exist_ok=True)
        write_atomic(self.path(".txt"), self.code)
        for suffix in (".out", ".err", ".rc"):
            try:
                os.unlink(self.path(suffix))
            except FileNotFoundError:
                pass

    def finish(self, settings, returncode):
        """Reads what the process left and writes the record; raises
        UserError for a fault that is not the candidate's."""
        def text(suffix):
            try:
                with open(self.path(suffix), encoding="utf-8", errors="replace") as handle:
                    return handle.read()
            except OSError:
                return ""
        out, err = text(".out"), text(".err")
        record = {"key": self.key}
        if returncode == 0:
            try:
                result = json.loads(out)
                threshold = float(result["estimate"])
            except (ValueError, KeyError, TypeError):
                raise UserError(f"nbldpc-de left no threshold in {self.path('.out')}") from None
            record.update(outcome="threshold", de=result, threshold=threshold)
        elif NO_BRACKET in out + err:
            reason = (out + err).strip().splitlines()[-1]
            record.update(outcome="no threshold in range", reason=reason,
                          threshold=settings.failure_threshold)
        else:
            lines = [line for line in (err + out).splitlines() if line.strip()]
            status = f"signal {-returncode}" if returncode < 0 else f"exit status {returncode}"
            raise UserError(f"nbldpc-de ended with {status} on {self.path('.txt')}"
                            + (f": {lines[-1]}" if lines else ""))
        record["cost"] = settings.threshold_cost(record["threshold"])
        write_atomic(self.path(".json"), json.dumps(record, indent=1, sort_keys=True) + "\n")
        for suffix in (".out", ".err", ".rc"):
            try:
                os.unlink(self.path(suffix))
            except FileNotFoundError:
                pass
        self.record = record

    @property
    def cost(self):
        return self.record["cost"] + self.penalty


def _run_local(settings, evaluations):
    """Each evaluation as a child process, at most --jobs at a time."""

    def start(e):
        e.prepare()
        with open(e.path(".out"), "wb") as out, open(e.path(".err"), "wb") as err:
            try:
                process = subprocess.Popen(e.argv, cwd=e.directory, stdin=subprocess.DEVNULL,
                                           stdout=out, stderr=err)
            except OSError as error:
                raise UserError(f"cannot run {settings.nbldpc_de}: {error.strerror}") from None
        return process, None

    def done(e, process, _):
        if e is not None:
            e.finish(settings, process.returncode)

    engines.run_local(evaluations, settings.jobs, start, done, poll=0.01)


def _run_parallel(settings, evaluations):
    """The evaluations handed to GNU parallel; each writes its output and
    its exit status beside its code file, in the shared directory."""
    lines = []
    for e in evaluations:
        e.prepare()
        words = " ".join(shlex.quote(word) for word in e.argv)
        lines.append(f"cd {shlex.quote(e.directory)} && {{ {words} >{e.name}.out "
                     f"2>{e.name}.err; echo $? >{e.name}.rc; }}")
    engines.run_parallel(lines, settings.sshloginfile,
                         engines.parallel_jobs_option(settings.jobs, settings.jobs_given,
                                                      settings.threads))
    for e in evaluations:
        try:
            with open(e.path(".rc"), encoding="ascii") as handle:
                returncode = int(handle.read().strip())
        except (OSError, ValueError):
            raise UserError(f"no exit status of nbldpc-de for {e.path('.txt')}") from None
        e.finish(settings, returncode)


class StabilityProbe:
    """One `nbldpc-de CODE PARAM --stability` run: Delta at PARAM."""

    def __init__(self, settings, code_path, parameter):
        self.parameter = parameter
        self.argv = [settings.nbldpc_de, code_path, _number(parameter), "--channel",
                     settings.channel, "--stability", "--seed", str(settings.seed), "--threads",
                     "1", "--json", "--quiet"]
        if settings.constellation_copy is not None:
            self.argv += ["--constellation", settings.constellation_copy]
        self.result = None


def _run_stability(settings, probes):
    """The probes as child processes on this machine, at most --jobs at a
    time (each takes a moment: no population is evolved)."""

    def start(p):
        try:
            process = subprocess.Popen(p.argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
        except OSError as error:
            raise UserError(f"cannot run {settings.nbldpc_de}: {error.strerror}") from None
        return process, None

    def done(p, process, _):
        out, err = process.communicate()
        if p is None:
            return
        try:
            result = json.loads(out.decode("utf-8", "replace"))
            float(result["delta"]), float(result["standard_error"])
        except (ValueError, KeyError, TypeError):
            lines = err.decode("utf-8", "replace").strip().splitlines()
            raise UserError(f"nbldpc-de --stability at {_number(p.parameter)} gave no Delta"
                            + (f": {lines[-1]}" if lines else "")) from None
        p.result = result

    engines.run_local(probes, settings.jobs, start, done, poll=0.005)


def stability_code(settings):
    """A code file of the levels at the design rate, on which Delta (which
    depends on the channel, the levels and the rate alone) is measured."""
    directory = os.path.join(settings.out, STABILITY_DIR)
    path = os.path.join(directory, "code.txt")
    text = design.rate_code_text(settings.q, settings.levels, settings.rate)
    if not os.path.exists(path):
        os.makedirs(directory, exist_ok=True)
        write_atomic(path, text)
    return path


def deltas(settings, parameters, code_path=None):
    """Delta at each parameter, {parameter: nbldpc-de's record}, from the
    directory's record or measured now and added to it."""
    record_path = os.path.join(settings.out, STABILITY_DIR, STABILITY_RECORD)
    known = _read_json(record_path) if code_path is None else None
    known = known if isinstance(known, dict) else {}
    wanted = sorted(set(parameters))
    probes = [StabilityProbe(settings, code_path or stability_code(settings), p)
              for p in wanted if _number(p) not in known]
    if probes:
        _run_stability(settings, probes)
        if code_path is None:
            known.update({_number(p.parameter): p.result for p in probes})
            write_atomic(record_path, json.dumps(known, indent=1, sort_keys=True) + "\n")
        else:
            return {p.parameter: p.result for p in probes}
    return {p: known[_number(p)] for p in wanted}


def stability_product(ensemble, delta):
    return design.degree2_weight(ensemble.lambdas) * design.check_slope(ensemble.rhos) * delta


def constrain(settings, evaluations, code_path=None):
    """The stability product at each evaluation's threshold and the
    penalty of both constraints."""
    with_threshold = [e for e in evaluations if e.record.get("outcome") == "threshold"]
    found = deltas(settings, [e.record["threshold"] for e in with_threshold], code_path)
    for e in evaluations:
        e.penalty = settings.penalty(e.share - settings.max_degree2_share
                                     if e.share >= settings.max_degree2_share else 0.0)
        if e in with_threshold:
            e.delta = found[e.record["threshold"]]
            e.stability = stability_product(e.ensemble, float(e.delta["delta"]))
            if e.stability >= 1.0:
                e.penalty += settings.penalty(e.stability - 1.0)


def run_evaluations(settings, evaluations):
    """Runs every evaluation that has no record yet; returns how many ran."""
    missing = [e for e in evaluations if not e.load()]
    if missing:
        if settings.sshloginfile is not None:
            _run_parallel(settings, missing)
        else:
            _run_local(settings, missing)
    return len(missing)


# -- the search -------------------------------------------------------------


class Member:
    """One ensemble of the population with its cost."""

    def __init__(self, ensemble, cost, threshold, stability=None):
        self.ensemble = ensemble
        self.cost = cost
        self.threshold = threshold
        self.stability = stability

    @staticmethod
    def of(evaluation):
        return Member(evaluation.ensemble, evaluation.cost, evaluation.record["threshold"],
                      evaluation.stability)

    @property
    def vector(self):
        return self.ensemble.vector

    def as_dict(self):
        return {"vector": self.vector, "lambdas": self.ensemble.lambdas,
                "rhos": self.ensemble.rhos, "cost": self.cost, "threshold": self.threshold,
                "stability": self.stability}

    @staticmethod
    def from_dict(record):
        ensemble = design.Ensemble([tuple(p) for p in record["lambdas"]],
                                   [tuple(p) for p in record["rhos"]], record["vector"])
        return Member(ensemble, record["cost"], record["threshold"], record.get("stability"))


def _generation_dir(settings, generation):
    return os.path.join(settings.out, f"gen_{generation:04d}")


def _rng(settings, generation):
    """The draws of one generation, from the seed and the generation alone,
    so a resumed search draws as an uninterrupted one."""
    return random.Random(f"nbldpc-sweep optimize:{settings.seed}:{generation}")


def _evaluate(settings, generation, named_ensembles, tolerance):
    directory = _generation_dir(settings, generation)
    evaluations = [Evaluation(settings, directory, name, ensemble, tolerance, settings.messages,
                              settings.threads) for name, ensemble in named_ensembles]
    ran = run_evaluations(settings, evaluations)
    constrain(settings, evaluations)
    return evaluations, ran


def _mutants(settings, population, rng):
    """rand/1/bin: for each target, a base and a difference of three other
    distinct members, crossed over coordinate by coordinate with one
    coordinate always taken from the mutant."""
    size = settings.space.size
    trials = []
    for i, target in enumerate(population):
        others = [j for j in range(len(population)) if j != i]
        r1, r2, r3 = rng.sample(others, 3)
        a, b, c = population[r1].vector, population[r2].vector, population[r3].vector
        forced = rng.randrange(size)
        trial = []
        for k in range(size):
            if rng.random() < settings.crossover or k == forced:
                trial.append(a[k] + settings.scale * (b[k] - c[k]))
            else:
                trial.append(target.vector[k])
        trials.append(trial)
    return trials


class Search:
    def __init__(self, settings, stream=sys.stderr):
        self.settings = settings
        self.stream = stream
        self.started = time.monotonic()
        self.evaluations_run = 0

    # -- the directory ----------------------------------------------------

    def manifest(self):
        s = self.settings
        return {"command": s.command, "mapping_file": s.mapping_file,
                "nbldpc_de": s.nbldpc_de, "nbldpc_de_sha256": program.sha256_of(s.nbldpc_de),
                "version": program.project_version(), "settings": s.recorded(),
                "limits": {s.limit_name: s.mapping_limit, "shannon": s.shannon_limit},
                **({"constellation_file": s.constellation} if s.constellation else {})}

    def open_directory(self):
        """Takes the directory's lock and checks that it holds this search,
        or nothing yet."""
        out = self.settings.out
        if os.path.exists(out) and not os.path.isdir(out):
            raise UserError(f"{out} exists and is not a directory")
        self.lock_fd, _ = lock_directory(out)
        path = os.path.join(out, MANIFEST)
        old = _read_json(path) if os.path.exists(path) else None
        if isinstance(old, dict) and isinstance(old.get("settings"), dict):
            self.settings.adopt_range(old["settings"])
        mine = self.manifest()
        if not os.path.exists(path):
            if any(name != LOCK_FILE for name in os.listdir(out)):
                raise UserError(f"{out} holds files but no {MANIFEST}; choose another --out")
            write_atomic(path, json.dumps(mine, indent=2, sort_keys=True) + "\n")
            self._copy_constellation()
            return
        if not isinstance(old, dict) or not isinstance(old.get("settings", {}), dict):
            raise UserError(f"cannot read {path} (its settings are damaged); move it away or "
                            "choose another --out")
        differences = []
        if old.get("nbldpc_de_sha256") != mine["nbldpc_de_sha256"]:
            differences.append("another nbldpc-de program")
        old_settings = old.get("settings", {})
        for key in sorted(set(old_settings) | set(mine["settings"])):
            if key == "constellation_sha256" and old_settings.get(key) != mine["settings"].get(key):
                differences.append("constellation " + " there, ".join(
                    f"{record.get('constellation_file', 'none')} (sha256 "
                    f"{record['settings'].get(key)})" for record in (old, mine)) + " here")
            elif old_settings.get(key) != mine["settings"].get(key):
                differences.append(f"{key} {json.dumps(old_settings.get(key))} there, "
                                   f"{json.dumps(mine['settings'].get(key))} here")
        if differences:
            raise UserError(f"{out} holds a search with other settings ("
                            + "; ".join(differences) + "); choose another --out")
        self._copy_constellation()

    def _copy_constellation(self):
        """The constellation file every evaluation reads, in the directory
        (shared with the machines of --sshloginfile)."""
        s = self.settings
        if s.constellation_copy is None:
            return
        if os.path.isfile(s.constellation_copy) and \
                program.sha256_of(s.constellation_copy) == s.constellation_sha:
            return
        with open(s.constellation, "rb") as handle:
            write_atomic(s.constellation_copy, handle.read())

    def log(self, text):
        with open(os.path.join(self.settings.out, LOG), "a", encoding="utf-8") as handle:
            handle.write(text.rstrip("\n") + "\n")

    def load_generation(self, generation):
        record = _read_json(os.path.join(_generation_dir(self.settings, generation),
                                         GENERATION_RECORD))
        if not isinstance(record, dict) or record.get("generation") != generation:
            return None
        return record

    # -- generations ------------------------------------------------------

    def run(self):
        s = self.settings
        self.open_directory()
        population, start = self.resume()
        for generation in range(start, s.generations + 1):
            if generation == 0:
                population = self.initial_generation()
            else:
                population = self.next_generation(generation, population)
            self.progress(generation, population)
            self.write_history()
        # Rebuilt from the generations on disk even when none was made here.
        self.write_history()
        best = self.best_of(population)
        self.finish(best)
        return 0

    def resume(self):
        """The population of the last complete generation and the next
        generation to make."""
        s = self.settings
        last = None
        for generation in range(s.generations + 1):
            if self.load_generation(generation) is None:
                break
            last = generation
        if last is None:
            self.log(f"search started: {' '.join(s.command)}")
            return None, 0
        record = self.load_generation(last)
        population = [Member.from_dict(m) for m in record["population"]]
        if last < s.generations:
            self.stream.write(f"resuming after generation {last} of {s.generations} in "
                              f"{s.out}\n")
            self.log(f"resumed after generation {last}")
        return population, last + 1

    def initial_generation(self):
        s = self.settings
        rng = _rng(s, 0)
        tolerance = tolerance_at(0, s.generations, s.tolerance)
        named = []
        while len(named) < s.candidates:
            try:
                ensemble = s.space.project(s.space.random_vector(rng))
            except design.Infeasible as reason:
                self.log(f"generation 0: a random start rejected: {reason}")
                continue
            named.append((f"candidate_{len(named):03d}", ensemble))
        evaluations, ran = _evaluate(s, 0, named, tolerance)
        self.evaluations_run += ran
        population = [Member.of(e) for e in evaluations]
        if all(e.record["outcome"] != "threshold" for e in evaluations):
            option = "--max-snr" if s.kind.easy_high else "--min-p"
            warning = (f"warning: no start converges at {s.describe(s.far)}, so all cost the "
                       f"same and the search has no slope to follow; widen the range with "
                       f"{option}")
            self.stream.write(warning + "\n")
            self.log(warning)
        self.save_generation(0, tolerance, population, [], evaluations)
        return population

    def next_generation(self, generation, population):
        s = self.settings
        rng = _rng(s, generation)
        tolerance = tolerance_at(generation, s.generations, s.tolerance)
        previous = tolerance_at(generation - 1, s.generations, s.tolerance)
        named = []
        if tolerance != previous:
            # The survivors on the new tolerance, so that they meet their
            # trials on equal terms.
            for i, member in enumerate(population):
                named.append((f"target_{i:03d}", member.ensemble))
        trials, rejected = [], {}
        for i, vector in enumerate(_mutants(s, population, rng)):
            try:
                ensemble = s.space.project(vector)
            except design.Infeasible as reason:
                rejected[i] = str(reason)
                self.log(f"generation {generation}: trial {i} rejected as infeasible: {reason}")
                continue
            named.append((f"trial_{i:03d}", ensemble))
            trials.append((i, ensemble))
        evaluations, ran = _evaluate(s, generation, named, tolerance)
        self.evaluations_run += ran
        by_name = {e.name: e for e in evaluations}
        survivors = []
        for i, member in enumerate(population):
            target = by_name.get(f"target_{i:03d}")
            if target is not None:
                member = Member.of(target)
            trial = by_name.get(f"trial_{i:03d}")
            if trial is not None and trial.cost <= member.cost:
                member = Member.of(trial)
            survivors.append(member)
        for e in evaluations:
            if e.record.get("outcome") != "threshold":
                self.log(f"generation {generation}: {e.name}: {e.record.get('reason')}; "
                         f"counted as {s.describe(e.record['threshold'])}")
        self.save_generation(generation, tolerance, survivors, rejected, evaluations)
        return survivors

    def save_generation(self, generation, tolerance, population, rejected, evaluations):
        record = {"generation": generation, "tolerance": tolerance,
                  "population": [m.as_dict() for m in population],
                  "evaluations": {e.name: e.cost for e in evaluations},
                  "rejected": {str(i): reason for i, reason in sorted(dict(rejected).items())}}
        write_atomic(os.path.join(_generation_dir(self.settings, generation), GENERATION_RECORD),
                      json.dumps(record, indent=1, sort_keys=True) + "\n")

    @staticmethod
    def best_of(population):
        best = 0
        for i, member in enumerate(population):
            if member.cost < population[best].cost:
                best = i
        return population[best]

    def progress(self, generation, population):
        s = self.settings
        best = self.best_of(population)
        mean = math.fsum(m.threshold for m in population) / len(population)
        elapsed = time.monotonic() - self.started
        self.stream.write(
            f"generation {generation}/{s.generations}: best {s.describe(best.threshold)} "
            f"({s.distance(best.threshold)} from the {s.limit_label}), mean "
            f"{s.describe(mean)}, tolerance {tolerance_at(generation, s.generations, s.tolerance):g}"
            f"{s.kind.unit_text}, {self.evaluations_run} nbldpc-de runs so far, "
            f"{elapsed:.0f} s\n")
        self.stream.flush()

    # -- outputs ----------------------------------------------------------

    def history_columns(self):
        space = self.settings.space
        columns = ["generation", "tolerance", "best_cost", "mean_cost", "best_threshold"]
        columns += [f"lambda_{d}" for d in space.var_degrees]
        if space.auto:
            columns += ["rho_degree", "rho_weight", "rho_next_weight"]
        else:
            columns += [f"rho_{d}" for d in space.check_degrees]
        return columns

    def write_history(self):
        s = self.settings
        out = io.StringIO()
        writer = csv.writer(out, lineterminator="\n")
        writer.writerow(self.history_columns())
        for generation in range(s.generations + 1):
            record = self.load_generation(generation)
            if record is None:
                break
            population = [Member.from_dict(m) for m in record["population"]]
            best = self.best_of(population)
            mean = math.fsum(m.cost for m in population) / len(population)
            ensemble = best.ensemble
            row = [generation, _number(record["tolerance"]), _number(best.cost), _number(mean),
                   _number(best.threshold)]
            lam = dict(ensemble.lambdas)
            row += [_number(lam.get(d, 0.0)) for d in s.space.var_degrees]
            if s.space.auto:
                rhos = ensemble.rhos
                row += [rhos[0][0], _number(rhos[0][1]),
                        _number(rhos[1][1] if len(rhos) > 1 else 0.0)]
            else:
                rho = dict(ensemble.rhos)
                row += [_number(rho.get(d, 0.0)) for d in s.space.check_degrees]
            writer.writerow(row)
        write_atomic(os.path.join(s.out, HISTORY), out.getvalue())

    def finish(self, best):
        """The best ensemble's threshold at the final population and
        tolerance, and best.txt."""
        s = self.settings
        ensemble = best.ensemble
        threads = (s.threads if s.sshloginfile is not None
                   else max(1, min(s.cpus, s.jobs * s.threads)))
        final = Evaluation(s, os.path.join(s.out, FINAL_DIR), "best", ensemble, s.tolerance,
                           s.final_messages, threads)
        self.evaluations_run += run_evaluations(s, [final])
        constrain(s, [final], final.path(".txt"))
        population_text = (f"population {s.final_messages}" if s.final_messages is not None
                           else "nbldpc-de's default population")
        if final.record["outcome"] == "threshold":
            de = final.record["de"]
            population_text = f"population {de.get('population')}"
            found = f"DE threshold {s.describe(final.record['threshold'])}"
        else:
            found = ("no DE threshold up to " if s.kind.easy_high else "no DE threshold down to ") \
                + s.describe(s.far)
        limits_text = (f"{s.limit_label} {s.describe(s.mapping_limit)}, Shannon limit "
                       f"{s.describe(s.shannon_limit)}" if s.shannon_limit is not None
                       else f"{s.limit_label} {s.describe(s.mapping_limit)}")
        bits = ensemble.rate * math.log2(s.q)
        if s.limit_name == "binary_input":
            # Each symbol is sent as its bits, one binary channel use each.
            rate_text = (f"design rate {ensemble.rate:.10g} ({ensemble.rate:.10g} bits per binary "
                         f"channel use, {bits:.10g} per symbol of {math.log2(s.q):g} bits)")
        else:
            rate_text = (f"design rate {ensemble.rate:.10g} symbols "
                         f"({bits:.10g} bit{'' if f'{bits:.10g}' == '1' else 's'}) per channel use")
        comment = (f"Designed by nbldpc-sweep optimize: {rate_text}; "
                   f"{found} "
                   f"(nbldpc-de --threshold, {population_text}, tolerance {s.tolerance:g}"
                   f"{s.kind.unit_text}, seed {s.seed}, {s.iterations} "
                   f"iterations); {limits_text}")
        notes, unmet = self.constraint_notes(final)
        write_atomic(os.path.join(s.out, BEST),
                     ensemble.code_text(s.q, s.levels, [comment] + notes))
        for note in unmet:
            self.stream.write(f"warning: the best ensemble does not meet {note}\n")
            self.log(f"warning: the best ensemble does not meet {note}")
        self.stream.write(f"best ensemble in {os.path.join(s.out, BEST)}: {found}, "
                          f"{s.distance(final.record['threshold'])} from the {s.limit_label} "
                          f"({population_text})\n")


    def constraint_notes(self, final):
        """best.txt's lines on the two constraints, and the names of those
        the ensemble does not meet."""
        s = self.settings
        ensemble = final.ensemble
        share_met = final.share < s.max_degree2_share
        bound_text = (f"bound {s.max_degree2_share:.6g} = 1 - R, fewer degree-2 nodes than check "
                      f"nodes" if s.max_degree2_share == 1.0 - s.rate
                      else f"bound {s.max_degree2_share:.6g}")
        notes = [f"Degree-2 variable nodes: share {final.share:.10g} of the variable nodes "
                 f"({bound_text}): {'met' if share_met else 'NOT met'}"]
        unmet = [] if share_met else [f"the bound on degree-2 nodes ({bound_text})"]
        if final.stability is None:
            notes.append("Stability: not checked (no threshold in the range)")
        else:
            delta = final.delta
            lam2 = design.degree2_weight(ensemble.lambdas)
            slope = design.check_slope(ensemble.rhos)
            met = final.stability < 1.0
            notes.append(
                f"Stability at the threshold: lambda2 rho'(1) Delta = {lam2:.6g} x {slope:.6g} x "
                f"{float(delta['delta']):.6g} = {final.stability:.6g} (Delta by nbldpc-de "
                f"--stability over {delta.get('population')} initial messages, standard error "
                f"{float(delta['standard_error']):.2g}; stable below 1): "
                f"{'met' if met else 'NOT met'}")
            if not met:
                unmet.append("the stability condition at its threshold")
        return notes, unmet


def run(args):
    settings = Settings(args, args.argv)
    return Search(settings).run()
