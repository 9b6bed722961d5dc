"""The `de` command: the density-evolution threshold of a code's ensemble
by nbldpc-de, written to DIR/de.json (which may be a sweep's directory)."""

import json
import os
import sys

from . import channels, codefile, logs, params, program, records
from .errors import UserError
from .files import lock_directory, remove_if_empty, write_atomic
from .options import add_constellation, positive_int, real
from .sweepdir import SETTINGS_FILE, damaged_field


def add_parser(subparsers):
    de = subparsers.add_parser("de", help="density-evolution threshold of the code's "
                                          "ensemble, by nbldpc-de, into DIR/de.json")
    de.add_argument("code", metavar="CODE", help="code description file")
    channels.table().add_arguments(de, "bracket")
    de.add_argument("--out", required=True, metavar="DIR",
                    help="directory of de.json; may be a sweep's directory")
    records.add_de_options(de, positive_int)
    records.add_de_decoder(de)
    add_constellation(de)
    de.add_argument("--seed", type=positive_int, default=None, metavar="S",
                    help="seed of nbldpc-de's random streams (its default 1)")
    de.add_argument("--tolerance", type=real, default=None, metavar="X",
                    help="bracket width to stop at (nbldpc-de's default for the channel)")


def _check_sweep_directory(directory, code_sha, letter, constellation):
    """A sweep's directory takes only the threshold of its own code file,
    channel and constellation, so that its figures hold one ensemble on one
    axis."""
    path = os.path.join(directory, SETTINGS_FILE)
    if not os.path.exists(path):
        return
    try:
        record = json.loads(logs.read_regular(path, 16 << 20).decode("utf-8"))
        if not isinstance(record, dict):
            raise ValueError("not a JSON object")
        field = damaged_field(record)
        if field is not None:
            raise ValueError(f"{field} has the wrong type")
    except (logs.LogError, ValueError) as error:
        raise UserError(f"cannot read {path} ({error or 'empty'}): it is empty or damaged; "
                        "give --out another directory") from None
    if record.get("code_sha256") not in (None, code_sha):
        raise UserError(f"{directory} holds a sweep of another code file (code_sha256 "
                        f"{record.get('code_sha256')} there, {code_sha} here); its figures "
                        "would show another ensemble's threshold: choose another --out")
    swept = (record.get("settings") or {}).get("channel")
    if swept not in (None, letter):
        raise UserError(f"{directory} holds a sweep over channel {swept}, not {letter}: "
                        "choose another --out or the sweep's channel")
    path, sha = constellation
    if swept is not None and record.get("constellation_sha256") != sha:
        raise UserError(f"{directory} holds a sweep on another constellation "
                        f"({record.get('constellation_file', 'none')} (sha256 "
                        f"{record.get('constellation_sha256')}) there, "
                        f"{os.path.abspath(path) if path else 'none'} (sha256 {sha}) here): "
                        "choose another --out or the sweep's constellation file")


def run(args):
    # de writes no logs, so the bracket's ends may be of any size; what
    # nbldpc-de cannot evolve on, it says.
    channel, low, high = channels.table().parse_bracket(args, "de", "evolves on",
                                                        log_names=False)
    options = records.de_options(args)
    code = codefile.read(args.code)
    nbldpc_de = channels.nbldpc_de()
    constellation = channels.table().check_constellation(channel, args.constellation)
    constellation_sha = program.sha256_of(constellation) if constellation else None
    lim = channels.Limits(args.code, nbldpc_de, constellation)
    directory = os.path.abspath(args.out)
    if os.path.exists(directory) and not os.path.isdir(directory):
        raise UserError(f"{directory} exists and is not a directory")
    code_sha = program.sha256_of(args.code)
    fd, created = lock_directory(directory)
    written = False
    try:
        _check_sweep_directory(directory, code_sha, channel.letter,
                               (constellation, constellation_sha))
        bracket = f"{params.short_text(low)}:{params.short_text(high)}"
        result = records.check_result(
            records.run_threshold(nbldpc_de, args.code,
                                  ["--threshold", bracket, f"--channel={channel.letter}",
                                   *options], constellation),
            os.path.basename(nbldpc_de))
        record = {key: result[key] for key in records.RESULT_KEYS}
        record.update({"channel": channel.letter, "bracket": bracket,
                       "decoder": getattr(args, "decoder", "bp"),
                       "tolerance": args.tolerance, "bit_rate": code.bit_rate, "code_file": os.path.abspath(args.code),
                       "code_sha256": code_sha, "nbldpc_de": nbldpc_de,
                       "nbldpc_de_sha256": program.sha256_of(nbldpc_de),
                       "command": ["nbldpc-sweep"] + list(args.argv)})
        if constellation is not None:
            record.update({"constellation_file": os.path.abspath(constellation),
                           "constellation_sha256": constellation_sha})
        path = os.path.join(directory, records.DE_FILE)
        write_atomic(path, json.dumps(record, indent=2) + "\n")
        written = True
    finally:
        os.close(fd)
        if created and not written:
            remove_if_empty(directory)
    _report(record, channel, lim)
    sys.stderr.write(f"wrote {path}\n")
    return 0


def _report(record, channel, lim):
    unit = channel.unit_text
    out = sys.stdout
    for probe in record["probes"]:
        if not isinstance(probe, dict):
            continue
        state = "converged" if probe.get("converged") else "not converged"
        value = probe.get("parameter")
        text = f"{value:.6g}" if isinstance(value, (int, float)) else str(value)
        out.write(f"{text}{unit}: {state} after {probe.get('iterations')} iterations\n")
    estimate = record["estimate"]
    out.write(f"DE threshold between {record['low']:.6g} and {record['high']:.6g}{unit} "
              f"(estimate {estimate:.6g}{unit}, population {record['population']}); "
              f"{channel.limits_sentence(lim, estimate)}\n")
