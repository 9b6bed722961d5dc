"""Reading a code description file the way nbldpc reads it: the degree
tables, the design rate and the mapping levels."""

import math
import re

from .errors import UserError

_TOKEN_CHARS = set("0123456789.+-e")
_INT_PREFIX = re.compile(r"[ \t]*[+-]?\d+")
_REAL_PREFIX = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?")
MAX_Q = 4096


class CodeDescription:
    def __init__(self):
        self.lambdas = []  # (degree, weight)
        self.rhos = []
        self.q = None
        self.levels = None

    @property
    def rate(self):
        """Design rate in symbols per channel use, summed as nbldpc sums it."""
        lam = 0.0
        for degree, weight in self.lambdas:
            lam += weight / degree
        rho = 0.0
        for degree, weight in self.rhos:
            rho += weight / degree
        if lam == 0.0:
            # As the C++ division gives it.
            return float("nan") if rho == 0.0 else 1.0 - math.copysign(math.inf, rho)
        return 1.0 - rho / lam

    @property
    def bit_rate(self):
        return self.rate * math.log(self.q) / math.log(2.0)


class Scanner:
    def __init__(self, text):
        self.text = text
        self.pos = 0

    def peek(self):
        return self.text[self.pos] if self.pos < len(self.text) else None

    def token(self, integer):
        while True:
            c = self.peek()
            if c is None:
                raise UserError("code file: end of file before a number")
            if c in _TOKEN_CHARS and not (integer and c == "e"):
                break
            self.pos += 1
        start = self.pos
        self.pos += 1
        while self.peek() is not None and self.peek() in _TOKEN_CHARS:
            self.pos += 1
        return self.text[start:self.pos]

    def integer(self):
        token = self.token(True)
        m = _INT_PREFIX.match(token)
        return int(m.group(0)) if m else 0

    def real(self):
        token = self.token(False)
        m = _REAL_PREFIX.match(token)
        if not m:
            return 0.0
        try:
            return float(m.group(0))
        except OverflowError:
            return math.inf

    def skip_line(self):
        end = self.text.find("\n", self.pos)
        self.pos = len(self.text) if end < 0 else end + 1


def parse(text):
    """Parses the text of a code description file."""
    code = CodeDescription()
    scanner = Scanner(text)
    while scanner.peek() is not None:
        c = scanner.peek()
        if c in ("l", "r"):
            degree = scanner.integer()
            weight = scanner.real()
            scanner.skip_line()
            (code.lambdas if c == "l" else code.rhos).append((degree, weight))
        elif c == "m":
            q = scanner.integer()
            if q < 2 or q > MAX_Q:
                raise UserError(f"code file: field size {q} is outside 2 to {MAX_Q}")
            code.q = q
            code.levels = [scanner.real() for _ in range(q)]
        else:
            scanner.skip_line()
    if code.q is None:
        raise UserError("code file: mapping not defined")
    if not code.lambdas:
        raise UserError("code file: no l lines")
    return code


def read(path):
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise UserError(f"cannot read code file {path}: {error.strerror}") from None
    return parse(data.decode("latin-1"))


def _sum_over_degree(table):
    total = 0.0
    for degree, weight in table:
        total += weight / degree
    return total


def planned_edges(code, block):
    """The edges of the graph nbldpc builds for this code at block length
    `block`, counted as nbldpc counts them: E0 = floor(N / sum lambda/d)
    planned edges, floor(E0 w / d) nodes of each degree, and the smaller
    side's sockets. None when the tables give no count."""
    left = _sum_over_degree(code.lambdas)
    if not left > 0.0 or not math.isfinite(left):
        return None
    planned = math.floor(block / left)
    if planned > 2**30:
        return None

    def sockets(table):
        total = 0.0
        for degree, weight in table:
            total += math.floor(float(planned) * weight / degree) * degree
        return total
    return int(min(sockets(code.lambdas), sockets(code.rhos))) if code.rhos else 0
