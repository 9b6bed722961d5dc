"""The sweep runner: one nbldpc process per run of each point, each with its
own log in the sweep directory, run locally, through GNU parallel or as a
Slurm array job."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from . import logs, params, program, progress as progress_module
from .errors import UserError

SETTINGS_FILE = "sweep.json"
CODE_COPY = "code.txt"


def channel_prefix(channel):
    return "snr" if channel == "G" else "p"


def log_name(channel, point, run):
    return f"{channel_prefix(channel)}_{params.canonical(point)}_run_{run}.log"


class Job:
    """One nbldpc process: run `run` of one point."""

    def __init__(self, settings, point, run, threads_option):
        self.point = point
        self.run = run
        self.log = log_name(settings.channel, point, run)
        self.args = [CODE_COPY, params.canonical(point), "-c" + settings.channel, "-d",
                     f"-s{settings.seed}", f"-f{run}", "-r1", f"-i{settings.iterations}",
                     f"-b{settings.block}"]
        if threads_option:
            self.args.append(f"-t{settings.threads}")
        self.args.append("-o" + self.log)


class Settings:
    """What decides the numbers of a sweep (and how it is run)."""

    def __init__(self, code, channel, runs=10, iterations=200, block=10000, seed=1,
                 threads=1, jobs=None, out=None, nbldpc=None, sshloginfile=None,
                 slurm=None, command=None):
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

    def check(self):
        for name, value, low in (("--runs", self.runs, 1), ("--iterations", self.iterations, 1),
                                 ("--block", self.block, 1), ("--threads", self.threads, 1),
                                 ("--jobs", self.jobs, 1)):
            if value is not None and value < low:
                raise UserError(f"{name} must be at least {low}")
        if not 0 <= self.seed <= 2**31 - 1:
            raise UserError("--seed must lie in 0 to 2147483647")
        for name, value in (("--runs", self.runs), ("--iterations", self.iterations),
                            ("--block", self.block), ("--threads", self.threads)):
            if value > 2**31 - 1:
                raise UserError(f"{name} is beyond the int range")
        if not os.path.exists(self.code):
            raise UserError(f"code file {self.code} does not exist")
        if not os.path.isfile(self.code):
            raise UserError(f"code file {self.code} is not a file")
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
        directory; execution choices (jobs, threads, engines) are left out."""
        values = {"kind": kind, "channel": self.channel, "runs": self.runs,
                  "iterations": self.iterations, "block": self.block, "seed": self.seed}
        if points is not None:
            values["parameters"] = [params.canonical(p) for p in points]
        return values


