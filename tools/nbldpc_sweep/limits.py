"""Capacity limits of a code's rate: the Shannon limits of the two channels
and the limits of the code's own mapping (its levels sent with uniform
symbols)."""

import math

from .errors import UserError


def binary_entropy(p):
    """h(p) in bits; 0 at 0 and 1."""
    if p <= 0.0 or p >= 1.0:
        return 0.0
    return -p * math.log2(p) - (1.0 - p) * math.log2(1.0 - p)


def _legendre_nodes(n):
    """Gauss-Legendre nodes and weights on [-1, 1], by Newton's method on
    the Legendre polynomial."""
    nodes, weights = [], []
    for i in range(1, n + 1):
        x = math.cos(math.pi * (i - 0.25) / (n + 0.5))
        for _ in range(100):
            p0, p1 = 1.0, x
            for k in range(2, n + 1):
                p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
            derivative = n * (x * p1 - p0) / (x * x - 1.0)
            step = p1 / derivative
            x -= step
            if abs(step) < 1e-16:
                break
        p0, p1 = 1.0, x
        for k in range(2, n + 1):
            p0, p1 = p1, ((2 * k - 1) * x * p1 - (k - 1) * p0) / k
        derivative = n * (x * p1 - p0) / (x * x - 1.0)
        nodes.append(x)
        weights.append(2.0 / ((1.0 - x * x) * derivative * derivative))
    return nodes, weights


_NODES, _WEIGHTS = _legendre_nodes(10)
# Beyond this many noise deviations a level's density no longer counts.
_REACH = 12.0


def normalized_levels(levels):
    """The levels scaled to unit mean energy as the Gaussian channel scales
    them; all-zero levels stay zero."""
    energy = 0.0
    for level in levels:
        energy += level * level
    scale = math.sqrt(energy / len(levels))
    if scale == 0.0:
        return [0.0] * len(levels)
    return [level / scale for level in levels]


def _distribution(values):
    """Distinct values with their probabilities under uniform symbols."""
    counts = {}
    for value in values:
        counts[value] = counts.get(value, 0) + 1
    return sorted((value, count / len(values)) for value, count in counts.items())


def entropy(probabilities):
    return -math.fsum(p * math.log2(p) for p in probabilities if p > 0.0)


def gaussian_mutual_information(levels, snr_db):
    """I(X;Y) in bits for Y = X + N(0, sigma^2), X uniform over the symbols,
    each sent as its normalised level, sigma^2 = 10^(-snr_db / 10).

    Computed as h(Y) - h(N), the output entropy integrated with adaptive
    Gauss-Legendre panels over the reach of the levels.
    """
    points = _distribution(normalized_levels(levels))
    if len(points) == 1:
        return 0.0
    sigma = math.sqrt(1.0 / 10.0 ** (snr_db / 10.0))
    scale = 1.0 / (sigma * math.sqrt(2.0 * math.pi))
    inv_two_var = 1.0 / (2.0 * sigma * sigma)
    centres = [x for x, _ in points]
    probs = [p * scale for _, p in points]

    def integrand(y):
        f = 0.0
        for x, p in zip(centres, probs):
            d = y - x
            f += p * math.exp(-d * d * inv_two_var)
        return -f * math.log2(f) if f > 0.0 else 0.0

    def panel(a, b):
        half, mid = 0.5 * (b - a), 0.5 * (a + b)
        return half * math.fsum(w * integrand(mid + half * t)
                                for t, w in zip(_NODES, _WEIGHTS))

    def adaptive(a, b, whole, tolerance, depth):
        mid = 0.5 * (a + b)
        left, right = panel(a, mid), panel(mid, b)
        if depth >= 30 or abs(left + right - whole) <= tolerance:
            return left + right
        return (adaptive(a, mid, left, tolerance / 2, depth + 1)
                + adaptive(mid, b, right, tolerance / 2, depth + 1))

    # Merged reaches of the levels, cut into panels one sigma wide.
    spans = []
    for x in centres:
        a, b = x - _REACH * sigma, x + _REACH * sigma
        if spans and a <= spans[-1][1]:
            spans[-1][1] = b
        else:
            spans.append([a, b])
    pieces = []
    total_width = sum(b - a for a, b in spans)
    for a, b in spans:
        count = max(1, math.ceil((b - a) / sigma))
        width = (b - a) / count
        for i in range(count):
            lo = a + i * width
            hi = b if i == count - 1 else lo + width
            pieces.append((lo, hi))
    output_entropy = math.fsum(
        adaptive(lo, hi, panel(lo, hi), 1e-10 * (hi - lo) / total_width, 0)
        for lo, hi in pieces)
    noise_entropy = 0.5 * math.log2(2.0 * math.pi * math.e * sigma * sigma)
    information = output_entropy - noise_entropy
    return min(max(information, 0.0), entropy([p for _, p in points]))


