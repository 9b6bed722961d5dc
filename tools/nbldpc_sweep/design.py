"""The design space of an ensemble search: which degree distributions meet a
design rate, the projection of any weight vector onto them, and the code file
that nbldpc and nbldpc-de read.

A design vector holds one weight per allowed variable degree and, when the
check degrees are given as a list, one per check degree after them. With
automatic check degrees, rho is derived from lambda: all its weight on two
consecutive degrees d and d + 1, split so that the rate is met exactly."""

import math

from . import codefile
from .errors import UserError

# How far the design rate of every ensemble made here may lie from the target.
RATE_TOLERANCE = 1e-9
# How far the weights of a distribution may sum from 1 (so that nbldpc's
# header, with six significant digits, prints a sum of 1).
SUM_TOLERANCE = 1e-12
SMALLEST_DEGREE = 2
LARGEST_DEGREE = 100000
# How far below its bound the projection puts the share of degree-2 nodes,
# so that the share is strictly below it after rounding.
SHARE_MARGIN = 1e-9


class Infeasible(Exception):
    """A vector that cannot be made into an ensemble meeting the rate."""


def read_mapping(path):
    """q and the levels of the last m line of a code file; l and r lines are
    passed over as nbldpc passes over them."""
    try:
        with open(path, "rb") as handle:
            text = handle.read().decode("latin-1")
    except OSError as error:
        raise UserError(f"cannot read mapping file {path}: {error.strerror}") from None
    scanner = codefile.Scanner(text)
    q, levels = None, None
    while scanner.peek() is not None:
        c = scanner.peek()
        if c in ("l", "r"):
            scanner.integer()
            scanner.real()
            scanner.skip_line()
        elif c == "m":
            q = scanner.integer()
            if q < 2 or q > codefile.MAX_Q:
                raise UserError(f"mapping file {path}: field size {q} is outside 2 to "
                                f"{codefile.MAX_Q}")
            levels = [scanner.real() for _ in range(q)]
        else:
            scanner.skip_line()
    if q is None:
        raise UserError(f"mapping file {path}: no m line (mapping not defined)")
    if q & (q - 1):
        raise UserError(f"mapping file {path}: field size {q} is not a power of 2")
    if not all(math.isfinite(level) for level in levels):
        raise UserError(f"mapping file {path}: a level is not a finite number")
    return q, levels


def parse_degrees(text, option):
    """A comma-separated list of whole degrees, returned sorted and without
    repeats."""
    degrees = []
    for word in text.split(","):
        word = word.strip()
        try:
            degree = int(word)
        except ValueError:
            raise UserError(f"{option} needs whole degrees separated by commas, "
                            f"not {text!r}") from None
        if not SMALLEST_DEGREE <= degree <= LARGEST_DEGREE:
            raise UserError(f"{option}: degree {degree} is outside {SMALLEST_DEGREE} to "
                            f"{LARGEST_DEGREE}")
        degrees.append(degree)
    return sorted(set(degrees))


def inverse_sum(pairs):
    """Sum of weight / degree in list order, as nbldpc sums it."""
    total = 0.0
    for degree, weight in pairs:
        total += weight / degree
    return total


def design_rate(lambdas, rhos):
    """nbldpc's design rate of the two distributions, in symbols."""
    code = codefile.CodeDescription()
    code.lambdas, code.rhos = list(lambdas), list(rhos)
    return code.rate


def _on_simplex(values):
    """Negative and non-finite weights become 0, the rest are scaled to sum
    to 1; None when nothing is left."""
    clipped = [v if math.isfinite(v) and v > 0.0 else 0.0 for v in values]
    total = math.fsum(clipped)
    if total <= 0.0 or not math.isfinite(total):
        return None
    weights = [v / total for v in clipped]
    return _exact_sum(weights)


def _exact_sum(weights):
    """Moves the rounding left over by the scaling onto the largest weight,
    so that the weights summed in order give 1 as closely as doubles can."""
    largest = max(range(len(weights)), key=lambda i: weights[i])
    others = math.fsum(w for i, w in enumerate(weights) if i != largest)
    weights[largest] = max(0.0, 1.0 - others)
    return weights


def _mix(weights, corner, t):
    """(1 - t) weights + t e_corner."""
    mixed = [(1.0 - t) * w for w in weights]
    mixed[corner] += t
    return _exact_sum(mixed)


def degree2_share(lambdas):
    """The share of degree-2 variable nodes (node perspective) of lambda's
    (degree, weight) pairs."""
    nodes = inverse_sum(lambdas)
    if not nodes > 0.0:
        return 0.0
    return math.fsum(w / d for d, w in lambdas if d == 2) / nodes


def check_slope(rhos):
    """rho'(1): the sum of rho_d (d - 1)."""
    return math.fsum(w * (d - 1) for d, w in rhos)


def degree2_weight(lambdas):
    """lambda_2, the edge-perspective weight of degree 2."""
    return math.fsum(w for d, w in lambdas if d == 2)


def _pairs(degrees, weights):
    return [(d, w) for d, w in zip(degrees, weights) if w > 0.0]


