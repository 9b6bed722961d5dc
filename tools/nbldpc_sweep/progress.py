"""Progress of a sweep on standard error: points done, runs converged,
elapsed and estimated time left."""

import os
import time


def _clock(seconds):
    seconds = int(round(seconds))
    hours, rest = divmod(seconds, 3600)
    minutes, seconds = divmod(rest, 60)
    return f"{hours}:{minutes:02d}:{seconds:02d}" if hours else f"{minutes}:{seconds:02d}"


class Progress:
    """Counts finished runs per point. On a terminal one line is rewritten
    in place; otherwise a plain line is written whenever a point finishes."""

    def __init__(self, sweep, points, jobs, stream):
        self.sweep = sweep
        self.stream = stream
        self.terminal = hasattr(stream, "isatty") and stream.isatty()
        self.start = time.monotonic()
        self.left = {}
        self.converged = 0
        self.total_runs = len(jobs)
        self.done_before = 0
        self.done_now = 0
        for job in jobs:
            log = sweep.read_run(job)
            if log is None:
                self.left[job.point] = self.left.get(job.point, 0) + 1
            else:
                self.done_before += 1
                self.converged += log.runs[0].converged
        self.points = len({job.point for job in jobs})
        self.shown = False

    def points_done(self):
        return self.points - sum(1 for count in self.left.values() if count > 0)

    def line(self):
        elapsed = time.monotonic() - self.start
        done = self.done_before + self.done_now
        remaining = self.total_runs - done
        if self.done_now and remaining:
            eta = _clock(elapsed / self.done_now * remaining)
        elif remaining:
            eta = "?"
        else:
            eta = "0:00"
        return (f"points {self.points_done()}/{self.points}, runs {done}/{self.total_runs}, "
                f"converged {self.converged}, elapsed {_clock(elapsed)}, left {eta}")

    def show(self, point_finished):
        if self.terminal:
            self.stream.write("\r\033[K" + self.line())
            self.shown = True
        elif point_finished:
            self.stream.write(self.line() + "\n")
        self.stream.flush()

    def job_done(self, job):
        log = self.sweep.read_run(job)
        self.done_now += 1
        if log is not None:
            self.converged += log.runs[0].converged
        self.left[job.point] -= 1
        self.show(self.left[job.point] == 0)

    def watcher(self, jobs):
        """A function that looks at the logs of jobs run elsewhere (GNU
        parallel, Slurm) and counts those that became complete."""
        waiting = {job.log: job for job in jobs}
        sizes = {}

        def look():
            for name, job in list(waiting.items()):
                try:
                    stat = os.stat(os.path.join(self.sweep.dir, name))
                except OSError:
                    continue
                key = (stat.st_size, stat.st_mtime_ns)
                if sizes.get(name) == key:
                    continue
                sizes[name] = key
                if self.sweep.read_run(job) is not None:
                    del waiting[name]
                    self.job_done(job)
        return look

    def finish(self):
        if self.terminal and self.shown:
            self.stream.write("\n")
        elif not self.terminal and self.done_now == 0:
            self.stream.write(self.line() + "\n")
        self.stream.flush()
