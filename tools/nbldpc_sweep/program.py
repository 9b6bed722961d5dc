"""Finding nbldpc and nbldpc-de, asking them what they support and know,
and the project version."""

import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile

from .errors import UserError

_HERE = os.path.dirname(os.path.realpath(__file__))
# The directory of the nbldpc-sweep script, set by the script itself; the
# package sits beside it in the source tree.
SCRIPT_DIR = os.path.dirname(_HERE)


def sha256_of(path):
    digest = hashlib.sha256()
    try:
        with open(path, "rb") as handle:
            for block in iter(lambda: handle.read(1 << 20), b""):
                digest.update(block)
    except OSError as error:
        raise UserError(f"cannot read {path}: {error.strerror}") from None
    return digest.hexdigest()


def project_version():
    """The version installed beside the package, or the one in the source
    tree's CMakeLists.txt."""
    installed = os.path.join(_HERE, "VERSION")
    if os.path.isfile(installed):
        with open(installed, encoding="utf-8") as handle:
            return handle.read().strip()
    cmake = os.path.join(_HERE, "..", "..", "CMakeLists.txt")
    try:
        with open(cmake, encoding="utf-8") as handle:
            m = re.search(r"project\(\s*nbldpc\s+VERSION\s+([0-9.]+)", handle.read())
    except OSError:
        m = None
    return m.group(1) if m else "unknown"


def _executable(path):
    return os.path.isfile(path) and os.access(path, os.X_OK)


def find_nbldpc(given=None):
    """The program to run: the given path, else the one installed beside
    the script, else nbldpc on PATH, else build/nbldpc of the source tree."""
    return find_program("nbldpc", "--nbldpc", given)


def find_nbldpc_de(given=None, beside=None):
    """nbldpc-de: the given path, else the one beside the nbldpc program
    `beside` (when given), else where nbldpc is looked for."""
    if given is None and beside is not None:
        candidate = os.path.join(os.path.dirname(os.path.abspath(beside)), "nbldpc-de")
        if _executable(candidate):
            return candidate
    return find_program("nbldpc-de", "--nbldpc-de", given)


def find_nbldpc_construct(beside):
    """nbldpc-construct beside the nbldpc program `beside`, else where nbldpc
    is looked for; None when there is none."""
    candidate = os.path.join(os.path.dirname(os.path.abspath(beside)), "nbldpc-construct")
    if _executable(candidate):
        return candidate
    try:
        return find_program("nbldpc-construct", None)
    except UserError:
        return None


_GRAPH_LINE = re.compile(r"^Graph file = .*, ([0-9]+) variable nodes, ([0-9]+) check nodes, "
                         r"[0-9]+ edges, GF\([0-9]+\)$", re.M)
_RANK_LINE = re.compile(r"^Rank = ([0-9]+)$", re.M)