class Ensemble:
    """Degree distributions as (degree, weight) pairs, zero weights left out,
    with the design vector they came from."""

    def __init__(self, lambdas, rhos, vector):
        self.lambdas = lambdas
        self.rhos = rhos
        self.vector = vector

    @property
    def rate(self):
        return design_rate(self.lambdas, self.rhos)

    def code_text(self, q, levels, comment=None):
        """The code file: the comment lines when given (one text or a list), then the l, r and m lines,
        weights with 17 significant digits (each reads back as the same
        double, so nbldpc's sums are the ones computed here)."""
        lines = []
        for text in [comment] if isinstance(comment, str) else (comment or []):
            if text:
                lines.append("# " + text.replace("\n", " "))
        lines += [f"l {d} {w:.17g}" for d, w in self.lambdas]
        lines += [f"r {d} {w:.17g}" for d, w in self.rhos]
        lines.append("m " + str(q) + "".join(" " + _level_text(x) for x in levels))
        return "\n".join(lines) + "\n"


def _level_text(x):
    text = repr(float(x))
    return text[:-2] if text.endswith(".0") else text


class DesignSpace:
    """The ensembles on the allowed degrees that meet the design rate."""

    def __init__(self, rate, var_degrees, check_degrees=None, max_check_degree=100,
                 max_degree2_share=None):
        if not (0.0 < rate < 1.0):
            raise UserError(f"--rate must lie strictly between 0 and 1, not {rate!r}")
        self.rate = rate
        # None: no bound on the share of degree-2 variable nodes.
        self.max_degree2_share = max_degree2_share
        self.var_degrees = list(var_degrees)
        self.check_degrees = None if check_degrees is None else list(check_degrees)
        self.max_check_degree = max_check_degree
        if not self.var_degrees:
            raise UserError("--var-degrees needs at least one degree")
        self._check_feasible()

    @property
    def auto(self):
        return self.check_degrees is None

    @property
    def size(self):
        return len(self.var_degrees) + (0 if self.auto else len(self.check_degrees))

    def _check_feasible(self):
        """Refuses degree sets on which no ensemble meets the rate."""
        keep = 1.0 - self.rate
        v_low, v_high = self.var_degrees[0], self.var_degrees[-1]
        var_text = ",".join(map(str, self.var_degrees))
        if self.auto:
            if self.max_check_degree < SMALLEST_DEGREE:
                raise UserError(f"--max-check-degree must be at least {SMALLEST_DEGREE}")
            # Check nodes per edge keep / (variable degree), to be met by
            # degrees from 2 to the largest allowed.
            reach_low, reach_high = keep / v_high, keep / v_low
            if reach_high < 1.0 / self.max_check_degree:
                raise UserError(
                    f"rate {self.rate:g} cannot be met with variable degrees {var_text} and check "
                    f"degrees up to {self.max_check_degree}: it needs check degrees of at least "
                    f"{v_low / keep:.6g}; raise --max-check-degree or allow larger variable "
                    f"degrees")
            if reach_low > 1.0 / SMALLEST_DEGREE:
                raise UserError(
                    f"rate {self.rate:g} cannot be met with variable degrees {var_text}: it needs "
                    f"check degrees below 2; allow larger variable degrees")
            return
        if not self.check_degrees:
            raise UserError("--check-degrees needs at least one degree (or auto)")
        c_low, c_high = self.check_degrees[0], self.check_degrees[-1]
        # f = (check nodes per edge) - keep * (variable nodes per edge) must
        # reach 0 between its extremes over the two simplices.
        least = 1.0 / c_high - keep / v_low
        most = 1.0 / c_low - keep / v_high
        if least > 0.0 or most < 0.0:
            check_text = ",".join(map(str, self.check_degrees))
            if least > 0.0:
                rates = 1.0 - v_low / c_high
                side = "at most"
            else:
                rates = 1.0 - v_high / c_low
                side = "at least"
            raise UserError(
                f"check degrees {check_text} cannot meet rate {self.rate:g} with variable "
                f"degrees {var_text}: these degrees give rates {side} {rates:.6g}")

    # -- vectors ------------------------------------------------------------

    def random_vector(self, rng):
        """A point drawn uniformly from each simplex (exponential draws,
        scaled)."""
        return [rng.expovariate(1.0) for _ in range(self.size)]

    def project(self, vector):
        """The valid ensemble for a vector; raises Infeasible with the reason
        when there is none."""
        n = len(self.var_degrees)
        lam = _on_simplex(vector[:n])
        if lam is None:
            raise Infeasible("every variable-degree weight is 0 or negative")
        lam = self._cap_degree2(lam)
        if self.auto:
            lam = self._meet_reach(lam)
            rhos = self._two_check_degrees(lam)
            ensemble = Ensemble(_pairs(self.var_degrees, lam), rhos, lam)
        else:
            rho = _on_simplex(vector[n:])
            if rho is None:
                raise Infeasible("every check-degree weight is 0 or negative")
            lam, rho = self._meet_rate(lam, rho)
            ensemble = Ensemble(_pairs(self.var_degrees, lam),
                                _pairs(self.check_degrees, rho), lam + rho)
        self._verify(ensemble)
        return ensemble

    def _cap_degree2(self, lam):
        """Moves weight from degree 2 to the other degrees, each in
        proportion, until the share of degree-2 nodes lies below the bound.
        The rate is met afterwards, which may move it again; what is left
        over is the search's to penalise."""
        bound = self.max_degree2_share
        if bound is None or 2 not in self.var_degrees:
            return lam
        two = self.var_degrees.index(2)
        if degree2_share(list(zip(self.var_degrees, lam))) < bound:
            return lam
        others = 1.0 - lam[two]
        if not others > 0.0:
            return lam
        # Variable nodes per edge of the other degrees, per unit of their weight.
        spread = math.fsum(w / d for i, (d, w) in enumerate(zip(self.var_degrees, lam))
                           if i != two) / others
        goal = bound * (1.0 - SHARE_MARGIN)
        new_two = goal * spread / ((1.0 - goal) / 2.0 + goal * spread)
        scale = (1.0 - new_two) / others
        capped = [new_two if i == two else w * scale for i, w in enumerate(lam)]
        return _exact_sum(capped)

    def _meet_reach(self, lam):
        """Moves lambda toward its smallest (largest) degree until the check
        nodes per edge that the rate asks for lie in reach of degrees 2 up to
        the largest allowed."""
        keep = 1.0 - self.rate
        lowest, highest = 1.0 / self.max_check_degree, 1.0 / SMALLEST_DEGREE
        s = keep * inverse_sum(zip(self.var_degrees, lam))
        if lowest <= s <= highest:
            return lam
        corner = 0 if s < lowest else len(self.var_degrees) - 1
        goal = (lowest if s < lowest else highest) / keep
        current = s / keep
        t = (goal - current) / (1.0 / self.var_degrees[corner] - current)
        return _mix(lam, corner, min(1.0, max(0.0, t)))

    def _two_check_degrees(self, lam):
        """rho on d and d + 1 with 1/(d + 1) <= s <= 1/d, s the check nodes
        per edge that meet the rate."""
        s = (1.0 - self.rate) * inverse_sum(zip(self.var_degrees, lam))
        d = max(SMALLEST_DEGREE, min(self.max_check_degree, int(math.floor(1.0 / s))))
        while d > SMALLEST_DEGREE and s > 1.0 / d:
            d -= 1
        while d < self.max_check_degree and s < 1.0 / (d + 1):
            d += 1
        if d >= self.max_check_degree:
            return [(self.max_check_degree, 1.0)]
        w = min(1.0, max(0.0, (s - 1.0 / (d + 1)) * d * (d + 1)))
        return [(degree, weight) for degree, weight in ((d, w), (d + 1, 1.0 - w)) if weight > 0.0]

    def _meet_rate(self, lam, rho):
        """Moves both distributions along the line toward the pair of
        extreme rate until the rate is met."""
        keep = 1.0 - self.rate

        def excess(l_weights, r_weights):
            return (inverse_sum(zip(self.check_degrees, r_weights))
                    - keep * inverse_sum(zip(self.var_degrees, l_weights)))

        f0 = excess(lam, rho)
        if f0 == 0.0:
            return lam, rho
        if f0 > 0.0:
            l_corner, r_corner = 0, len(self.check_degrees) - 1
        else:
            l_corner, r_corner = len(self.var_degrees) - 1, 0
        f1 = (1.0 / self.check_degrees[r_corner]) - keep / self.var_degrees[l_corner]
        t = min(1.0, max(0.0, f0 / (f0 - f1)))
        return _mix(lam, l_corner, t), _mix(rho, r_corner, t)

    def _verify(self, ensemble):
        for name, pairs in (("lambda", ensemble.lambdas), ("rho", ensemble.rhos)):
            total = 0.0
            for _, weight in pairs:
                total += weight
            if abs(total - 1.0) > SUM_TOLERANCE:
                raise Infeasible(f"the {name} weights sum to {total!r}")
        rate = ensemble.rate
        if not abs(rate - self.rate) <= RATE_TOLERANCE:
            raise Infeasible(f"the design rate is {rate!r}, not {self.rate!r}")


def rate_code_text(q, levels, rate):
    """A code file of the levels whose design rate is `rate` symbols: degree-2
    variable nodes and one or two consecutive check degrees, for what
    depends only on the levels and the rate (the capacity limits)."""
    if not 0.0 < rate < 1.0:
        raise UserError(f"the design rate {rate:g} must lie in (0, 1)")
    # rate = 1 - 2 (a / d + (1 - a) / (d + 1)) for check degrees d, d + 1.
    target = (1.0 - rate) / 2.0
    degree = max(2, math.floor(1.0 / target))
    share = (target - 1.0 / (degree + 1)) * degree * (degree + 1)
    # A share within rounding of 0 or 1 is one check degree.
    share = 1.0 if share > 1.0 - 1e-9 else (0.0 if share < 1e-9 else share)
    rhos = [(degree, share), (degree + 1, 1.0 - share)]
    return Ensemble([(2, 1.0)], [(d, w) for d, w in rhos if w > 0.0], None).code_text(q, levels)
