"""The channels, as nbldpc-de lists them, and a code's capacity limits on
each, as nbldpc-de computes them. This is the one place of the sweep tool
that knows what a channel is: its letter, name, parameter (the option and
the log-name prefix), unit and the direction in which it improves. Every
command asks here; none tests a channel letter of its own."""

import math
import os

from . import params, program
from .errors import UserError

# Eb/N0 in dB, the parameter a channel's SNR converts to with the code's
# bit rate: SNR (dB) = Eb/N0 (dB) + 10 log10(2 Rb).
EBN0 = "ebn0"
SNR = "snr"
# The limit of uniform labels on a constellation's points.
CONSTELLATION_LIMIT = "constellation"


def ebn0_shift(bit_rate):
    """10 log10(2 Rb): what separates an SNR and its Eb/N0 in dB."""
    return 10.0 * math.log10(2.0 * bit_rate)


class Channel:
    """One channel of nbldpc-de's list."""

    def __init__(self, record):
        try:
            self.letter = str(record["letter"])
            self.name = str(record["name"])
            self.parameter = str(record["parameter"])
            self.unit = str(record.get("unit") or "")
            better = record["better"]
        except (KeyError, TypeError):
            raise UserError(f"nbldpc-de lists a channel without letter, name, parameter or "
                            f"direction: {record!r}") from None
        if better not in ("higher", "lower") or len(self.letter) != 1 or \
                not self.parameter.isidentifier():
            raise UserError(f"nbldpc-de lists a channel this tool cannot read: {record!r}")
        self.option = "--" + self.parameter
        # How texts and figures name the parameter ("SNR", "Eb/N0").
        self.label = str(record.get("label") or self.parameter)
        # Decoding gets easier towards the higher parameter values.
        self.easy_high = better == "higher"
        self.unit_text = f" {self.unit}" if self.unit else ""
        self.decibels = self.unit == "dB"
        self.limit_names = [str(n) for n in record.get("limits") or []]
        # A parameter without a unit is a probability.
        self.range = tuple(record.get("range") or ((0, 1) if not self.unit else ()))
        tolerance = record.get("default_tolerance")
        self.de_tolerance = tolerance if isinstance(tolerance, (int, float)) else None

    def __repr__(self):
        return f"Channel({self.letter})"

    @property
    def converts_ebn0(self):
        """Whether Eb/N0 values convert to this channel's parameter."""
        return self.parameter == SNR and self.decibels

    @property
    def has_ebn0(self):
        """Whether a point of this channel has an Eb/N0 (its own parameter
        or one converted from an SNR)."""
        return self.parameter == EBN0 or self.converts_ebn0

    @property
    def shannon_name(self):
        """The limit reported as the Shannon limit: a channel of binary
        inputs is measured against the binary-input limit."""
        return "binary_input" if "binary_input" in self.limit_names else "shannon"

    @property
    def sends_constellation(self):
        """Whether the channel sends the points of a constellation file
        (nbldpc -k, nbldpc-de --constellation): its inputs' own limit is
        the constellation's."""
        return CONSTELLATION_LIMIT in self.limit_names

    @property
    def mapping_name(self):
        """The limit of the code's own inputs: the levels' mapping, or the
        constellation's labelled points."""
        for name in ("mapping", CONSTELLATION_LIMIT):
            if name in self.limit_names:
                return name
        return None

    @property
    def mapping_label(self):
        return "constellation limit" if self.mapping_name == CONSTELLATION_LIMIT \
            else "mapping limit"

    @property
    def shannon_label(self):
        if self.shannon_name == "binary_input":
            return "binary-input limit"
        return "Shannon limit"

    @property
    def start_limit_name(self):
        """The limit nearest to what the code's inputs reach: where a
        threshold search starts."""
        return self.limit_names[-1] if self.limit_names else None

    @property
    def axis_label(self):
        """The parameter as a figure's axis names it."""
        if self.unit:
            return f"{self.label} ({self.unit})"
        return f"{self.label}, {self.name}"

    def check_values(self, values):
        """A probability must lie in its range."""
        if not self.range:
            return
        low, high = self.range
        for value in values:
            if value < low or value > high:
                raise UserError(f"{self.parameter} {params.canonical(value)} is outside "
                                f"[{low}, {high}]")

    def passes_side(self):
        return "high" if self.easy_high else "low"

    def limit_text(self, value):
        if value is None:
            return "none"
        if value == -math.inf:
            return f"-inf{self.unit_text} (a rate of 0)"
        return f"{value:.6g}{self.unit_text}"

    def distance(self, estimate, limit):
        """How far an estimate lies from a limit, in words."""
        if limit is None or not math.isfinite(limit):
            return ""
        if self.easy_high:
            gap = float(estimate) - limit
            word = "above" if gap >= 0 else "below"
        else:
            gap = limit - float(estimate)
            word = "below" if gap >= 0 else "above"
        size = f"{abs(gap):.3f}{self.unit_text}" if self.unit else f"{abs(gap):.4f}"
        return f", {size} {word} it"

    def limits_sentence(self, lim, estimate):
        """"Shannon limit X, Y above it; mapping limit ..." for an estimate."""
        shannon, mapping = lim.shannon(self), lim.mapping(self)
        text = (f"{self.shannon_label} {self.limit_text(shannon)}"
                f"{self.distance(estimate, shannon)}")
        if self.mapping_name is not None:
            text += (f"; {self.mapping_label} {self.limit_text(mapping)}"
                     f"{self.distance(estimate, mapping)}")
        return text


