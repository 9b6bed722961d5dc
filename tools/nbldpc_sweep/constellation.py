"""The `constellation` command: writes a standard constellation file (square
QAM, M-PSK, ring APSK) for nbldpc -cQ -kFILE and nbldpc-de --constellation."""

import math

from .errors import UserError

# Ring layouts (points per ring, radius relative to the innermost ring) used
# when --rings is not given. 16 and 32: the DVB-S2 ring ratios of its rate
# 3/4 modes; 64 and 256: this tool's own layouts (see docs/channels.md).
APSK_LAYOUTS = {
    16: ((4, 1.0), (12, 2.85)),
    32: ((4, 1.0), (12, 2.84), (16, 5.27)),
    64: ((4, 1.0), (12, 2.4), (20, 4.3), (28, 7.0)),
    256: tuple((32, float(r)) for r in range(1, 9)),
}


def add_parser(subparsers):
    con = subparsers.add_parser("constellation",
                                help="write a standard constellation file for -cQ")
    con.add_argument("shape", choices=("qam", "psk", "apsk"))
    con.add_argument("points", metavar="M", type=int)
    labels = con.add_mutually_exclusive_group()
    labels.add_argument("--gray", dest="labels", action="store_const", const="gray",
                        help="Gray labels: neighbours differ in one bit (default for qam, psk)")
    labels.add_argument("--natural", dest="labels", action="store_const", const="natural",
                        help="labels in the order of the points (default for apsk)")
    con.add_argument("--rings", default=None, metavar="N:R,...",
                     help="apsk: points N and radius R of each ring, innermost first")
    con.add_argument("--out", required=True, metavar="FILE")


def gray(n):
    return n ^ (n >> 1)


def _power_of(base, m):
    k = 0
    while base ** k < m:
        k += 1
    return k if base ** k == m else None


def qam(m, labels):
    """Square QAM: levels 2n - (L - 1) on each axis; label bits 0 .. h-1 pick
    the in-phase level, bits h .. 2h-1 the quadrature one."""
    k = _power_of(4, m)
    if k is None or m < 4:
        raise UserError(f"qam needs M a power of 4 (4, 16, 64, 256, ...), not {m}")
    side = 2 ** k
    index = {(gray(n) if labels == "gray" else n): n for n in range(side)}
    points = []
    for label in range(m):
        i, q = label % side, label // side
        points.append((2 * index[i] - (side - 1), 2 * index[q] - (side - 1)))
    return points


def psk(m, labels):
    """M-PSK on the unit circle, point n at angle 2 pi n / M."""
    if _power_of(2, m) is None or m < 2:
        raise UserError(f"psk needs M a power of 2 from 2 on, not {m}")
    index = {(gray(n) if labels == "gray" else n): n for n in range(m)}
    return [_polar(1.0, 2 * math.pi * index[label] / m) for label in range(m)]


def _polar(radius, angle):
    return (radius * math.cos(angle), radius * math.sin(angle))


def parse_rings(text):
    rings = []
    for part in text.split(","):
        try:
            count, radius = part.split(":")
            rings.append((int(count), float(radius)))
        except ValueError:
            raise UserError(f"--rings needs N:R,N:R,..., not {text!r}") from None
        if rings[-1][0] < 1 or not rings[-1][1] > 0 or not math.isfinite(rings[-1][1]):
            raise UserError(f"--rings: ring {part!r} needs N >= 1 points and a radius R > 0")
    return tuple(rings)


def apsk(m, labels, rings):
    """Rings of points, ring j's points at angles pi / N_j + 2 pi n / N_j.
    Natural labels count the points ring by ring, innermost first; Gray
    labels (rings of one power-of-two size, a power-of-two number of rings)
    take the ring's Gray index in the high bits, the point's in the low."""
    if rings is None:
        if m not in APSK_LAYOUTS:
            raise UserError(f"apsk has layouts for M = 16, 32, 64 and 256; give --rings for {m}")
        rings = APSK_LAYOUTS[m]
    if sum(count for count, _ in rings) != m:
        raise UserError(f"the rings hold {sum(c for c, _ in rings)} points, not M = {m}")
    if _power_of(2, m) is None:
        raise UserError(f"apsk needs M a power of 2, not {m}")
    if labels != "gray":
        return [_polar(r, math.pi / n + 2 * math.pi * k / n) for n, r in rings for k in range(n)]
    size = rings[0][0]
    if any(n != size for n, _ in rings) or _power_of(2, size) is None \
            or _power_of(2, len(rings)) is None:
        raise UserError("apsk --gray needs rings of one power-of-two size, a power-of-two "
                        "number of them; use --natural")
    ring_of = {gray(j): j for j in range(len(rings))}
    point_of = {gray(k): k for k in range(size)}
    points = []
    for label in range(m):
        n, r = rings[ring_of[label // size]]
        points.append(_polar(r, math.pi / n + 2 * math.pi * point_of[label % size] / n))
    return points


def number_text(value):
    text = format(value, ".17g")
    return "0" if abs(value) < 1e-15 else text


def file_text(shape, m, labels, points):
    lines = [f"# {m}-{shape.upper()}, {labels} labels, written by nbldpc-sweep constellation",
             "# label 0 first; nbldpc scales the points to average energy 1",
             f"constellation {m}"]
    lines += [f"{number_text(x)} {number_text(y)}" for x, y in points]
    return "\n".join(lines) + "\n"


def run(args):
    shape, m = args.shape, args.points
    labels = args.labels or ("natural" if shape == "apsk" else "gray")
    if args.rings is not None and shape != "apsk":
        raise UserError("--rings is for apsk")
    if shape == "qam":
        points = qam(m, labels)
    elif shape == "psk":
        points = psk(m, labels)
    else:
        points = apsk(m, labels, parse_rings(args.rings) if args.rings else None)
    with open(args.out, "w", encoding="utf-8") as out:
        out.write(file_text(shape, m, labels, points))
    return 0
