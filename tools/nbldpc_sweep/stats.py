"""Interval estimates: Student's t for means, Wilson for shares, and the
rate of errors that come in bursts within frames."""

import math
import random

Z95 = 1.959963984540054  # the standard normal's 97.5 % quantile


def _betacf(a, b, x):
    """Continued fraction of the regularised incomplete beta function,
    evaluated by the modified Lentz method."""
    tiny = 1e-300
    qab, qap, qam = a + b, a + 1.0, a - 1.0
    c, d = 1.0, 1.0 - qab * x / qap
    d = 1.0 / (d if abs(d) > tiny else tiny)
    h = d
    for m in range(1, 1000):
        m2 = 2 * m
        aa = m * (b - m) * x / ((qam + m2) * (a + m2))
        d = 1.0 + aa * d
        d = 1.0 / (d if abs(d) > tiny else tiny)
        c = 1.0 + aa / c
        c = c if abs(c) > tiny else tiny
        h *= d * c
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2))
        d = 1.0 + aa * d
        d = 1.0 / (d if abs(d) > tiny else tiny)
        c = 1.0 + aa / c
        c = c if abs(c) > tiny else tiny
        delta = d * c
        h *= delta
        if abs(delta - 1.0) < 1e-15:
            break
    return h


def regularized_beta(a, b, x):
    """I_x(a, b) for a, b > 0 and 0 <= x <= 1."""
    if x <= 0.0:
        return 0.0
    if x >= 1.0:
        return 1.0
    log_front = (math.lgamma(a + b) - math.lgamma(a) - math.lgamma(b)
                 + a * math.log(x) + b * math.log1p(-x))
    front = math.exp(log_front)
    if x < (a + 1.0) / (a + b + 2.0):
        return front * _betacf(a, b, x) / a
    return 1.0 - front * _betacf(b, a, 1.0 - x) / b


def student_t_cdf(t, df):
    """P(T <= t) for Student's t with df degrees of freedom."""
    tail = 0.5 * regularized_beta(df / 2.0, 0.5, df / (df + t * t))
    return 1.0 - tail if t > 0 else tail


def student_t_quantile(p, df):
    """The p quantile (0.5 < p < 1) of Student's t, by bisection."""
    low, high = 0.0, 1.0
    while student_t_cdf(high, df) < p:
        high *= 2.0
    for _ in range(200):
        mid = 0.5 * (low + high)
        if student_t_cdf(mid, df) < p:
            low = mid
        else:
            high = mid
        if high - low <= 1e-13 * high:
            break
    return 0.5 * (low + high)


def mean(values):
    if min(values) == max(values):
        return values[0]
    return math.fsum(values) / len(values)


def mean_interval95(values):
    """Student's t 95 % interval of the mean, or None for fewer than two
    values."""
    n = len(values)
    if n < 2:
        return None
    m = mean(values)
    if min(values) == max(values):
        return m, m
    variance = math.fsum((v - m) ** 2 for v in values) / (n - 1)
    half = student_t_quantile(0.975, n - 1) * math.sqrt(variance / n)
    return m - half, m + half


def wilson95(successes, trials):
    """Wilson score 95 % interval of a share; (0, 1) for no trials."""
    if trials <= 0:
        return 0.0, 1.0
    z2 = Z95 * Z95
    share = successes / trials
    centre = (share + z2 / (2 * trials)) / (1 + z2 / trials)
    half = (Z95 / (1 + z2 / trials)) * math.sqrt(
        share * (1 - share) / trials + z2 / (4 * trials * trials))
    low = 0.0 if successes <= 0 else max(0.0, centre - half)
    high = 1.0 if successes >= trials else min(1.0, centre + half)
    return low, high


BOOTSTRAP_RESAMPLES = 999
# From this many erroneous frames on, the mean share of wrong items in them
# takes Student's t interval; below it a bootstrap, which keeps the skew of
# a few bursts of very different sizes.
BOOTSTRAP_BELOW = 30


def _bootstrap_mean95(values):
    """Percentile bootstrap 95 % interval of the mean, with a fixed seed so
    that the same values always give the same interval."""
    rng = random.Random(20240229)
    n = len(values)
    means = sorted(math.fsum(values[int(rng.random() * n)] for _ in range(n)) / n
                   for _ in range(BOOTSTRAP_RESAMPLES))
    return means[int(0.025 * (BOOTSTRAP_RESAMPLES + 1)) - 1], \
        means[int(0.975 * (BOOTSTRAP_RESAMPLES + 1)) - 1]


def frame_ratio_interval95(errors, sizes):
    """95 % interval of the error rate sum(errors) / sum(sizes) of frames
    whose errors come in bursts: a frame's errors are not independent, so
    the rate is the product of the frame error rate and the mean share of
    wrong items in an erroneous frame. The first takes its Wilson interval
    (sound with few frame errors), the second a bootstrap over the
    erroneous frames (Student's t from BOOTSTRAP_BELOW of them on); the two
    combine on the log scale. The result is clipped to what holds for any
    frames: at least one wrong item per frame error, at most the frame error
    rate's upper bound. Without frame errors: (0, that upper bound)."""
    frames = len(errors)
    shares = [e / s for e, s in zip(errors, sizes) if e > 0]
    failed = len(shares)
    fer_low, fer_high = wilson95(failed, frames)
    if failed == 0:
        return 0.0, fer_high
    fer = failed / frames
    burst = math.fsum(shares) / failed
    rate = fer * burst
    if failed >= BOOTSTRAP_BELOW:
        burst_low, burst_high = mean_interval95(shares)
    else:
        burst_low, burst_high = _bootstrap_mean95(shares)
    burst_down = math.log(burst / burst_low) if burst_low > 0 else math.inf
    burst_up = math.log(burst_high / burst) if burst_high > burst else 0.0
    down = math.hypot(math.log(fer / fer_low), burst_down)
    up = math.hypot(math.log(fer_high / fer), burst_up)
    low = max(fer_low / max(sizes), rate * math.exp(-down))
    high = min(fer_high, rate * math.exp(up))
    return min(low, rate), max(high, rate)