class Sweep:
    """A directory of logs for one code and one set of settings."""

    def __init__(self, settings, kind, points=None, stream=sys.stderr):
        settings.check()
        self.settings = settings
        self.kind = kind
        self.dir = os.path.abspath(settings.out)
        self.stream = stream
        self.nbldpc = program.find_nbldpc(settings.nbldpc)
        self.code_sha = program.sha256_of(settings.code)
        self.nbldpc_sha = program.sha256_of(self.nbldpc)
        self.version = program.project_version()
        self.record = {
            "command": settings.command,
            "code_file": os.path.abspath(settings.code),
            "code_sha256": self.code_sha,
            "nbldpc": self.nbldpc,
            "nbldpc_sha256": self.nbldpc_sha,
            "version": self.version,
            "settings": settings.recorded(kind, points),
        }
        self.caps = None
        self.check_directory()

    # -- the directory and its record -----------------------------------

    def check_directory(self):
        """Refuses a directory that holds a sweep with other settings."""
        path = os.path.join(self.dir, SETTINGS_FILE)
        if os.path.exists(self.dir) and not os.path.isdir(self.dir):
            raise UserError(f"{self.dir} exists and is not a directory")
        if not os.path.exists(path):
            if os.path.isdir(self.dir) and any(n.endswith(".log") for n in os.listdir(self.dir)):
                raise UserError(f"{self.dir} holds logs but no {SETTINGS_FILE}; "
                                "choose another --out")
            return
        try:
            with open(path, encoding="utf-8") as handle:
                old = json.load(handle)
        except (OSError, ValueError) as error:
            raise UserError(f"cannot read {path}: {error}") from None
        differences = []
        for key in ("code_sha256", "nbldpc_sha256", "version"):
            if old.get(key) != self.record[key]:
                differences.append(f"{key} {old.get(key)} there, {self.record[key]} here")
        old_settings = old.get("settings", {})
        for key in sorted(set(old_settings) | set(self.record["settings"])):
            a, b = old_settings.get(key), self.record["settings"].get(key)
            if a != b:
                differences.append(f"{key} {json.dumps(a)} there, {json.dumps(b)} here")
        if differences:
            raise UserError(f"{self.dir} holds a sweep with other settings ("
                            + "; ".join(differences)
                            + "); its logs are not mixed with these: choose another --out")

    def _write_record(self):
        os.makedirs(self.dir, exist_ok=True)
        path = os.path.join(self.dir, SETTINGS_FILE)
        if not os.path.exists(path):
            with open(path, "w", encoding="utf-8") as handle:
                json.dump(self.record, handle, indent=2, sort_keys=True)
                handle.write("\n")
        copy = os.path.join(self.dir, CODE_COPY)
        if not os.path.exists(copy) or program.sha256_of(copy) != self.code_sha:
            shutil.copyfile(self.settings.code, copy)

    # -- jobs ---------------------------------------------------------------

    def jobs_for(self, points):
        threads_option = self.caps.threads if self.caps else False
        return [Job(self.settings, point, run, threads_option)
                for point in points for run in range(1, self.settings.runs + 1)]

    def read_run(self, job):
        """The parsed run of a job's log, or None while it is incomplete or
        does not belong to these settings."""
        path = os.path.join(self.dir, job.log)
        if not os.path.isfile(path):
            return None
        try:
            log = logs.parse_file(path)
        except logs.LogError:
            return None
        s = self.settings
        if (log.first_run != job.run or len(log.runs) != 1 or log.channel != s.channel
                or log.seed != s.seed or log.max_iterations != s.iterations
                or log.block_length != s.block):
            return None
        return log

    def preflight(self, points):
        """Runs nbldpc with no runs at each point, in a scratch directory,
        so a bad code file or parameter is reported before any log exists."""
        headers = {}
        with tempfile.TemporaryDirectory(prefix="nbldpc-check-") as scratch:
            shutil.copyfile(self.settings.code, os.path.join(scratch, CODE_COPY))
            for point in points:
                argv = [self.nbldpc, CODE_COPY, params.canonical(point),
                        "-c" + self.settings.channel, "-d", f"-s{self.settings.seed}",
                        f"-i{self.settings.iterations}", f"-b{self.settings.block}",
                        "-r0", "-oerr"]
                try:
                    result = subprocess.run(argv, cwd=scratch, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE, timeout=120)
                except (OSError, subprocess.TimeoutExpired) as error:
                    raise UserError(f"cannot run {self.nbldpc}: {error}") from None
                text = result.stderr.decode("latin-1")
                if result.returncode != 0:
                    lines = [line for line in text.splitlines() if line.strip()]
                    message = lines[-1] if lines else f"exit status {result.returncode}"
                    raise UserError(f"nbldpc refuses {self.settings.code} at "
                                    f"{params.canonical(point)}: {message}")
                try:
                    headers[point] = logs.parse(text)
                except logs.LogError as error:
                    raise UserError(f"nbldpc's header at {params.canonical(point)} "
                                    f"cannot be read: {error}") from None
        return headers

    def run_points(self, points):
        """Runs every incomplete run of these points; returns, for each
        point, its list of parsed runs in run order."""
        jobs = self.jobs_for(points)
        missing = [job for job in jobs if self.read_run(job) is None]
        if missing:
            if self.caps is None:
                self.caps = program.capabilities(self.nbldpc)
                if self.settings.threads > 1 and not self.caps.threads:
                    raise UserError(f"{self.nbldpc} has no decoder threads (-t); "
                                    "leave out --threads")
                jobs = self.jobs_for(points)
                missing = [job for job in jobs if self.read_run(job) is None]
            missing_points = sorted({job.point for job in missing})
            self.preflight(missing_points)
            self._write_record()
            unit = " dB" if self.settings.channel == "G" else ""
            shown = ", ".join(params.canonical(p) for p in missing_points[:12])
            if len(missing_points) > 12:
                shown += ", ..."
            self.stream.write(f"running {len(missing)} runs at {len(missing_points)} "
                              f"point{'' if len(missing_points) == 1 else 's'} "
                              f"({shown}{unit}) in {self.dir}\n")
            tracker = progress_module.Progress(self, points, jobs, self.stream)
            self._execute(missing, tracker)
            tracker.finish()
            bad = [job.log for job in missing if self.read_run(job) is None]
            if bad:
                raise UserError(f"{len(bad)} runs left no complete log, first {bad[0]}")
        results = {}
        for job in jobs:
            results.setdefault(job.point, []).append(self.read_run(job).runs[0])
        return results, bool(missing)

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
    """Runs the jobs as child processes, at most --jobs at a time."""
    pending = list(jobs)
    running = {}
    try:
        while pending or running:
            while pending and len(running) < sweep.settings.jobs:
                job = pending.pop(0)
                err = tempfile.TemporaryFile()
                try:
                    process = subprocess.Popen(sweep.argv(job), cwd=sweep.dir,
                                               stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=err)
                except OSError as error:
                    err.close()
                    raise UserError(f"cannot run {sweep.nbldpc}: {error.strerror}") from None
                running[process] = (job, err)
            time.sleep(0.02)
            for process in [p for p in running if p.poll() is not None]:
                job, err = running.pop(process)
                if process.returncode == -signal.SIGINT:
                    # Ctrl-C reached the child first; it is meant for the sweep.
                    err.close()
                    raise KeyboardInterrupt
                if process.returncode != 0:
                    message = _failure_text(sweep, job, process.returncode, err)
                    err.close()
                    raise UserError(message)
                err.close()
                tracker.job_done(job)
    finally:
        for process in running:
            if process.poll() is None:
                process.terminate()
        for process, (job, err) in running.items():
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


def execute_parallel(sweep, jobs, tracker):
    """Hands the jobs to GNU parallel with the given ssh login file."""
    if shutil.which("parallel") is None:
        raise UserError("GNU parallel is not installed (Debian package: parallel)")
    argv = ["parallel", "--will-cite", "--halt", "now,fail=1",
            "--sshloginfile", os.path.abspath(sweep.settings.sshloginfile)]
    if sweep.settings.jobs_given:
        argv += ["--jobs", str(sweep.settings.jobs)]
    elif sweep.settings.threads > 1:
        argv += ["--jobs", f"{100 / sweep.settings.threads:g}%"]
    commands = "".join(shell_command(sweep, job) + "\n" for job in jobs)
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
        if process.returncode != 0:
            err.seek(0)
            text = err.read().decode("latin-1").strip()
            raise UserError(f"GNU parallel ended with exit status {process.returncode}"
                            + (f": {text}" if text else ""))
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
