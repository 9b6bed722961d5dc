"""The sweep runner: one nbldpc process per run of each point, each with its
own log in the sweep directory, run locally, through GNU parallel or as a
Slurm array job."""

import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from decimal import Decimal

from . import codefile, collect, logs, params, program, progress as progress_module
from .files import plural, write_atomic
from .errors import UserError

SETTINGS_FILE = "sweep.json"
CODE_COPY = "code.txt"
GRAPH_COPY = "graph.txt"
LOCK_FILE = ".lock"
TIMING_FILE = "timing.csv"
GENERATORS = ("xoshiro", "classic")
PREFIXES = {"G": "snr", "B": "p", "I": "ebn0"}


def channel_prefix(channel):
    return PREFIXES[channel]


def point_text(settings, point):
    """The parameter as nbldpc gets it and log names hold it: SNRs made from
    Eb/N0 values with their 6 decimals, other points in canonical form."""
    if settings.six_decimals:
        return format(point.quantize(Decimal("0.000001")), "f")
    return params.canonical(point)


def log_name(channel, point, first, count=1, text=None):
    prefix = f"{channel_prefix(channel)}_{text or params.canonical(point)}"
    if count == 1:
        return f"{prefix}_run_{first}.log"
    return f"{prefix}_runs_{first}-{first + count - 1}.log"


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
        self.log = log_name(settings.channel, point, first, count, text)
        self.args = [CODE_COPY, text, "-c" + settings.channel, "-d",
                     f"-s{settings.seed}", f"-f{first}", f"-r{count}", f"-i{settings.iterations}",
                     f"-b{settings.block}"] + sweep.extra_options()
        self.args.append("-o" + self.log)


class Settings:
    """What decides the numbers of a sweep (and how it is run)."""

    def __init__(self, code, channel, runs=10, iterations=200, block=10000, seed=1,
                 threads=1, jobs=None, out=None, nbldpc=None, sshloginfile=None,
                 slurm=None, command=None, generator="xoshiro", graph=None,
                 frame_errors=None, batch=1):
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
        # Points of the Gaussian channel computed from Eb/N0 values.
        self.six_decimals = False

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
        if self.graph is not None:
            self.graph_header = codefile.read_graph_header(self.graph)
            self.block = self.graph_header.n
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
                  "generator": self.generator, "frame_errors": self.frame_errors}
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
    old.setdefault("generator", "classic")
    old.setdefault("frame_errors", None)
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


def counted_prefix(runs, planned, frame_errors):
    """The runs 1 .. n a point counts: n is the smallest number such that
    runs 1 .. n are all complete and hold `frame_errors` frame errors, else
    `planned` when runs 1 .. planned are complete; otherwise the complete
    runs from 1 on. Returns (n, finished)."""
    errors = 0
    for n in range(1, planned + 1):
        run = runs.get(n)
        if run is None:
            return n - 1, False
        errors += run.frame_error
        if frame_errors is not None and errors >= frame_errors:
            return n, True
    return planned, True


def lock_directory(directory):
    """Makes the directory when needed and takes its lock, without waiting;
    returns (the lock's descriptor, whether the directory was made here).
    The lock ends when the descriptor is closed."""
    created = not os.path.exists(directory)
    os.makedirs(directory, exist_ok=True)
    fd = os.open(os.path.join(directory, LOCK_FILE), os.O_RDWR | os.O_CREAT, 0o644)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        raise UserError(f"{directory} is in use by another nbldpc-sweep run; wait for it to "
                        "end (or stop it) and run again") from None
    return fd, created