class Table:
    """nbldpc-de's channels in its order."""

    def __init__(self, records):
        self.channels = [Channel(record) for record in records]
        self.by_letter = {c.letter: c for c in self.channels}
        self.by_parameter = {}
        for channel in self.channels:
            self.by_parameter.setdefault(channel.parameter, channel)
        if len(self.by_letter) != len(self.channels):
            raise UserError("nbldpc-de lists a channel letter twice")

    def letters(self):
        return [c.letter for c in self.channels]

    def parameters(self):
        names = list(self.by_parameter)
        if EBN0 not in names and any(c.converts_ebn0 for c in self.channels):
            names.append(EBN0)
        return names

    def options(self):
        return ["--" + name for name in self.parameters()]

    def get(self, letter):
        channel = self.by_letter.get(letter)
        if channel is None:
            raise UserError(f"unknown channel {letter!r}; nbldpc-de knows "
                            f"{', '.join(self.letters())}")
        return channel

    def of_prefix(self, prefix):
        return self.by_parameter.get(prefix)

    def check_constellation(self, channel, path):
        """A constellation file goes with the channel that sends one, and
        that channel needs it. Returns the file's path, or None."""
        if path is None:
            if channel.sends_constellation:
                raise UserError(f"the {channel.name} (--channel {channel.letter}) sends the "
                                "points of a constellation file: give --constellation FILE")
            return None
        if not channel.sends_constellation:
            senders = [c for c in self.channels if c.sends_constellation]
            which = " or ".join(f"the {c.name} (--channel {c.letter})" for c in senders)
            raise UserError(f"--constellation is for {which or 'no channel'}, not the "
                            f"{channel.name}")
        if not os.path.isfile(path):
            raise UserError(f"constellation file {path} "
                            f"{'is not a file' if os.path.exists(path) else 'does not exist'}")
        return path

    def converting(self):
        """The channel that takes Eb/N0 values converted to its SNR."""
        for channel in self.channels:
            if channel.converts_ebn0:
                return channel
        return None

    def add_arguments(self, parser, what, channel_help=True, letters=None):
        """The channel's parameter options, one required, and --channel.
        `what` is "list" (A:B:STEP or V1,V2,...) or "bracket" (A:B)."""
        metavar = "LIST" if what == "list" else "A:B"
        group = parser.add_mutually_exclusive_group(required=True)
        converting = self.converting()
        for name in self.parameters():
            owner = self.by_parameter.get(name)
            if owner is None:
                text = f"Eb/N0 {what} in dB, converted to the {converting.name}'s SNR"
            else:
                text = f"{owner.name}: {owner.parameter} {what}{owner.unit_text and ' in '}" \
                       f"{owner.unit}"
                if name == EBN0 and converting is not None and what == "list":
                    text += f" (with --channel {owner.letter}; else converted to the " \
                            f"{converting.name}'s SNR with the code's bit rate)"
            group.add_argument("--" + name, metavar=metavar, help=text)
        if channel_help:
            letters = letters or self.letters()
            parser.add_argument("--channel", default=None, metavar="LETTER",
                                help="the channel: " + ", ".join(
                                    f"{self.get(c).letter} {self.get(c).name} (with "
                                    f"{self.get(c).option})" for c in letters))

    def given(self, args):
        """(option name, its text) of the parameter option given."""
        for name in self.parameters():
            text = getattr(args, name, None)
            if text is not None:
                return name, text
        raise UserError("no channel parameter given")

    def choose(self, args, bracket=None, allowed=None):
        """The channel from --channel and the parameter option given. A list
        of Eb/N0 values goes to the channel that converts them unless
        --channel names the channel whose parameter they are; a bracket
        (`bracket` = (command, verb)) is never converted."""
        name, _ = self.given(args)
        letter = getattr(args, "channel", None)
        given = self.get(letter) if letter is not None else None
        if allowed is not None and given is not None and given.letter not in allowed:
            raise UserError(f"--channel {letter}: this command takes "
                            f"{', '.join(allowed)}")
        owner = self.by_parameter.get(name)
        converting = self.converting() if name == EBN0 else None
        if given is None:
            chosen = converting or owner
        elif given.parameter == name or given is converting:
            # Channels may share a parameter (p, ebn0): --channel picks one.
            chosen = given
        else:
            takes = f"the {given.name} takes {given.option}"
            if given.converts_ebn0:
                takes += f" (or --{EBN0})"
            raise UserError(f"--{name} gives points of the {owner.name if owner else ''}"
                            f"{' or, converted, of the ' + converting.name if converting and owner else ''}"
                            f"; {takes}")
        if bracket is not None and name == EBN0 and chosen.parameter != name:
            command, verb = bracket
            target = f"the {owner.name} (--channel {owner.letter})" if owner else "no channel"
            raise UserError(f"{command} --{name} {verb} {target}; give the "
                            f"{chosen.name}'s bracket with {chosen.option}")
        return chosen

    def parse_list(self, args):
        """(channel, sorted points, whether they are Eb/N0 values to be
        converted to the channel's SNR)."""
        channel = self.choose(args)
        name, text = self.given(args)
        points = params.parse_list(text)
        channel.check_values(points)
        return channel, points, name != channel.parameter

    def parse_bracket(self, args, command, verb, allowed=None, log_names=True):
        channel = self.choose(args, (command, verb), allowed)
        _, text = self.given(args)
        low, high = params.parse_bracket(text, log_names)
        channel.check_values([low, high])
        return channel, low, high