def bsc_mutual_information(levels, crossover):
    """I(X;Y) in bits over the binary symmetric channel, X uniform over the
    symbols, each sent as its level (0 or 1)."""
    ones = sum(1 for level in levels if level == 1.0) / len(levels)
    received_one = ones * (1.0 - crossover) + (1.0 - ones) * crossover
    return max(0.0, binary_entropy(received_one) - binary_entropy(crossover))


def bsc_levels_valid(levels):
    return all(level == 0.0 or level == 1.0 for level in levels)


def shannon_limit_snr_db(bit_rate):
    """The SNR in dB at which 0.5 log2(1 + SNR) equals the bit rate; minus
    infinity for a rate of 0 or below (every SNR carries it)."""
    if bit_rate <= 0:
        return -math.inf
    return 10.0 * math.log10(2.0 ** (2.0 * bit_rate) - 1.0)


def _softplus_log2(x):
    """log2(1 + exp(-x)), without overflow."""
    if x > 0:
        return math.log1p(math.exp(-x)) / math.log(2.0)
    return (-x + math.log1p(math.exp(x))) / math.log(2.0)


def binary_input_capacity(sigma):
    """Capacity in bits per use of the binary-input Gaussian channel (BPSK
    values +-1, noise deviation sigma): 1 - E[log2(1 + exp(-2 Y / sigma^2))]
    for Y ~ N(1, sigma^2), integrated with Gauss-Legendre panels a quarter
    sigma wide over 14 deviations on either side."""
    if sigma <= 0:
        return 1.0
    scale = 1.0 / (sigma * math.sqrt(2.0 * math.pi))
    two_over_var = 2.0 / (sigma * sigma)
    half_inv_var = 0.5 / (sigma * sigma)
    low, high = 1.0 - 14.0 * sigma, 1.0 + 14.0 * sigma
    count = 112
    width = (high - low) / count
    terms = []
    for i in range(count):
        a = low + i * width
        half, mid = 0.5 * width, a + 0.5 * width
        for t, w in zip(_NODES, _WEIGHTS):
            y = mid + half * t
            d = y - 1.0
            terms.append(half * w * scale * math.exp(-d * d * half_inv_var)
                         * _softplus_log2(two_over_var * y))
    return 1.0 - math.fsum(terms)


def binary_image_limit_ebn0_db(symbol_rate):
    """The Eb/N0 in dB at which the binary-input Gaussian channel carries
    `symbol_rate` information bits per BPSK symbol (sigma^2 = 1 / (2 R
    10^(Eb/N0 / 10))), by bisection; minus infinity for a rate of 0 or
    below, None for a rate of 1 or more."""
    if symbol_rate <= 0:
        return -math.inf
    if symbol_rate >= 1:
        return None

    def capacity(ebn0_db):
        return binary_input_capacity(math.sqrt(1.0 / (2.0 * symbol_rate
                                                       * 10.0 ** (ebn0_db / 10.0))))
    low, high = -1.6, 1.0
    while capacity(high) < symbol_rate:
        low, high = high, high * 2.0 + 1.0
        if high > 200:
            return None
    for _ in range(100):
        mid = 0.5 * (low + high)
        if mid in (low, high):
            break
        if capacity(mid) < symbol_rate:
            low = mid
        else:
            high = mid
    return 0.5 * (low + high)


