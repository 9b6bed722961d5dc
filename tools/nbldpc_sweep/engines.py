"""Engines that run a list of jobs: child processes on this machine, or GNU
parallel on the machines of an ssh login file (Slurm array jobs are in
slurm.py). A job is anything with the argv and directory the caller gives."""

import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

from .errors import UserError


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


def run_local(items, limit, start, done, skip=None, poll=0.02):
    """Runs one child process per item, at most `limit` at a time.
    `start(item)` returns (the process, anything kept with it); `done(item,
    process, kept)` sees each ended process (and closes what it kept);
    `skip(item)` may leave an item out when its turn comes. Ctrl-C that
    reaches a child first ends the whole run; what still runs on the way out
    is ended."""
    pending = list(items)
    running = {}
    try:
        while pending or running:
            while pending and len(running) < limit:
                item = pending.pop(0)
                if skip is not None and skip(item):
                    continue
                process, kept = start(item)
                running[process] = (item, kept)
            time.sleep(poll)
            for process in [p for p in running if p.poll() is not None]:
                item, kept = running.pop(process)
                if process.returncode == -signal.SIGINT:
                    # Ctrl-C reached the child first; it is meant for this process.
                    done(None, process, kept)
                    raise KeyboardInterrupt
                done(item, process, kept)
    finally:
        for process in running:
            if process.poll() is None:
                process.terminate()
        for process, (_, kept) in running.items():
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            if kept is not None and hasattr(kept, "close"):
                kept.close()


def execute_local(sweep, jobs, tracker):
    """Runs a sweep's jobs as child processes, at most --jobs at a time; with
    --frame-errors the jobs of a point that has finished are not started."""

    def skip(job):
        if tracker.point_finished(job.point):
            tracker.skip(job)
            return True
        return False

    def start(job):
        err = tempfile.TemporaryFile()
        try:
            # Each run holds the directory's lock too, so that the directory
            # stays locked while a run outlives this process (SIGKILL).
            process = subprocess.Popen(sweep.argv(job), cwd=sweep.dir,
                                       stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=err,
                                       pass_fds=sweep.lock_fds())
        except OSError as error:
            err.close()
            raise UserError(f"cannot run {sweep.nbldpc}: {error.strerror}") from None
        process.started = time.monotonic()
        return process, err

    def done(job, process, err):
        try:
            if job is not None and process.returncode != 0:
                raise UserError(_failure_text(sweep, job, process.returncode, err))
        finally:
            err.close()
        if job is not None:
            sweep.job_timed(job, time.monotonic() - process.started)
            tracker.job_done(job)

    run_local(jobs, sweep.settings.jobs, start, done, skip)


def shell_command(sweep, job):
    """One job as a shell command line for a remote or local shell, every
    word quoted."""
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


def parallel_jobs_option(jobs, jobs_given, threads):
    """GNU parallel's --jobs: the given count, else a share of each
    machine's CPUs when every job takes several threads."""
    if jobs_given:
        return ["--jobs", str(jobs)]
    if threads > 1:
        return ["--jobs", f"{100 / threads:g}%"]
    return []


def require_parallel():
    if shutil.which("parallel") is None:
        raise UserError("GNU parallel is not installed (Debian package: parallel)")


def run_parallel(commands, sshloginfile, options, watch=None, poll=0.5, pass_fds=()):
    """Hands shell command lines to GNU parallel with the given ssh login
    file, stopping at the first failure; `watch()` is called while it runs.
    Whatever of it still runs on the way out is ended. GNU parallel keeps
    the descriptors of `pass_fds` (a directory's lock) until it ends."""
    require_parallel()
    # NUL-separated commands: a line break in a name stays inside its word.
    argv = ["parallel", "--will-cite", "--null", "--halt", "now,fail=1",
            "--sshloginfile", os.path.abspath(sshloginfile), *options]
    err = tempfile.TemporaryFile()
    process = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=err, start_new_session=True, pass_fds=pass_fds)
    try:
        process.stdin.write("".join(command + "\0" for command in commands).encode())
        process.stdin.close()
        while process.poll() is None:
            time.sleep(poll)
            if watch is not None:
                watch()
        if watch is not None:
            watch()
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
        # it is still running belongs to this run.
        end_session(process.pid)
        err.close()


def execute_parallel(sweep, jobs, tracker):
    """Hands a sweep's jobs to GNU parallel with the given ssh login file."""
    s = sweep.settings
    joblog = tempfile.NamedTemporaryFile(prefix="nbldpc-joblog-", delete=False)
    joblog.close()
    try:
        run_parallel([shell_command(sweep, job) for job in jobs], s.sshloginfile,
                     parallel_jobs_option(s.jobs, s.jobs_given, s.threads)
                     + ["--joblog", joblog.name], tracker.watcher(jobs),
                     pass_fds=sweep.lock_fds())
    finally:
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
