"""The sweep runner: one nbldpc process per run of each point, each with its
own log in the sweep directory, run locally, through GNU parallel or as a
Slurm array job."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

from decimal import Decimal

from . import channels, codefile, engines, logs, params, program, slurm
from . import progress as progress_module
from .errors import UserError
from . import options
from .options import GENERATORS
from .files import LOCK_FILE, lock_directory, plural, write_atomic
from .logcache import LogCache
from .sweepdir import (CODE_COPY, CONSTELLATION_COPY, GRAPH_COPY, GRAPH_RANK_FIELDS, LOG_NAME,
                       SETTINGS_FILE, TIMING_FILE, counted_prefix, damage_message, damaged_field,
                       log_name, runs_of_name)


STOP_SYNDROME = "syndrome"
STOP_RIGHTBOUND = "rightbound"
STOP_RULES = (STOP_SYNDROME, STOP_RIGHTBOUND)


def point_text(settings, point):
    """The parameter as nbldpc gets it and log names hold it: SNRs made from
    Eb/N0 values with their 6 decimals, other points in canonical form."""
    if settings.six_decimals:
        return format(point.quantize(Decimal("0.000001")), "f")
    return params.canonical(point)


class Job:
    """One nbldpc process: `count` consecutive runs of one point from run
    `first` on."""

    def __init__(self, sweep, point, first, count):
        settings = sweep.settings
        self.point = point
        self.first = first
        self.count = count
        self.runs = list(range(first, first + count))
        text = point_text(settings, point)
        self.log = log_name(sweep.channel.parameter, point, first, count, text)
        self.args = [CODE_COPY, text, "-c" + settings.channel, "-d",
                     f"-s{settings.seed}", f"-f{first}", f"-r{count}", f"-i{settings.iterations}",
                     f"-b{settings.block}"] + sweep.extra_options()
        self.args.append("-o" + self.log)


class Settings:
    """What decides the numbers of a sweep (and how it is run)."""

    def __init__(self, code, channel, runs=10, iterations=200, block=10000, seed=1,
                 threads=1, jobs=None, out=None, nbldpc=None, sshloginfile=None,
                 slurm=None, command=None, generator="xoshiro", graph=None,
                 frame_errors=None, batch=1, decoder="bp", layered=False,
                 stop="rightbound", quiet=False, constellation=None):
        self.code = code
        self.channel = channel
        self.runs = runs
        self.iterations = iterations
        self.block = block
        self.seed = seed
        self.threads = threads
        self.jobs = jobs
        self.jobs_given = jobs is not None
        self.out = out
        self.nbldpc = nbldpc
        self.sshloginfile = sshloginfile
        self.slurm = slurm
        self.command = command or []
        self.generator = generator
        self.graph = graph
        self.graph_header = None
        self.frame_errors = frame_errors
        self.batch = batch
        self.decoder = decoder
        self.layered = layered
        # "syndrome" (nbldpc -p, a real decoder's stop) or "rightbound";
        # None takes the directory's, else the default of the sweep.
        self.stop = stop
        # Whether nbldpc runs quiet (-q); None takes the directory's.
        self.quiet = quiet
        # Points of the Gaussian channel computed from Eb/N0 values.
        self.six_decimals = False
        # The constellation file of -cQ (nbldpc -k), copied into the directory.
        self.constellation = constellation

    def check(self):
        for name, value, low in (("--runs", self.runs, 1), ("--iterations", self.iterations, 1),
                                 ("--block", self.block, 1), ("--threads", self.threads, 1),
                                 ("--jobs", self.jobs, 1), ("--batch", self.batch, 1),
                                 ("--frame-errors", self.frame_errors, 1)):
            if value is not None and value < low:
                raise UserError(f"{name} must be at least {low}")
        if not 0 <= self.seed <= 2**31 - 1:
            raise UserError("--seed must lie in 0 to 2147483647")
        for name, value in (("--runs", self.runs), ("--iterations", self.iterations),
                            ("--block", self.block), ("--threads", self.threads),
                            ("--batch", self.batch)):
            if value > 2**31 - 1:
                raise UserError(f"{name} is beyond the int range")
        if self.generator not in GENERATORS:
            raise UserError(f"--generator must be one of {', '.join(GENERATORS)}")
        for what, path in (("code file", self.code), ("graph file", self.graph)):
            if path is None:
                continue
            if not os.path.exists(path):
                raise UserError(f"{what} {path} does not exist")
            if not os.path.isfile(path):
                raise UserError(f"{what} {path} is not a file")
        if self.out is None:
            base = os.path.splitext(os.path.basename(self.code))[0]
            self.out = "sweep-" + base
        if self.jobs is None:
            try:
                cpus = len(os.sched_getaffinity(0))
            except AttributeError:
                cpus = os.cpu_count() or 1
            self.jobs = max(1, cpus // self.threads)
        if self.sshloginfile is not None and self.slurm is not None:
            raise UserError("--sshloginfile and --slurm exclude each other")
        if self.sshloginfile is not None and not os.path.isfile(self.sshloginfile):
            raise UserError(f"--sshloginfile {self.sshloginfile} does not exist")

    def recorded(self, kind, points):
        """The settings that must agree for a later run into the same
        directory; execution choices (jobs, threads, batch, engines) are left
        out."""
        values = {"kind": kind, "channel": self.channel, "runs": self.runs,
                  "iterations": self.iterations, "block": self.block, "seed": self.seed,
                  "generator": self.generator, "frame_errors": self.frame_errors,
                  "decoder": self.decoder, "layered": self.layered,
                  "stop": self.stop, "quiet": bool(self.quiet)}
        if points is not None:
            values["parameters"] = [params.canonical(p) for p in points]
        return values


def _larger_or_equal(old, new):
    """--frame-errors: no limit is larger than any."""
    if new is None:
        return True
    return old is not None and new >= old


def extension_differences(old, new):
    """What keeps the recorded settings `old` from being extended to `new`:
    more points, more runs or a larger --frame-errors extend a sweep, any
    other difference does not."""
    differences = []
    old = dict(old)
    new = dict(new)
    old.setdefault("generator", "classic")
    old.setdefault("frame_errors", None)
    # Directories written before these choices decoded with flooding bp,
    # ran with the rightbound stop and printed every iteration.
    for record in (old, new):
        record.setdefault("decoder", "bp")
        record.setdefault("layered", False)
        record.setdefault("stop", STOP_RIGHTBOUND)
        record.setdefault("quiet", False)
    for key in sorted(set(old) | set(new)):
        a, b = old.get(key), new.get(key)
        if a == b:
            continue
        if key == "parameters" and a is not None and b is not None and set(a) <= set(b):
            continue
        if key == "runs" and isinstance(a, int) and isinstance(b, int) and b >= a:
            continue
        if key == "frame_errors" and _larger_or_equal(a, b):
            continue
        differences.append(f"{key} {json.dumps(a)} there, {json.dumps(b)} here")
    return differences


class Sweep:
    """A directory of logs for one code and one set of settings."""

    def __init__(self, settings, kind, points=None, stream=sys.stderr, check=True):
        settings.check()
        self.settings = settings
        self.channel = channels.table().get(settings.channel)
        self.kind = kind
        self.dir = os.path.abspath(settings.out)
        if "\0" in self.dir:
            raise UserError("the output directory's name holds a NUL character")
        self.stream = stream
        self.nbldpc = program.find_nbldpc(settings.nbldpc)
        self.code_sha = program.sha256_of(settings.code)
        self.graph_sha = program.sha256_of(settings.graph) if settings.graph else None
        channels.table().check_constellation(self.channel, settings.constellation)
        self.constellation_sha = (program.sha256_of(settings.constellation)
                                  if settings.constellation else None)
        self.nbldpc_sha = program.sha256_of(self.nbldpc)
        self.version = program.project_version()
        self.points = list(points) if points is not None else None
        self.caps = None
        self._resolve_choices()
        if settings.graph is not None:
            self.read_graph_size()
        self.record = {
            "command": settings.command,
            "code_file": os.path.abspath(settings.code),
            "code_sha256": self.code_sha,
            "nbldpc": self.nbldpc,
            "nbldpc_sha256": self.nbldpc_sha,
            "version": self.version,
            "settings": settings.recorded(kind, points),
        }
        if settings.graph:
            self.record["graph_file"] = os.path.abspath(settings.graph)
            self.record["graph_sha256"] = self.graph_sha
        if settings.constellation:
            self.record["constellation_file"] = os.path.abspath(settings.constellation)
            self.record["constellation_sha256"] = self.constellation_sha
        self._parsed = {}
        self._cache = None
        self._index = None
        self.recorded_decisions = None
        self.lock_fd = None
        self.timing = []
        self.edgeless = False
        if settings.graph is None:
            try:
                code = codefile.read(settings.code)
                self.edgeless = codefile.planned_edges(code, settings.block) == 0
            except UserError:
                self.edgeless = False
        if check:
            self.check_directory()

    def _resolve_choices(self):
        """--stop and --quiet when not given: the directory's (an old
        directory's stop is the rightbound one), else for a new sweep the
        syndrome stop with --graph and the rightbound stop without."""
        s = self.settings
        if s.stop is not None and s.quiet is not None:
            return
        recorded = None
        if os.path.isfile(os.path.join(self.dir, SETTINGS_FILE)):
            recorded = self._read_record().get("settings", {})
        if s.stop is None:
            if recorded is not None:
                s.stop = recorded.get("stop", STOP_RIGHTBOUND)
            else:
                s.stop = STOP_SYNDROME if s.graph is not None else STOP_RIGHTBOUND
        if s.quiet is None:
            s.quiet = bool(recorded.get("quiet", False)) if recorded is not None else False

    def read_graph_size(self):
        """The block length of the graph file as nbldpc reads it (its header
        with the file and no runs), so that every file nbldpc takes is taken
        here too."""
        channel = self.channel
        probe = format(Decimal(channel.range[0]) + (Decimal(channel.range[1])
                                                    - Decimal(channel.range[0])) / 100, "f") \
            if channel.range else "10"
        header = self.header_at(probe)
        size = header.graph_variables or header.block_length
        if not size:
            raise UserError(f"nbldpc's header for graph file {self.settings.graph} gives no "
                            "block length")
        self.settings.graph_header = header
        self.settings.block = size

    def set_points(self, points):
        """The points, once they are known (from Eb/N0 through the rate)."""
        self.points = list(points)
        self.record["settings"] = self.settings.recorded(self.kind, points)
        self.check_directory()

    # -- the directory, its lock and its record ---------------------------

    def _read_record(self):
        path = os.path.join(self.dir, SETTINGS_FILE)
        try:
            old = json.loads(logs.read_regular(path, 16 << 20).decode("utf-8"))
            if not isinstance(old, dict):
                raise ValueError("not a JSON object")
            field = damaged_field(old)
            if field is not None:
                raise ValueError(f"{field} has the wrong type")
        except (logs.LogError, ValueError) as error:
            raise UserError(damage_message(path, str(error) or "empty")) from None
        return old

    def check_directory(self):
        """Refuses a directory that holds a sweep with other settings; more
        points, runs or frame errors extend the sweep there."""
        path = os.path.join(self.dir, SETTINGS_FILE)
        if os.path.exists(self.dir) and not os.path.isdir(self.dir):
            raise UserError(f"{self.dir} exists and is not a directory")
        if not os.path.exists(path):
            if os.path.isdir(self.dir) and any(n.endswith(".log") for n in os.listdir(self.dir)):
                raise UserError(f"{self.dir} holds logs but no {SETTINGS_FILE}; "
                                "choose another --out")
            return
        old = self._read_record()
        if isinstance(old.get("decisions"), bool):
            self.recorded_decisions = old["decisions"]
        # Measured once, when the directory was made; absent in older ones.
        for key in GRAPH_RANK_FIELDS:
            if key in old:
                self.record[key] = old[key]
        differences = []
        for key in ("code_sha256", "graph_sha256", "nbldpc_sha256", "version"):
            if old.get(key) != self.record.get(key):
                differences.append(f"{key} {old.get(key)} there, {self.record.get(key)} here")
        if old.get("constellation_sha256") != self.record.get("constellation_sha256"):
            differences.append("constellation " + " there, ".join(
                f"{r.get('constellation_file', 'none')} (sha256 "
                f"{r.get('constellation_sha256')})" for r in (old, self.record)) + " here")
        differences += extension_differences(old.get("settings", {}), self.record["settings"])
        if differences:
            raise UserError(f"{self.dir} holds a sweep with other settings ("
                            + "; ".join(differences)
                            + "); its logs are not mixed with these: choose another --out")
        # The record keeps every point ever run.
        old_points = old.get("settings", {}).get("parameters")
        if old_points is not None and self.points is not None:
            merged = sorted({Decimal(p) for p in old_points} | set(self.points))
            self.record["settings"]["parameters"] = [params.canonical(p) for p in merged]

    def lock(self):
        """Takes the directory's lock for the rest of this process (one run
        at a time per directory) and checks the settings under it."""
        if self.lock_fd is not None:
            return
        self.lock_fd, self.created = lock_directory(self.dir)
        try:
            self.check_directory()
            slurm.check_earlier_jobs(self.dir)
        except UserError:
            self.abandon()
            raise

    def abandon(self):
        """Unlocks, and removes the directory when this run made it and has
        written nothing there yet."""
        self.unlock()
        if getattr(self, "created", False):
            try:
                os.unlink(os.path.join(self.dir, LOCK_FILE))
                os.rmdir(self.dir)
            except OSError:
                pass

    def lock_fds(self):
        """The descriptors a child process keeps: the directory's lock."""
        return (self.lock_fd,) if self.lock_fd is not None else ()

    def unlock(self):
        if self.lock_fd is not None:
            os.close(self.lock_fd)
            self.lock_fd = None

    def graph_rank_fields(self):
        """graph_rank and true_rate of the graph file, from nbldpc-construct;
        none, after one warning, when it is missing or fails."""
        construct = program.find_nbldpc_construct(self.nbldpc)
        if construct is None:
            self.stream.write("nbldpc-sweep: warning: no nbldpc-construct program found (not "
                              "beside nbldpc, not on PATH, no build/nbldpc-construct); "
                              f"{SETTINGS_FILE} leaves out the graph's rank and true rate\n")
            return {}
        try:
            rank, n = program.graph_rank(construct, self.settings.graph)
        except UserError as error:
            self.stream.write(f"nbldpc-sweep: warning: {error}; {SETTINGS_FILE} leaves out the "
                              "graph's rank and true rate\n")
            return {}
        return {"graph_rank": rank, "true_rate": 1 - rank / n}

    def _write_record(self):
        path = os.path.join(self.dir, SETTINGS_FILE)
        if self.settings.graph is not None and not os.path.exists(path):
            self.record.update(self.graph_rank_fields())
        record = dict(self.record)
        record["decisions"] = bool(self.caps and self.caps.decisions)
        write_atomic(path, json.dumps(record, indent=2, sort_keys=True) + "\n")
        for source, name, sha in ((self.settings.code, CODE_COPY, self.code_sha),
                                  (self.settings.graph, GRAPH_COPY, self.graph_sha),
                                  (self.settings.constellation, CONSTELLATION_COPY,
                                   self.constellation_sha)):
            if source is None:
                continue
            copy = os.path.join(self.dir, name)
            if not os.path.exists(copy) or program.sha256_of(copy) != sha:
                with open(source, "rb") as handle:
                    data = handle.read()
                write_atomic(copy, data)

    # -- jobs ---------------------------------------------------------------

    def extra_options(self):
        options = []
        if self.settings.generator == "xoshiro":
            options.append("-g")
        if self.caps is not None and self.caps.decisions:
            options.append("-e")
        if self.settings.graph is not None:
            options.append("-a" + GRAPH_COPY)
        if self.caps is not None and self.caps.threads:
            options.append(f"-t{self.settings.threads}")
        if self.settings.decoder != "bp":
            options.append("-m" + self.settings.decoder)
        if self.settings.layered:
            options.append("-l")
        if self.settings.stop == STOP_SYNDROME:
            options.append("-p")
        if self.settings.quiet:
            options.append("-q")
        if self.settings.constellation is not None:
            options.append("-k" + CONSTELLATION_COPY)
        return options

    def decisions_expected(self):
        """Whether every run ends with a Decisions line: what the program
        lists, or what the directory's record says before it is asked."""
        if self.caps is not None:
            return self.caps.decisions
        return bool(self.recorded_decisions)

    def parse_job_log(self, job):
        """The parsed log of a job, or None while it is incomplete or does
        not belong to these settings."""
        return self._parse(os.path.join(self.dir, job.log), job.runs)

    def _parse(self, path, runs=None):
        try:
            info = os.stat(path)
        except OSError:
            return None
        key = (path, info.st_size, info.st_mtime_ns, info.st_ino, self.decisions_expected())
        if key in self._parsed:
            log = self._parsed[key]
        else:
            try:
                log = self.log_cache().get(os.path.basename(path))
            except logs.LogError:
                log = None
            # A log still being written changes its size or time stamp.
            self._parsed[key] = log
        if log is None:
            return None
        s = self.settings
        if (log.channel != s.channel or log.seed != s.seed
                or log.max_iterations != s.iterations or log.block_length != s.block
                or log.decoder_name != options.decoder_name(s.decoder)
                or log.layered != s.layered
                or (log.stop == logs.PARITY) != (s.stop == STOP_SYNDROME)
                or log.quiet != bool(s.quiet)):
            return None
        if runs is not None and [run.number for run in log.runs] != list(runs):
            return None
        return log

    def log_cache(self):
        """What is kept of the directory's logs (see logcache), shared with
        collect and plot."""
        parse_key = [self.decisions_expected() or None, self.edgeless]
        if self._cache is None or self._cache.parse_key != parse_key:
            self._cache = LogCache(self.dir, *parse_key)
        return self._cache

    def save_log_cache(self):
        if self._cache is not None and os.path.isdir(self.dir):
            self._cache.save(prune=False)

    def read_run(self, job):
        return self.parse_job_log(job)

    def invalidate(self):
        """Forgets the directory listing after a job ended."""
        self._index = None

    def _log_index(self):
        """The directory's log names by point: canonical text -> [(name,
        runs its name promises)], listed once until invalidated."""
        if self._index is None:
            index = {}
            prefix = self.channel.parameter + "_"
            try:
                names = sorted(os.listdir(self.dir))
            except OSError:
                names = []
            for name in names:
                m = LOG_NAME.match(name)
                if not m or not name.startswith(prefix):
                    continue
                key = params.canonical(Decimal(m.group(2)))
                index.setdefault(key, []).append((name, runs_of_name(m)))
            self._index = index
        return self._index

    def complete_runs(self, point):
        """Every complete run of a point on disk: run number -> Run."""
        found = {}
        for name, expected in self._log_index().get(params.canonical(point), []):
            log = self._parse(os.path.join(self.dir, name), expected)
            if log is None:
                continue
            for run in log.runs:
                found.setdefault(run.number, run)
        return found

    def missing_jobs(self, point, runs, limit=None):
        """Jobs for the runs 1 .. runs of a point not yet on disk, in run
        order, at most `limit` runs, each job at most --batch runs that do
        not cross a multiple of --batch."""
        done = self.complete_runs(point)
        missing = [r for r in range(1, runs + 1) if r not in done]
        if limit is not None:
            missing = missing[:limit]
        batch = self.settings.batch
        jobs = []
        group = []
        for r in missing:
            if group and (r != group[-1] + 1 or (r - 1) // batch != (group[0] - 1) // batch):
                jobs.append(Job(self, point, group[0], len(group)))
                group = []
            group.append(r)
        if group:
            jobs.append(Job(self, point, group[0], len(group)))
        return jobs

    def point_state(self, point):
        """(counted runs in order, finished) of a point."""
        done = self.complete_runs(point)
        n, finished = counted_prefix(done, self.settings.runs, self.settings.frame_errors)
        return [done[k] for k in range(1, n + 1)], finished

    def header_at(self, text, channel=None):
        """nbldpc's header at one parameter, made with no runs in a scratch
        directory, so a bad code file or parameter is reported before any
        log exists."""
        with tempfile.TemporaryDirectory(prefix="nbldpc-check-") as scratch:
            shutil.copyfile(self.settings.code, os.path.join(scratch, CODE_COPY))
            if self.settings.graph is not None:
                shutil.copyfile(self.settings.graph, os.path.join(scratch, GRAPH_COPY))
            if self.settings.constellation is not None:
                shutil.copyfile(self.settings.constellation,
                                os.path.join(scratch, CONSTELLATION_COPY))
            options = [o for o in self.extra_options() if not o.startswith("-t")]
            argv = [self.nbldpc, CODE_COPY, text, "-c" + (channel or self.settings.channel),
                    "-d", f"-s{self.settings.seed}", f"-i{self.settings.iterations}",
                    f"-b{self.settings.block}", *options, "-r0", "-oerr"]
            try:
                result = subprocess.run(argv, cwd=scratch, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, timeout=120)
            except (OSError, subprocess.TimeoutExpired) as error:
                raise UserError(f"cannot run {self.nbldpc}: {error}") from None
        output = result.stderr.decode("latin-1")
        if result.returncode != 0:
            lines = [line for line in output.splitlines() if line.strip()]
            message = lines[-1] if lines else f"exit status {result.returncode}"
            copy = f"Constellation file {CONSTELLATION_COPY}:"
            if self.settings.constellation is not None and message.startswith(copy):
                raise UserError(f"Constellation file {self.settings.constellation}:"
                                f"{message[len(copy):]}")
            raise UserError(f"nbldpc refuses {self.settings.code} at {text}: {message}")
        try:
            return logs.parse(output)
        except logs.LogError as error:
            raise UserError(f"nbldpc's header at {text} cannot be read: {error}") from None

    def load_capabilities(self):
        if self.caps is not None:
            return
        self.caps = program.capabilities(self.nbldpc)
        if self.settings.threads > 1 and not self.caps.threads:
            raise UserError(f"{self.nbldpc} has no decoder threads (-t); leave out --threads")
        for needed, present, option in (
                (self.settings.generator == "xoshiro", self.caps.generator, "-g"),
                (self.settings.graph is not None, self.caps.graph, "-a"),
                (self.settings.decoder != "bp", self.caps.decoders, "-m"),
                (self.settings.layered, self.caps.layered, "-l"),
                (self.settings.stop == STOP_SYNDROME, self.caps.parity_stop, "-p"),
                (self.settings.quiet, self.caps.quiet, "-q"),
                (True, self.settings.channel in self.caps.channel_letters,
                 "-c" + self.settings.channel)):
            if needed and not present:
                other = {"-p": "--stop rightbound", "-q": "a run without --quiet"}.get(
                    option, "--generator classic for -g")
                raise UserError(f"{self.nbldpc} has no option {option}; a newer nbldpc is "
                                f"needed (or {other})")
        if self.settings.frame_errors is not None and not self.caps.decisions:
            raise UserError(f"{self.nbldpc} has no option -e (the decisions' errors), so "
                            "--frame-errors cannot count frame errors; a newer nbldpc is needed")

    def preflight(self, points):
        for point in points:
            self.header_at(point_text(self.settings, point))

    def run_points(self, points):
        """Runs what each point still needs; returns, for each point, its
        counted runs in run order, and whether anything ran."""
        self.lock()
        try:
            ran = self._run_rounds(points)
        finally:
            if self.timing:
                try:
                    self.write_timing()
                except UserError:
                    pass
        self.invalidate()
        results = {point: self.point_state(point)[0] for point in points}
        self.save_log_cache()
        return results, ran

    def _run_rounds(self, points):
        ran = False
        checked = False
        tracker = None
        while True:
            wanted = self._round(points)
            if not wanted:
                break
            if not checked:
                try:
                    self.load_capabilities()
                    wanted = self._round(points)
                    self.preflight(sorted({job.point for job in wanted}))
                except UserError:
                    self.abandon()
                    raise
                self._write_record()
                self.created = False
                checked = True
                self._announce(points)
            if tracker is None:
                tracker = progress_module.Progress(self, points, self.stream)
            tracker.new_round(wanted)
            self._execute(wanted, tracker)
            ran = True
            bad = [job.log for job in wanted
                   if job.log not in tracker.skipped and self.parse_job_log(job) is None]
            if bad:
                raise UserError(f"{plural(len(bad), 'job')} left no complete log, first {bad[0]}")
            if self.settings.frame_errors is None:
                break
        if tracker is not None:
            tracker.finish()
        return ran

    def _round(self, points):
        """The jobs of the next round: every missing run without
        --frame-errors, else a wave of runs for each unfinished point."""
        s = self.settings
        self.invalidate()
        unfinished = []
        for point in points:
            _, finished = self.point_state(point)
            if not finished:
                unfinished.append(point)
        if not unfinished:
            return []
        if s.frame_errors is None:
            return [job for point in unfinished for job in self.missing_jobs(point, s.runs)]
        wave = s.batch * max(1, -(-s.jobs // len(unfinished)))
        return [job for point in unfinished for job in self.missing_jobs(point, s.runs, wave)]

    def _announce(self, points):
        missing = [job for point in points for job in self.missing_jobs(point, self.settings.runs)]
        runs = sum(job.count for job in missing)
        missing_points = sorted({job.point for job in missing})
        unit = self.channel.unit_text
        shown = ", ".join(params.canonical(p) for p in missing_points[:12])
        if len(missing_points) > 12:
            shown += ", ..."
        most = "at most " if self.settings.frame_errors is not None else ""
        self.stream.write(f"running {most}{plural(runs, 'run')} at "
                          f"{plural(len(missing_points), 'point')} ({shown}{unit}) in {self.dir}\n")

    def finished(self, point):
        return self.point_state(point)[1]

    def job_timed(self, job, seconds):
        self.timing.append((job, seconds))

    def write_timing(self):
        """Seconds of every process as measured (locally, or by GNU
        parallel), and their sum per point; the one file with clock figures.
        Rows: `process,PARAMETER,FIRST_RUN,RUNS,SECONDS` for each process,
        `point,PARAMETER,,RUNS,SECONDS` for each point."""
        path = os.path.join(self.dir, TIMING_FILE)
        processes = []
        try:
            text = logs.read_regular(path, 256 << 20).decode("ascii")
            processes = [line.split(",") for line in text.splitlines()[1:]
                         if line.startswith("process,")]
        except (logs.LogError, UnicodeDecodeError):
            processes = []
        for job, seconds in self.timing:
            processes.append(["process", params.canonical(job.point), str(job.first),
                              str(job.count), f"{seconds:.3f}"])
        self.timing = []
        points = {}
        for row in processes:
            try:
                runs, seconds = int(row[3]), Decimal(row[4])
            except (IndexError, ValueError, ArithmeticError):
                continue
            total = points.setdefault(row[1], [0, Decimal(0)])
            total[0] += runs
            total[1] += seconds
        rows = [",".join(row) for row in processes]
        rows += [f"point,{name},,{runs},{seconds}" for name, (runs, seconds) in
                 sorted(points.items(), key=lambda item: Decimal(item[0]))]
        write_atomic(path, "kind,parameter,first_run,runs,seconds\n"
                     + "".join(row + "\n" for row in rows))

    def _execute(self, jobs, tracker):
        if self.settings.slurm is not None:
            slurm.execute(self, jobs, tracker)
        elif self.settings.sshloginfile is not None:
            engines.execute_parallel(self, jobs, tracker)
        else:
            engines.execute_local(self, jobs, tracker)

    def argv(self, job):
        return [self.nbldpc] + job.args


def settings_from_args(args, letter, out=None):
    """The settings of run and threshold from their command line."""
    return Settings(
        code=args.code, channel=letter, runs=args.runs, iterations=args.iterations,
        block=args.block, seed=args.seed, threads=args.threads, jobs=args.jobs,
        out=out if out is not None else args.out, nbldpc=args.nbldpc,
        sshloginfile=getattr(args, "sshloginfile", None),
        slurm=options.slurm_options(args), command=["nbldpc-sweep"] + list(args.argv),
        generator=args.generator, graph=args.graph,
        frame_errors=getattr(args, "frame_errors", None), batch=getattr(args, "batch", 1),
        decoder=getattr(args, "decoder", "bp"), layered=getattr(args, "layered", False),
        stop=getattr(args, "stop", STOP_RIGHTBOUND), quiet=getattr(args, "quiet", False),
        constellation=getattr(args, "constellation", None))