class Sweep:
    """A directory of logs for one code and one set of settings."""

    def __init__(self, settings, kind, points=None, stream=sys.stderr, check=True):
        settings.check()
        self.settings = settings
        self.kind = kind
        self.dir = os.path.abspath(settings.out)
        if "\0" in self.dir:
            raise UserError("the output directory's name holds a NUL character")
        self.stream = stream
        self.nbldpc = program.find_nbldpc(settings.nbldpc)
        self.code_sha = program.sha256_of(settings.code)
        self.graph_sha = program.sha256_of(settings.graph) if settings.graph else None
        self.nbldpc_sha = program.sha256_of(self.nbldpc)
        self.version = program.project_version()
        self.points = list(points) if points is not None else None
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
        self.caps = None
        self._parsed = {}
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
        except (logs.LogError, ValueError) as error:
            reason = str(error) or "empty"
            raise UserError(f"cannot read {path} ({reason}): it is empty or damaged, perhaps "
                            "by a full disk; move it away and run the same command again "
                            "with --out set to a new directory, or restore it from a copy"
                            ) from None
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
        differences = []
        for key in ("code_sha256", "graph_sha256", "nbldpc_sha256", "version"):
            if old.get(key) != self.record.get(key):
                differences.append(f"{key} {old.get(key)} there, {self.record.get(key)} here")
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

    def unlock(self):
        if self.lock_fd is not None:
            os.close(self.lock_fd)
            self.lock_fd = None

    def _write_record(self):
        record = dict(self.record)
        record["decisions"] = bool(self.caps and self.caps.decisions)
        path = os.path.join(self.dir, SETTINGS_FILE)
        write_atomic(path, json.dumps(record, indent=2, sort_keys=True) + "\n")
        for source, name, sha in ((self.settings.code, CODE_COPY, self.code_sha),
                                  (self.settings.graph, GRAPH_COPY, self.graph_sha)):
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
                log = logs.parse_file(path, self.decisions_expected() or None, self.edgeless)
            except logs.LogError:
                log = None
            # A log still being written changes its size or time stamp.
            self._parsed[key] = log
        if log is None:
            return None
        s = self.settings
        if (log.channel != s.channel or log.seed != s.seed
                or log.max_iterations != s.iterations or log.block_length != s.block):
            return None
        if runs is not None and [run.number for run in log.runs] != list(runs):
            return None
        return log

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
            prefix = channel_prefix(self.settings.channel) + "_"
            try:
                names = sorted(os.listdir(self.dir))
            except OSError:
                names = []
            for name in names:
                m = _LOG_NAME.match(name)
                if not m or not name.startswith(prefix):
                    continue
                key = params.canonical(Decimal(m.group(2)))
                index.setdefault(key, []).append((name, collect_runs_of_name(m)))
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
                (self.settings.channel == "I", self.caps.binary_image, "-cI")):
            if needed and not present:
                raise UserError(f"{self.nbldpc} has no option {option}; a newer nbldpc is "
                                "needed (or --generator classic for -g)")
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
        unit = " dB" if self.settings.channel in ("G", "I") else ""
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
            from . import slurm
            slurm.execute(self, jobs, tracker)
        elif self.settings.sshloginfile is not None:
            execute_parallel(self, jobs, tracker)
        else:
            execute_local(self, jobs, tracker)

    def argv(self, job):
        return [self.nbldpc] + job.args


_LOG_NAME = collect.LOG_NAME


def collect_runs_of_name(match):
    """The run numbers a log name promises."""
    if match.group(3) is not None:
        return [int(match.group(3))]
    first, last = int(match.group(4)), int(match.group(5))
    if last < first or last - first > 10**7:
        return []
    return list(range(first, last + 1))


def _raise_interrupt(signum, frame):
    raise KeyboardInterrupt


def install_signal_handlers():
    """SIGTERM ends a sweep the way Ctrl-C does."""
    signal.signal(signal.SIGTERM, _raise_interrupt)


def _failure_text(sweep, job, returncode, stderr_file):
    stderr_file.seek(0)
    text = stderr_file.read().decode("latin-1").strip()
    if not text:
        try:
            with open(os.path.join(sweep.dir, job.log), encoding="latin-1") as handle:
                lines = [line for line in handle.read().splitlines() if line.strip()]
            text = lines[-1] if lines else ""
        except OSError:
            text = ""
    status = f"signal {-returncode}" if returncode < 0 else f"exit status {returncode}"
    return f"nbldpc ended with {status} on {job.log}" + (f": {text}" if text else "")


