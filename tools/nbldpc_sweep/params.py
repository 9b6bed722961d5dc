"""Channel parameter lists: ranges and comma lists computed in decimal."""

import re
from decimal import Decimal, InvalidOperation

from .errors import UserError

# A range with a tiny step would otherwise produce millions of points.
MAX_POINTS = 10000
# Log names hold a parameter's text; beyond this length a file name would
# no longer fit the 255 bytes file systems allow.
MAX_PARAMETER_TEXT = 100

# Plain ASCII decimal numbers only: Python's own readers also take digit
# group underscores ("1_0") and digits of other scripts, which no one means.
_DECIMAL = re.compile(r"^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$")
_INTEGER = re.compile(r"^[+-]?[0-9]+$")


def parse_integer(text, what="value"):
    """Parses an ASCII decimal integer; raises ValueError otherwise."""
    stripped = text.strip()
    if not _INTEGER.match(stripped):
        raise ValueError(f"{what} {text!r} is not an integer")
    return int(stripped)


def parse_number(text, what="value", log_names=True):
    """Parses one decimal number; refuses empty, non-finite and odd texts,
    and, for values that name logs, those too long for a file name."""
    stripped = text.strip()
    if stripped.lower().lstrip("+-") in ("inf", "infinity", "nan", "snan"):
        raise UserError(f"{what} {text!r} is not a finite number")
    if not _DECIMAL.match(stripped):
        raise UserError(f"{what} {text!r} is not a number")
    try:
        value = Decimal(stripped)
    except InvalidOperation:
        raise UserError(f"{what} {text!r} is not a number") from None
    # Log names hold the value written out without an exponent; refuse what
    # would not fit a file name, before anything is written.
    if log_names and value != 0 and (abs(value.adjusted()) > MAX_PARAMETER_TEXT
                       or len(canonical(value)) > MAX_PARAMETER_TEXT):
        raise UserError(f"{what} {text!r} takes more than {MAX_PARAMETER_TEXT} characters "
                        "written out without an exponent, too long for a log name")
    return value


def canonical(value):
    """The text of a decimal as points are named: no exponent, no trailing
    zeros after the point, "0" for zero of either sign."""
    if value == 0:
        return "0"
    text = format(value.normalize(), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def short_text(value):
    """The canonical text of a decimal, or its exponent form when that text
    would be longer than a log name allows (for values that name no log)."""
    text = canonical(value)
    return text if len(text) <= MAX_PARAMETER_TEXT else str(value.normalize())


def parse_list(text):
    """Parses `A:B:STEP` or `V1,V2,...` into a sorted list of decimals.

    A range holds A, A+STEP, ... up to and including B, each computed
    exactly in decimal, so 0.1:0.3:0.1 gives 0.1, 0.2 and 0.3.
    """
    if text is None or not text.strip():
        raise UserError("empty parameter list")
    if ":" in text:
        parts = text.split(":")
        if len(parts) != 3:
            raise UserError(f"range {text!r} must be A:B:STEP")
        start = parse_number(parts[0], "range start")
        stop = parse_number(parts[1], "range end")
        step = parse_number(parts[2], "range step")
        if step <= 0:
            raise UserError(f"range {text!r}: the step must be positive")
        if stop < start:
            raise UserError(f"range {text!r}: the end is below the start")
        count = int((stop - start) / step) + 1
        if count > MAX_POINTS:
            raise UserError(f"range {text!r} gives more than {MAX_POINTS} points")
        values = [start + i * step for i in range(count)]
        # Division in the default 28-digit context could round a count up;
        # drop anything beyond the end.
        values = [v for v in values if v <= stop]
    else:
        values = [parse_number(part, "parameter") for part in text.split(",")]
        if len(values) > MAX_POINTS:
            raise UserError(f"parameter list holds more than {MAX_POINTS} points")
    seen = set()
    for value in values:
        name = canonical(value)
        if name in seen:
            raise UserError(f"parameter {name} is listed twice")
        seen.add(name)
    return sorted(values)


def parse_bracket(text, log_names=True):
    """Parses `LO:HI` for the threshold search; `log_names` says whether
    the values will name logs (see parse_number)."""
    if text is None or text.count(":") != 1:
        raise UserError(f"bracket {text!r} must be LO:HI")
    low_text, high_text = text.split(":")
    low = parse_number(low_text, "bracket end", log_names)
    high = parse_number(high_text, "bracket end", log_names)
    if not low < high:
        raise UserError(f"bracket {text!r}: LO must be below HI")
    return low, high