def _bisect_crossover(information, bit_rate):
    """Largest crossover in [0, 0.5] whose information still reaches the
    bit rate, for an information falling with the crossover."""
    if information(0.0) < bit_rate:
        return None
    if information(0.0) == bit_rate:
        return 0.0
    if information(0.5) >= bit_rate:
        return 0.5
    low, high = 0.0, 0.5
    for _ in range(200):
        mid = 0.5 * (low + high)
        if mid in (low, high):
            break
        if information(mid) >= bit_rate:
            low = mid
        else:
            high = mid
    return low


def shannon_limit_crossover(bit_rate):
    """The crossover at which 1 - h(p) equals the bit rate."""
    if bit_rate > 1.0:
        return None
    return _bisect_crossover(lambda p: 1.0 - binary_entropy(p), bit_rate)


def mapping_limit_crossover(levels, bit_rate):
    """The crossover at which the mapping's information equals the bit rate;
    never above the Shannon limit."""
    if not bsc_levels_valid(levels):
        return None
    limit = _bisect_crossover(lambda p: bsc_mutual_information(levels, p), bit_rate)
    shannon = shannon_limit_crossover(bit_rate)
    if limit is None or shannon is None:
        return limit
    return min(limit, shannon)


def mapping_limit_snr_db(levels, bit_rate, tolerance_db=1e-6):
    """The SNR in dB at which the mapping's information equals the bit rate;
    None when the levels cannot carry that rate at any SNR."""
    shannon = shannon_limit_snr_db(bit_rate)
    if shannon == -math.inf:
        return -math.inf
    points = _distribution(normalized_levels(levels))
    if entropy([p for _, p in points]) <= bit_rate + 1e-9:
        return None

    def short(snr):
        return gaussian_mutual_information(levels, snr) < bit_rate

    # Discrete inputs never beat Gaussian ones, so the search starts at the
    # Shannon limit.
    low, high = shannon, shannon + 1.0
    while short(high):
        low, high = high, high + 2.0 * (high - low)
        if high > 400.0:
            return None
    while high - low > tolerance_db:
        mid = 0.5 * (low + high)
        if short(mid):
            low = mid
        else:
            high = mid
    return max(shannon, 0.5 * (low + high))


def eb_n0_db(snr_db, bit_rate):
    """Eb/N0 in dB of an SNR (symbol energy over the noise variance per real
    dimension) at a bit rate per channel use."""
    return snr_db - 10.0 * math.log10(2.0 * bit_rate)


def power_of_two(q):
    return q >= 2 and q & (q - 1) == 0


class Limits:
    """All limits of one code description: Shannon and mapping limits of
    both channels, and the binary image channel's limit when q is a power
    of two."""

    def __init__(self, code):
        bit_rate = code.bit_rate
        if not math.isfinite(bit_rate):
            raise UserError("code file: the design rate is not finite")
        self.bit_rate = bit_rate
        self.binary_image_ebn0_db = None
        if power_of_two(code.q):
            self.binary_image_ebn0_db = binary_image_limit_ebn0_db(code.rate)
        self.levels = code.levels
        self.shannon_snr_db = shannon_limit_snr_db(bit_rate)
        self.mapping_snr_db = mapping_limit_snr_db(code.levels, bit_rate)
        self.shannon_crossover = shannon_limit_crossover(bit_rate)
        self.bsc_applicable = bsc_levels_valid(code.levels)
        self.mapping_crossover = mapping_limit_crossover(code.levels, bit_rate)

    def shannon(self, channel):
        if channel == "I":
            return self.binary_image_ebn0_db
        return self.shannon_snr_db if channel == "G" else self.shannon_crossover

    def mapping(self, channel):
        if channel == "I":
            return None
        return self.mapping_snr_db if channel == "G" else self.mapping_crossover