def execute_local(sweep, jobs, tracker):
    """Runs the jobs as child processes, at most --jobs at a time; with
    --frame-errors the jobs of a point that has finished are not started."""
    pending = list(jobs)
    running = {}
    try:
        while pending or running:
            while pending and len(running) < sweep.settings.jobs:
                job = pending.pop(0)
                if tracker.point_finished(job.point):
                    tracker.skip(job)
                    continue
                err = tempfile.TemporaryFile()
                try:
                    process = subprocess.Popen(sweep.argv(job), cwd=sweep.dir,
                                               stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=err)
                except OSError as error:
                    err.close()
                    raise UserError(f"cannot run {sweep.nbldpc}: {error.strerror}") from None
                running[process] = (job, err, time.monotonic())
            time.sleep(0.02)
            for process in [p for p in running if p.poll() is not None]:
                job, err, started = running.pop(process)
                if process.returncode == -signal.SIGINT:
                    # Ctrl-C reached the child first; it is meant for the sweep.
                    err.close()
                    raise KeyboardInterrupt
                if process.returncode != 0:
                    message = _failure_text(sweep, job, process.returncode, err)
                    err.close()
                    raise UserError(message)
                err.close()
                sweep.job_timed(job, time.monotonic() - started)
                tracker.job_done(job)
    finally:
        for process in running:
            if process.poll() is None:
                process.terminate()
        for process, (job, err, _) in running.items():
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            err.close()


def shell_command(sweep, job):
    """One job as a shell command line for a remote or local shell, every
    word quoted."""
    import shlex
    words = " ".join(shlex.quote(word) for word in sweep.argv(job))
    return f"cd {shlex.quote(sweep.dir)} && exec {words} >/dev/null"


def _session_members(session):
    """Process ids of the given session (Linux /proc), this process aside."""
    members = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open(f"/proc/{name}/stat", encoding="latin-1") as handle:
                fields = handle.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        # After the command: state, parent, process group, session.
        if len(fields) > 3 and fields[3] == str(session) and fields[0] != "Z":
            members.append(int(name))
    return members


def end_session(session, grace=5.0):
    """Ends what is left of a session this process started (GNU parallel's
    jobs that it was still starting when it was told to stop)."""
    if not os.path.isdir("/proc"):
        return
    for signum, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 1.0)):
        members = _session_members(session)
        if not members:
            return
        for pid in members:
            try:
                os.kill(pid, signum)
            except OSError:
                pass
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline and _session_members(session):
            time.sleep(0.05)


def check_parallel_exit(process, err):
    """Refuses a GNU parallel that failed, with what it wrote to `err`."""
    if process.returncode != 0:
        err.seek(0)
        text = err.read().decode("latin-1").strip()
        raise UserError(f"GNU parallel ended with exit status {process.returncode}"
                        + (f": {text}" if text else ""))


def execute_parallel(sweep, jobs, tracker):
    """Hands the jobs to GNU parallel with the given ssh login file."""
    if shutil.which("parallel") is None:
        raise UserError("GNU parallel is not installed (Debian package: parallel)")
    # NUL-separated commands: a line break in a name stays inside its word.
    argv = ["parallel", "--will-cite", "--null", "--halt", "now,fail=1",
            "--sshloginfile", os.path.abspath(sweep.settings.sshloginfile)]
    if sweep.settings.jobs_given:
        argv += ["--jobs", str(sweep.settings.jobs)]
    elif sweep.settings.threads > 1:
        argv += ["--jobs", f"{100 / sweep.settings.threads:g}%"]
    commands = "".join(shell_command(sweep, job) + "\0" for job in jobs)
    joblog = tempfile.NamedTemporaryFile(prefix="nbldpc-joblog-", delete=False)
    joblog.close()
    argv += ["--joblog", joblog.name]
    err = tempfile.TemporaryFile()
    process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=err, start_new_session=True)
    try:
        process.stdin.write(commands.encode())
        process.stdin.close()
        watcher = tracker.watcher(jobs)
        while process.poll() is None:
            time.sleep(0.5)
            watcher()
        watcher()
        check_parallel_exit(process, err)
    finally:
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        # GNU parallel started it in a session of its own, so whatever of
        # it is still running belongs to this sweep.
        end_session(process.pid)
        err.close()
        _read_joblog(sweep, jobs, joblog.name)


def _read_joblog(sweep, jobs, path):
    """Seconds of each job as GNU parallel measured them (its job log:
    sequence number, host, start, run time, ...)."""
    try:
        with open(path, encoding="utf-8", errors="replace") as handle:
            lines = handle.read().splitlines()[1:]
    except OSError:
        lines = []
    finally:
        try:
            os.unlink(path)
        except OSError:
            pass
    for line in lines:
        fields = line.split("\t")
        try:
            seq, seconds, status = int(fields[0]), float(fields[3]), int(fields[6])
        except (IndexError, ValueError):
            continue
        if 1 <= seq <= len(jobs) and status == 0:
            sweep.job_timed(jobs[seq - 1], seconds)