_state = {"given": None, "beside": None, "table": None}


def use_program(nbldpc_de=None, beside=None):
    """Which nbldpc-de to ask (the command line's), before anything asks."""
    _state.update(given=nbldpc_de, beside=beside, table=None)


def nbldpc_de():
    return program.find_nbldpc_de(_state["given"], _state["beside"])


def table():
    """The channel table of the nbldpc-de in use, asked once."""
    if _state["table"] is None:
        _state["table"] = Table(program.channel_list(nbldpc_de()))
    return _state["table"]


def _limit_value(value, where):
    if value is None:
        return None
    if value in ("inf", "-inf"):
        return math.inf if value == "inf" else -math.inf
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise UserError(f"nbldpc-de gives {where} as {value!r}, not a number")
    return float(value)


class Limits:
    """The capacity limits of one code on every channel, from nbldpc-de."""

    def __init__(self, code_path, nbldpc_de_path=None, constellation=None):
        record = program.capacity_limits(nbldpc_de_path or nbldpc_de(), code_path,
                                         constellation)
        try:
            self.q = int(record["q"])
            self.symbol_rate = float(record["symbol_rate"])
            self.bit_rate = float(record["bit_rate"])
        except (KeyError, TypeError, ValueError):
            raise UserError("nbldpc-de's limits give no q, symbol_rate or bit_rate") from None
        if not math.isfinite(self.bit_rate):
            raise UserError("code file: the design rate is not finite")
        self.values = {}
        for letter, limits in record["channels"].items():
            if not isinstance(limits, dict):
                continue
            self.values[letter] = {name: _limit_value(value, f"the {name} limit of {letter}")
                                   for name, value in limits.items()}

    def value(self, channel, name):
        if name is None:
            return None
        return self.values.get(channel.letter, {}).get(name)

    def shannon(self, channel):
        return self.value(channel, channel.shannon_name)

    def mapping(self, channel):
        return self.value(channel, channel.mapping_name)
