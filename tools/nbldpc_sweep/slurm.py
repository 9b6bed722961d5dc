"""Running a sweep's jobs as Slurm array jobs: one task per nbldpc process,
submitted with sbatch, waited for by polling squeue."""

import os
import shlex
import shutil
import subprocess
import time

from .errors import UserError

# Slurm's default MaxArraySize is 1001, so larger job lists go in several
# array jobs.
ARRAY_LIMIT = 1000
POLL_SECONDS = 1.0
# The ids of the Slurm jobs a sweep submitted, kept in DIR/slurm until they
# have ended: the directory's lock cannot reach tasks on other machines, so
# a later run looks them up.
JOBS_FILE = "jobs.txt"


def _jobs_path(directory):
    return os.path.join(directory, "slurm", JOBS_FILE)


def _record_jobs(directory, job_ids):
    path = _jobs_path(directory)
    if job_ids:
        with open(path + ".tmp", "w", encoding="ascii") as handle:
            handle.write("".join(i + "\n" for i in job_ids))
        os.replace(path + ".tmp", path)
    else:
        try:
            os.unlink(path)
        except OSError:
            pass


def check_earlier_jobs(directory):
    """Refuses to run into a directory while Slurm jobs that an earlier,
    interrupted sweep submitted there are still queued or running, naming
    them and the scancel command that ends them."""
    path = _jobs_path(directory)
    try:
        with open(path, encoding="ascii") as handle:
            job_ids = [line.strip() for line in handle
                       if line.strip().isdigit()]
    except (OSError, UnicodeDecodeError):
        return
    if not job_ids:
        return
    if shutil.which("squeue") is None:
        raise UserError(f"Slurm jobs {', '.join(job_ids)} of an earlier, interrupted sweep may "
                        f"still be writing into {directory}, and squeue is not here to tell; "
                        f"end them with scancel {' '.join(job_ids)} (or, once they have "
                        f"ended, remove {path}) and run again")
    try:
        active = _active(job_ids)
    except (OSError, subprocess.TimeoutExpired, UserError) as error:
        raise UserError(f"Slurm jobs {', '.join(job_ids)} of an earlier, interrupted sweep may "
                        f"still be writing into {directory}, and squeue cannot tell ({error}); "
                        f"end them with scancel {' '.join(job_ids)} (or, once they have "
                        f"ended, remove {path}) and run again") from None
    if active:
        raise UserError(f"Slurm jobs {', '.join(job_ids)} of an earlier, interrupted sweep are "
                        f"still queued or running into {directory}; wait for them to end, or "
                        f"end them with scancel {' '.join(job_ids)}, and run again")
    _record_jobs(directory, [])


def _require(command):
    if shutil.which(command) is None:
        raise UserError(f"Slurm's {command} is not installed (Debian package: slurm-wlm; "
                        "scripts/slurm-local start brings up a cluster on this machine)")


def write_script(sweep, jobs, path):
    """A shell script that runs task $SLURM_ARRAY_TASK_ID + offset; every
    word of each command is quoted."""
    lines = ["#!/bin/sh", "# nbldpc-sweep: one array task per nbldpc run.",
             "task=$((SLURM_ARRAY_TASK_ID + $1))",
             f"cd {shlex.quote(sweep.dir)} || exit 1", 'case "$task" in']
    for index, job in enumerate(jobs):
        words = " ".join(shlex.quote(word) for word in sweep.argv(job))
        lines.append(f'{index}) exec {words} >/dev/null 2>"slurm/task-$task.err" ;;')
    lines += ['*) echo "no task $task" >&2; exit 1 ;;', "esac", ""]
    with open(path, "w", encoding="utf-8") as handle:
        handle.write("\n".join(lines))
    os.chmod(path, 0o755)


def sbatch_argv(sweep, count, offset, script):
    options = sweep.settings.slurm
    # Slurm reads % and \ in the path of --output (made absolute with the
    # working directory) as patterns and escapes, so no path of the sweep's
    # directory goes to Slurm: the job starts in /, and the task script
    # changes to the directory and writes each task's messages there.
    output = "/dev/null"
    argv = ["sbatch", "--parsable", f"--array=0-{count - 1}",
            f"--cpus-per-task={sweep.settings.threads}", "--job-name=nbldpc-sweep",
            f"--output={output}"]
    if options.get("partition"):
        argv.append(f"--partition={options['partition']}")
    if options.get("time"):
        argv.append(f"--time={options['time']}")
    if options.get("mem"):
        argv.append(f"--mem={options['mem']}")
    argv += list(options.get("extra", []))
    argv += [script, str(offset)]
    return argv


def _active(job_ids):
    result = subprocess.run(["squeue", "-h", "-o", "%i", "-j", ",".join(job_ids)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, timeout=60)
    if result.returncode != 0:
        if "Invalid job id" in result.stderr:
            return False  # finished and already purged
        raise UserError("squeue failed: " + result.stderr.strip())
    return bool(result.stdout.strip())


def execute(sweep, jobs, tracker):
    for command in ("sbatch", "squeue", "scancel"):
        _require(command)
    slurm_dir = os.path.join(sweep.dir, "slurm")
    os.makedirs(slurm_dir, exist_ok=True)
    script = os.path.join(slurm_dir, "tasks.sh")
    write_script(sweep, jobs, script)
    job_ids = []
    try:
        for offset in range(0, len(jobs), ARRAY_LIMIT):
            count = min(ARRAY_LIMIT, len(jobs) - offset)
            result = subprocess.run(sbatch_argv(sweep, count, offset, script),
                                    cwd="/", stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True, timeout=120)
            if result.returncode != 0:
                raise UserError("sbatch refused the job: " + result.stderr.strip())
            job_ids.append(result.stdout.strip().split(";")[0])
            _record_jobs(sweep.dir, job_ids)
        sweep.stream.write(f"submitted Slurm job {', '.join(job_ids)} ({len(jobs)} tasks)\n")
        watcher = tracker.watcher(jobs)
        while _active(job_ids):
            watcher()
            time.sleep(POLL_SECONDS)
        watcher()
        job_ids = []
    finally:
        if job_ids:
            subprocess.run(["scancel", *job_ids], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        _record_jobs(sweep.dir, [])
    bad = [job for job in jobs if sweep.parse_job_log(job) is None]
    if bad:
        raise UserError(f"{len(bad)} Slurm tasks left no complete log (first {bad[0].log}); "
                        f"see the task outputs in {slurm_dir}")
