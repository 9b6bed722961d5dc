"""Progress of a sweep on standard error: points done, runs converged and
with frame errors, elapsed and estimated time left."""

import os
import time


def _clock(seconds):
    seconds = int(round(seconds))
    hours, rest = divmod(seconds, 3600)
    minutes, seconds = divmod(rest, 60)
    return f"{hours}:{minutes:02d}:{seconds:02d}" if hours else f"{minutes}:{seconds:02d}"


class Progress:
    """Counts finished runs of one round of jobs. On a terminal one line is
    rewritten in place; otherwise a plain line is written whenever a point
    finishes."""

    def __init__(self, sweep, points, stream):
        self.sweep = sweep
        self.stream = stream
        self.terminal = hasattr(stream, "isatty") and stream.isatty()
        self.start = time.monotonic()
        self.points = list(points)
        self.left = {}
        self.total_runs = 0
        self.done_now = 0
        self.skipped = set()
        self.finished = {}
        self.told = {point for point in self.points if sweep.point_state(point)[1]}
        self.shown = False

    def new_round(self, jobs):
        """The jobs of the next round (all of a sweep without --frame-errors)."""
        for job in jobs:
            self.left[job.point] = self.left.get(job.point, 0) + job.count
        self.total_runs += sum(job.count for job in jobs)

    def point_finished(self, point):
        """With --frame-errors: the point's counted runs are settled."""
        if self.sweep.settings.frame_errors is None:
            return False
        if point not in self.finished:
            self.finished[point] = self.sweep.finished(point)
        return self.finished[point]

    def _totals(self):
        runs = converged = errors = 0
        per_point = []
        for point in self.points:
            counted, _ = self.sweep.point_state(point)
            runs += len(counted)
            converged += sum(run.converged for run in counted)
            point_errors = sum(run.frame_error for run in counted)
            errors += point_errors
            per_point.append(point_errors)
        return runs, converged, errors, per_point

    def points_done(self):
        return len(self.told)

    def line(self):
        elapsed = time.monotonic() - self.start
        remaining = self.total_runs - self.done_now
        if self.done_now and remaining:
            eta = _clock(elapsed / self.done_now * remaining)
        elif remaining:
            eta = "?"
        else:
            eta = "0:00"
        runs, converged, errors, per_point = self._totals()
        text = f"points {self.points_done()}/{len(self.points)}, runs {runs}"
        planned = self.sweep.settings.runs * len(self.points)
        if self.sweep.settings.frame_errors is None:
            text += f"/{planned}"
        else:
            text += f" (of at most {planned})"
        text += f", converged {converged}"
        if self.sweep.decisions_expected():
            limit = self.sweep.settings.frame_errors
            if limit is None:
                text += f", frame errors {errors}"
            else:
                text += f", frame errors per point {' '.join(map(str, per_point))} (of {limit})"
        return text + f", elapsed {_clock(elapsed)}, left {eta}"

    def show(self, point_finished):
        if self.terminal:
            self.stream.write("\r\033[K" + self.line())
            self.shown = True
        elif point_finished:
            self.stream.write(self.line() + "\n")
        self.stream.flush()

    def skip(self, job):
        """A job left out because its point finished first."""
        self.skipped.add(job.log)
        self.total_runs -= job.count
        self.left[job.point] -= job.count
        self.show(False)

    def job_done(self, job):
        self.sweep.invalidate()
        self.done_now += job.count
        self.left[job.point] -= job.count
        self.finished.pop(job.point, None)
        news = job.point not in self.told and self.sweep.point_state(job.point)[1]
        if news:
            self.told.add(job.point)
        self.show(news)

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
                if self.sweep.parse_job_log(job) is not None:
                    del waiting[name]
                    self.job_done(job)
        return look

    def finish(self):
        if self.terminal and self.shown:
            self.stream.write("\n")
        elif not self.terminal and not self.told:
            self.stream.write(self.line() + "\n")
        self.stream.flush()