def graph_rank(construct, graph_path, timeout=900):
    """(rank over GF(q), N) of a graph file's parity-check matrix, from
    `nbldpc-construct rank FILE`; a UserError when it cannot be had."""
    try:
        result = subprocess.run([construct, "rank", os.path.abspath(graph_path)],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise UserError(f"cannot run {construct}: {error}") from None
    out = result.stdout.decode("latin-1")
    if result.returncode != 0:
        lines = [line.strip() for line in (result.stderr.decode("latin-1") + out).splitlines()
                 if line.strip()]
        raise UserError(lines[-1] if lines else f"{construct}: exit status {result.returncode}")
    graph, rank = _GRAPH_LINE.search(out), _RANK_LINE.search(out)
    if graph is None or rank is None:
        raise UserError(f"{construct} printed no rank; is it nbldpc-construct?")
    n, value = int(graph.group(1)), int(rank.group(1))
    if n < 1 or value > min(n, int(graph.group(2))):
        raise UserError(f"{construct} printed a rank of {value} for {n} variable nodes")
    return value, n


def find_program(name, option, given=None):
    if given is not None:
        if os.sep not in given and not _executable(given):
            found = shutil.which(given)
            if found:
                return os.path.abspath(found)
        if not _executable(given):
            raise UserError(f"{option} {given}: no executable program there")
        return os.path.abspath(given)
    candidates = [os.path.join(SCRIPT_DIR, name), shutil.which(name),
                  os.path.join(SCRIPT_DIR, "..", "build", name)]
    for candidate in candidates:
        if candidate and _executable(candidate):
            return os.path.abspath(candidate)
    raise UserError(f"no {name} program found (not beside nbldpc-sweep, not on PATH, "
                    f"no build/{name}); build it or pass {option} PATH")


class Capabilities:
    """What the program's usage text lists."""

    def __init__(self, usage):
        self.usage = usage
        self.repeatable = re.search(r"^\s*-d\b", usage, re.M) is not None
        self.first_run = re.search(r"^\s*-f\b", usage, re.M) is not None
        self.threads = re.search(r"^\s*-t\b", usage, re.M) is not None
        self.generator = re.search(r"^\s*-g\b", usage, re.M) is not None
        self.decisions = re.search(r"^\s*-e\b", usage, re.M) is not None
        self.graph = re.search(r"^\s*-a\b", usage, re.M) is not None
        self.decoders = re.search(r"^\s*-m\b", usage, re.M) is not None
        self.layered = re.search(r"^\s*-l\b", usage, re.M) is not None
        self.parity_stop = re.search(r"^\s*-p\b", usage, re.M) is not None
        self.quiet = re.search(r"^\s*-q\b", usage, re.M) is not None
        # The letters of -c's line: "-c : Channel (G)aussian, (B)SC ...".
        line = re.search(r"^\s*-c\b(.*)$", usage, re.M)
        self.channel_letters = set(re.findall(r"\(([A-Z])\)", line.group(1) if line else ""))


def capabilities(nbldpc):
    """Runs the program without arguments in a scratch directory (it writes
    its usage there too) and reads the options it lists."""
    with tempfile.TemporaryDirectory(prefix="nbldpc-usage-") as scratch:
        try:
            result = subprocess.run([nbldpc], cwd=scratch, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    timeout=30)
        except (OSError, subprocess.TimeoutExpired) as error:
            raise UserError(f"cannot run {nbldpc}: {error}") from None
    usage = result.stdout.decode("latin-1")
    if "usage:" not in usage:
        raise UserError(f"{nbldpc} does not print nbldpc's usage text")
    caps = Capabilities(usage)
    if not (caps.repeatable and caps.first_run):
        raise UserError(f"{nbldpc} has no repeatable runs (options -d and -f); "
                        "sweeps need a newer nbldpc")
    return caps


_POINTS_COPY = "points.constellation"


def _copy_into(source, scratch, name):
    try:
        shutil.copyfile(source, os.path.join(scratch, name))
    except OSError as error:
        raise UserError(f"cannot read {source}: {error.strerror or error}") from None


def run_nbldpc_de(nbldpc_de, code_path, operands, constellation=None):
    """Runs nbldpc-de with the operands (which ask for --json), on a copy of the code file when
    one is given (it reads only the first word of a file name) and on a
    copy of the constellation file of --channel Q when one is given; returns
    its JSON object."""
    with tempfile.TemporaryDirectory(prefix="nbldpc-de-") as scratch:
        argv = [nbldpc_de]
        if code_path is not None:
            _copy_into(code_path, scratch, "code.txt")
            argv.append("code.txt")
        argv += operands
        if constellation is not None:
            _copy_into(constellation, scratch, _POINTS_COPY)
            argv.append("--constellation=" + _POINTS_COPY)
        try:
            child = subprocess.Popen(argv, cwd=scratch, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except OSError as error:
            raise UserError(f"cannot run {nbldpc_de}: {error.strerror or error}") from None
        try:
            out, err = child.communicate()
        except BaseException:
            child.kill()
            child.wait()
            raise
    if child.returncode != 0:
        # nbldpc-de reports a bracket that brackets nothing on standard output.
        lines = [line.strip() for line in err.decode("latin-1").splitlines() if line.strip()]
        lines = lines or [line.strip() for line in out.decode("latin-1").splitlines()
                          if line.strip()]
        message = lines[-1] if lines else f"exit status {child.returncode}"
        if constellation is not None:
            # The copy's name means nothing to the user: name their file.
            message = message.replace(f"file {_POINTS_COPY}:", f"file {constellation}:")
        if not message.startswith("nbldpc-de"):
            message = "nbldpc-de: " + message
        raise UserError(message)
    try:
        result = json.loads(out.decode("utf-8"))
        if not isinstance(result, dict):
            raise ValueError("not an object")
    except (UnicodeDecodeError, ValueError):
        raise UserError(f"{nbldpc_de} printed no JSON result; is it nbldpc-de?") from None
    return result


_CHANNELS = {}


def channel_list(nbldpc_de):
    """The channels nbldpc-de knows (`nbldpc-de --channels --json`), asked
    once per program."""
    if nbldpc_de not in _CHANNELS:
        record = run_nbldpc_de(nbldpc_de, None, ["--channels", "--json"])
        listed = record.get("channels")
        if not isinstance(listed, list) or not listed:
            raise UserError(f"{nbldpc_de} lists no channels (--channels --json); a newer "
                            "nbldpc-de is needed")
        _CHANNELS[nbldpc_de] = listed
    return _CHANNELS[nbldpc_de]


def capacity_limits(nbldpc_de, code_path, constellation=None):
    """The capacity limits of a code on every channel
    (`nbldpc-de CODE --limits --json`), those of the constellation channel
    for the constellation file given."""
    record = run_nbldpc_de(nbldpc_de, code_path, ["--limits", "--json"], constellation)
    if not isinstance(record.get("channels"), dict):
        raise UserError(f"{nbldpc_de} gives no capacity limits (--limits --json); a newer "
                        "nbldpc-de is needed")
    return record
