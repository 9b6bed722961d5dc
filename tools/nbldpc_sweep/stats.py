"""Interval estimates: Student's t for means, Wilson for shares, and the
rate of errors that come in bursts within frames."""

import math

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


def frame_ratio_interval95(errors, sizes):
    """95 % interval of the error rate sum(errors) / sum(sizes) of frames
    whose errors come in bursts: a frame's errors are not independent, so
    the rate is the product of the frame error rate and the share of wrong
    items in an erroneous frame. The first takes its Wilson interval (sound
    with few frame errors), the second a Student t interval of the log of
    its mean over the erroneous frames (unknown for one); the two combine on
    the log scale (by the delta method). The result is clipped to what holds for any frames: at
    least one wrong item per frame error, at most the frame error rate's
    upper bound. Without frame errors: (0, that upper bound)."""
    frames = len(errors)
    shares = [e / s for e, s in zip(errors, sizes) if e > 0]
    failed = len(shares)
    fer_low, fer_high = wilson95(failed, frames)
    if failed == 0:
        return 0.0, fer_high
    floor = fer_low / max(sizes)
    fer = failed / frames
    burst = math.fsum(shares) / failed
    rate = fer * burst
    burst_spread = math.inf
    if failed >= 2:
        interval = mean_interval95(shares)
        half = (interval[1] - interval[0]) / 2.0
        burst_spread = half / burst
    down = math.hypot(math.log(fer / fer_low), burst_spread)
    up = math.hypot(math.log(fer_high / fer), burst_spread)
    low = max(floor, rate * math.exp(-down)) if math.isfinite(down) else floor
    high = min(fer_high, rate * math.exp(up)) if math.isfinite(up) else fer_high
    return min(low, rate), max(high, rate)
